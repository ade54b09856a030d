/*
 * Implements one motion sample: its variable values, timecodes and tag pairs, and their text and
 * binary records. A frame's own timecode sits in an optional with a separate fraction, while any
 * other timecode is parsed from and formatted into a tag, so the timecode calls rest on the tag
 * calls. The tag list is owned by the frame and is null when there are no pairs; code that may
 * empty it must restore that through dropEmptyTags. Readers reset the frame first, take fields in
 * record order and report through the global messages. Binary writing checks that the record fits
 * before it fills the buffer, because the filling step does no bounds checks.
 */
#include "motion/VaFrame.h"

#include "motion/VaBinaryData.h"
#include "motion/VaFrameText.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtTagValueList.h"
#include "toolkit/VtTimecode.h"

#include <cmath>
#include <cstring>
#include <iomanip>
#include <istream>
#include <limits>
#include <ostream>

namespace {

const char* const framePrefix = vaFrameTextPrefix;
// This many characters are passed over when a frame line is read. They are not compared with the
// prefix, so only the id that follows is checked.
const int framePrefixLength = 19;
const char* const columnHeader = vaFrameColumnHeader;
const int maxLineSkip = 80;

bool isMaster(const VtStr& name) { return name == "master"; }

// The named timecode's text: "HH:MM:SS:FF" and the fraction's decimals.
VtStr namedTimecodeText(int packed, float fraction)
{
    return VtPackedTimecodeToText(packed, false, false, fraction);
}

bool parseNamedTimecode(const VtStr& text, int* packed, float* fraction)
{
    // An absent tag arrives here as a null string, so a missing timecode fails in the same way as
    // one that cannot be parsed, and the outputs stay untouched.
    if (text.isNull()) return false;
    bool drop = false;
    return VtParsePackedTimecode(text.c_str(), packed, fraction, &drop, false);
}

// Skips the rest of a line: at most 80 characters, the newline included.
bool skipRestOfLine(std::istream& is)
{
    // A last line without a newline has already set the end flag while its id was read. Calling
    // ignore then would set the fail flag and turn a good last value into an error.
    if (is.eof()) return true;  // the last line of the input has no newline
    is.ignore(maxLineSkip, '\n');
    return !is.fail();
}

// k is the 1-based id of the variable that failed. The message names the last one before it: k = 5
// reports id 4, and k = 1 has its own text because there is no id 0.
void pushReadValueFailure(int k)
{
    if (k == 1) VtGlobalError("Unable to read first system variable.");
    else VtGlobalErrorF("Unable to the read system variable after system variable id %d.", k - 1);
}

// Reads the frame line's prefix and id.
bool readFrameId(std::istream& is, int* id)
{
    // The extraction after this skips leading blanks, so it copes with ids that were padded to
    // four columns.
    is.ignore(framePrefixLength);
    is >> *id;
    return !is.fail();
}

// Whether a file may hold a frame of that id; the error is pushed when not.
bool validFrameId(int id)
{
    // Ids 1 and 10000000 pass; 0 and 10000001 are refused.
    if (id >= 1 && id <= vaMaxFileFrameId) return true;
    VtGlobalErrorF("Invalid frame id %d.", id);
    return false;
}

// Reads the frame line's prefix and id and checks the id; the error is
// pushed when either fails.
bool readValidFrameId(std::istream& is, int* id)
{
    if (!readFrameId(is, id)) {
        VtGlobalError("Error reading file.");
        return false;
    }
    return validFrameId(*id);
}

}  // namespace

// --- VaVar -------------------------------------------------------------------

bool VaVar::write(std::ostream& os, int variableId, VtMessageStack* stack) const
{
    os << "    ";
    // The caller's flags and precision are put back before the id is written, so formatting one
    // value does not change what the caller writes next. The width needs no restoring, since each
    // numeric insertion resets it to 0.
    std::ios::fmtflags flags = os.flags();
    std::streamsize precision = os.precision();
    // General notation for the value alone, even on a fixed stream.
    os.unsetf(std::ios::fixed);
    os.precision(8);
    // A value of 1.5 for variable 1 becomes four blanks, "1.5" right-aligned in nine columns, a
    // blank and "1" in three, assuming the stream has default alignment and fill.
    os << std::setw(9) << double(value);
    os.precision(precision);
    os.flags(flags);
    if (os.fail()) {
        VtError(stack, "Unable to write system variable value.");
        return false;
    }
    os << ' ' << std::setw(3) << variableId;
    if (os.fail()) {
        VtError(stack, "Unable to write system variable id.");
        return false;
    }
    os << '\n';
    return !os.fail();
}

