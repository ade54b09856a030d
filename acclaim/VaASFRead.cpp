// Reading an ASF document: the version header, the section loop, the small
// sections and the work done when the input ends.
#include "acclaim/VaASF.h"
#include "acclaim/VaASFReadDetail.h"
#include "acclaim/VaASFTokenizer.h"
#include "toolkit/VtCompStream.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <strings.h>
#include <vector>

using namespace VaASFReadDetail;

namespace {

// Fills a VaASF from ASF text. The path form of read() finds the file's directory, puts the file
// on the import chain and hands over to the stream form, which resets the document, checks the
// version and calls readSections(). That loop takes one section keyword at a time and lets the
// matching reader store into the document through the shared tokenizer. A section that fails
// empties the document, except a :hierarchy that answers kStopAsRead. Automatic ids and imports
// come last, once the sections are in.
bool isKeyword(const char* token, const char* keyword) { return strcasecmp(token, keyword) == 0; }

// An empty token alone is not the end; the tokenizer must also have run out of input.
bool endOfInput(VaASFTokenizer& tok, const char* token) { return token[0] == '\0' && tok.atEnd(); }

VtStr absoluteAgainst(const VtStr& path, const VtStr& directory)
{
    // Variables are expanded first, so that the path is made absolute from its expanded text.
    VtStr expanded = VtStrWithPathEnvVarsExpanded(path);
    if (directory.isNull()) return VtAbsolutePath(expanded);
    return VtAbsolutePath(expanded, directory, nullptr);
}

VtStr unquoted(const char* token)
{
    size_t n = std::strlen(token);
    // Takes off one pair of quotes: "a" (n = 3) gives a. Text without both quotes, or a bare pair
    // of them (n = 2), comes back as it is.
    if (n > 2 && token[0] == '"' && token[n - 1] == '"') return VtStr(token + 1, int(n - 2));
    return VtStr(token);
}

// Takes one token as the name and then insists on a section end, so a second token is an error. A
// missing name ends in the same error.
bool readName(VaASFTokenizer& tok, VaASF& doc)
{
    char token[kVaASFTokenCapacity];
    tok.nextSignificantToken(token, sizeof(token));
    bool missing = VaASFIsSectionEnd(token) || endOfInput(tok, token);
    if (!missing) {
        VtStr value(token);
        // The limit only warns, and only in version 1.1; the name is still stored whole.
        if (doc.versionCode == 1 && value.length() > 50) {
            VtGlobalWarning(":name data exceeds limit of 50 characters.");
            tok.prefixLineNumber(0);
        }
        doc.name = value;
        tok.nextSignificantToken(token, sizeof(token));
        if (VaASFIsSectionEnd(token)) return true;
    } else if (VaASFIsSectionEnd(token)) {
        // Blanked so that the message below quotes nothing instead of the section end token.
        token[0] = '\0';
    }
    VtGlobalErrorF("Unexpected data '%s' encountered for :name section.", token);
    tok.prefixLineNumber(0);
    return false;
}

// The numeric form of version 1.10: "mass x", "length x", "angle deg|rad".
bool readNumericUnits(VaASFTokenizer& tok, VaASF& doc)
{
    // Unlike the named form, a unit left out here is no error and keeps its unset flag; a second
    // mass, length or angle is refused.
    bool seen[3] = {false, false, false};
    char token[kVaASFTokenCapacity];
    for (;;) {
        tok.nextSignificantToken(token, sizeof(token));
        if (VaASFIsSectionEnd(token)) return true;
        int kind = isKeyword(token, "mass") ? 0 : isKeyword(token, "length") ? 1 :
                   isKeyword(token, "angle") ? 2 : -1;
        if (kind < 0) {
            VtGlobalErrorF("Unexpected '%s' in :units section.", token);
            tok.prefixLineNumber(0);
            return false;
        }
        static const char* const names[] = {"mass", "length", "angle"};
        if (seen[kind]) {
            VtGlobalErrorF("Duplicate %s specification in :units section.", names[kind]);
            tok.prefixLineNumber(0);
            return false;
        }
        seen[kind] = true;
        tok.nextSignificantToken(token, sizeof(token));
        if (kind == 2) {
            int code = isKeyword(token, "deg") ? vaAcclaimDegrees : isKeyword(token, "rad") ? vaAcclaimRadians : 0;
            if (code == 0) {
                VtGlobalError("Illegal value for angle.");
                tok.prefixLineNumber(0);
                return false;
            }
            doc.angleUnit = VaAcclaimUnit(1.0f, true, code);
            doc.angleUnset = false;
            continue;
        }
        // Parse errors go to a local stack, so that the global messages get only the fixed wording
        // below.
        VtMessageStack local;
        float x = VaASFParseFloat(token, &local);
        // A factor of 0 or below would make every length infinite or
        // mirrored, an infinite one (or one so small that its inverse is)
        // every length zero or infinite: refused like a value that is not
        // a number.
        if (local.topIsError() || !(x > 0.0f) || !std::isfinite(x) || !std::isfinite(1.0f / x)) {
            // A NaN arrives here too, because x > 0 is false for it. A value such as 0 or -1 did
            // parse, so it gets only the second message.
            if (local.topIsError()) VtGlobalError("Invalid number.");
            VtGlobalErrorF("Unable to read %s data in :units section.", names[kind]);
            tok.prefixLineNumber(0);
            return false;
        }
        if (kind == 0) {
            // Stored as the inverse of the number read: mass 0.5 gives a factor of 2.
            doc.massUnit = VaAcclaimUnit(1.0f / x, true, vaAcclaimKilograms);
            doc.massUnset = false;
        } else {
            doc.lengthUnit = VaAcclaimUnit(1.0f / x, true, vaLengthUnitInch);
            doc.lengthUnset = false;
        }
    }
}

bool readNamedUnits(VaASFTokenizer& tok, VaASF& doc)
{
    // Read into locals and copied only when all three are present, so a failure here leaves the
    // document's units alone. Type 0 marks a unit not given, and the first one missing, in the
    // order mass, length, angle, is reported.
    VaAcclaimUnit mass, length, angle;
    tok.readUnitsSection(mass, length, angle);
    if (VtGlobalErrorPending()) return false;
    const char* missing = mass.type == 0 ? "No mass units specified." :
                          length.type == 0 ? "No length units specified." :
                          angle.type == 0 ? "No angle units specified." : nullptr;
    if (missing) {
        VtGlobalError(missing);
        tok.prefixLineNumber(0);
        return false;
    }
    doc.massUnit = mass;
    doc.lengthUnit = length;
    doc.angleUnit = angle;
    doc.massUnset = doc.lengthUnset = doc.angleUnset = false;
    return true;
}

// Answers false after clearing when the keyword line carries more text.
bool readDocumentationSection(VaASFTokenizer& tok, VaASF& doc, bool* bare)
{
    if (!tok.skipBlanks(true) && !tok.atEnd()) {
        char token[kVaASFTokenCapacity];
        tok.nextToken(token, sizeof(token));
        VtGlobalErrorF("Unexpected \"%s\" encountered.", token);
        tok.prefixLineNumber(0);
        *bare = true;
        // The clearing itself is done by readSections(); the flag only keeps its wrapper message
        // off.
        return false;
    }
    tok.atLineStart = true;
    VtStr text;
    tok.readDocumentation(text);
    if (VtGlobalErrorPending()) return false;
    doc.documentation = text;
    return true;
}

// The version 1.1 form of :skin, where each token up to the section end or the end of input is a
// file path. It returns no result: readSections() looks for a pending global error instead.
void readOldSkins(VaASFTokenizer& tok, VaASF& doc, const VtStr& directory)
{
    char token[kVaASFTokenCapacity];
    for (;;) {
        tok.nextSignificantToken(token, sizeof(token));
        if (VaASFIsSectionEnd(token) || endOfInput(tok, token)) return;
        VtFileStamp stamp(absoluteAgainst(token, directory));
        stamp.update(true);
        doc.skinFiles.append(stamp);
    }
}

// Gathers keyword and value pairs in a local entry, which joins doc.imports only if the section
// ends without an error. A second path is refused, while a repeated prefix or suffix replaces the
// earlier one.
bool readImport(VaASFTokenizer& tok, VaASF& doc, const VtStr& directory)
{
    VaASFImport entry;
    bool havePath = false;
    char token[kVaASFTokenCapacity];
    for (;;) {
        tok.nextSignificantToken(token, sizeof(token));
        if (VaASFIsSectionEnd(token) || endOfInput(tok, token)) break;
        int kind = isKeyword(token, "path") ? 0 : isKeyword(token, "node-name-prefix") ? 1 :
                   isKeyword(token, "node-name-suffix") ? 2 : -1;
        if (kind < 0) {
            VtGlobalErrorF("Unknown keyword '%s' encountered.", token);
            tok.prefixLineNumber(0);
            return false;
        }
        if (kind == 0 && havePath) {
            VtGlobalError("Multiple paths specified in :import-asf section.");
            tok.prefixLineNumber(0);
            return false;
        }
        char value[kVaASFTokenCapacity];
        // Read with nextToken() so that a line end is seen: the value must stand on its keyword's
        // line.
        tok.nextToken(value, sizeof(value));
        if (VaASFIsLineEnd(value) || VaASFIsSectionEnd(value) || endOfInput(tok, value)) {
            static const char* const names[] = {"path", "node-name-prefix", "node-name-suffix"};
            VtGlobalErrorF("No value specified for %s in :import-asf section.", names[kind]);
            tok.prefixLineNumber(0);
            return false;
        }
        if (kind == 0) {
            entry.path = VtFileStamp(absoluteAgainst(unquoted(value), directory));
            entry.path.update(true);
            havePath = true;
        } else if (kind == 1) {
            entry.nodeNamePrefix = value;
        } else {
            entry.nodeNameSuffix = value;
        }
    }
    doc.imports.append(entry);
    return true;
}

} // namespace

