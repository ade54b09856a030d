// The animation description file (".anm"): a two-line header and a body of
// tagged text, read and written through plain (uncompressed) streams.
#include "motion/VaAnimData.h"
#include "motion/VaAnimFileDetail.h"

#include "toolkit/VtCompStream.h"
#include "toolkit/VtDataFileHeader.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"
#include "toolkit/VtStrUtil.h"
#include "toolkit/VtTagReader.h"
#include "toolkit/VtTagWriter.h"
#include "toolkit/VtTimecode.h"

#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>

namespace {

// Turns an animation description into tagged text and back. Reading goes from load() through
// read(), which clears the object and checks the header, to readBodyAt(), which hands the items
// one by one to readItemAt(); the block readers take the text of a whole block and walk it
// themselves. Writing goes from save() through write() to writeBody(), which calls itself for
// inline sub-animations. Failures are pushed on the shared vtMessages stack, so callers look at
// its top to learn whether to go on. Sub-animations kept in their own files are filled in by
// loadSubAnimations(), which has to run after the parent's load().
const char kWordSeparators[] = " \t\n\r";

// Looks at the topmost message alone, so a reader has to test right after the call that may have
// pushed an error, before another message covers it.
bool topIsError()
{
    return vtMessages.topIsError();
}

// The length test comes first, so that compare() is not asked for more characters than the text
// has: "OFF" against "OFFSET:" is refused because 3 < 7.
bool startsWith(const VtStr& text, const char* prefix)
{
    return text.length() >= int(std::strlen(prefix)) && text.compare(prefix, int(std::strlen(prefix))) == 0;
}

VtStr expandedPath(const VtStr& value)
{
    return VtStrWithPathEnvVarsExpanded(value);
}

}  // namespace

// The words of a text, split at blanks, tabs and line ends.
VtDArray<VtStr> VaAnimWordsOf(const VtStr& text)
{
    VtDArray<VtStr> words;
    VtStr rest = text;
    for (;;) {
        VtStr word = rest.popToken(kWordSeparators);
        if (word.isNull()) break;
        // Empty words are dropped, so leading blanks and runs of separators add nothing: "a  b"
        // gives "a" and "b".
        if (word.length() > 0) words.append(word);
        if (rest.isNull() || rest.length() == 0) break;
    }
    return words;
}

namespace {

// Calls item(tag, value, isValue) for each item of a block's text; answers
// false when a syntax error or an item's error ended the walk.
template <class F>
bool forEachItem(const VtStr& text, F item)
{
    VtISStream in(text.isNull() ? "" : text.c_str());
    for (;;) {
        VtStr tag, value;
        bool isValue = false;
        if (!VtReadTag(in, tag, value, &isValue)) return false;
        // The end of the text shows as a tag read that answers true on a failed stream; tag and
        // value hold no item then and must not reach item().
        if (in.fail() || in.bad()) return true;
        item(tag, value, isValue);
        // The item functions return nothing, so an error they push is what ends the walk. An error
        // already on top before the walk would end it after the first item; callers must start
        // without one.
        if (topIsError()) return false;
    }
}

// Stands for level steps of two blanks in an output expression: Indent{2} writes four. writeBody()
// builds the same width as a text for the entries, so the two must change together.
struct Indent {
    int level;
};

std::ostream& operator<<(std::ostream& out, Indent in)
{
    for (int i = 0; i < in.level; ++i) out << "  ";
    return out;
}

// Stream errors stay set until they are cleared, so one test after several writes covers the whole
// group.
bool streamFailed(std::ostream& out)
{
    return out.fail() || out.bad();
}

}  // namespace

// ---------------------------------------------------------------------------
// Supporting operations

// Only version 1.00 is read; the rest of the version line is skipped before
// the version is checked.
bool VaReadAnimDataHeader(std::istream& in, float* version)
{
    VtDatafileHeaderRules rules = VtCheckedMarkHeaderRules(vaAnimFileHeaderId.c_str(), 1.0);
    rules.numberIsFloat = true;
    rules.restOfLine = VtHeaderRestOfLine::skipBeforeCheck;
    rules.clearFailAfterSkip = true;
    double read = 0;
    if (!VtReadDatafileHeader(in, rules, nullptr, &read)) return false;
    if (version) *version = float(read);
    return true;
}

VaSkinUnits VaParseUnitsKeyword(const VtStr& text, const char* keyword)
{
    // Trailing blanks are cut but leading ones are not: "Inches " gives 2, " Inches" is an error.
    // The 0 returned on an error is also the value of "SkeletonUnits", so a caller has to look at
    // the message stack to tell the two apart.
    VtStr word = text.isNull() ? VtStr("") : text;
    word.trimRight();
    if (word == "SkeletonUnits") return vaSkeletonUnits;
    if (word == "Centimeters") return vaCentimeters;
    if (word == "Inches") return vaInches;
    VtGlobalErrorF("Invalid value for %s.", keyword);
    return vaSkeletonUnits;
}

