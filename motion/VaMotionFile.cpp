// Motion files (".vmo"): the text and binary forms, written and read
// through the compressing streams, and the single-frame prediction form.
//
// Binary form, after the two text header lines, big-endian:
//   u32 8, i32 frame count, i32 number of variables        (block 1)
//   u32 L2, u8 timecode flag, i32 record size R,
//       "KEY:value\n"... and a NUL                          (block 2)
//   one R-byte frame record per frame                      (VaFrame)
#include "motion/VaMotion.h"

#include "model/VaNonFinite.h"
#include "motion/VaBinaryData.h"
#include "motion/VaFrameText.h"
#include "toolkit/VtCompStream.h"
#include "toolkit/VtDataFileHeader.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtParallel.h"
#include "toolkit/VtSStream.h"
#include "toolkit/VtTagReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>
#include <vector>

// The text identifier is the beginning of the binary one, so readHeader has to compare whole
// lines; a prefix match would take a binary file for a text file and parse its blocks as numbers.
const char* const vaMotionFileHeaderId = "Vek System Variable File";
const char* const vaBinaryMotionFileHeaderId = "Vek System Variable File Binary";
const char* const vaPredictionFileHeaderId = "Vek System Variable Prediction File";
const float vaMotionFileVersion = 1.0f;

namespace {

// Bound on how much of a line readCounts discards after the second count; a newline found sooner
// ends the skipping.
const int maxHeaderLine = 80;

// The result may be ignored when more is written to the same stream: a failed stream stays failed,
// so writeBinaryBody makes one test after both blocks.
bool putU32(std::ostream& os, std::uint32_t v)
{
    unsigned char b[4];
    VaPutU32(b, v);
    os.write(reinterpret_cast<const char*>(b), 4);
    return !os.fail();
}

// A length-prefixed block. False with no message when not even the length
// could be read; false with "Error reading %d bytes." on a short block.
bool readBlock(std::istream& is, std::vector<unsigned char>& block, bool* noBlock)
{
    *noBlock = false;
    unsigned char b[4];
    is.read(reinterpret_cast<char*>(b), 4);
    // Fewer than four bytes means there is no block at all. The caller is told through noBlock and
    // words that message itself, while a short block has already been reported here.
    if (is.gcount() != 4) {
        *noBlock = true;
        return false;
    }
    std::uint32_t length = VaGetU32(b);
    if (!VaReadBytes(is, length, block)) {
        VtGlobalErrorF("Error reading %lu bytes.", (unsigned long)length);
        return false;
    }
    return true;
}

// Reads the rest of a stream in steps of 1024 characters (a decompressing
// pipe must be drained before it is closed).
void drain(std::istream& is)
{
    char buffer[1024];
    // The last, partial read fails but still reports its characters, so gcount keeps the loop
    // going until a read brings nothing. With 2500 bytes left the reads bring 1024, 1024, 452 and
    // then 0.
    while (is.read(buffer, sizeof buffer) || is.gcount() > 0) {
    }
}

bool openForReading(VtCompIFStream& is, const VtStr& path)
{
    // Binary mode keeps the bytes as they are; newline translation would damage the big-endian
    // blocks and records.
    is.open(path, &vtMessages, std::ios::in | std::ios::binary);
    if (is.fail()) {
        VtGlobalErrorF("Unable to open file '%s'.", path.c_str());
        return false;
    }
    return true;
}

// The minimum record size that holds a frame of n values.
long minimumRecordSize(int n, bool timecodeFlag) { return 4L + 4L * n + 2 + 1 + (timecodeFlag ? 6 : 0); }

// Both limits are inclusive and 0 passes for either count, so an empty motion can be read back.
// The body readers call this before any frame is read; the first count out of range gives the
// message.
bool validCounts(int frameCount, int numVariables)
{
    if (frameCount < 0 || frameCount > vaMaxFileFrameCount) {
        VtGlobalError("Invalid frame count");
        return false;
    }
    if (numVariables < 0 || numVariables > vaMaxFileVariables) {
        VtGlobalErrorF("Invalid number of system variables (%d).", numVariables);
        return false;
    }
    return true;
}

}  // namespace

// --- Writing -----------------------------------------------------------------

