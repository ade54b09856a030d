// Reading an AMC header: comment and keyword lines up to ":samples" (or the
// first sample line of a version 1.1 file), and the sections that follow
// some keywords.
#include "acclaim/VaAMC.h"
#include "acclaim/VaAMCReadDetail.h"
#include "acclaim/VaASFTokenizer.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtTimecode.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <set>
#include <string>
#include <strings.h>

namespace {

// Keywords are matched without regard to case, so ":Units" and ":units" are the same.
bool is(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

using VaAMCReadDetail::wholeFloat;

// Takes the first word off text and returns it, so repeated calls walk through a value. A null
// result means that nothing is left, which callers use to detect a missing word.
VtStr nextWord(VtStr& text)
{
    if (text.isNull()) return VtStr();
    return text.popToken(" \t\n\r");
}

// Does the work of VaAMCHeader::parse for a single keyword line and the section behind it.
// keywordLine cuts the line into keyword and value, single picks the handler, and handlers with a
// section read on from the same stream until that section ends. Results go straight into header,
// while the flags record what was met, so that parse can check for required keywords afterwards.
// The methods return false when the header cannot go on, with the reason left as a global error.
struct HeaderReader {
    HeaderReader(VaAMCHeader& h, std::istream& s, const VtStr& dir) : header(h), in(s), amcDirectory(dir) {}

    bool keywordLine(const std::string& line);
    bool single(const VtStr& keyword, const VtStr& value, bool v21);
    bool frameRange(const char* kw, VtStr value);
    bool offset(const char* kw, VtStr value, bool rotate);
    bool timecodeSection(const char* kw);
    bool referenceSection(const char* kw);
    bool asfScaleSection(const char* kw, const VtStr& value);
    void skinSection();
    bool unitsSection();
    bool documentationSection(const char* kw);
    bool constantSection(const char* kw, bool overrides);
    void finish();

    VaAMCHeader& header;
    std::istream& in;
    VtStr amcDirectory;
    std::string comments;
    bool commentMet = false, keywordRead = false, formatRead = false, angleRead = false, samplesRead = false;
    bool stop = false;
};

// Receives the line without its colon, which parse has already consumed.
bool HeaderReader::keywordLine(const std::string& raw)
{
    VtStr text(raw.c_str());
    if (text.length() > 0 && text.lastChar() == '\r') text = text.dropRight(1);
    text.trimLeft();
    text.trimRight();
    int hash;
    // A comment behind a keyword is cut off, so for "name walk # second try" the value is "walk".
    // It also means that no value can contain "#".
    if (text.findChar('#', &hash)) {
        text = text.left(hash);
        text.trimRight();
    }
    VtStr rest = text;
    VtStr keyword = nextWord(rest);
    if (keyword.isNull() || keyword.length() == 0) {
        VtGlobalError("Expected key word after \":\".\n");
        return false;
    }
    // value stays null when nothing follows the keyword, and the handlers test for that.
    VtStr value;
    if (!rest.isNull()) {
        rest.trimLeft();
        if (rest.length() > 0) value = rest;
    }
    // The version is the one in force at this line. clear() sets 1.1, so keywords of version 2.1
    // are recognized only after the :version line.
    return single(keyword, value, header.version >= 2.1f);
}

// With v21 false the newer keywords fall through to the error at the end. Handlers for sections
// leave the stream behind their section, ready for the next line of the header.
bool HeaderReader::single(const VtStr& keyword, const VtStr& value, bool v21)
{
    const char* kw = keyword.c_str();
    if (is(kw, "version")) {
        float v;
        if (!wholeFloat(value, &v)) {
            VtGlobalError("Invalid value for \"version\".");
            return false;
        }
        // These three versions are the ones supported; the rest of the reader distinguishes only
        // 1.1 from 2.1 and above.
        if (v != 1.1f && v != 2.1f && v != 2.2f) {
            VtGlobalErrorF("Unsupported AMC version (%.2f).", double(v));
            return false;
        }
        header.version = v;
        return true;
    }
    if (is(kw, "samples-per-second")) {
        float v;
        if (!wholeFloat(value, &v) || !(v > 0.0f)) {
            VtGlobalError("Invalid value for \"samples-per-second\".");
            return false;
        }
        header.samplesPerSecond = v;
        return true;
    }
    if (v21 && is(kw, "sample-offset")) {
        int v;
        if (value.isNull() || !value.toInt(&v)) {
            VtGlobalError("Invalid value for \"samples-offset\".");
            return false;
        }
        header.sampleOffset = v;
        return true;
    }
    // dataFormat is 0 for :fully-specified and 1 for the variant by channel. Either one satisfies
    // the check for the format that parse makes for version 1.1.
    if (is(kw, "fully-specified") || is(kw, "fully-specified-by-channel")) {
        header.dataFormat = is(kw, "fully-specified") ? 0 : 1;
        formatRead = true;
        return true;
    }
    if (is(kw, "custom-specified")) {
        VtGlobalError("The AMC data format mode, custom-specified is not supported.");
        return false;
    }
    // In version 1.1 the angle unit is a keyword of its own, with type 1 for degrees and 2 for
    // radians; from 2.1 on it comes from the :units section.
    if (!v21 && (is(kw, "degrees") || is(kw, "radians"))) {
        header.angleUnits = VaAcclaimUnit(1.0f, true, is(kw, "degrees") ? 1 : 2);
        angleRead = true;
        return true;
    }
    if (v21 && is(kw, "units")) return unitsSection();
    if (v21 && is(kw, "name")) {
        header.name = value;
        return true;
    }
    if (v21 && is(kw, "asf")) {
        if (value.isNull()) {
            VtGlobalError("Unable to resolve the value for :asf.");
            return false;
        }
        // Variables are expanded before the test for an absolute path, because the expansion may
        // be what makes the path absolute.
        VtStr path = VtStrWithPathEnvVarsExpanded(value);
        if (!VtPathIsAbsolute(path)) {
            if (amcDirectory.isNull()) {
                VtGlobalError("Unable to determine the current working directory.");
                VtGlobalError("The base directory of the amc path could not be determined.");
                VtGlobalError("Unable to resolve the value for :asf.");
                return false;
            }
            // Relative paths count from the folder of the motion file and not from the current
            // directory.
            path = VtAbsolutePath(path, amcDirectory, nullptr);
        }
        header.asfPath = path;
        return true;
    }
    if (v21 && is(kw, "frame-range")) return frameRange(kw, value);
    if (v21 && is(kw, "documentation")) return documentationSection(kw);
    if (v21 && is(kw, "timecode-specification")) return timecodeSection(kw);
    if (v21 && is(kw, "asf-reference-begin")) return referenceSection(kw);
    if (v21 && is(kw, "scale")) {
        if (value.isNull()) {
            VtGlobalErrorF("Expecting factor for :%s.", kw);
            return false;
        }
        VaAMCScale entry;
        VaAMCReadScaleEntry(entry, value, kw, header.scales);
        if (VtGlobalErrorPending()) return false;
        header.scales.append(entry);
        return true;
    }
    if (v21 && is(kw, "rotate-offset")) return offset(kw, value, true);
    if (v21 && is(kw, "translate-offset")) return offset(kw, value, false);
    if (is(kw, "asf-scale")) return asfScaleSection(kw, value);
    // skinSection has no result, and this returns true even after an error in it. parse notices
    // such an error by itself.
    if (is(kw, "skin")) {
        skinSection();
        return true;
    }
    if (v21 && is(kw, "samples")) {
        // This flag ends the header: parse stops reading at once and leaves the stream at the
        // sample data.
        samplesRead = true;
        return true;
    }
    if (v21 && is(kw, "const")) return constantSection(kw, false);
    if (v21 && is(kw, "const-override")) return constantSection(kw, true);
    VtGlobalErrorF("Unrecognized key word \"%s\".", kw);
    return false;
}

// Expects start, end and frames per second, where either frame may be the word "unknown". The
// header is changed only after all three have passed, so a faulty line leaves the old range.
// "unknown 120 30" gives an unknown start stored as 0, end frame 120 and a rate of 30.
bool HeaderReader::frameRange(const char* kw, VtStr value)
{
    VtStr startWord = nextWord(value);
    // The comma expression reports the error and then yields false; the same form is used
    // throughout the section readers.
    if (startWord.isNull()) return VtGlobalErrorF("Expecting start frame for :%s.", kw), false;
    bool startUnknown = is(startWord.c_str(), "unknown");
    float start = 0, end = 0, fps = 0;
    if (!startUnknown && !wholeFloat(startWord, &start))
        return VtGlobalErrorF("Invalid value for the start frame of :%s.", kw), false;
    VtStr endWord = nextWord(value);
    if (endWord.isNull()) return VtGlobalErrorF("Expecting end frame for :%s.", kw), false;
    bool endUnknown = is(endWord.c_str(), "unknown");
    if (!endUnknown && !wholeFloat(endWord, &end))
        return VtGlobalErrorF("Invalid value for the end frame of :%s.", kw), false;
    // The order is checked only when both frames are known. "10 5 30" is refused, while equal
    // frames are a valid range of one frame.
    if (!startUnknown && !endUnknown && end < start)
        return VtGlobalErrorF("The end frame cannot be before the start frame for :%s.", kw), false;
    VtStr fpsWord = nextWord(value);
    if (fpsWord.isNull()) return VtGlobalErrorF("Expecting fps for :%s.", kw), false;
    if (!wholeFloat(fpsWord, &fps)) return VtGlobalErrorF("Invalid value for the fps of :%s.", kw), false;
    if (!(fps > 0.0f)) return VtGlobalErrorF("Invalid value for fps of :%s.", kw), false;
    header.startUnknown = startUnknown;
    header.startFrame = startUnknown ? 0.0f : start;
    header.endUnknown = endUnknown;
    header.endFrame = endUnknown ? 0.0f : end;
    header.framesPerSecond = fps;
    return true;
}

// Reads three numbers, for a rotation also the axis order, and then an optional name. value is a
// copy that gets shorter as words are taken off, so these steps must keep this order.
bool HeaderReader::offset(const char* kw, VtStr value, bool rotate)
{
    float x, y, z;
    if (!VaAMCReadXYZ(value, x, y, z)) return VtGlobalErrorF("Unable to read the offset vector for :%s.", kw), false;
    VtArray<int> order;
    if (rotate) {
        VtStr orderWord = nextWord(value);
        if (orderWord.isNull()) return VtGlobalErrorF("Expecting the rotation order for :%s.", kw), false;
        order = VaParseAxisOrder(orderWord.c_str(), "rotation order");
        // A usable order has exactly three axes; any other count means that the word could not be
        // read as one.
        if (order.count() != 3) return VtGlobalErrorF("Unable to read the rotation order for :%s.", kw), false;
    }
    // Without a name the entry is the default one, and the name stays null.
    VtStr entryName = nextWord(value);
    if (!value.isNull()) {
        value.trimLeft();
        value.trimRight();
        if (value.length() > 0) {
            if (rotate) VtGlobalErrorF("Unexpected value \"%s\" for :%s.", value.c_str(), kw);
            else VtGlobalErrorF("Unexpected \"%s\" encountered for :%s.", value.c_str(), kw);
            return false;
        }
    }
    // Each name, and likewise the default, may have one offset of each kind. A rotation and a
    // translation for the same name do not collide.
    bool taken = rotate ? header.findRotateOffset(entryName) != nullptr : header.findTranslateOffset(entryName) != nullptr;
    if (taken) {
        if (entryName.isNull()) VtGlobalErrorF("More than one default :%s is specified.", kw);
        else VtGlobalErrorF("More than one :%s specified for %s.", kw, entryName.c_str());
        return false;
    }
    if (rotate) {
        VaAMCRotateOffset e;
        e.x = x, e.y = y, e.z = z;
        e.name = entryName;
        e.order = order;
        header.rotateOffsets.append(e);
    } else {
        VaAMCTranslateOffset e;
        e.x = x, e.y = y, e.z = z;
        e.name = entryName;
        header.translateOffsets.append(e);
    }
    return true;
}

// Reads lines made of a name, a base rate and further words up to the line end.
bool HeaderReader::timecodeSection(const char* kw)
{
    // Entries are collected here and reach the header only when the whole section was read without
    // error.
    VtDArray<VaAMCTimecodeSpec> specs;
    {
        VaASFTokenizer tok(in);
        tok.quiet = true;
        tok.sectionPending = true;
        char token[81];
        for (;;) {
            tok.nextSignificantToken(token, sizeof(token));
            if ((token[0] == '\0' && tok.atEnd()) || VaASFIsSectionEnd(token)) break;
            VaAMCTimecodeSpec spec;
            spec.name = token;
            tok.nextToken(token, sizeof(token));
            if (token[0] == '\0' && tok.atEnd()) {
                VtGlobalError("Unexpected end of input.");
                break;
            }
            // The rate has to stand on the same line as the name, so a line end here means that it
            // is missing.
            if (VaASFIsLineEnd(token) || VaASFIsSectionEnd(token)) {
                VtGlobalError("Expected timecode base rate.");
                break;
            }
            std::string rate = token;
            if (is(token, "unknown")) {
                spec.unknownRate = true;
                spec.noDropFrameMark = true;
            } else {
                // The suffix is cut off before the number is read: "30df" sets dropFrame and
                // leaves "30", and "30--" sets noDropFrameMark and leaves "30". The size test
                // demands at least one character before "df".
                if (rate.size() >= 3 && strcasecmp(rate.c_str() + rate.size() - 2, "df") == 0) {
                    spec.dropFrame = true;
                    rate.resize(rate.size() - 2);
                } else if (rate.size() >= 2 && rate.compare(rate.size() - 2, 2, "--") == 0) {
                    spec.noDropFrameMark = true;
                    rate.resize(rate.size() - 2);
                }
                float r;
                // The rate, rounded to whole frames, must fit the packed
                // timecode of the values.
                if (!wholeFloat(rate.c_str(), &r) || !(r > 0.0f) || std::floor(r + 0.5f) > float(vtTimecodeMaxFps)) {
                    VtGlobalErrorF("Invalid value specified for base rate of timecode (%s).", token);
                    break;
                }
                spec.rate = r;
            }
            for (;;) {
                tok.nextToken(token, sizeof(token));
                if (VaASFIsLineEnd(token) || VaASFIsSectionEnd(token) || (token[0] == '\0' && tok.atEnd())) break;
                spec.words.append(VtStr(token));
            }
            specs.append(spec);
            // The loop over the words may itself have met the end of the section. The flag then
            // stops the reading before it takes in lines that belong to the next keyword.
            if (!tok.sectionPending) break;
        }
    }
    // The loops above leave by break after an error, and this is where all those cases are caught.
    if (VtGlobalErrorPending()) return VtGlobalErrorF("Unable to read :%s section.", kw), false;
    header.timecodeSpecs = specs;
    return true;
}

// Collects the embedded ASF text without interpreting it; loadAsfDocuments parses it once the
// header is complete.
bool HeaderReader::referenceSection(const char* kw)
{
    // A text that is already stored shows that the section occurred before.
    if (!header.asfReferenceText.isNull())
        return VtGlobalErrorF("The :%s section is specified more than once.", kw), false;
    std::string text;
    std::string line;
    while (std::getline(in, line)) {
        // The end marker is tested on a copy; the lines are kept as read.
        if (line.size() >= 18 && line[0] == ':' && (line[1] == 'a' || line[1] == 'A') &&
            strncasecmp(line.c_str(), ":ASF-REFERENCE-END", 18) == 0)
            break;
        text += line + "\n";
    }
    // Reaching the end of input is not a read error, so only the bad state of the stream is
    // tested.
    if (in.bad()) VtGlobalError("Read error.");
    if (VtGlobalErrorPending()) return VtGlobalErrorF("Unable to read :%s section.", kw), false;
    if (!text.empty()) header.asfReferenceText = text.c_str();
    return true;
}

// The keyword line holds a factor and an optional name; the section below it holds begin/end
// pairs, each with a name and at least one factor or direction. The record is built locally and
// appended at the very end, so an error leaves asfScales as it was.
bool HeaderReader::asfScaleSection(const char* kw, const VtStr& value)
{
    if (value.isNull()) return VtGlobalErrorF("Expecting factor for :%s.", kw), false;
    VaAMCASFScale record;
    VaAMCReadFactorAndName(record.factor, record.name, value, kw);
    if (VtGlobalErrorPending()) return false;
    // Names must be unique among the sections, and a null name, which stands for the global
    // factor, may also occur once.
    for (int i = 0; i < header.asfScales.count(); ++i) {
        if (header.asfScales[i].name != record.name) continue;
        if (record.name.isNull()) VtGlobalError("A global scale factor can only be specified once.");
        else VtGlobalErrorF("A scale factor for %s has been specified more than once.", record.name.c_str());
        return false;
    }
    VaASFTokenizer tok(in);
    tok.quiet = true;
    tok.sectionPending = true;
    char token[kVaASFTokenCapacity];
    bool open = false;
    VaAMCASFScale::BoneScale group;
    for (;;) {
        tok.nextSignificantToken(token, sizeof(token));
        if (VaASFIsSectionEnd(token) || (token[0] == '\0' && tok.atEnd())) break;
        if (is(token, "begin")) {
            if (open) return VtGlobalErrorF("Expected 'end' keyword in :%s section.", kw), false;
            // Starts from an empty group, so that nothing of the preceding pair is carried over.
            group = VaAMCASFScale::BoneScale();
            open = true;
            continue;
        }
        if (is(token, "end")) {
            if (!open) return VtGlobalErrorF("Unexpected 'end' encountered in :%s section.", kw), false;
            // These two checks wait until "end" because the entries of a pair may come in any
            // order.
            if (group.name.isNull())
                return VtGlobalErrorF("Expecting name in begin/end pair of :%s section.", kw), false;
            if (group.operations.count() == 0)
                return VtGlobalErrorF("Expecting at least one factor or direction in begin/end pair of :%s section.",
                                      kw),
                       false;
            record.groups.append(group);
            open = false;
            continue;
        }
        if (!open) return VtGlobalErrorF("Data specified outside of begin/end pair in :%s section.", kw), false;
        if (is(token, "name")) {
            if (!group.name.isNull()) return VtGlobalErrorF("Duplicate name specification in :%s section.", kw), false;
            tok.nextSignificantToken(token, sizeof(token));
            group.name = token;
        } else if (is(token, "factor")) {
            VtDArray<VtStr> words = readLineWords(tok);
            // One value scales uniformly and three scale by axis. The check also guards v, which
            // has room for three.
            if (words.count() != 1 && words.count() != 3)
                return VtGlobalErrorF("Expecting one value or three values for factor in :%s section.", kw), false;
            float v[3];
            for (int i = 0; i < words.count(); ++i) {
                v[i] = VaAMCReadScaleNumber(words[i].c_str(), "factor", "asf-scale");
                if (VtGlobalErrorPending()) return false;
                // A zero factor is refused here, whereas a direction may well have zero
                // components.
                if (v[i] == 0.0f)
                    return VtGlobalErrorF("Invalid value '%s' for factor in :%s section.", words[i].c_str(), kw), false;
            }
            if (words.count() == 1) group.operations.append(new VaAMCASFScale::UniformFactor(v[0]));
            else group.operations.append(new VaAMCASFScale::NonUniformFactor(v[0], v[1], v[2]));
        } else if (is(token, "scale-compensate")) {
            // The value 0 stands for not given, which is why the codes below start at 1.
            if (group.scaleCompensate != 0)
                return VtGlobalErrorF("Duplicate scale-compensate specification in :%s section.", kw), false;
            VtDArray<VtStr> words = readLineWords(tok);
            if (words.count() == 0) return VtGlobalErrorF("Expecting value for scale-compensate in :%s section.", kw), false;
            if (words.count() > 1)
                return VtGlobalErrorF("Unexpected value '%s' for scale-compensate in :%s section.", words[1].c_str(), kw),
                       false;
            const char* w = words[0].c_str();
            int code = is(w, "parent") ? 1 : is(w, "child") ? 2 : is(w, "both") ? 3 : 0;
            if (code == 0) return VtGlobalErrorF("Invalid value '%s' for scale-compensate in :%s section.", w, kw), false;
            group.scaleCompensate = code;
        } else if (is(token, "direction")) {
            VtDArray<VtStr> words = readLineWords(tok);
            if (words.count() != 3) return VtGlobalErrorF("Expecting three values for direction in :%s section.", kw), false;
            float v[3];
            for (int i = 0; i < 3; ++i) {
                v[i] = VaAMCReadScaleNumber(words[i].c_str(), "direction", "asf-scale");
                if (VtGlobalErrorPending()) return false;
            }
            group.operations.append(new VaAMCASFScale::Direction(v[0], v[1], v[2]));
        } else {
            VtGlobalErrorF("Unexpected '%s' encountered in :%s section.", token, kw);
            return false;
        }
    }
    // The section may end inside a pair; that group was not added to the record yet.
    if (open) return VtGlobalErrorF("Expected 'end' keyword in :%s section.", kw), false;
    header.asfScales.append(record);
    return true;
}

// Nothing of this section is stored. It is read to get past it and to check that "begin" and "end"
// alternate, and here the two words must be in lower case.
void HeaderReader::skinSection()
{
    VaASFTokenizer tok(in);
    tok.quiet = true;
    tok.sectionPending = true;
    char token[81];
    bool open = false;
    for (;;) {
        tok.nextSignificantToken(token, sizeof(token));
        if ((token[0] == '\0' && tok.atEnd()) || VaASFIsSectionEnd(token)) break;
        VtStr rest;
        tok.readRestOfLine(rest, false);
        if (tok.atEnd()) {
            VtGlobalError("Unexpected end of input.");
            return;
        }
        if (std::string(token) == "begin") {
            if (open) {
                VtGlobalError("Skin \"begin\" encountered before expected \"end\".");
                return;
            }
            open = true;
        } else if (std::string(token) == "end") {
            if (!open) {
                VtGlobalError("Unexpected \"end\" encountered in skin section.");
                return;
            }
            open = false;
        }
    }
    if (open) VtGlobalError("Expected \"end\" to conclude skin section.");
}

// Replaces all three units at once.
bool HeaderReader::unitsSection()
{
    // The units start as type 0, so one that the section does not mention ends up as not given,
    // even if an earlier section had set it.
    VaAcclaimUnit mass(1.0f, true, 0), length(1.0f, true, 0), angle(1.0f, true, 0);
    {
        VaASFTokenizer tok(in);
        tok.quiet = true;
        tok.sectionPending = true;
        tok.version = header.version;
        tok.readUnitsSection(mass, length, angle);
    }
    if (VtGlobalErrorPending()) return VtGlobalError("Unable to read :units section."), false;
    header.massUnits = mass;
    header.lengthUnits = length;
    header.angleUnits = angle;
    return true;
}

// The text goes into a local string first, so the old documentation survives a failed read.
bool HeaderReader::documentationSection(const char* kw)
{
    VtStr text;
    {
        VaASFTokenizer tok(in);
        tok.quiet = true;
        tok.sectionPending = true;
        tok.version = header.version;
        tok.readDocumentation(text);
    }
    if (VtGlobalErrorPending()) return VtGlobalErrorF("Unable to read :%s section.", kw), false;
    header.documentation = text;
    return true;
}

// Reads into a local list and then hands the pointers to the header. A later section of the same
// kind replaces the earlier one instead of adding to it.
bool HeaderReader::constantSection(const char* kw, bool overrides)
{
    VaAMCConstantList list;
    VaAMCReadConstants(in, list, overrides);
    if (VtGlobalErrorPending()) {
        // A failed read may leave some constants in list, and they are owned by nobody else.
        VaAMCDeleteConstants(list);
        return VtGlobalErrorF("Unable to read :%s section.", kw), false;
    }
    VaAMCConstantList& target = overrides ? header.constantOverrides : header.constants;
    VaAMCDeleteConstants(target);
    // The assignment copies the pointers and the clear then drops them from list without deleting
    // the objects, so the header is their single owner.
    target = list;
    list.clear();
    // validateConstantTypes returns true on a violation and looks at the header's own list, so the
    // constants have to be stored before the call and removed again if it fails. It has already
    // reported the error.
    if (!overrides && header.validateConstantTypes()) {
        header.deleteConstants();
        return false;
    }
    return true;
}

} // namespace

// Collects the words up to the end of the current line and consumes that line end. The result is
// empty when nothing follows on the line, which callers check by count.
VtDArray<VtStr> readLineWords(VaASFTokenizer& tok)
{
    VtDArray<VtStr> words;
    char token[kVaASFTokenCapacity];
    for (;;) {
        tok.nextToken(token, sizeof(token));
        if (VaASFIsLineEnd(token) || VaASFIsSectionEnd(token) || (token[0] == '\0' && tok.atEnd())) break;
        words.append(VtStr(token));
    }
    return words;
}

// Reads comments and keyword lines until :samples or the first sample line, then makes the checks
// that need the whole header, and finally loads the ASF documents unless told not to. Problems are
// left as global errors, and the record may then be partly filled. On success the stream stands at
// the sample data.
void VaAMCHeader::parse(std::istream& in, const VtStr& amcDirectory, bool skipAsfLoading)
{
    clear();
    // An embedded ASF reference resolves its relative paths against the
    // folder of the motion file.
    if (!amcDirectory.isNull()) baseDirectory = amcDirectory;
    HeaderReader r(*this, in, amcDirectory);
    bool skinFailed = false;
    for (;;) {
        int c;
        do {
            c = in.get();
        } while (c != EOF && std::isspace(c));
        // A header must be followed by something, so running out of input before :samples or a
        // sample line is an error.
        if (c == EOF) {
            VtGlobalError("Error reading file.");
            return;
        }
        if (c == '#') {
            std::string line;
            std::getline(in, line);
            if (!line.empty() && line.back() == '\r') line.pop_back();  // Windows line ends
            // Keeps the comments that stand before the first keyword. If a keyword comes first,
            // just the first comment after it is kept, and later ones are dropped.
            if (!r.commentMet || !r.keywordRead) r.comments += "#" + line + "\n";
            r.commentMet = true;
            continue;
        }
        if (c == ':') {
            std::string line;
            // A last line without a line end is still accepted, since getline then stops at the
            // end of input.
            if (!std::getline(in, line) && !in.eof()) {
                VtGlobalError("Error reading file.");
                return;
            }
            // Remembers whether an error was pending before the line, so that a new one can be
            // told apart from one that was there already.
            bool hadError = VtGlobalErrorPending();
            if (!r.keywordLine(line)) return;
            // Errors of a :skin section do not stop the header.
            if (!hadError && VtGlobalErrorPending()) skinFailed = true;
            if (r.samplesRead) break;
            r.keywordRead = true;
            continue;
        }
        // A character that starts neither a comment nor a keyword belongs to the first sample
        // line. It goes back into the stream so that whoever reads the samples finds the line
        // complete.
        in.putback(char(c));
        if (!in) {
            VtGlobalError("Error reading file.");
            return;
        }
        break;
    }
    // Checked after the loop because the groups come from separate sections. The set covers all of
    // them, so a repeated bone within one section is refused as well.
    std::set<VtStr> seen;
    for (int i = 0; i < asfScales.count(); ++i)
        for (int g = 0; g < asfScales[i].groups.count(); ++g) {
            const VtStr& n = asfScales[i].groups[g].name;
            if (!seen.insert(n).second) {
                VtGlobalErrorF("Bone \"%s\" is specified in more than one :asf-scale sections.", n.c_str());
                return;
            }
        }
    // Version 1.1 has no :units section, and the format and the angle unit must both be stated
    // before the samples.
    if (version == 1.1f) {
        if (!r.formatRead) return VtGlobalError("Expecting :fully-specified.");
        if (!r.angleRead) return VtGlobalError("Expecting :degrees or :radians.");
    }
    if (!r.comments.empty()) comments = r.comments.c_str();
    if (version >= 2.1f && !r.samplesRead) return VtGlobalError("Expecting :samples.");
    // loadAsfDocuments takes a pending error as its own failure, so with the skin error still
    // pending it would blame the ASF file.
    if (skinFailed) return;
    if (!skipAsfLoading) loadAsfDocuments();
}

// With a null header the input is still parsed and checked in full, and the result goes into a
// temporary that is thrown away. The return value is true when no global error is pending, so an
// error left over from before the call also makes it false.
bool VaAMCReadHeader(std::istream& in, VaAMCHeader* header, const VtStr& amcDirectory, bool skipAsfLoading)
{
    VaAMCHeader temporary;
    (header ? *header : temporary).parse(in, amcDirectory, skipAsfLoading);
    return !VtGlobalErrorPending();
}