// Gives each root and bone whose id is below 1 the lowest free id, roots first. Both share one
// number space and ids above 0 stay unchanged, so those are gathered before any is handed out.
// Example: a root with 0 and bones with 1, 0 and 3 end as root 2 and bones 1, 4 and 3.
void VaASF::assignAutomaticIds()
{
    std::set<int> used;
    for (int i = 0; i < roots.count(); ++i)
        if (roots[i]->id > 0) used.insert(roots[i]->id);
    for (int i = 0; i < bones.count(); ++i)
        if (bones[i]->id > 0) used.insert(bones[i]->id);
    int next = 1;
    // The search never moves back, as each id handed out joins the used ones. With 1 and 3 used,
    // the calls give 2, then 4.
    auto take = [&]() {
        while (used.count(next)) ++next;
        used.insert(next);
        return next;
    };
    for (int i = 0; i < roots.count(); ++i)
        if (roots[i]->id < 1) roots[i]->id = take();
    for (int i = 0; i < bones.count(); ++i)
        if (bones[i]->id < 1) bones[i]->id = take();
}

void VaASF::read(std::istream& in, const VtStr& directory)
{
    clear();
    // Stays 0, with the document cleared, when the version cannot be read or is not supported.
    versionCode = 0;
    massUnit = lengthUnit = angleUnit = VaAcclaimUnit(0.0f, true, 0);
    massUnset = lengthUnset = angleUnset = true;
    massFromImport = lengthFromImport = angleFromImport = false;
    VaASFTokenizer tok(in);
    float v = 0.0f;
    if (!tok.readVersion(&v)) return;
    if (v == 1.1f) versionCode = 1;
    else if (v == 2.1f) versionCode = 2;
    else if (v == 2.2f) versionCode = 3;
    else {
        VtGlobalErrorF("ASF version %.2f is not supported.", double(v));
        return;
    }
    readSections(tok, directory.isNull() ? VtCurrentDirectory(&vtMessages) : directory);
}