void VaVar::read(std::istream& is, int expectedId)
{
    double number = 0;
    int id = 0;
    is >> number >> id;
    if (is.fail()) {
        VtGlobalError("Error reading file");
        return;
    }
    // A wrong id is reported but does not stop the read. The readers of whole frames look at the
    // message stack after each value, so for them it still ends the record.
    if (id != expectedId) VtGlobalErrorF("Invalid id for system variable %d.", id);
    if (!skipRestOfLine(is)) {
        VtGlobalError("Error reading file");
        return;
    }
    // The member is assigned only here, so a line that cannot be read leaves the old value in
    // place.
    value = float(number);
}

// The id is parsed but not compared with an expected one, so skipping accepts value lines that
// read would report.
void VaVar::skip(std::istream& is)
{
    double number = 0;
    int id = 0;
    is >> number >> id;
    if (is.fail() || !skipRestOfLine(is)) VtGlobalError("Error reading file");
}

// --- Construction and comparison ---------------------------------------------

VaFrame::VaFrame() : frameId(0), tags(nullptr), masterFraction(0.0f) {}

VaFrame::VaFrame(int id, int numVariables) : frameId(id), tags(nullptr), masterFraction(0.0f)
{
    values.initLength(numVariables, VaVar());
}

VaFrame::VaFrame(int id, const VtDArray<VaVar>& v)
    : values(v), frameId(id), tags(nullptr), masterFraction(0.0f)
{
}

VaFrame::VaFrame(int id, const VtArray<float>& v) : frameId(id), tags(nullptr), masterFraction(0.0f)
{
    values.initLength(v.count(), VaVar());
    for (int i = 0; i < v.count(); ++i) values[i].value = v[i];
}

// The tag list is copied pair for pair into a new list, because each frame deletes its own in the
// destructor. Sharing the pointer would delete it twice.
VaFrame::VaFrame(const VaFrame& other)
    : values(other.values), frameId(other.frameId),
      tags(other.tags ? new VtTagValueList(*other.tags) : nullptr), master(other.master),
      masterFraction(other.masterFraction)
{
}

VaFrame& VaFrame::operator=(const VaFrame& other)
{
    // Self-assignment returns early, before the tag list is assigned from itself.
    if (this == &other) return *this;
    values = other.values;
    frameId = other.frameId;
    VtAssignTagValues(tags, other.tags, true);
    master = other.master;
    masterFraction = other.masterFraction;
    return *this;
}

VaFrame::~VaFrame() { delete tags; }

bool VaFrame::operator==(const VaFrame& other) const
{
    if (frameId != other.frameId) return false;
    if (!VtTagValueListsEqual(tags, other.tags)) return false;
    // Presence is compared first, so that value() is only asked of timecodes that are set.
    if (master.isEmpty() != other.master.isEmpty()) return false;
    if (!master.isEmpty() && master.value() != other.master.value()) return false;
    if (values.count() != other.values.count()) return false;
    for (int i = 0; i < values.count(); ++i)
        if (!(values[i].value == other.values[i].value)) return false;
    return true;
}

bool VaFrame::isEmpty() const { return master.isEmpty() && values.count() == 0; }

// --- Values ------------------------------------------------------------------

void VaFrame::setAllValues(float v)
{
    for (int i = 0; i < values.count(); ++i) values[i].value = v;
}

void VaFrame::setNumVariables(int n)
{
    if (n == values.count()) return;
    // A negative count becomes an empty frame. Added variables start at 0.
    values.setLength(n < 0 ? 0 : n, VaVar());
}

// The result is built in a second array because an id may be needed after its slot would have been
// overwritten. The ids may also repeat or be fewer than before: {3, 1} leaves two variables, the
// old third and the old first.
void VaFrame::reorderValues(const VtArray<int>& ids)
{
    VtDArray<VaVar> reordered(ids.count(), VaVar());
    for (int i = 0; i < ids.count(); ++i) reordered[i] = values[ids[i] - 1];
    values = reordered;
}