namespace {

// Frames of a scan piece: a long motion is scanned on a few threads.
const int framesPerScan = 1 << 16;
// Upper limit for the scan of the values as well as for the making of text blocks.
const unsigned maxWriteThreads = 8;
// About this many bytes of records per block of a text body made on a few
// threads; a body of fewer than two blocks is made on this one.
const size_t textBlockBytes = size_t(2) << 20;

// What saving needs to know of the frames: the position of the first one
// holding a value that is not finite (count when none), and whether every
// frame holds values.
struct FrameScan {
    // A value equal to the number of frames scanned means that all of them are finite, so callers
    // compare it with the count and not with -1.
    int firstNonFinite;
    bool allHoldValues;
};

// Both nan and the infinities count as not finite. A frame without values gives false.
bool holdsNonFinite(const VaFrame& f)
{
    bool bad = false;
    for (int k = 0; k < f.values.count(); ++k) bad = bad || !std::isfinite(f.values[k].value);
    return bad;
}

// Cuts the list into pieces of framesPerScan frames, scans them independently and then joins the
// results in order. The division rounds up: 100000 frames make 2 pieces, positions 0 to 65535 and
// 65536 to 99999. No frames make no pieces, and the result is then position 0, which equals the
// count, with allHoldValues true.
FrameScan scanFrames(const VaFrame* const* frames, int count)
{
    const int pieces = (count + framesPerScan - 1) / framesPerScan;
    // Preset to count, the mark for "none found", so a piece writes its place only when it meets
    // such a value.
    std::vector<int> firstBad(size_t(pieces), count);
    // One char per piece, not vector<bool>: that packs several flags into one byte, and threads
    // setting neighbouring flags would then write to the same memory.
    std::vector<char> valued(size_t(pieces), 1);
    auto scan = [&](size_t piece) {
        const int first = int(piece) * framesPerScan;
        const int last = std::min(count, first + framesPerScan);
        bool all = true;
        for (int i = first; i < last; ++i) {
            all = all && frames[i]->values.count() > 0;
            // A piece stops at its own first hit. Later frames of the piece are not looked at, so
            // its valued flag speaks only for the frames up to there.
            if (holdsNonFinite(*frames[i])) {
                firstBad[piece] = i;
                break;
            }
        }
        valued[piece] = all;
    };
    // A single piece is scanned with a thread limit of 1, which spares short motions the cost of
    // starting threads.
    VtForEachInParallel(size_t(pieces), pieces > 1 ? VtThreadsAtMost(maxWriteThreads) : 1, scan);
    FrameScan out{count, true};
    // Walking the pieces by position makes the answer the lowest position in the motion, whichever
    // thread finished first. The walk ends at the first piece with a hit, so allHoldValues
    // describes the whole motion only when no such value was found.
    for (int p = 0; p < pieces; ++p) {
        out.allHoldValues = out.allHoldValues && valued[size_t(p)];
        if (firstBad[size_t(p)] < count) {
            out.firstNonFinite = firstBad[size_t(p)];
            break;
        }
    }
    return out;
}

}  // namespace

// The order matters: values are checked, then the path, and only then is the file opened for
// writing. The form written is the motion's own, so a motion read from a binary file goes back as
// binary.
bool VaMotion::save(const VtStr& path, VtMessageStack* stack) const
{
    // Checked before the file is opened, so a refused save leaves an
    // existing file as it was.
    if (!checkFiniteValues(form, stack)) {
        VtErrorF(stack, "Unable to save file \"%s\".", path.c_str());
        return false;
    }
    if (!VtCheckWritable(path, stack ? stack : &vtMessages)) return false;
    VtCompOFStream os;
    os.open(path, stack ? stack : &vtMessages, std::ios::out | std::ios::binary);
    if (os.fail()) {
        VtErrorF(stack, "Unable to save file \"%s\".", path.c_str());
        return false;
    }
    // The values were checked above.
    bool ok = writeHeader(os, form, stack) && writeCheckedBody(os, form, stack);
    // A failed flush or compressor is a failed save, not a silent one.
    if (!os.close() && ok) {
        // The close runs in either case, but this message is added only when the writing itself
        // had succeeded; otherwise the writer has already reported the failure.
        VtErrorF(stack, "Unable to save file \"%s\".", path.c_str());
        ok = false;
    }
    return ok;
}

bool VaMotion::write(std::ostream& os, VtMessageStack* stack) const
{
    // Checked ahead of the header, so a refused motion leaves nothing on the stream, not even the
    // identifier line.
    if (!checkFiniteValues(form, stack)) return false;
    return writeHeader(os, form, stack) && writeCheckedBody(os, form, stack);
}

bool VaMotion::writeHeader(std::ostream& os, int fileForm, VtMessageStack* stack)
{
    // Only the text form gets the text identifier; any other value of fileForm gets the binary
    // one.
    os << (fileForm == vaMotionTextForm ? vaMotionFileHeaderId : vaBinaryMotionFileHeaderId) << '\n';
    if (os.fail()) {
        VtError(stack, "Unable to write data file id.");
        return false;
    }
    // The fixed and left flags stay set: the frame records that follow are
    // left-aligned in their fields.
    os << 'v';
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.setf(std::ios::left, std::ios::adjustfield);
    // Two decimals give the line "v1.00". The precision is put back afterwards, since the stream
    // goes on to carry the frame records.
    std::streamsize precision = os.precision(2);
    os << double(vaMotionFileVersion);
    os.precision(precision);
    os << '\n';
    if (os.fail()) {
        VtError(stack, "Unable to write data file version.");
        return false;
    }
    return true;
}

