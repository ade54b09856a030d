// Reading keyword model files: the header, the tag-read sections (UNITS, BODY, COORDINATE_SYSTEM, MATERIAL, TEXTURE,
// INCLUDE), loading by path, includes with their merge, and saving.
#include "model/VaModelData.h"
#include "model/VaModelFileScan.h"
#include "model/VaModelMerge.h"
#include "model/VaSaveFileDetail.h"

#include "toolkit/VtCompStream.h"
#include "toolkit/VtDataFileHeader.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtStrUtil.h"
#include "toolkit/VtTagReader.h"
#include "geometry/VtPointParse.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace vakw;

namespace {

// Refuses a space or a tab; other characters pass here.
bool hasBlank(const VtStr& s)
{
    return s.findChar(' ') || s.findChar('\t');
}

void unrecognized(const VtStr& key, const char* tail)
{
    VtStr m("Unrecognized key word \"");
    m.append(key);
    m.append("\"");
    m.append(tail);
    VtGlobalError(m);
}

// Items of a tag-read section until the end of its text; visit answers
// false to stop on an error. Empty results mean the text is exhausted.
template <class F>
bool eachTag(std::istream& is, F visit)
{
    VtStr tag, value;
    bool isValue = false;
    for (;;) {
        // Both strings start null for each item, because a null tag is the sign that the text ran
        // out; one left over from the item before could hide that end.
        tag = VtStr();
        value = VtStr();
        if (!VtReadTag(is, tag, value, &isValue)) return false;
        if (tag.isNull()) return true;
        if (!visit(tag, value, isValue)) return false;
    }
}

// Environment references expanded; a relative result joined to dir.
VtStr resolvePath(const VtStr& path, const VtStr& dir)
{
    // Expansion comes first because it can make a path absolute: a reference standing for /img,
    // followed by /a.png, becomes /img/a.png and is returned as it is, while tex/a.png is joined
    // to dir. A null dir leaves relative paths unjoined.
    VtStr expanded = VtStrWithPathEnvVarsExpanded(path);
    if (dir.isNull() || VtPathIsAbsolute(expanded)) return expanded;
    return VtJoinPath(dir, expanded);
}

}  // namespace

// ---------------------------------------------------------------- header

// The keyword model header: the first line may be the kind or a beginning
// of it, and only 2.x versions up to 2.00 are read. The stream is left just
// after the number.
bool VaReadModelDataHeader(std::istream& is, float* version, VtMessageStack* stack)
{
    VtDatafileHeaderRules rules = VtCheckedMarkHeaderRules(vaModelFileHeaderText, 2.0);
    rules.stripCarriageReturn = true;
    rules.kindMatch = VtHeaderKindMatch::lineStartsKind;
    double v = 0;
    if (!VtReadDatafileHeader(is, rules, stack, &v)) return false;
    if (version) *version = float(v);
    return true;
}

bool VaReadModelFileVersion(const char* path, float* version, VtMessageStack* stack)
{
    VtCompIFStream in;
    in.open(path, stack ? stack : &vtMessages, std::ios::in);
    if (in.fail()) {
        VtErrorF(stack, "Unable to open '%s'.", path);
        in.close();
        return false;
    }
    bool ok = VaReadModelDataHeader(in, version, stack);
    in.close();
    return ok;
}

// ---------------------------------------------------------------- UNITS

static bool readUnit(VtStr value, const char* key, const char* a, const char* b, float* scale, VtStr* units)
{
    // The parsers consume value, hence the copy: for "0.0254 METERS" the first call takes the
    // number and leaves the word for VtParseIdentifier. The scale is stored at once, whereas units
    // changes after the word is accepted, in the spelling of the file.
    if (!VtParseFloat(value, scale)) {
        VtGlobalErrorF("Unable to read %s scale factor.", key);
        return false;
    }
    VtStr word = VtParseIdentifier(value);
    if (word.isNull()) {
        VtGlobalErrorF("Unable to read %s units.", key);
        return false;
    }
    if (word.compareNoCase(a) != 0 && word.compareNoCase(b) != 0) {
        VtStr m("Unsupported ");
        m.append(key);
        m.append(" units \"");
        m.append(word);
        m.append("\".");
        VtGlobalError(m);
        return false;
    }
    *units = word;
    return true;
}