void VaWriteUnitsKeyword(std::ostream& out, VaSkinUnits units)
{
    // Indexed by the VaSkinUnits values, so the order must follow the enum and the words must
    // match VaParseUnitsKeyword(): vaInches is 2 and gives "Inches". A value outside 0 to 2 writes
    // nothing, not even the line end.
    static const char* const words[] = {"SkeletonUnits", "Centimeters", "Inches"};
    if (units >= 0 && units <= 2) out << words[units] << '\n';
}

void VaWriteFilePath(std::ostream& out, const VtStr& path)
{
    if (path.isNull()) return;
    out << VtStrWithEnvVarCollapsed(path, VtDataDirVarName());
}

void VaNormalizeFileStamp(VtFileStamp& stamp)
{
    if (!stamp.path.isNull()) stamp.path = expandedPath(stamp.path);
    stamp.modificationTime = 0;
}

bool VaCheckFileReadable(const VtFileStamp& stamp)
{
    return VtCheckReadable(VtFindCompressedFile(stamp.path), &vtMessages);
}

// ---------------------------------------------------------------------------
// Reading

void VaAnimData::load(const char* path)
{
    // The check reports to vtMessages itself, so no message is added here.
    if (!VtCheckReadable(VtStr(path), &vtMessages)) return;
    std::ifstream in(path);
    if (!in) {
        VtGlobalErrorF("Unable to open '%s'.", path);
        return;
    }
    read(in);
    // Reading can mark the animation as modified, as a new timecode stream does, so the state is
    // reset once the file is in.
    setModified(false);
}

void VaAnimData::read(std::istream& in)
{
    // Cleared before the header is checked: a stream with a wrong header leaves an empty
    // description, not the earlier one.
    clear();
    if (!VaReadAnimDataHeader(in, nullptr)) {
        VtGlobalError("File is not a valid animation file.");
        return;
    }
    readBody(in);
}

void VaAnimData::readBody(std::istream& in)
{
    readBodyAt(in, 0);
}

void VaAnimData::readBodyAt(std::istream& in, int depth)
{
    // Left open while the items are read, so that they can settle the source. A body that does not
    // settle it, such as an empty one, comes out as native after the loop.
    source = vaMotionSourceUndetermined;
    for (;;) {
        VtStr tag, value;
        bool isValue = false;
        if (!VtReadTag(in, tag, value, &isValue)) return;
        if (in.fail() || in.bad()) break;
        readItemAt(tag, value, isValue, depth);
        if (topIsError()) break;
    }
    if (source == vaMotionSourceUndetermined) source = vaMotionSourceNative;
    // The point is thrown away. The three calls are made for the errors they push on a malformed
    // value, so that a bad entry is reported on reading and not at its first use.
    VtPoint p;
    translation(p);
    if (topIsError()) return;
    rotation(p);
    if (topIsError()) return;
    scale(p);
    if (topIsError()) return;
    const VtTagTree* nameEntry = findEntry("NAME");
    if (nameEntry && !nameEntry->value.isNull() && nameEntry->value.findChar('\n')) {
        VtGlobalWarningF("The value for NAME is the result of joining multiple lines due to a trailing "
                         "\"\\\" character. This may have caused a loss of data.\n  The resulting value of "
                         "NAME is: \"%s\"",
                         nameEntry->value.c_str());
        return;
    }
    // An OFFSET given in the AUDIO block becomes the frame offset of the animation. This is done
    // after the loop, so it takes effect wherever the block stood in the body, and writeBody()
    // writes no OFFSET line of its own.
    if (!audioOffsetUnset) setFrameOffset(audioOffset);
}