bool VaMotion::checkFiniteValues(int fileForm, VtMessageStack* stack) const
{
    // The scan gives only the position of the frame; the value within it is searched again below,
    // which costs little because it happens once and only on failure.
    const int i = scanFrames(frames.data(), frames.count()).firstNonFinite;
    if (i < frames.count()) {
        const VaFrame& f = *frames[i];
        int bad = -1;
        for (int k = 0; k < f.values.count() && bad < 0; ++k)
            if (!std::isfinite(f.values[k].value)) bad = k;
        // Variables are counted from 1 in the message: a bad value at index 2 is reported as
        // system variable 3. The index is sure to be set here, because the scan has just found
        // such a value in this frame.
        VaPushNonFiniteValue(stack, f.values[bad].value,
                             VtStr().format("system variable %d of frame %d", bad + 1, f.id()));
        if (fileForm == vaMotionBinaryForm) VtErrorF(stack, "Unable to write frame %d.", f.id());
        else VtError(stack, "Unable to write frame.");
        return false;
    }
    return true;
}

bool VaMotion::writeBody(std::ostream& os, int fileForm, VtMessageStack* stack) const
{
    // Nothing of the frames is written when one holds a value that no
    // reader takes back.
    return checkFiniteValues(fileForm, stack) && writeCheckedBody(os, fileForm, stack);
}

// Expects checkFiniteValues to have passed. It is separate from writeBody so that save and write,
// which check before the header goes out, do not scan all frames a second time.
bool VaMotion::writeCheckedBody(std::ostream& os, int fileForm, VtMessageStack* stack) const
{
    if (fileForm == vaMotionTextForm) return writeTextBody(os, stack);
    if (fileForm == vaMotionBinaryForm) return writeBinaryBody(os, stack);
    return true;
}

// Writes the two counts, the frame records and then the tags, the order in which readTextBody
// takes them. The records go out by one of three routes: blocks made on several threads, pieces of
// about a megabyte made on this thread, or printOn frame by frame when VaFrameTextFormat does not
// suit the stream.
bool VaMotion::writeTextBody(std::ostream& os, VtMessageStack* stack) const
{
    os << frames.count() << '\n';
    if (os.fail()) {
        VtError(stack, "Unable to write number of frames.");
        return false;
    }
    os << numVars << '\n';
    if (os.fail()) {
        VtError(stack, "Unable to write number of system variables.");
        return false;
    }
    // A long body of frames that all hold values is made on a few threads in
    // blocks written in order. (Where some frames hold none, a failed write
    // says what the piece it failed in held, as below.)
    const unsigned threads = VtThreadsAtMost(maxWriteThreads);
    // A record is estimated at 64 bytes plus 20 per variable. With 50 variables that is 1064
    // bytes, so a block holds 1971 frames and threads are used from 3942 frames on. For very wide
    // frames the lower limit of 16 applies: 10000 variables would otherwise give 10 frames per
    // block.
    const int blockFrames = int(std::max<size_t>(16, textBlockBytes / (64 + 20 * size_t(std::max(0, numVars)))));
    // The scan stands last because it visits the frames' values; the cheap tests before it spare
    // short motions that work.
    if (VaFrameTextFormat::suits(os) && threads > 1 && frames.count() >= 2 * blockFrames &&
        scanFrames(frames.data(), frames.count()).allHoldValues) {
        if (!VaWriteFrameRecordsInBlocks(os, VaFrameTextFormat(os), frames.data(), frames.count(), blockFrames,
                                         threads)) {
            // The flag can be given as true outright, since this route is taken only when all
            // frames hold values. The text is empty because the blocks have already been handed to
            // the stream.
            VaWriteFrameText(os, VaTextBuffer(), true, stack);
            VtError(stack, "Unable to write frame.");
            return false;
        }
    } else if (VaFrameTextFormat::suits(os)) {
        // The records in pieces of about a megabyte.
        const size_t piece = size_t(1) << 20;
        VaFrameTextFormat format(os);
        VaTextBuffer text;
        bool valued = false;
        for (int i = 0; i < frames.count(); ++i) {
            format.append(text, *frames[i]);
            valued = valued || frames[i]->numVariables() > 0;
            // Records collect until a piece is full; the last frame forces the rest out however
            // small it is. With no frames the loop does not run and nothing is written between the
            // counts and the tags.
            if (text.size() < piece && i + 1 < frames.count()) continue;
            if (!VaWriteFrameText(os, text, valued, stack)) {
                VtError(stack, "Unable to write frame.");
                return false;
            }
            text.clear();
            // The flag belongs to one piece, like the text, so a failure is reported by what that
            // piece held and not by earlier frames.
            valued = false;
        }
    } else {
        for (int i = 0; i < frames.count(); ++i) {
            frames[i]->printOn(os, stack);
            if (os.fail()) {
                VtError(stack, "Unable to write frame.");
                return false;
            }
        }
    }
    // Tags follow the last frame with no count of their own: the reader takes them until the input
    // ends, so nothing else may be written after them. They come out in the key order of the map.
    for (const auto& kv : tags) os << kv.first << ": " << kv.second << '\n';
    return !os.fail();
}