void VaModelData::readUnits(std::istream& is)
{
    // The result is dropped: the caller learns of a failure from the error on top of vtMessages.
    // Neither entry is required.
    eachTag(is, [&](const VtStr& tag, const VtStr& value, bool) {
        if (tag.compareNoCase("LENGTH") == 0)
            return readUnit(value, "LENGTH", "INCHES", "METERS", &lengthScale, &lengthUnits);
        if (tag.compareNoCase("ANGLE") == 0)
            return readUnit(value, "ANGLE", "DEGREES", "RADIANS", &angleScale, &angleUnits);
        unrecognized(tag, ".");
        return false;
    });
}

// ---------------------------------------------------------------- BODY

static bool readRotation(VtStr value, VaMDCoordinateSystem& cs)
{
    // The three angles are followed by three axis letters. Z X Y stores 3, 1, 2 in rotationOrder:
    // the index is the place in the order, the number is the axis.
    VtPoint angles;
    if (!VtParsePoint(value, &angles)) {
        VtGlobalError("Unable to read value for ROTATION.");
        return false;
    }
    cs.rotation = angles;
    bool used[4] = {false, false, false, false};
    for (int i = 0; i < 3; ++i) {
        VtStr axis = VtParseIdentifier(value);
        if (axis.isNull()) {
            VtGlobalError("Unable to read value for ROTATION.");
            return false;
        }
        // An unknown letter becomes -1 and is not refused here; the test a > 0 keeps it from
        // indexing used. X Q Z thus stores 1, -1, 3 and is refused by the loop below.
        int a = axis.compareNoCase("X") == 0 ? 1 : axis.compareNoCase("Y") == 0 ? 2 : axis.compareNoCase("Z") == 0 ? 3 : -1;
        if (a > 0 && used[a]) {
            VtGlobalErrorF("The \"%s\" component of the rotation order is specified more than once in the "
                                  "COORDINATE_SYSTEM section.",
                                  a == 1 ? "X" : a == 2 ? "Y" : "Z");
            return false;
        }
        if (a > 0) used[a] = true;
        cs.rotationOrder[i] = a;
    }
    for (int i = 0; i < 3; ++i)
        if (cs.rotationOrder[i] < 0) {
            VtGlobalError("The rotation order has not been fully specified.");
            return false;
        }
    return true;
}

void VaMDCoordinateSystem::read(std::istream& is)
{
    // Placeholders for an unset record. Whether an entry was present is judged by the two flags
    // instead, as -1 is a valid coordinate or angle.
    translation.set(-1, -1, -1);
    rotation.set(-1, -1, -1);
    for (int i = 0; i < 3; ++i) rotationOrder[i] = -1;
    bool haveTranslation = false, haveRotation = false;
    bool ok = eachTag(is, [&](const VtStr& tag, const VtStr& value, bool) {
        if (tag.compareNoCase("TRANSLATION") == 0) {
            VtStr v(value);
            if (!VtParsePoint(v, &translation)) {
                VtGlobalError("Unable to read value for TRANSLATION.");
                return false;
            }
            haveTranslation = true;
            return true;
        }
        if (tag.compareNoCase("ROTATION") == 0) {
            haveRotation = true;
            return readRotation(value, *this);
        }
        unrecognized(tag, " in COORDINATE_SYSTEM section.");
        return false;
    });
    // The cause has been met already, and reading stopped there; a message about an entry that was
    // merely not reached yet would mislead.
    if (!ok) return;
    if (!haveTranslation)
        VtGlobalError("No TRANSLATION specified in COORDINATE_SYSTEM section.");
    else if (!haveRotation)
        VtGlobalError("No ROTATION specified in COORDINATE_SYSTEM section.");
}