void VaFrame::setValuesFromEntries(const VtArray<VaAnalyzedEntry>& entries)
{
    values.setLength(entries.count(), VaVar());
    for (int i = 0; i < entries.count(); ++i) values[i].value = entries[i].value;
}

void VaFrame::setValuesFromEntries(const VaAnalyzedFrame& frame) { setValuesFromEntries(frame.entries); }

// Since tags survive this call, the readers that begin with it do not start from an empty tag list
// when the frame already has pairs.
void VaFrame::reset()
{
    values.clear();
    master.reset();
}

// --- Timecodes ---------------------------------------------------------------

bool VaFrame::hasTimecode(const VtStr& name) const
{
    if (isMaster(name)) return !master.isEmpty();
    int packed = 0;
    float fraction = 0;
    return parseNamedTimecode(tagValue(VtTimecodeTagName(name)), &packed, &fraction);
}

int VaFrame::timecode(const VtStr& name) const
{
    // A missing timecode gives 0, which cannot be told from a stored 0. Ask hasTimecode or
    // timecodeAndFraction when the difference matters.
    if (isMaster(name)) return master.isEmpty() ? 0 : master.value();
    int packed = 0;
    float fraction = 0;
    parseNamedTimecode(tagValue(VtTimecodeTagName(name)), &packed, &fraction);
    return packed;
}

bool VaFrame::timecodeAndFraction(const VtStr& name, int* packed, float* fraction) const
{
    if (isMaster(name)) {
        if (master.isEmpty()) return false;
        *packed = master.value();
        *fraction = masterFraction;
        return true;
    }
    // Parsing goes into locals, so the caller's variables keep their contents when the result is
    // false.
    int p = 0;
    float f = -1;
    if (!parseNamedTimecode(tagValue(VtTimecodeTagName(name)), &p, &f)) return false;
    *packed = p;
    *fraction = f;
    return true;
}

float VaFrame::timecodeFraction(const VtStr& name) const
{
    int packed = 0;
    float fraction = 0;
    if (!timecodeAndFraction(name, &packed, &fraction)) return 0.0f;
    return fraction;
}

// The fraction is not touched. A caller with a new fraction stores it separately, as interpolate
// does.
void VaFrame::setTimecode(const int& packed) { master = packed; }

void VaFrame::setTimecode(const VtStr& name, const int& packed, float fraction)
{
    if (isMaster(name)) {
        master = packed;
        masterFraction = fraction;
        return;
    }
    setTag(VtTimecodeTagName(name), namedTimecodeText(packed, fraction));
}

void VaFrame::removeTimecode(const VtStr& name)
{
    // Only the presence of the master timecode is cleared; its fraction stays but is not returned
    // by timecodeAndFraction. A named timecode is removed by storing a null value in its tag.
    if (isMaster(name)) master.reset();
    else setTag(VtTimecodeTagName(name), VtStr());
}

// Names are added to what the set already holds, so calling this for many frames collects their
// union. "master" is added even when the frame has no master timecode.
void VaFrame::timecodeNames(std::set<VtStr>& names) const
{
    names.insert(VtStr("master"));
    if (!tags) return;
    int prefix = int(std::strlen(vtTimecodeTagPrefix));
    for (VtListReadCursor<VtTagValue> c(*tags); !c.atEnd(); c.next()) {
        const VtStr& tag = c.data()->tag;
        if (VtIsTimecodeTag(tag)) names.insert(tag.dropLeft(prefix));
    }
}

void VaFrame::interpolateTimecode(int* packed, float* fraction, const VaFrame& a, const VaFrame& b,
                                  float t)
{
    // A frame without a master timecode counts as packed 0 here. The frame interpolation therefore
    // calls this only when both frames have one.
    int ta = a.master.isEmpty() ? 0 : a.master.value();
    int tb = b.master.isEmpty() ? 0 : b.master.value();
    VtInterpolateFractionalTimecode(packed, fraction, ta, tb, a.masterFraction, b.masterFraction, t);
}

// --- Tags --------------------------------------------------------------------

VtStr VaFrame::tagValue(const VtStr& tag) const
{
    if (!tags) return VtStr();
    return tags->valueOf(tag);
}