// All records of a file have one size, so the frame with the largest tag block sets it for the
// others.
int VaMotion::binaryRecordSize(bool timecodeFlag) const
{
    int max = 0;
    for (int i = 0; i < frames.count(); ++i) {
        int bytes = frames[i]->tagBlockBytes();
        if (bytes > max) max = bytes;
    }
    // Without frame tags this equals minimumRecordSize, the lower limit the readers enforce, so
    // the two formulas must be changed together. For 10 variables with timecode: 40 + 5 + 6 + 2 =
    // 53 bytes; with a largest tag block of 20 bytes, 40 + 5 + 6 + 23 = 74.
    long r = 4L * numVars + 5 + (timecodeFlag ? 6 : 0) + (max > 0 ? long(max) + 3 : 2);
    // The size is stored as an i32, so a larger sum is held at the greatest value that fits.
    return r > 0x7fffffffL ? 0x7fffffff : int(r);
}

bool VaMotion::writeBinaryBody(std::ostream& os, VtMessageStack* stack) const
{
    // The flag is one for the whole file and depends on the timecode named "master" alone. It must
    // be known before the record size, since it adds 6 bytes to each record.
    bool flag = hasTimecode(VtStr("master"));
    int recordSize = binaryRecordSize(flag);

    unsigned char counts[8];
    VaPutI32(counts, frames.count());
    VaPutI32(counts + 4, numVars);
    putU32(os, 8);
    os.write(reinterpret_cast<const char*>(counts), 8);

    std::string text;
    for (const auto& kv : tags) {
        text += kv.first.c_str();
        text += ':';
        text += kv.second.c_str();
        text += '\n';
    }
    // One flag byte, four bytes of record size, the tag text and a NUL. A single tag FRAME_RATE of
    // 60 gives the 14 bytes "FRAME_RATE:60\n" and so a block of 20. The NUL comes from the zero
    // fill and is needed: without it readExtraStats leaves the tags as they were.
    std::vector<unsigned char> block(5 + text.size() + 1, 0);
    block[0] = flag ? 1 : 0;
    VaPutI32(&block[1], recordSize);
    std::memcpy(&block[5], text.data(), text.size());
    putU32(os, std::uint32_t(block.size()));
    os.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    // One test covers both blocks, as a stream that failed earlier is still failed here.
    if (os.fail()) {
        VtError(stack, "Unable to write number of frames.");
        return false;
    }

    // The records in pieces of about a megabyte; the records before a
    // refused one are written.
    const size_t piece = size_t(1) << 20;
    std::vector<unsigned char> records;
    // Room for a piece and one more record. The buffer is emptied once it reaches a piece, so it
    // holds less than that when a record is added and does not have to move while it grows.
    records.reserve(std::min(piece, size_t(recordSize) * size_t(frames.count())) + size_t(recordSize));
    auto writeOut = [&]() {
        if (!records.empty()) os.write(reinterpret_cast<const char*>(records.data()), std::streamsize(records.size()));
        records.clear();
        return !os.fail();
    };
    for (int i = 0; i < frames.count(); ++i) {
        const size_t at = records.size();
        // The new bytes start as zeros, so whatever a shorter record leaves unused at its end is
        // zero in the file.
        records.resize(at + size_t(recordSize), 0);
        bool made = frames[i]->binaryRecord(records.data() + at, recordSize, flag, stack);
        // Takes the refused record out again, so that the write below sends only the complete ones
        // before it.
        if (!made) records.resize(at);
        bool last = !made || i + 1 == frames.count();
        // A failed write is treated like a refused record. The message then names the frame whose
        // record set off the write, though earlier records of the same piece may be the ones lost.
        if ((records.size() >= piece || last) && !writeOut()) made = false;
        if (!made) {
            VtErrorF(stack, "Unable to write frame %d.", frames[i]->id());
            return false;
        }
    }
    return true;
}

// --- Headers and blocks ------------------------------------------------------

namespace {

// The motion headers read their version as a float: only 1.x is read.
VtDatafileHeaderRules motionHeaderRules(const char* kind)
{
    VtDatafileHeaderRules rules = VtSkippedMarkHeaderRules(kind, double(vaMotionFileVersion));
    rules.numberIsFloat = true;
    return rules;
}

}  // namespace

// The identifier line names the form exactly.
bool VaMotion::readHeader(std::istream& is, float* version, int* fileForm)
{
    VtDatafileHeaderRules rules = motionHeaderRules(vaMotionFileHeaderId);
    rules.otherKind = vaBinaryMotionFileHeaderId;
    // Needed because the text identifier is also the start of the binary one.
    rules.kindMatch = VtHeaderKindMatch::exact;
    double v = 0;
    int kind = 0;
    if (!VtReadDatafileHeader(is, rules, nullptr, &v, &kind)) return false;
    int f = kind == 1 ? vaMotionBinaryForm : vaMotionTextForm;
    if (f == vaMotionBinaryForm) is.ignore(1);  // the newline before the binary data
    // The outputs are set only after a good header and may be null, so a caller's values survive a
    // failure.
    if (version) *version = float(v);
    if (fileForm) *fileForm = f;
    return true;
}