void VaMDBody::read(std::istream& is)
{
    bool haveCs = false;
    // Evaluated when an error is raised, so the name appears if it is set by then: 'Unable to read
    // ID for body "hub".' when NAME came first, otherwise 'Unable to read ID.'
    auto suffix = [&]() {
        if (name.isNull()) return VtStr(".");
        VtStr s(" for body \"");
        s.append(name);
        s.append("\".");
        return s;
    };
    auto fail = [&](const char* head) {
        VtStr m(head);
        m.append(suffix());
        VtGlobalError(m);
        return false;
    };
    bool ok = eachTag(is, [&](const VtStr& tag, const VtStr& value, bool isValue) {
        if (tag.compareNoCase("NAME") == 0) {
            if (!isValue) {
                VtGlobalError("Invalid value for NAME in BODY section.");
                return false;
            }
            if (hasBlank(value)) {
                VtGlobalError("Body names cannot contain spaces.");
                return false;
            }
            if (!VtValidateBodyName(value, &vtMessages)) return false;
            name = value;
            return true;
        }
        if (tag.compareNoCase("ID") == 0) {
            VtStr v(value);
            if (!VtParseInt(v, &id)) return fail("Unable to read ID");
            // Cleared after a successful parse, which keeps an absent ID apart from an ID of 0.
            noId = false;
            return true;
        }
        if (tag.compareNoCase("COORDINATE_SYSTEM") == 0) {
            // The nested reader gets the block's text as a stream of its own and so ends with the
            // block. A null value is replaced by an empty text, as a stream cannot be built from a
            // null pointer; TRANSLATION is then reported as missing.
            std::istringstream in(value.isNull() ? "" : value.c_str());
            coordinateSystem.read(in);
            // read returns nothing, so the top message is the sign of failure. The section must
            // therefore start without an error on top, or a good one would be refused.
            if (vtMessages.topIsError()) return fail("Unable to read COORDINATE_SYSTEM section");
            haveCs = true;
            return true;
        }
        if (tag.compareNoCase("PARENT_NAME") == 0) {
            if (!isValue) return fail("Invalid value for PARENT_NAME");
            parentName = value;
            // Reported and stored; the error fails the enclosing section.
            if (hasBlank(value)) {
                VtStr m("Invalid value for PARENT_NAME");
                m.append(suffix());
                VtGlobalError(m);
            }
            return true;
        }
        VtStr head("Unrecognized key word \"");
        head.append(tag);
        head.append("\" in BODY section");
        return fail(head.c_str());
    });
    if (!ok) return;
    // ID and PARENT_NAME may be left out, these two may not. If both are missing, NAME alone is
    // reported.
    if (name.isNull())
        VtGlobalError("No NAME specified in BODY section.");
    else if (!haveCs)
        VtGlobalError("No COORDINATE_SYSTEM specified in BODY section.");
}

// ---------------------------------------------------------------- MATERIAL, TEXTURE