// The order of sections matters: the :root reader converts values with the units known at that
// moment, and :hierarchy finds only roots and bones already read. When ok is false the wrapper
// message is added, unless bare is set, and the document is cleared.
void VaASF::readSections(VaASFTokenizer& tok, const VtStr& directory)
{
    char token[kVaASFTokenCapacity];
    for (;;) {
        tok.nextSignificantToken(token, sizeof(token));
        if (VaASFIsSectionEnd(token)) continue;
        if (endOfInput(tok, token)) break;
        const char* wrapper = nullptr;
        bool ok = true;
        bool bare = false;
        if (isKeyword(token, ":name")) {
            wrapper = "Unable to read :name section.";
            ok = readName(tok, *this);
        } else if (isKeyword(token, ":units")) {
            wrapper = "Unable to read :units section.";
            ok = versionCode == 1 ? readNumericUnits(tok, *this) : readNamedUnits(tok, *this);
        } else if (isKeyword(token, ":documentation")) {
            wrapper = "Unable to read :documentation section.";
            ok = readDocumentationSection(tok, *this, &bare);
        } else if (isKeyword(token, ":root")) {
            wrapper = "Unable to read :root section.";
            if (versionCode == 1 && roots.count() > 0) {
                VtGlobalError("Multiple roots are specified.");
                ok = false;
                bare = true;
            } else {
                Outcome o = readRoot(tok, *this);
                ok = o == kRead;
                bare = o == kFailedBare;
            }
        } else if (isKeyword(token, ":bonedata")) {
            wrapper = "Unable to read :bonedata section.";
            VaASFReadBoneData(tok, *this);
            ok = !VtGlobalErrorPending();
        } else if (isKeyword(token, ":hierarchy")) {
            wrapper = "Unable to read :hierarchy section.";
            Outcome o = readHierarchy(tok, *this);
            // Leaves with the document as read: nothing is cleared, but automatic ids and imports
            // are skipped too.
            if (o == kStopAsRead) return;
            ok = o == kRead;
        } else if (isKeyword(token, ":skin")) {
            wrapper = "Unable to read :skin section.";
            if (versionCode == 1) readOldSkins(tok, *this, directory);
            else tok.readSkinSection(skins, directory, imports.count() > 0);
            ok = !VtGlobalErrorPending();
        } else if (isKeyword(token, ":import-asf")) {
            wrapper = "Unable to read :import_asf section.";
            ok = readImport(tok, *this, directory);
        } else if (versionCode >= 2 && isKeyword(token, ":asf-reference-end")) {
            // Ends the loop as the end of input does, so ids and imports are still handled. In
            // version 1.1 this word is an unknown keyword.
            break;
        } else {
            VtGlobalErrorF("Unknown keyword '%s' encountered.", token);
            tok.prefixLineNumber(0);
            ok = false;
            bare = true;
        }
        if (!ok) {
            if (!bare) VtGlobalError(wrapper);
            clear();
            return;
        }
    }
    // Only now are all explicit ids known; numbering earlier could take an id that a later section
    // states.
    assignAutomaticIds();
    if (imports.count() > 0) {
        importSubAsfs();
        // A failed import adds this message, but the document is not cleared here.
        if (VtGlobalErrorPending()) VtGlobalError("Unable to import asfs.");
    }
}

void VaASF::read(const char* path)
{
    VtCompIFStream in;
    in.open(path, &vtMessages);
    if (in.fail() || VtGlobalErrorPending()) {
        clear();
        return;
    }
    VtStr dir = VtPathDirName(path);
    // A path without a directory part makes the current directory the base for relative paths.
    dir = dir.isNull() ? VtCurrentDirectory(&vtMessages) : VtAbsolutePath(dir);
    // The file joins the chain of files being read, so that an import that
    // leads back to it is refused.
    VtDArray<VtStr> chain;
    // The caller's chain is copied, not extended, so this file's entry is gone again once the read
    // returns.
    if (importStack) chain = *importStack;
    chain.append(VtAbsolutePath(path));
    const VtDArray<VtStr>* saved = importStack;
    importStack = &chain;
    read(in, dir);
    // Has to be put back before returning, because chain is a local and the pointer would outlive
    // it.
    importStack = saved;
    if (VtGlobalErrorPending()) VtGlobalErrorF("Unable to read '%s'.", path);
    in.close();
}