void VaAnimData::readAudioBlock(const VtStr& text)
{
    // This block is split into lines and matched by prefix, unlike the timecode and skin blocks,
    // which go through forEachItem(). An error returns at once, and the values set by the lines
    // before it stay.
    VtDArray<VtStr> lines = VtStrSplitLines(text.isNull() ? VtStr("") : text);
    // Collects the parsers' own messages, so that vtMessages gets just the one that names the
    // AUDIO keyword.
    VtMessageStack quiet;
    for (int i = 0; i < lines.count(); ++i) {
        VtStr line = lines[i];
        line.trimLeft();
        if (line.length() == 0) continue;
        if (startsWith(line, "FILENAME:")) {
            // 9 is the length of "FILENAME:" with its colon: "FILENAME: a.wav" leaves " a.wav",
            // and the trims remove the blank. The other keywords are cut the same way, so a
            // renamed keyword needs a new number too.
            VtStr p = line.dropLeft(9);
            p.trimLeft();
            p.trimRight();
            p = expandedPath(p);
            // Compared after expansion, the form that is stored here. An equal path keeps its
            // modification time and does not raise audioModified, which isModified() reports along
            // with the general flag.
            if (p != audioStamp.path) {
                audioStamp.path = p;
                audioStamp.modificationTime = 0;
                audioModified = true;
            }
        } else if (startsWith(line, "OFFSET:")) {
            VtStr t = line.dropLeft(7);
            t.trimLeft();
            t.trimRight();
            int n = 0;
            if (!t.toInt(&n)) {
                VtGlobalError("Invalid value for OFFSET in AUDIO section.");
                return;
            }
            // A first OFFSET counts as a change even when its number equals what the field happens
            // to hold; without the flag test, an explicit 0 over an unset 0 would be lost.
            if (audioOffsetUnset || n != audioOffset) {
                audioOffset = n;
                audioOffsetUnset = false;
                audioModified = true;
            }
        } else if (startsWith(line, "ENABLED:")) {
            VtStr t = line.dropLeft(8);
            bool b = false;
            if (!VtParseBool(t, &b, &quiet)) {
                VtGlobalError("Invalid value for ENABLED in AUDIO section.");
                return;
            }
            if (b != audioEnabled) {
                audioEnabled = b;
                audioModified = true;
            }
        } else if (startsWith(line, "TIMECODE_RATE:")) {
            VtStr t = line.dropLeft(14);
            // Starts above the accepted limit of 10, so a rate that the parser leaves untouched is
            // refused by the same test.
            int rate = 11;
            if (!VtParseTimecodeRate(t, &rate, &quiet) || rate > 10) {
                VtGlobalError("Invalid value for TIMECODE_RATE in AUDIO section.");
                return;
            }
            if (rate != audioTimecodeRate) {
                audioTimecodeRate = rate;
                audioModified = true;
            }
        } else {
            // The message quotes the line up to its colon, or whole if it has none: "VOLUME: 3" is
            // reported as "VOLUME".
            int colon = 0;
            VtStr word = line.findChar(':', &colon) ? line.left(colon) : line;
            VtGlobalErrorF("Invalid keyword \"%s\" in AUDIO section.", word.c_str());
            return;
        }
    }
}

bool VaAnimData::readTimecodeStream(const VtStr& text)
{
    // Filled as a local value, so that a block with an error leaves the existing streams as they
    // were. Tags not listed below are passed over without an error.
    VtTimecodeStream stream;
    forEachItem(text, [&](const VtStr& tag, const VtStr& value, bool isValue) {
        if (tag == "NAME" && isValue) {
            VtStr n = value;
            stream.name = n.removeWhitespace();
        } else if (tag == "BODIES") {
            stream.bodies = VaAnimWordsOf(value);
        } else if (tag == "FRAMES_PER_SECOND") {
            float f = 0.0f;
            // "unknown" is kept as a rate of 0 and, below, as a drop-frame value of -1.
            // writeBody() turns these two values back into the word, so both places must agree on
            // them.
            if (value == "unknown")
                stream.framesPerSecond = 0.0f;
            else if (value.toFloat(&f))
                stream.framesPerSecond = f;
            else
                VtGlobalErrorF("Invalid value \"%s\" for FRAMES_PER_SECOND.", value.c_str());
        } else if (tag == "DROP_FRAME") {
            bool b = false;
            if (value == "unknown")
                stream.dropFrame = -1;
            else if (value.toBool(&b))
                stream.dropFrame = b ? 1 : 0;
            else
                VtGlobalErrorF("Invalid value \"%s\" for DROP_FRAME.", value.c_str());
        }
    });
    // The name is checked only when the items were read without error, so that the real cause is
    // not covered by a second one. The section message then goes on top of the cause, as in the
    // other block readers.
    if (!topIsError() && stream.name.isNull()) VtGlobalError("No NAME specified.");
    if (topIsError()) {
        VtGlobalError("Unable to read TIMECODE_STREAM section.");
        return false;
    }
    // A block whose name is already in the list replaces that stream whole, including values the
    // block does not mention; it is not merged with it.
    VtTimecodeStream* existing = timecodeStream(stream.name);
    if (existing) {
        *existing = stream;
    } else {
        setModified(true);
        timecodeStreams.append(stream);
    }
    return true;
}