void VaMDTexture::read(std::istream& is, const VtStr& directory)
{
    bool ok = eachTag(is, [&](const VtStr& tag, const VtStr& value, bool isValue) {
        if (tag.compareNoCase("NAME") == 0) {
            if (!isValue) {
                VtGlobalError("Invalid value for NAME in TEXTURE section.");
                return false;
            }
            if (hasBlank(value)) {
                VtGlobalError("TEXTURE names cannot contain spaces.");
                return false;
            }
            // Relative names count from directory, which load sets to the model file's own. Blanks
            // are tested in the text as written, before expansion, so those in the directory or in
            // a variable's value are accepted.
            name = resolvePath(value, directory);
            return true;
        }
        if (tag.compareNoCase("ALPHA_OVERRIDE_IMAGE") == 0) {
            if (!isValue) {
                VtGlobalError("Invalid value for ALPHA_OVERRIDE_IMAGE in TEXTURE section.");
                return false;
            }
            alphaOverrideImage = resolvePath(value, directory);
            return true;
        }
        if (tag.compareNoCase("TYPE") == 0) {
            if (value.compareNoCase("2D_DECAL") == 0)
                type = 0;
            else if (value.compareNoCase("2D_ENV") == 0)
                type = 1;
            else if (value.compareNoCase("CUBE_ENV") == 0)
                type = 2;
            else  // reported; reading goes on and the enclosing section fails
                VtGlobalError("Invalid value for TYPE in TEXTURE section.");
            return true;
        }
        if (tag.compareNoCase("UNIT") == 0) {
            if (!isValue) {
                VtGlobalError("Invalid value for UNIT in TEXTURE section.");
                return false;
            }
            VtStr v(value);
            if (!VtParseInt(v, &unit)) {
                VtGlobalError("Unable to read value for UNIT in TEXTURE section.");
                return false;
            }
            return true;
        }
        if (tag.compareNoCase("S_ATTRIBUTES") == 0 || tag.compareNoCase("T_ATTRIBUTES") == 0) {
            type = 1;
            return true;
        }
        unrecognized(tag, ".");
        return false;
    });
    if (ok && name.isNull()) VtGlobalError("No NAME specified in TEXTURE section.");
}

static bool readColour(const VtStr& value, const char* key, float* out, bool* flag)
{
    VtStr v(value);
    // Parsed into a local point so that out keeps its old colour on failure. The flag marks an
    // absent value and is cleared once a colour is stored.
    VtPoint p;
    if (!VtParsePoint(v, &p)) {
        VtGlobalErrorF("Unable to read value for %s.", key);
        return false;
    }
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
    *flag = false;
    return true;
}

static bool readValue(const VtStr& value, const char* key, float* out, bool* flag)
{
    VtStr v(value);
    if (!VtParseFloat(v, out)) {
        VtGlobalErrorF("Unable to read value for %s.", key);
        return false;
    }
    *flag = false;
    return true;
}

void VaMDMaterial::read(std::istream& is, const VtStr& directory)
{
    bool ok = eachTag(is, [&](const VtStr& tag, const VtStr& value, bool isValue) {
        if (tag.compareNoCase("NAME") == 0) {
            if (!isValue) {
                VtGlobalError("Invalid value for NAME in MATERIAL section.");
                return false;
            }
            if (hasBlank(value)) {
                VtGlobalError("Material names cannot contain spaces.");
                return false;
            }
            name = value;
            return true;
        }
        if (tag.compareNoCase("EMISSION") == 0) return readColour(value, "EMISSION", emission, &noEmission);
        if (tag.compareNoCase("AMBIENT") == 0) return readColour(value, "AMBIENT", ambient, &noAmbient);
        if (tag.compareNoCase("DIFFUSE") == 0) return readColour(value, "DIFFUSE", diffuse, &noDiffuse);
        if (tag.compareNoCase("SPECULAR") == 0) return readColour(value, "SPECULAR", specular, &noSpecular);
        if (tag.compareNoCase("SHININESS") == 0) return readValue(value, "SHININESS", &shininess, &noShininess);
        if (tag.compareNoCase("ALPHA") == 0) return readValue(value, "ALPHA", &alpha, &noAlpha);
        if (tag.compareNoCase("TEXTURE") == 0) {
            VaMDTexture t;
            std::istringstream in(value.isNull() ? "" : value.c_str());
            t.read(in, directory);
            // Tested on the stack because a bad TYPE is reported without stopping the nested
            // reader. The message added here follows the detailed one, so the stack runs from the
            // cause outwards.
            if (vtMessages.topIsError()) {
                VtGlobalError("Unable to read TEXTURE section.");
                return false;
            }
            textures.add(t);
            return true;
        }
        // Accepted with their contents ignored, so that a material with shaders is not refused for
        // an unknown key word.
        if (tag.compareNoCase("VERTEX_SHADER") == 0 || tag.compareNoCase("FRAGMENT_SHADER") == 0) return true;
        unrecognized(tag, ".");
        return false;
    });
    if (ok && name.isNull()) VtGlobalError("No NAME specified in MATERIAL section.");
}