bool VaMotion::readPredictionHeader(std::istream& is, float* version)
{
    double v = 0;
    if (!VtReadDatafileHeader(is, motionHeaderRules(vaPredictionFileHeaderId), nullptr, &v)) return false;
    if (version) *version = float(v);
    return true;
}

bool VaMotion::readCounts(std::istream& is, int* frameCount, int* numVariables, int fileForm)
{
    if (fileForm == vaMotionTextForm) {
        is >> *frameCount;
        if (is.fail()) {
            VtGlobalError("Unable to read number of frames.");
            return false;
        }
        is >> *numVariables;
        if (is.fail()) {
            VtGlobalError("Unable to read number of variables.");
            return false;
        }
        // Drops the rest of the counts line. The frame reader counts characters from the start of
        // a record, so it has to begin right after the newline.
        is.ignore(maxHeaderLine, '\n');
        return true;
    }
    std::vector<unsigned char> block;
    bool noBlock = false;
    if (!readBlock(is, block, &noBlock)) {
        if (noBlock) VtGlobalError("Unexpected end of file.");
        return false;
    }
    // The block may be longer than 8 bytes; only the first two numbers are used. A shorter one is
    // reported by the number it lacks.
    if (block.size() < 4) {
        VtGlobalError("Unable to read number of frames.");
        return false;
    }
    if (block.size() < 8) {
        VtGlobalError("Unable to read number of system variables.");
        return false;
    }
    *frameCount = VaGetI32(&block[0]);
    *numVariables = VaGetI32(&block[4]);
    return true;
}

bool VaMotion::readExtraStats(std::istream& is, bool* timecodeFlag, int* recordSize, VaMotionTags& tags)
{
    std::vector<unsigned char> block;
    bool noBlock = false;
    if (!readBlock(is, block, &noBlock)) {
        if (noBlock) VtGlobalError("Unexpected end of file.");
        return false;
    }
    if (block.empty()) {
        VtGlobalError("Unable to read existence of timecode.");
        return false;
    }
    *timecodeFlag = block[0] != 0;
    // The record size takes bytes 1 to 4, after the flag, so five bytes are the least that will
    // do.
    if (block.size() < 5) {
        VtGlobalError("Unable to read frame size.");
        return false;
    }
    *recordSize = VaGetI32(&block[1]);
    const unsigned char* text = block.data() + 5;
    // The search stays within the block, so a tag text without its NUL cannot lead past the end.
    // Bytes after the first NUL are ignored.
    const void* nul = std::memchr(text, 0, block.size() - 5);
    if (!nul) return true;  // no terminated tag text: the tags stay
    std::string tagText(reinterpret_cast<const char*>(text),
                        size_t(static_cast<const unsigned char*>(nul) - text));
    std::istringstream tagStream(tagText);
    VaMotionTags read;
    readTags(tagStream, read);
    tags = read;
    return true;
}

bool VaMotion::readTags(std::istream& is, VaMotionTags& tags)
{
    // Collected apart from the caller's map and handed over only at the end of input. On a bad tag
    // the caller's map is emptied, so a partly read set is not seen.
    VaMotionTags read;
    for (;;) {
        VtStr tag, value;
        if (!VtReadTag(is, tag, value, nullptr, &vtMessages)) {
            tags.clear();
            return false;
        }
        if (tag.isNull()) break;  // end of input
        // A tag without a value is kept with an empty string, not a null one. When a key comes
        // twice, the later value stands.
        read[tag] = value.isNull() ? VtStr("") : value;
    }
    tags = read;
    return true;
}

// --- Frames and bodies -------------------------------------------------------

bool VaMotion::readFrame(std::istream& is, int slot, bool timecodeFlag, int recordSize,
                         VtMessageStack* stack)
{
    // Reads one record into a place that must already exist; with slot above 0 the place before it
    // must hold a frame. The new frame belongs to this method until it is stored, which is why
    // each failing path deletes it.
    if (!stack) stack = &vtMessages;
    VaFrame* frame = new VaFrame;
    // The record size also selects the form: text bodies pass 0, while binary ones have a size of
    // at least 7.
    if (recordSize > 0) frame->readBinary(is, numVars, timecodeFlag, recordSize);
    else frame->readText(is, numVars);
    // Failure is judged by the top of the message stack, not by a return value. An error already
    // on top before the call would therefore be taken for this frame's.
    if (stack->topIsError()) {
        if (slot == 0) VtError(stack, "Unable to read first frame.");
        else VtErrorF(stack, "Unable to read frame.  Last successfully read frame was %d.",
                      frames[slot - 1]->id());
        delete frame;
        return false;
    }
    // Ids must rise strictly, because lookups are binary searches. After frame 5, another 5 is
    // refused as a duplicate and a 3 as out of order; gaps are allowed.
    if (slot > 0) {
        int previous = frames[slot - 1]->id();
        if (frame->id() == previous) {
            VtErrorF(stack, "Duplicate frame #%d in file.", frame->id());
            delete frame;
            return false;
        }
        if (frame->id() < previous) {
            VtError(stack, VtStr().format("Frame %d comes after frame %d.", frame->id(), previous));
            delete frame;
            return false;
        }
    }
    frames[slot] = frame;
    return true;
}