namespace {

bool readSkinUnits(const VtStr& text, VaLengthUnits& units)
{
    // A tag left out of the block keeps these values: factor 1, multiplied, no unit. The caller's
    // units are assigned only at the end, so an error leaves them untouched.
    VaLengthUnits read(1.0f, true, vaLengthUnitNone);
    forEachItem(text, [&](const VtStr& tag, const VtStr& value, bool) {
        if (tag == "TYPE") {
            VtStr word = value;
            word.trimRight();
            read.unit = VaParseLengthUnit(word);
            if (read.unit == vaLengthUnitNone) VtGlobalError("Invalid value for TYPE.");
        } else if (tag == "OPERATION") {
            if (value == "MULTIPLY_BY")
                read.multiply = true;
            else if (value == "DIVIDE_BY")
                read.multiply = false;
            else
                VtGlobalErrorF("Invalid value for %s.", tag.c_str());
        } else if (tag == "FACTOR") {
            VtStr t = value;
            float f = 0.0f;
            if (!VtParseFloat(t, &f, &vtMessages))
                VtGlobalErrorF("Unable to read value for %s.", tag.c_str());
            else if (f < 0.0001f)
                VtGlobalErrorF("Invalid value for %s.", tag.c_str());
            else
                read.factor = f;
        }
    });
    if (topIsError()) {
        VtGlobalError("Unable to read UNITS section.");
        return false;
    }
    units = read;
    return true;
}

bool readNameFilter(const VtStr& keyword, const VtStr& text, VaASFSkin& skin)
{
    // Has the same order as keys, and the four assignments at the end rely on it. A key that is
    // not given leaves its text unset and so resets that field of the skin.
    VtStr texts[4];
    static const char* const keys[4] = {"REPLACE_PREFIX", "WITH_PREFIX", "REPLACE_SUFFIX", "WITH_SUFFIX"};
    forEachItem(text, [&](const VtStr& tag, const VtStr& value, bool) {
        for (int k = 0; k < 4; ++k) {
            if (tag != keys[k]) continue;
            VtStr t = value;
            VtStr out;
            if (!VtParseQuotedString(t, out, &vtMessages))
                VtGlobalErrorF("Unable to read value for %s.", tag.c_str());
            else
                texts[k] = out;
        }
    });
    if (topIsError()) {
        VtGlobalErrorF("Unable to read %s section.", keyword.c_str());
        return false;
    }
    skin.replacePrefix = texts[0];
    skin.withPrefix = texts[1];
    skin.replaceSuffix = texts[2];
    skin.withSuffix = texts[3];
    return true;
}

bool readSkin(const VtStr& text, VaASFSkin& skin)
{
    forEachItem(text, [&](const VtStr& tag, const VtStr& value, bool) {
        if (tag == "PATH") {
            skin.path.path = VtStrWithPathEnvVarsExpanded(value);
            skin.path.modificationTime = 0;
        } else if (tag == "NAME") {
            skin.name = value;
        } else if (tag == "LINK") {
            skin.link = value;
        } else if (tag == "UNITS") {
            // The answer is not needed: a failed inner block leaves its error on top, and
            // forEachItem() stops on it.
            readSkinUnits(value, skin.units);
        } else if (tag == "NAME_FILTER") {
            readNameFilter(tag, value, skin);
        }
    });
    if (!topIsError()) {
        // Reports the first missing part in this order. UNITS and NAME_FILTER may be left out.
        if (skin.path.path.isNull())
            VtGlobalError("No PATH specified.");
        else if (skin.name.isNull())
            VtGlobalError("No NAME specified.");
        else if (skin.link.isNull())
            VtGlobalError("No LINK specified.");
    }
    if (topIsError()) {
        VtGlobalError("Unable to read SKIN section.");
        return false;
    }
    return true;
}

}  // namespace

bool VaAnimData::readAdditionalSkins(const VtStr& keyword, const VtStr& text)
{
    // Collected apart and assigned as a whole: an error in one skin keeps the old list, and a
    // second good block replaces the skins of the first instead of adding to them.
    VtDArray<VaASFSkin> skins;
    forEachItem(text, [&](const VtStr& tag, const VtStr& value, bool) {
        if (tag != "SKIN") return;
        VaASFSkin skin;
        if (readSkin(value, skin)) skins.append(skin);
    });
    if (topIsError()) {
        VtGlobalErrorF("Unable to read %s section.", keyword.c_str());
        return false;
    }
    additionalSkins = skins;
    return true;
}

// Trailing digits of a keyword's components number repeated entries, and the
// tree fills every gap up to the number with empty entries: a number from
// the file is therefore bounded before anything is created for it.
static const int kMaxUserEntryNumber = 1000;

static bool userEntryNumbersInRange(const VtStr& keyword)
{
    // Each dotted component is tested by itself, because each can carry a number: "A2.B5000" is
    // refused for its second component although the first is in range.
    VtStr rest = keyword;
    for (;;) {
        VtStr component = rest.popToken(".");
        if (component.isNull()) return true;
        int index = 0;
        VtTagPathSplitIndex(component, &index);
        if (index >= kMaxUserEntryNumber) return false;
        if (rest.isNull() || rest.length() == 0) return true;
    }
}