// ---------------------------------------------------------------- INCLUDE

void VaMDInclude::read(std::istream& is)
{
    bool ok = eachTag(is, [&](const VtStr& tag, const VtStr& value, bool) {
        if (tag.compareNoCase("FILE_NAME") == 0) {
            // Expanded but not joined to a directory, unlike texture names; load gets the name in
            // this form.
            fileName = VtStrWithPathEnvVarsExpanded(value);
            return true;
        }
        if (tag.compareNoCase("BODY_ID_OFFSET") == 0) {
            VtStr v(value);
            if (!VtParseInt(v, &bodyIdOffset)) {
                VtGlobalErrorF("Invalid value for %s.", tag.c_str());
                return false;
            }
            return true;
        }
        if (tag.compareNoCase("BODY_NAME_SUFFIX") == 0) {
            bodyNameSuffix = value.isNull() ? VtStr("") : value;
            return true;
        }
        unrecognized(tag, ".");
        return false;
    });
    // The offset and the suffix are optional.
    if (ok && fileName.isNull()) VtGlobalError("No FILE_NAME specified.");
}

// ---------------------------------------------------------------- load, include, save

namespace {

// Canonical paths of the files being loaded through includes, so that a
// file that includes itself, directly or not, is refused.
std::vector<std::string>& loadingFiles()
{
    // One list for the whole program, used as a stack: nested loads add and remove at its end.
    // Loads must therefore nest, not overlap.
    static std::vector<std::string> files;
    return files;
}

std::string canonicalPath(const char* path)
{
    // With a null buffer realpath allocates the result, which is freed after the copy; free
    // accepts null. Different spellings such as ./a and a give one string. A path that cannot be
    // resolved is used as given.
    char* real = realpath(path, nullptr);
    std::string s = real ? real : path;
    std::free(real);
    return s;
}

}  // namespace

bool vakw::enterFile(const char* path)
{
    std::string canonical = canonicalPath(path);
    // If a includes b and b includes a, the list holds a and b when a is entered again, and that
    // is refused. Including one file twice side by side is allowed, as the first load has left the
    // list by then.
    for (const std::string& f : loadingFiles()) {
        if (f == canonical) {
            VtGlobalErrorF("The model file '%s' includes itself.", path);
            return false;
        }
    }
    loadingFiles().push_back(canonical);
    return true;
}

void vakw::leaveFile()
{
    // Call this once for each enterFile that returned true; after a refusal it would remove the
    // entry of a file still being loaded.
    if (!loadingFiles().empty()) loadingFiles().pop_back();
}

void VaModelData::read(std::istream& is, const VtStr& directory, const VtStr& fileName, bool resolve)
{
    VaModelDataCache* cache = VaModelDataCache::current();
    const VaModelData* cached = (cache && !fileName.isNull()) ? cache->find(fileName) : nullptr;
    if (cached) {
        *this = *cached;
    } else {
        readSections(is, directory, nullptr);
        if (vtMessages.topIsError()) return;
        // The cache keeps the data before its includes are resolved.
        if (cache && !fileName.isNull()) cache->store(fileName, *this, std::cerr);
    }
    // Runs after a cache hit too, since the copy carries the includes it was stored with; the
    // included files go through load and may come from the cache themselves.
    if (resolve) resolveIncludes(directory);
}

void VaModelData::readWithHeader(std::istream& is, const VtStr& directory, const VtStr& fileName, bool resolve)
{
    // Must come before read, because the sections start where the header leaves the stream. The
    // check is made even if the data then comes from the cache.
    if (!VaReadModelDataHeader(is, nullptr, nullptr)) {
        VtGlobalErrorF("File is not a valid %s.", vaModelFileHeaderText);
        return;
    }
    read(is, directory, fileName, resolve);
}