void VaFrame::setTag(const VtStr& tag, const VtStr& value)
{
    if (!tags) {
        // Removing a tag from a frame without tags must not create a list, or the list would exist
        // with no pairs.
        if (value.isNull()) return;
        tags = new VtTagValueList;
    }
    tags->set(tag, value);
    dropEmptyTags();
}

void VaFrame::dropEmptyTags()
{
    // Keeps the rule that a list exists only while it holds a pair. Pointers to the list must not
    // be used after this call, since it may be deleted.
    if (tags && tags->isEmpty()) {
        delete tags;
        tags = nullptr;
    }
}

void VaFrame::mergeTags(const VaFrame& other, const std::set<VtStr>* excluded)
{
    if (!other.tags || other.tags == tags) {
        if (other.tags == tags && tags) {
            // Merging a frame into itself: work from a copy of the pairs.
            VaFrame copy(other);
            // The copy owns another list, so the nested call takes the normal path below and does
            // not add to the list it is walking. Each pair that is not excluded ends up stored a
            // second time under a numbered name.
            mergeTags(copy, excluded);
        }
        return;
    }
    for (VtListReadCursor<VtTagValue> c(*other.tags); !c.atEnd(); c.next()) {
        const VtTagValue& pair = *c.data();
        // The exclusion looks at the tag as it stands in the other frame, before any number is
        // added.
        if (excluded && excluded->count(pair.tag)) continue;
        VtStr name = pair.tag;
        // Numbers are tried from 2 until a free name turns up. If "note" and "note2" exist, an
        // incoming "note" is stored as "note3".
        for (int counter = 2; !tagValue(name).isNull(); ++counter)
            name = VtStr().format("%s%d", pair.tag.c_str(), counter);
        setTag(name, pair.value);
    }
    dropEmptyTags();
}

// --- Text records ------------------------------------------------------------

bool VaFrame::printOn(std::ostream& os, VtMessageStack* stack) const
{
    // A stream in its plain state takes the record in one write.
    if (!os.fail() && VaFrameTextFormat::suits(os)) {
        VaTextBuffer text;
        VaFrameTextFormat(os).append(text, *this);
        return VaWriteFrameText(os, text, values.count() > 0, stack);
    }
    os << framePrefix << std::setw(4) << frameId;
    if (os.fail()) {
        VtError(stack, "Unable to write frame number.");
        return false;
    }
    if (!master.isEmpty()) {
        os << ' ' << VtPackedTimecodeToText(master.value(), false);
        if (os.fail()) {
            VtError(stack, "Unable to write timecode.");
            return false;
        }
    }
    os << '\n';
    // The line after the frame line is always present: it holds the tags, or the column header
    // when there are none. The readers count on it.
    if (tags && !tags->isEmpty()) os << tags->toText(true);
    else os << columnHeader;
    os << '\n';
    if (os.fail()) {
        VtError(stack, "Unable to write system variable header.");
        return false;
    }
    for (int k = 1; k <= values.count(); ++k) {
        if (!values[k - 1].write(os, k, stack)) {
            VtError(stack, "Unable to write system variable.");
            return false;
        }
    }
    return true;
}

bool VaFrame::readText(std::istream& is, int numVariables)
{
    // The order of the steps follows the record: id, optional timecode on the same line, tag line,
    // then exactly numVariables value lines. Each failing step resets the values and master
    // timecode, so no partly read values remain.
    reset();
    if (!readValidFrameId(is, &frameId)) {
        reset();
        return false;
    }
    VtStr rest;
    rest.readLine(is);
    if (is.fail()) {
        VtGlobalError("Error reading file.");
        reset();
        return false;
    }
    rest.trimLeft();
    rest.trimRight();
    // A blank remainder means that the frame has no master timecode. Anything else must parse as
    // one, or the record is refused.
    if (rest.length() > 0) {
        int packed = 0;
        if (!VtParsePackedTimecode(rest.c_str(), &packed, false)) {
            VtGlobalErrorF("Unable to convert \"%s\" to timecode.", rest.c_str());
            reset();
            return false;
        }
        master = packed;
    }
    VtStr tagLine;
    tagLine.readLine(is);
    if (tagLine.isNull()) {
        VtGlobalError("Unexpected end of file encountered.");
        reset();
        return false;
    }
    VtParseColonTagValues(tagLine, tags, &vtMessages);
    // The parser may leave a list without pairs. It is dropped before the error test so that the
    // failing path also keeps the null rule.
    dropEmptyTags();
    if (vtMessages.topIsError()) {
        reset();
        return false;
    }
    if (is.fail()) {
        VtGlobalError("Error reading file.");
        reset();
        return false;
    }
    if (numVariables < 0) numVariables = 0;
    values.initLength(numVariables, VaVar());
    for (int k = 1; k <= numVariables; ++k) {
        values[k - 1].read(is, k);
        // Value errors are seen only through the message stack, as VaVar::read returns nothing. An
        // error already on top before the call would be taken for a failure of this record.
        if (vtMessages.topIsError()) {
            pushReadValueFailure(k);
            reset();
            return false;
        }
    }
    return true;
}