void VaAnimData::readUserEntry(const VtStr& keyword, const VtStr& value, bool isValue)
{
    VtStr v = value.isNull() ? VtStr("") : value;
    // The number test has to stay ahead of the three storing cases, since setValue() and add()
    // create entries for the keyword.
    if (isValue && (keyword.isNull() || keyword.length() == 0)) {
        VtGlobalError("Expecting tag name before ':' character.");
    } else if (!userEntryNumbersInRange(keyword)) {
        VtGlobalErrorF("Entry number in tag name %s is above %d.", keyword.c_str(), kMaxUserEntryNumber);
    } else if (isValue && keyword == "WAVEFRONT_OBJ" && v.length() > 0) {
        // The path is kept in two forms: expanded in the stamp, and collapsed in the entry, which
        // writeBody() writes out with the other entries. An empty value takes the plain case below
        // and leaves the stamp alone.
        wavefrontObjStamp.path = expandedPath(v);
        wavefrontObjStamp.modificationTime = 0;
        wavefrontObjStamp.update(false);
        entries.setValue(keyword, VtStrWithEnvVarCollapsed(wavefrontObjStamp.path, VtDataDirVarName()));
    } else if (isValue) {
        entries.setValue(keyword, v);
    } else {
        // A block becomes a node that parses the text itself, so nested entries end up below it in
        // the tree.
        VtTagTree* node = entries.add(keyword);
        if (node) {
            VtISStream in(v.c_str());
            node->read(in);
        }
    }
    if (topIsError()) VtGlobalError("Unable to read user defined data.");
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// Writes "KEY: path" and answers false (with msg pushed) on a stream failure.
bool writePathLine(std::ostream& out, int level, const char* key, const VtStr& path, const char* msg)
{
    // An unset path is not a failure: the line is left out and writing goes on. With a null msg a
    // stream failure is not reported here; the stream stays failed, and writeAndClose() finds it
    // at the end.
    if (path.isNull()) return true;
    out << Indent{level} << key << ": ";
    VaWriteFilePath(out, path);
    out << '\n';
    if (msg && streamFailed(out)) {
        VtGlobalError(msg);
        return false;
    }
    return true;
}

bool writeSkinUnits(std::ostream& out, int level, const VaAnimData& a)
{
    // The flag tells units that were not given from vaSkeletonUnits, which is a value of its own,
    // so a default is not written as if it had been chosen.
    if (a.skinUnitsUnset) return true;
    out << Indent{level} << "SKIN_UNITS: ";
    VaWriteUnitsKeyword(out, a.skinUnits);
    if (streamFailed(out)) {
        VtGlobalError("Unable to write SKIN_UNITS entry.");
        return false;
    }
    return true;
}

bool nonEmpty(const VtStr& s)
{
    return !s.isNull() && s.length() > 0;
}

void writeSkins(std::ostream& out, int L, const VtDArray<VaASFSkin>& skins)
{
    out << Indent{L} << "ADDITIONAL_SKINS {\n";
    for (int i = 0; i < skins.count(); ++i) {
        const VaASFSkin& s = skins[i];
        out << Indent{L + 1} << "SKIN {\n";
        out << Indent{L + 2} << "PATH: ";
        VaWriteFilePath(out, s.path.path);
        out << '\n';
        // A null text is written as "", because a null character pointer may not be streamed.
        out << Indent{L + 2} << "NAME: " << (s.name.isNull() ? "" : s.name.c_str()) << '\n';
        out << Indent{L + 2} << "LINK: " << (s.link.isNull() ? "" : s.link.c_str()) << '\n';
        out << Indent{L + 2} << "UNITS {\n";
        VtStr unitName = VaLengthUnitName(s.units);
        out << Indent{L + 3} << "TYPE: " << (unitName.isNull() ? "" : unitName.c_str()) << '\n';
        out << Indent{L + 3} << "OPERATION: " << (s.units.multiply ? "MULTIPLY_BY" : "DIVIDE_BY") << '\n';
        out << Indent{L + 3} << "FACTOR: " << s.units.factor << '\n';
        out << Indent{L + 2} << "}\n";
        // Both lines of a pair are written when either has text, so replacing something by nothing
        // is kept: "x_" with an empty WITH_PREFIX writes both. The block is left out when neither
        // pair has text.
        bool prefix = nonEmpty(s.replacePrefix) || nonEmpty(s.withPrefix);
        bool suffix = nonEmpty(s.replaceSuffix) || nonEmpty(s.withSuffix);
        if (prefix || suffix) {
            // Quoted with the escapes that the reader's quoted-string
            // parser removes, so that any text reads back unchanged.
            out << Indent{L + 2} << "NAME_FILTER {\n";
            if (prefix) {
                out << Indent{L + 3} << "REPLACE_PREFIX: " << VtQuotedText(s.replacePrefix.isNull() ? "" : s.replacePrefix.c_str()) << '\n';
                out << Indent{L + 3} << "WITH_PREFIX: " << VtQuotedText(s.withPrefix.isNull() ? "" : s.withPrefix.c_str()) << '\n';
            }
            if (suffix) {
                out << Indent{L + 3} << "REPLACE_SUFFIX: " << VtQuotedText(s.replaceSuffix.isNull() ? "" : s.replaceSuffix.c_str()) << '\n';
                out << Indent{L + 3} << "WITH_SUFFIX: " << VtQuotedText(s.withSuffix.isNull() ? "" : s.withSuffix.c_str()) << '\n';
            }
            out << Indent{L + 2} << "}\n";
        }
        out << Indent{L + 1} << "}\n";
    }
    out << Indent{L} << "}\n";
}

// The notes are written raw: a line that is a lone "}" would end the block
// early and one starting with "#" would be read as a comment.
void warnAboutNotes(const VtStr& notes)
{
    VtDArray<VtStr> lines = VtStrSplitLines(notes);
    for (int i = 0; i < lines.count(); ++i) {
        // Compared after trimming, so an indented brace counts as well. One warning is enough for
        // the whole text, and it does not stop the notes from being written.
        VtStr line = lines[i];
        line.trimLeft();
        line.trimRight();
        if (line == "}" || (line.length() > 0 && line.c_str()[0] == '#')) {
            VtGlobalWarning("The NOTES text has a line that is a lone \"}\" or starts with \"#\"; it will not read "
                            "back unchanged.");
            return;
        }
    }
}

bool isDefaultMaster(const VtTimecodeStream& s)
{
    // The four values must match together for the stream to be left out of the file. A "master" at
    // 25 frames per second, or one with bodies, is written in full.
    return s.name == "master" && s.bodies.count() == 0 && s.framesPerSecond == 30.0f && s.dropFrame == 0;
}

}  // namespace