void VaModelData::load(const char* path, bool resolve)
{
    // Once the file is entered, each way out has to call leaveFile, or a later load of it would be
    // refused as including itself.
    if (!enterFile(path)) return;
    VtCompIFStream in;
    in.open(path, &vtMessages, std::ios::in);
    // An error already on top before load also ends here, so callers must start without one.
    if (in.fail() || vtMessages.topIsError()) {
        VtGlobalErrorF("Unable to open '%s'.", path);
        in.close();
        leaveFile();
        return;
    }
    VtStr dir = VtPathDirName(path);
    // A bare file name may give no directory; "." keeps resolvePath joining relative texture
    // names.
    if (dir.isNull() || dir.length() == 0) dir = ".";
    readWithHeader(in, dir, path, resolve);
    // The includes were resolved inside readWithHeader, so the path stayed listed during the
    // nested loads.
    leaveFile();
    // Noted before close, which may add messages. A failed close counts for compressed files that
    // were otherwise read well; after a read error the first cause stands, and a message from
    // close itself is not doubled.
    bool failed = vtMessages.topIsError();
    if (!in.close() && in.compressed && !failed) {
        failed = true;
        if (!vtMessages.topIsError()) VtGlobalError("Unable to decompress file.");
    }
    // Names the file at each level: with b included by a, the stack gets "Unable to read 'b'.",
    // "Unable to include sub-model.", then "Unable to read 'a'."
    if (failed) VtGlobalErrorF("Unable to read '%s'.", path);
}

void VaModelData::resolveIncludes(const VtStr&)
{
    if (includes.count() == 0) return;
    // The included files are loaded before the first merge, so a failed load leaves this data
    // without a partial merge. Index i means the same include in subs, includes and records.
    std::vector<std::unique_ptr<VaModelData>> subs;
    for (int i = 0; i < includes.count(); ++i) {
        subs.push_back(std::make_unique<VaModelData>());
        if (includes[i]->fileName.isNull()) {
            VtGlobalError("No FILE_NAME specified.");
        } else {
            subs.back()->load(includes[i]->fileName, true);
        }
        if (vtMessages.topIsError()) {
            VtGlobalError("Unable to include sub-model.");
            clearIncludes();
            return;
        }
    }
    // The records leave the list before the merges add to this data.
    std::vector<std::unique_ptr<VaMDInclude>> records;
    // The unique_ptrs take over the pointers, so clear may just empty the list: deleting the
    // records there would free them twice.
    for (int i = 0; i < includes.count(); ++i) records.emplace_back(includes[i]);
    includes.clear();
    for (size_t i = 0; i < subs.size(); ++i) {
        const VaMDInclude& record = *records[i];
        // Merging stops at the first failure; merges done before it stay in this data.
        if (!mergeInclude(*subs[i], record.bodyIdOffset, record.bodyNameSuffix)) {
            VtStr m("Unable to include file ");
            m.append(record.fileName);
            m.append(".");
            VtGlobalError(m);
            break;
        }
    }
}

// The merge of an included file is the general keyword data merge.
bool VaModelData::mergeInclude(const VaModelData& source, int offset, const VtStr& suffix)
{
    // A null suffix is passed on as a null pointer. The outcome is read from the stack, which has
    // no error on top beforehand because resolveIncludes stops at the first one.
    VaMergeModelData(*this, source, offset, suffix.isNull() ? nullptr : suffix.c_str());
    return !vtMessages.topIsError();
}

void VaModelData::save(const char* path) const
{
    // Checked before the file is opened, so a refused save leaves an
    // existing file as it was.
    if (!checkFiniteNumbers(&vtMessages)) {
        VtGlobalErrorF("Unable to write '%s'.", path);
        return;
    }
    if (!VaSaveFileThrough(path, [this](std::ostream& os) { writeChecked(os); })) return;
    // Updated after a successful write, under the path text that load looks up, so that a later
    // load does not get the data from before the save.
    if (VaModelDataCache* cache = VaModelDataCache::current()) cache->store(path, *this, std::cerr);
}