bool VaMotion::readFramesThinned(std::istream& is, int fileFrameCount, bool binary,
                                 bool timecodeFlag, int recordSize, float skipFraction)
{
    // The share of frames to keep. After k frames read, the loop below skips until floor(k / keep
    // + 0.5) frames are consumed. With skipFraction 0.5 the first, third and fifth frames are
    // read; with 0.25 the first, second, fourth, fifth, sixth and eighth; with 0 none is skipped.
    float keep = 1.0f - skipFraction;
    int c = 0;  // frames consumed (read or skipped)
    int k = 0;  // frames read
    // Slots grow with the frames actually read, so a corrupt frame count
    // costs nothing until the frames are there.
    auto ensureSlot = [&](int slot) {
        if (slot < frames.count()) return;
        // Starts at 64 places and doubles, limited by the stated count: a file of 100 frames gets
        // 64 places and then 100. Places not yet filled are null.
        long grown = frames.count() < 64 ? 64 : 2L * frames.count();
        if (grown > fileFrameCount) grown = fileFrameCount;
        if (grown <= slot) grown = slot + 1;
        frames.setLength(int(grown), nullptr);
    };
    auto fail = [&]() {
        // A failure or a cancel gives up the frames read so far as well, so a caller does not get
        // part of a take.
        clear();
        return false;
    };
    // Peeking only: the text records begin with a blank that the frame
    // reader counts.
    auto atEnd = [&]() { return is.peek() == std::char_traits<char>::eof(); };
    for (;;) {
        if (c >= fileFrameCount) break;
        ensureSlot(k);
        if (!readFrame(is, k, timecodeFlag, binary ? recordSize : 0, &vtMessages)) return fail();
        ++c;
        ++k;
        if (!binary) {
            // A text body ends by its count alone, since the tags follow on the same stream. Input
            // that ends before the stated count is left for readFrame to report.
            if (c >= fileFrameCount) break;
            if (k % 20 == 0 && VtCheckCancel()) return fail();
        } else {
            if (k % 20 == 0 && VtCheckCancel()) return fail();
            // A binary file that ends after a whole record, short of its stated count, is accepted
            // with the frames it has. This is tested only after a frame was read, so a stated
            // frame with no record at all still fails.
            if (atEnd()) break;
        }
        bool finished = false;
        // With skipFraction 1 or more, keep is not positive: the first test then holds without the
        // division, and everything after the first frame is skipped.
        while (keep <= 0.0f || float(c) < std::floor(float(k) / keep + 0.5f)) {
            // Running out of frames while skipping is a normal end, not an error.
            if (c >= fileFrameCount || atEnd()) {
                finished = true;
                break;
            }
            is.clear(is.rdstate() & ~std::ios::eofbit);
            if (binary) VaFrame::skipBinary(is, numVars, timecodeFlag, recordSize);
            else VaFrame::skipText(is, numVars);
            if (vtMessages.topIsError()) {
                VtGlobalError(binary ? "Unable to skip sample." : "Unable to skip frame.");
                return fail();
            }
            ++c;
        }
        if (finished) break;
    }
    // Cuts off the null places left by growing ahead. This must come before the timecode step,
    // which works on the whole list.
    frames.setCount(k);
    distributeAllTimecodeFractions();
    return true;
}

bool VaMotion::readTextBody(std::istream& is, float skipFraction)
{
    // Empties the motion first, so a failed read does not bring the old frames back. The old tags
    // survive this and are replaced only once the frames are read.
    clear();
    int frameCount = 0;
    int n = 0;
    bool ok = readCounts(is, &frameCount, &n, vaMotionTextForm);
    numVars = n;
    if (!ok || vtMessages.topIsError() || !validCounts(frameCount, n)) {
        clear();
        return false;
    }
    if (!readFramesThinned(is, frameCount, false, false, 0, skipFraction)) return false;
    // The end of input may have been seen while frames were skipped. With that bit still set, the
    // next read would fail at once, where readTags should simply find no tags.
    is.clear(is.rdstate() & ~std::ios::eofbit);
    VaMotionTags read;
    readTags(is, read);
    tags = read;
    return !vtMessages.topIsError();
}