void VaAnimData::writeBody(std::ostream& out, int L)
{
    if (!parentBody.isNull()) out << Indent{L} << "PARENT_BODY: " << parentBody << '\n';
    // Only the files of the current source are written; paths the object still holds for another
    // source do not reach the file. A failed line that has a message ends the body there, with the
    // error pushed.
    switch (source) {
    case vaMotionSourceNative:
        if (!writePathLine(out, L, "MODEL", modelStamp.path, "Unable to write model.")) return;
        if (!writePathLine(out, L, "MAPPING", mappingStamp.path, "Unable to write mapping.")) return;
        if (!writePathLine(out, L, "MOTION", motionStamp.path, "Unable to write motion.")) return;
        if (!writePathLine(out, L, "SCALING", scalingStamp.path, "Unable to write scaling.")) return;
        if (!frameRateUnset) out << Indent{L} << "FRAME_RATE: " << frameRate << '\n';
        writePathLine(out, L, "EMGMAP", emgMapStamp.path, nullptr);
        writePathLine(out, L, "EMGDATA", emgDataStamp.path, nullptr);
        if (!notes.isNull()) {
            warnAboutNotes(notes);
            // Block texts keep their last line end; adding another would
            // grow the notes by an empty line on every save.
            out << Indent{L} << "NOTES {\n" << notes;
            if (notes.length() == 0 || notes.lastChar() != '\n') out << '\n';
            out << "}\n";
        }
        break;
    case vaMotionSourceAsf:
        if (!writePathLine(out, L, "ASF", asfStamp.path, "Unable to write ASF entry.")) return;
        if (!writePathLine(out, L, "AMC", amcStamp.path, "Unable to write AMC entry.")) return;
        if (!writeSkinUnits(out, L, *this)) return;
        if (additionalSkins.count() > 0) writeSkins(out, L, additionalSkins);
        // The flag keeps an empty selection apart from no selection: when it is set and the array
        // is empty, the keyword is written with no numbers after it.
        if (enabledSkinsSet) {
            out << Indent{L} << "ENABLED_SKINS: ";
            for (int i = 0; i < enabledSkins.count(); ++i) out << (i ? " " : "") << enabledSkins[i];
            out << '\n';
            if (streamFailed(out)) {
                VtGlobalError("Unable to write ENABLED_SKINS entry.");
                return;
            }
        }
        break;
    case vaMotionSourceHtr:
        if (!writePathLine(out, L, "HTR", htrStamp.path, "Unable to write HTR entry.")) return;
        if (!writePathLine(out, L, "SKIN", skinStamp.path, "Unable to write SKIN entry.")) return;
        if (!writeSkinUnits(out, L, *this)) return;
        break;
    case vaMotionSourceBvh:
        // LINEAR_UNITS belongs to the BVH data and is written only together with its path.
        if (!bvhStamp.path.isNull()) {
            if (!writePathLine(out, L, "BVH", bvhStamp.path, "Unable to write BVH entry.")) return;
            out << Indent{L} << "LINEAR_UNITS: ";
            VaWriteUnitsKeyword(out, linearUnits);
            if (streamFailed(out)) {
                VtGlobalError("Unable to write LINEAR_UNITS entry.");
                return;
            }
        }
        if (!writePathLine(out, L, "SKIN", skinStamp.path, "Unable to write SKIN entry.")) return;
        if (!writeSkinUnits(out, L, *this)) return;
        break;
    default: break;
    }
    if (!audioStamp.path.isNull()) {
        out << Indent{L} << "AUDIO {\n";
        out << Indent{L + 1} << "FILENAME: ";
        VaWriteFilePath(out, audioStamp.path);
        out << '\n';
        out << Indent{L + 1} << "ENABLED: " << (audioEnabled ? "true" : "false") << '\n';
        // A rate of 3 is left out, and readAudioBlock() does not touch the field when the line is
        // missing. The number here must therefore stay equal to the field's default.
        if (audioTimecodeRate != 3) {
            VtStr rateName = VtTimecodeRateName(audioTimecodeRate);
            out << Indent{L + 1} << "TIMECODE_RATE: " << (rateName.isNull() ? "" : rateName.c_str()) << '\n';
        }
        out << Indent{L} << "}\n";
    }
    for (int i = 0; i < timecodeStreams.count(); ++i) {
        const VtTimecodeStream& s = timecodeStreams[i];
        if (isDefaultMaster(s)) continue;
        out << Indent{L} << "TIMECODE_STREAM {\n";
        out << Indent{L + 1} << "NAME: " << (s.name.isNull() ? "" : s.name.c_str()) << '\n';
        // Written one to a line inside a block. VaAnimWordsOf() splits at line ends as well as
        // blanks, so a list on one line reads the same.
        if (s.bodies.count() > 0) {
            out << Indent{L + 1} << "BODIES {\n";
            for (int b = 0; b < s.bodies.count(); ++b) out << Indent{L + 2} << s.bodies[b] << '\n';
            out << Indent{L + 1} << "}\n";
        }
        out << Indent{L + 1} << "FRAMES_PER_SECOND: ";
        if (s.framesPerSecond == 0.0f)
            out << "unknown";
        else
            out << s.framesPerSecond;
        out << '\n';
        out << Indent{L + 1} << "DROP_FRAME: " << (s.dropFrame == -1 ? "unknown" : s.dropFrame == 1 ? "true" : "false")
            << '\n';
        out << Indent{L} << "}\n";
    }
    VtListReadIterator<VaAnimData*> it(subAnimationList);
    while (!it.atEnd()) {
        VaAnimData* sub = *it.next();
        // For a sub-animation with its own file only the path goes out; changes to its contents
        // need a save() of their own. One without a file name is written in place, one level
        // deeper.
        if (!sub->fileName.isNull()) {
            writePathLine(out, L, "ANIMATION", sub->fileName, nullptr);
        } else {
            out << Indent{L} << "ANIMATION {\n";
            sub->writeBody(out, L + 1);
            out << Indent{L} << "}\n";
        }
    }
    // The tree takes its indent as a text and not as a level: L = 2 gives four blanks, the same as
    // Indent.
    VtStr indent("");
    indent.appendFill(2 * L, ' ');
    entries.writeChildren(out, indent);
}