bool VaFrame::readUnsizedText(std::istream& is)
{
    reset();
    if (!readValidFrameId(is, &frameId)) {
        reset();
        return false;
    }
    // The rest of the frame line and the tag line are not used.
    for (int line = 0; line < 2; ++line) {
        is.ignore(maxLineSkip, '\n');
        // Reaching the end of the input here is an error, even though a later end is the normal
        // way to finish: the two header lines must both be complete.
        if (!is.good()) {
            VtGlobalError("Unexpected end of file encountered.");
            reset();
            return false;
        }
    }
    const int step = 50;
    int n = 0;
    values.initLength(step, VaVar());
    for (;;) {
        // Only a clean end of the input ends the values: nothing is pushed
        // for it, so no message is removed either. A line that is cut or
        // malformed is an error.
        is >> std::ws;
        if (is.eof()) break;
        // The array grows by 50 places at a time, and the unused ones are cut off after the loop.
        // With 120 values it has 150 places before the cut.
        if (n == values.count()) values.setLength(n + step, VaVar());
        values[n].read(is, n + 1);
        // The count goes up before the error test, so n is the 1-based id of the value just read,
        // as the message needs.
        ++n;
        if (vtMessages.topIsError()) {
            pushReadValueFailure(n);
            reset();
            return false;
        }
        // A last line without a newline leaves the end flag set. Leaving here avoids another read
        // on a finished stream.
        if (is.eof()) break;
    }
    values.setCount(n);
    return true;
}

// Walks the same lines as readText without keeping anything. It does not check the id's range,
// parse the timecode or parse the tags, so a record can be skipped that readText would refuse.
bool VaFrame::skipText(std::istream& is, int numVariables)
{
    int id = 0;
    if (!readFrameId(is, &id)) {
        VtGlobalError("Error reading file.");
        return false;
    }
    VtStr line;
    line.readLine(is);
    if (is.fail()) {
        VtGlobalError("Error reading file.");
        return false;
    }
    line.readLine(is);
    if (line.isNull()) {
        VtGlobalError("Unexpected end of file encountered.");
        return false;
    }
    for (int k = 1; k <= numVariables; ++k) {
        VaVar::skip(is);
        if (vtMessages.topIsError()) {
            pushReadValueFailure(k);
            return false;
        }
    }
    return true;
}

// --- Binary records ----------------------------------------------------------

int VaFrame::tagBlockBytes() const
{
    if (!tags) return 0;
    long sum = 0;
    for (VtListReadCursor<VtTagValue> c(*tags); !c.atEnd(); c.next()) {
        const VtTagValue& pair = *c.data();
        sum += long(pair.tag.isNull() ? 0 : pair.tag.length()) + 1 +
               long(pair.value.isNull() ? 0 : pair.value.length()) + 1;
        // The sum is capped at half the int range, so neither the int result nor the small
        // additions made by the callers can overflow. A capped sum is far above the 65535 limit
        // and is refused by recordHolds.
        if (sum > std::numeric_limits<int>::max() / 2) return std::numeric_limits<int>::max() / 2;
    }
    return int(sum);
}

bool VaFrame::writeBinary(std::ostream& os, int recordSize, bool timecodeFlag,
                          VtMessageStack* stack) const
{
    // The size check has to come first, because fillRecord writes without looking at the end of
    // the buffer.
    if (!recordHolds(recordSize, timecodeFlag, stack)) return false;
    // The buffer starts as zeros, so the space after the last tag is written as zero padding.
    std::vector<unsigned char> buffer(size_t(recordSize), 0);
    fillRecord(buffer.data(), timecodeFlag);
    os.write(reinterpret_cast<const char*>(buffer.data()), recordSize);
    return true;
}