bool VaMotion::readBinaryBody(std::istream& is, float skipFraction)
{
    clear();
    int frameCount = 0;
    int n = 0;
    if (!readCounts(is, &frameCount, &n, vaMotionBinaryForm) || vtMessages.topIsError()) {
        VtGlobalError("Unable to read stats.");
        return false;
    }
    // Must be set before the frames are read, as readFrame and the skipping take the number of
    // values per record from it.
    numVars = n;
    bool flag = false;
    int recordSize = 0;
    if (!readExtraStats(is, &flag, &recordSize, tags) || vtMessages.topIsError()) {
        VtGlobalError("Unable to read extra stats.");
        return false;
    }
    if (!validCounts(frameCount, n)) {
        clear();
        return false;
    }
    // A record has to hold the id, the values, three further bytes and any timecode; for 10
    // variables with timecode that is 53 bytes. More is allowed, since frame tags make records
    // larger.
    if (recordSize < minimumRecordSize(n, flag)) {
        VtGlobalError("Unable to read frame size.");
        clear();
        return false;
    }
    return readFramesThinned(is, frameCount, true, flag, recordSize, skipFraction);
}

bool VaMotion::readBody(std::istream& is, int fileForm, float skipFraction)
{
    if (fileForm == vaMotionTextForm) return readTextBody(is, skipFraction);
    if (fileForm == vaMotionBinaryForm) return readBinaryBody(is, skipFraction);
    return false;
}

bool VaMotion::read(std::istream& is, float skipFraction)
{
    // The form goes straight into the motion, so a later save uses the form of the file read. A
    // bad header leaves it unchanged.
    if (!readHeader(is, nullptr, &form)) {
        VtGlobalError("Unable to validate datafile header.");
        VtGlobalError("Not a valid Vek System Variable File.");
        return false;
    }
    return readBody(is, form, skipFraction);
}

bool VaMotion::load(const VtStr& path, float skipFraction)
{
    VtCompIFStream is;
    is.open(path, &vtMessages, std::ios::in | std::ios::binary);
    // Errors are recognised by the top of vtMessages, here and after the reading, so the caller
    // must not come with an old error on top: the load would then end here.
    if (vtMessages.topIsError()) return false;
    if (is.fail()) {
        VtGlobalErrorF("Unable to open file '%s'.", path.c_str());
        return false;
    }
    read(is, skipFraction);
    if (vtMessages.topIsError()) {
        // Added on top of the more specific messages, so the file's name is the last thing
        // reported.
        VtGlobalErrorF("Unable to read file '%s'.", path.c_str());
        is.close();
        return false;
    }
    // Reading to the end leaves the stream failed; only a failed
    // decompressor makes the close fail now.
    is.clear();
    if (!is.close()) {
        VtGlobalErrorF("Unable to read file '%s'.", path.c_str());
        return false;
    }
    return true;
}

// --- Prediction files --------------------------------------------------------

bool VaMotion::readPredictionFrame(std::istream& is)
{
    clear();
    VaFrame* frame = new VaFrame;
    // The prediction form states no counts, so the number of variables is taken from the frame
    // itself once it is read.
    frame->readUnsizedText(is);
    if (vtMessages.topIsError()) {
        VtGlobalError("Unable to read frame.");
        delete frame;
        return false;
    }
    frames.append(frame);
    numVars = frame->numVariables();
    return true;
}

bool VaMotion::readPrediction(std::istream& is)
{
    if (!readPredictionHeader(is)) {
        VtGlobalError("Unable to validate datafile header.");
        VtGlobalError("Not a valid Vek System Variable Prediction File.");
        return false;
    }
    return readPredictionFrame(is);
}

bool VaMotion::loadPrediction(const VtStr& path)
{
    VtCompIFStream is;
    if (!openForReading(is, path)) return false;
    bool ok = readPrediction(is);
    is.close();
    return ok;
}

// --- Probes ------------------------------------------------------------------

bool VaMotion::validateFile(const VtStr& path, float* version, int* fileForm)
{
    VtCompIFStream is;
    if (!openForReading(is, path)) return false;
    float v = 0;
    int f = 0;
    bool valid = readHeader(is, &v, &f);
    if (is.compressed) drain(is);
    is.close();
    // Outputs are set only for a valid file. Just the header is looked at, so a true result says
    // nothing about the counts or frames.
    if (valid) {
        if (version) *version = v;
        if (fileForm) *fileForm = f;
    }
    return valid;
}

bool VaMotion::validatePredictionFile(const VtStr& path)
{
    VtCompIFStream is;
    if (!openForReading(is, path)) return false;
    bool valid = readPredictionHeader(is);
    if (is.compressed) drain(is);
    is.close();
    return valid;
}

bool VaMotion::readFileCounts(const VtStr& path, int* frameCount, int* numVariables)
{
    if (!VtPathExists(path)) {
        VtGlobalErrorF("Unable to open file '%s'.", path.c_str());
        return false;
    }
    VtCompIFStream is;
    if (!openForReading(is, path)) return false;
    int f = 0;
    if (!readHeader(is, nullptr, &f)) {
        VtGlobalError("Unable to validate datafile header.");
        VtGlobalError("Not a valid Vek System Variable File.");
        VtGlobalErrorF("Unable to read file '%s'.", path.c_str());
        if (is.compressed) drain(is);
        is.close();
        return false;
    }
    // The counts are handed out as the file states them, without the range test the body readers
    // make.
    bool ok = readCounts(is, frameCount, numVariables, f);
    drain(is);
    is.close();
    return ok;
}