void VaAnimData::write(std::ostream& out)
{
    VtWriteDatafileHeader(out, vaAnimFileHeaderId.c_str(), 1.0f);
    if (streamFailed(out)) {
        VtGlobalError("Unable to write header version.");
        return;
    }
    writeBody(out, 0);
}

namespace {

// Writes the animation to an opened stream; answers whether every byte
// reached the file (a full disk shows only when the stream is closed).
bool writeAndClose(VaAnimData& anim, VtOFStream& out, const char* path)
{
    // Remembered so that an error left from earlier work is not taken for a failure of this write.
    VtMessage* before = vtMessages.top();
    anim.write(out);
    bool wroteError = vtMessages.top() != before && vtMessages.topIsError();
    // Closing pushes out what is still buffered, so the stream is tested after it and not before.
    // A failure that write() has already reported is not reported twice, but the answer is still
    // false.
    out.close();
    if (streamFailed(out) && !wroteError) {
        VtGlobalErrorF("Unable to write '%s'.", path);
        return false;
    }
    return !wroteError;
}

}  // namespace

void VaAnimData::save(const char* path)
{
    // Writes under the given path and leaves fileName as it is, so a later save() without a path
    // still goes to the old file.
    VtOFStream out(path);
    if (streamFailed(out)) {
        VtGlobalErrorF("Unable to create '%s'.", path);
        return;
    }
    // The modified state is kept when the file could not be written
    // completely, so that unsaved data is not taken for saved.
    if (writeAndClose(*this, out, path)) setModified(false);
}