bool VaFrame::binaryRecord(unsigned char* record, int recordSize, bool timecodeFlag, VtMessageStack* stack) const
{
    if (!recordHolds(recordSize, timecodeFlag, stack)) return false;
    fillRecord(record, timecodeFlag);
    return true;
}

bool VaFrame::recordHolds(int recordSize, bool timecodeFlag, VtMessageStack* stack) const
{
    int pairs = tags ? tags->count() : 0;
    int tagBytes = tagBlockBytes();
    long length = 1L + tagBytes;  // the pair count byte and the pairs
    // The pair count is stored in one byte and the block length in two, which gives these limits.
    // The length includes the count byte.
    if (pairs > 255 || length > 65535) {
        VtErrorF(stack,
                 "Unable to write the tags of frame %d: %d pairs in %ld bytes exceed the record "
                 "limits of 255 pairs and 65535 bytes.",
                 frameId, pairs, length);
        return false;
    }
    int n = values.count();
    // Ten variables with the timecode flag and no tags need 4 + 6 + 40 + 2 + 1 = 53 bytes. The six
    // timecode bytes are demanded even when this frame has no timecode and uses only one of them.
    long needed = 4L + (timecodeFlag ? 6 : 0) + 4L * n + 2 + length;
    if (recordSize < needed) {
        VtErrorF(stack, "Record size %d is too small for frame %d.", recordSize, frameId);
        return false;
    }
    return true;
}

// Needs a record that recordHolds has accepted. The fields are packed without gaps, so with the
// timecode flag the values start at byte 10 for a frame that has a master timecode and at byte 5
// for one that has not. The master fraction is not stored.
void VaFrame::fillRecord(unsigned char* record, bool timecodeFlag) const
{
    int pairs = tags ? tags->count() : 0;
    long length = 1L + tagBlockBytes();
    int n = values.count();
    unsigned char* p = record;
    VaPutI32(p, frameId);
    p += 4;
    if (timecodeFlag) {
        *p++ = master.isEmpty() ? 0 : 1;
        if (!master.isEmpty()) {
            VtTimecodeParts parts;
            VtUnpackTimecode(master.value(), parts);
            *p++ = static_cast<unsigned char>(parts.hour);
            *p++ = static_cast<unsigned char>(parts.minute);
            *p++ = static_cast<unsigned char>(parts.second);
            *p++ = static_cast<unsigned char>(parts.frame);
            *p++ = static_cast<unsigned char>(parts.framesPerSecond);
        }
    }
    for (int i = 0; i < n; ++i, p += 4) VaPutFloat(p, values[i].value);
    VaPutU16(p, static_cast<std::uint16_t>(length));
    p += 2;
    *p++ = static_cast<unsigned char>(pairs);
    if (tags) {
        for (VtListReadCursor<VtTagValue> c(*tags); !c.atEnd(); c.next()) {
            const VtTagValue& pair = *c.data();
            for (const VtStr* s : {&pair.tag, &pair.value}) {
                int len = s->isNull() ? 0 : s->length();
                // Each string is followed by a zero byte, also when it is null or empty.
                // parseBinary finds the ends by those bytes.
                if (len) std::memcpy(p, s->c_str(), size_t(len));
                p += len;
                *p++ = 0;
            }
        }
    }
}

bool VaReadBytes(std::istream& is, unsigned long n, std::vector<unsigned char>& out)
{
    // Grow in steps so that a corrupt size costs no more memory than the
    // input actually holds.
    const unsigned long chunk = 1UL << 16;
    out.clear();
    while (out.size() < n) {
        unsigned long want = n - out.size();
        if (want > chunk) want = chunk;
        size_t old = out.size();
        out.resize(old + want);
        is.read(reinterpret_cast<char*>(out.data() + old), std::streamsize(want));
        // The vector is cut back to what really arrived, so a short read leaves no made-up zeros
        // at its end.
        out.resize(old + size_t(is.gcount()));
        if (size_t(is.gcount()) < want) return false;
    }
    return true;
}