namespace {

// Opens a motion file and reads its header, counts and (binary) block 2:
// the common start of the frame-id probes.
bool openForIds(VtCompIFStream& is, const VtStr& path, int* form, int* frameCount, int* n,
                bool* flag, int* recordSize)
{
    // On failure the stream may be left open, since only the callers drain and close it; both test
    // is_open for that reason.
    is.open(path, &vtMessages, std::ios::in | std::ios::binary);
    if (is.fail()) {
        VtGlobalError(VtStr("Unable to open file '") + path + "'.");
        return false;
    }
    if (!VaMotion::readHeader(is, nullptr, form)) {
        VtGlobalError("Unable to validate datafile header.");
        VtGlobalError("Invalid Vek System Variable File.");
        return false;
    }
    if (!VaMotion::readCounts(is, frameCount, n, *form) || vtMessages.topIsError()) return false;
    *flag = false;
    *recordSize = 0;
    if (*form == vaMotionBinaryForm) {
        // Block 2 has to be read even though its tags are not wanted: it holds the record size,
        // and the first frame record starts right behind it.
        VaMotionTags dropped;
        if (!VaMotion::readExtraStats(is, flag, recordSize, dropped) || vtMessages.topIsError())
            return false;
        if (*n < 0 || *n > vaMaxFileVariables || *recordSize < minimumRecordSize(*n, *flag)) {
            VtGlobalError("Unable to read frame size.");
            return false;
        }
    } else if (*n < 0 || *n > vaMaxFileVariables) {
        VtGlobalErrorF("Invalid number of system variables (%d).", *n);
        return false;
    }
    return true;
}

// The id of the next frame record; false with a message on failure.
bool readNextId(std::istream& is, int form, int n, int recordSize, int* id)
{
    // A binary record is read whole although only its first four bytes are used, which leaves the
    // stream at the next record.
    if (form == vaMotionBinaryForm) {
        std::vector<unsigned char> record;
        if (!VaReadBytes(is, (unsigned long)recordSize, record)) {
            VtGlobalErrorF("Error reading %d bytes.", recordSize);
            return false;
        }
        if (record.size() < 4) {
            VtGlobalError("Unable to read frame id.");
            return false;
        }
        *id = VaGetI32(record.data());
        return true;
    }
    // The id stands behind 19 characters counted from the start of the record, so the stream must
    // be exactly at that start.
    is.ignore(19);
    is >> *id;
    if (is.fail()) {
        VtGlobalError("Unable to read frame number.");
        return false;
    }
    VtStr line;
    line.readLine(is);
    // After the rest of the id line, n + 1 more lines belong to the record: 4 lines for 3
    // variables. Reading one too few or too many would put the next call's 19 characters in the
    // wrong place.
    for (int i = 0; i <= n && !is.fail(); ++i) line.readLine(is);
    if (is.fail()) {
        VtGlobalError("File read error.");
        return false;
    }
    return true;
}

}  // namespace

bool VaMotion::fileHasFrame(const VtStr& path, int id)
{
    VtCompIFStream is;
    int form = 0, count = 0, n = 0, recordSize = 0;
    bool flag = false;
    bool found = false;
    if (openForIds(is, path, &form, &count, &n, &flag, &recordSize)) {
        for (int i = 0; i < count; ++i) {
            int next = 0;
            // Ids ascend in a file, so the search ends at the first larger one: looking for 7
            // among 5, 6, 9 stops at 9. A record that cannot be read also ends it, with the result
            // false and the message on vtMessages.
            if (!readNextId(is, form, n, recordSize, &next) || next > id) break;
            if (next == id) {
                found = true;
                break;
            }
        }
    }
    if (is.is_open()) {
        if (is.compressed) drain(is);
        is.close();
    }
    return found;
}

bool VaMotion::readFrameIds(const VtStr& path, VtDArray<int>& ids)
{
    VtCompIFStream is;
    int form = 0, count = 0, n = 0, recordSize = 0;
    bool flag = false;
    bool ok = openForIds(is, path, &form, &count, &n, &flag, &recordSize);
    if (ok && (count < 0 || count > vaMaxFileFrameCount)) {
        VtGlobalErrorF("Invalid number of frames (%d) in the motion.", count);
        ok = false;
    }
    if (ok) {
        // The caller's list is emptied only once the file has opened and its count is in range;
        // before that a failure leaves it untouched.
        ids.setLength(0);
        for (int i = 0; i < count; ++i) {
            int id = 0;
            if (!readNextId(is, form, n, recordSize, &id)) {
                // The ids read so far are kept and the list is still filled up to the stated
                // count. With 5 frames stated and 2 read, the caller gets those two ids, three
                // zeros and the result false.
                ok = false;
                break;
            }
            ids.add(id);
        }
        // The file states count frames: the ids not read are 0.
        if (ids.count() < count) ids.setLength(count, 0);
    }
    if (is.is_open()) {
        if (is.compressed) drain(is);
        is.close();
    }
    return ok;
}