void VaAnimData::save()
{
    if (fileName.isNull()) {
        VtGlobalError("The animation has no file name.");
        return;
    }
    VtOFStream out(fileName.c_str());
    if (streamFailed(out)) {
        VtGlobalErrorF("Unable to create \"%s\".", fileName.c_str());
        return;
    }
    if (writeAndClose(*this, out, fileName.c_str())) setModified(false);
}

// ---------------------------------------------------------------------------
// Sub-animation files and checks

void VaAnimData::loadSubAnimations(const VtList<VtStr>& ancestors)
{
    // Each level extends its own copy, so the list holds just the files on the way down from the
    // root. If A refers to B and B to A, the inner A is found in {A, B} and skipped with a
    // warning, while two siblings may both refer to the same file.
    VtList<VtStr> names(ancestors);
    names.append(fileName);
    VtListReadIterator<VaAnimData*> it(subAnimationList);
    while (!it.atEnd()) {
        VaAnimData* sub = *it.next();
        VtStr p = sub->fileName;
        bool isAncestor = false;
        // An inline sub-animation has no file name to compare. It is not loaded either, but its
        // own sub-animations are still visited.
        if (!p.isNull()) {
            VtListReadIterator<VtStr> n(names);
            while (!n.atEnd())
                if (*n.next() == p) isAncestor = true;
        }
        if (isAncestor) {
            VtGlobalWarning(VtStr("Cannot add animation ") + p + " as a sub-animation of itself.");
            continue;
        }
        if (!p.isNull()) {
            // load() clears the sub-animation before reading it, so the path is held in the copy p
            // and put back afterwards. Without it writeBody() would write the contents inline
            // instead of the reference.
            sub->load(p.c_str());
            if (topIsError()) return;
            sub->fileName = p;
        }
        sub->loadSubAnimations(names);
        if (topIsError()) return;
    }
    // Reached only when the loop ran to its end; a return on an error leaves the modified state of
    // this animation as it was.
    setModified(false);
}

void VaAnimData::loadSubAnimations()
{
    // The own file name is added to the ancestors by the call itself.
    loadSubAnimations(VtList<VtStr>());
}

bool VaAnimData::checkFiles(bool motionMayBeMissing) const
{
    struct Check {
        const VtFileStamp* stamp;
        bool mayBeMissing;
    };
    // Sized for the native case, the largest with four files; another check there needs a larger
    // array.
    Check checks[4];
    int n = 0;
    switch (source) {
    case vaMotionSourceNative:
        checks[n++] = {&modelStamp, false};
        checks[n++] = {&mappingStamp, false};
        checks[n++] = {&motionStamp, motionMayBeMissing};
        checks[n++] = {&scalingStamp, false};
        break;
    case vaMotionSourceAsf:
        checks[n++] = {&asfStamp, false};
        checks[n++] = {&amcStamp, motionMayBeMissing};
        break;
    case vaMotionSourceBvh: checks[n++] = {&bvhStamp, false}; break;
    default: checks[n++] = {&htrStamp, false}; break;
    }
    for (int i = 0; i < n; ++i) {
        // A path that is not set passes, so this finds files that are named but cannot be read,
        // not parts the animation lacks.
        if (checks[i].stamp->path.isNull() || VaCheckFileReadable(*checks[i].stamp)) continue;
        if (!checks[i].mayBeMissing) return false;
        // The failed check has pushed an error. For a motion that may be missing it is turned into
        // a warning, so that callers who test for an error on top carry on.
        if (vtMessages.top()) vtMessages.top()->setWarning();
    }
    VtListReadIterator<VaAnimData*> it(subAnimationList);
    while (!it.atEnd()) {
        const VaAnimData* sub = *it.next();
        // The sub-animation's file must be readable under its exact name, because load() opens it
        // as a plain stream. The data files above may also be present in compressed form.
        if (!sub->fileName.isNull() && !VtCheckReadable(sub->fileName, &vtMessages)) return false;
        if (sub->checkFiles(motionMayBeMissing)) continue;
        if (!sub->fileName.isNull()) {
            VtGlobalErrorF("Unable to read \"%s\".", sub->fileName.c_str());
            return false;
        }
    }
    return true;
}