bool VaFrame::readBinary(std::istream& is, int numVariables, bool timecodeFlag, int recordSize)
{
    reset();
    std::vector<unsigned char> buffer;
    // The sign is tested before the cast, since a negative size would turn into a huge unsigned
    // count.
    if (recordSize < 0 || !VaReadBytes(is, (unsigned long)recordSize, buffer)) {
        VtGlobalErrorF("Error reading %d bytes.", recordSize);
        return false;
    }
    return parseBinary(buffer.data(), recordSize, numVariables, timecodeFlag);
}

// Reads and parses the record into a throwaway frame, so it reports the same errors as a real read
// and leaves the stream just after the record.
bool VaFrame::skipBinary(std::istream& is, int numVariables, bool timecodeFlag, int recordSize)
{
    VaFrame scratch;
    return scratch.readBinary(is, numVariables, timecodeFlag, recordSize);
}

bool VaFrame::parseBinary(const unsigned char* data, int size, int numVariables, bool timecodeFlag)
{
    const unsigned char* p = data;
    const unsigned char* end = data + size;
    // Sizes are compared as the distance to the end, so that the pointer is not moved past the
    // buffer to find out whether a field fits.
    if (end - p < 4) {
        VtGlobalError("Unable to read frame id.");
        return false;
    }
    frameId = VaGetI32(p);
    p += 4;
    if (!validFrameId(frameId)) {
        reset();
        return false;
    }
    if (timecodeFlag) {
        if (p == end) {
            VtGlobalError("Unable to read existence of timecode.");
            return false;
        }
        // Zero means that no timecode follows, and the values begin at the next byte. Any other
        // number is followed by five part bytes.
        if (*p++ != 0) {
            static const char* const partNames[] = {"hour", "minute", "second", "frame",
                                                    "frame_rate"};
            int parts[5];
            for (int i = 0; i < 5; ++i) {
                if (p == end) {
                    VtGlobalErrorF("Unable to read timecode (%s).", partNames[i]);
                    return false;
                }
                parts[i] = *p++;
            }
            // Parts beyond these limits overflow the packed int or alias
            // another timecode.
            if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59 || parts[3] > vtTimecodeMaxFrame ||
                parts[4] > vtTimecodeMaxFps) {
                VtGlobalErrorF("Invalid timecode %02d:%02d:%02d:%02d/%d in frame %d.", parts[0],
                               parts[1], parts[2], parts[3], parts[4], frameId);
                return false;
            }
            master = VtPackTimecode(parts[0], parts[1], parts[2], parts[3], parts[4]);
        }
    }
    if (numVariables < 0) numVariables = 0;
    values.initLength(numVariables, VaVar());
    for (int i = 0; i < numVariables; ++i, p += 4) {
        if (end - p < 4) {
            VtGlobalError("Unable to read sys var value.");
            return false;
        }
        values[i].value = VaGetFloat(p);
    }
    // Tags are optional at the end of a record. Fewer than two bytes left, or a length that runs
    // past the record, ends the read successfully without tags.
    if (end - p < 2) return true;  // no room for tags
    int length = VaGetU16(p);
    p += 2;
    if (end - p < length) return true;
    // The length counts the pair count byte, so a block that is present has at least 1.
    if (length == 0) {
        VtGlobalError("Unable to read the number of tag values.");
        return false;
    }
    const unsigned char* blockEnd = p + length;
    int pairs = *p++;
    for (int i = 0; i < pairs; ++i) {
        const unsigned char* tagEnd =
            p < blockEnd ? static_cast<const unsigned char*>(std::memchr(p, 0, size_t(blockEnd - p)))
                         : nullptr;
        if (!tagEnd) {
            VtGlobalError("Unable to read the tag.");
            return false;
        }
        const unsigned char* v = tagEnd + 1;
        const unsigned char* valueEnd =
            v < blockEnd ? static_cast<const unsigned char*>(std::memchr(v, 0, size_t(blockEnd - v)))
                         : nullptr;
        if (!valueEnd) {
            VtGlobalError("Unable to read the tag value.");
            return false;
        }
        setTag(VtStr(reinterpret_cast<const char*>(p), int(tagEnd - p)),
               VtStr(reinterpret_cast<const char*>(v), int(valueEnd - v)));
        p = valueEnd + 1;
    }
    return true;
}
