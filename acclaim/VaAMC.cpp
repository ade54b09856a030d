// The AMC document: life cycle, reading, writing and sample list edits.
#include "acclaim/VaAMC.h"
#include "toolkit/VtCompStream.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"
#include "toolkit/VtStrUtil.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <ostream>
#include <set>

// Carries a motion document through loading, copying, editing and saving. The readers that take a
// path open the file and hand its stream to one shared loop, which reads the header and then the
// samples; saving checks the numbers before it opens the target. Samples point to the bone table
// of their own document, and their groups and timecodes are matched by position with that table
// and with the header's timecode specs. Code that copies a document or replaces its table must
// therefore attach the samples again. Failures go to message stacks, which callers test after the
// call.
VaAMC::VaAMC() {}

VaAMC::VaAMC(const VaAMC& other) : header(other.header), boneTable(other.boneTable), samples(other.samples)
{
    // The copied samples may still refer to the bone table of the other document, which can be
    // destroyed first, so they are attached to this one.
    repointSamples();
}

VaAMC& VaAMC::operator=(const VaAMC& other)
{
    if (this == &other) return *this;
    header = other.header;
    boneTable = other.boneTable;
    samples = other.samples;
    repointSamples();
    return *this;
}

VaAMC::~VaAMC() {}

void VaAMC::repointSamples()
{
    for (int i = 0; i < samples.count(); ++i) samples[i].attachBoneTable(&boneTable);
}

void VaAMC::clear()
{
    header.clear();
    boneTable.clear();
    samples.clear();
}

void VaAMC::rename(const VtNameTranslator& t)
{
    if (t.changesNothing()) return;
    for (int i = 0; i < boneTable.names.count(); ++i)
        if (!boneTable.names[i].isNull()) boneTable.names[i] = t.translate(boneTable.names[i]);
    // The index follows the names, so lookups find the new names.
    VtDArray<VtStr> names = boneTable.names;
    // Rebuilds the table from the translated names, because the loop above changed only the names
    // and left the index with the old keys.
    setBoneNames(names);
    header.rename(t);
}

// ---------------------------------------------------------------- reading

bool VaAMC::fixDropFrameFlags(std::set<VtStr>& changed)
{
    for (int s = 0; s < header.timecodeSpecs.count(); ++s) {
        const VaAMCTimecodeSpec& spec = header.timecodeSpecs[s];
        // A spec with an unknown rate or without a drop frame mark gives nothing to correct the
        // values against.
        if (spec.unknownRate || spec.noDropFrameMark) continue;
        for (int i = 0; i < samples.count(); ++i) {
            // Timecodes are matched to specs by position, and a sample may hold fewer of them than
            // the header has specs.
            if (s >= samples[i].timecodes.count()) continue;
            VaAMCTimecode& value = samples[i].timecodes[s];
            if (value.dropFrame != spec.dropFrame) {
                value.dropFrame = spec.dropFrame;
                changed.insert(spec.name);
            }
        }
    }
    // The set is not emptied first, so names the caller left in it also make the result true.
    return !changed.empty();
}

bool VaAMC::warnIfUnordered() const
{
    if (samplesAscend()) return false;
    VtGlobalWarning("The sample numbers are not in ascending order; they are kept in file order.");
    return true;
}

void VaAMC::read(std::istream& in, const VtStr& amcDirectory, int maxSamples, float skipFraction)
{
    clear();
    // The header is parsed into a temporary, so a failed parse leaves this document cleared rather
    // than half filled.
    VaAMCHeader temporary;
    if (!VaAMCReadHeader(in, &temporary, amcDirectory, false)) {
        VtGlobalError("Unable to read AMC header.");
        return;
    }
    header = temporary;
    std::set<int> seen;
    int nextNumber = INT_MIN;
    int readCount = 0;
    int passed = 0;
    int k = 1;
    // The share of samples to keep: a skip fraction of 0.75 gives 0.25, so about one sample in
    // four is read.
    float keep = 1.0f - skipFraction;
    bool adjusted = false;
    bool more = true;
    while (more) {
        if (readCount >= kVaAMCMaxSamples) {
            VtGlobalError("Too many samples.");
            clear();
            return;
        }
        // Grows in blocks of 250 to avoid a resize per sample; the unused tail is cut off after
        // the loop.
        if (samples.count() <= readCount) samples.setLength(readCount + 250);
        VaAMCSample& sample = samples[readCount];
        int number = nextNumber;
        bool gotOne = sample.read(in, *this, &boneTable, &adjusted, number, &nextNumber);
        // Any pending global error counts as a failure here, including one raised before the call,
        // so callers should start without one.
        if (VtGlobalErrorPending()) {
            VtGlobalError("Unable to read sample.");
            clear();
            return;
        }
        if (!gotOne) break;
        // The set catches a repeated number anywhere in what was read, not just in neighbouring
        // samples, since file order need not ascend.
        if (!seen.insert(sample.number).second) {
            VtGlobalErrorF("Sample %d specified more than once.", sample.number);
            clear();
            return;
        }
        ++readCount;
        bool ended = nextNumber == 0;
        // A next number of 0 marks the end of the samples, and a maximum of 0 means no limit.
        if (ended || (maxSamples != 0 && readCount == maxSamples)) break;
        // Cancelling is polled once per 20 samples read; it empties the document and raises no
        // error here.
        if (readCount % 20 == 0 && VtCheckCancel()) {
            clear();
            return;
        }
        for (;;) {
            ++passed;
            // Counts the samples gone by and stops skipping when the next one to keep is due. With
            // a skip fraction of 0.5 the limits are 2, 4, 6, so the first, third and fifth samples
            // are read. With 0 the limit is reached at once and nothing is skipped. With 1 it is
            // never reached, so only the first sample stays.
            if (keep > 0.0f && passed >= int(k / keep + 0.5f)) {
                ++k;
                break;
            }
            int after = 0;
            VaAMCSkipSample(in, nextNumber, &after);
            if (VtGlobalErrorPending()) {
                VtGlobalError("Unable to skip sample.");
                clear();
                return;
            }
            if (after == 0) {
                more = false;
                break;
            }
            nextNumber = after;
        }
    }
    samples.setLength(readCount);
    // The bone table is handed to each sample read for changing, so the samples are attached again
    // once its contents are final.
    repointSamples();
    if (adjusted) VtGlobalWarning("Timecode sample values were adjusted to conform to their specification's frame rates.");
    warnIfUnordered();
    if (header.dataFormat == 1) {
        // A mismatch with the reference skeleton is an error and ends the read with the samples
        // still loaded; against the other skeleton it only gives warnings.
        if (header.asfReference) checkChannels(*header.asfReference, false);
        else if (header.asf) checkChannels(*header.asf, true);
        if (VtGlobalErrorPending()) return;
    }
    std::set<VtStr> changed;
    if (fixDropFrameFlags(changed)) {
        VtGlobalWarning("Incorrect drop frame indicator in timecode value.");
        VtStr text("Improper timecode values were modified for the following timecode specs:");
        for (const VtStr& n : changed) text.appendFormat(" %s", n.c_str());
        VtGlobalWarning(text);
    }
}

void VaAMC::read(std::istream& in, const VtStr& amcDirectory, float skipFraction)
{
    read(in, amcDirectory, 0, skipFraction);
}

void VaAMC::read(const char* path, float skipFraction)
{
    clear();
    VtCompIFStream in;
    // Remembers an older error, so that it is not mistaken for a failure of this open.
    bool hadError = VtGlobalErrorPending();
    in.open(path, &vtMessages);
    if (!hadError && VtGlobalErrorPending()) return;
    if (!in.is_open() || in.fail()) {
        VtGlobalErrorF("Unable to open \"%s\".", path);
        return;
    }
    // Relative references of the header resolve against the file's folder.
    VtStr dir = amcDirectoryOf(path);
    read(in, dir, 0, skipFraction);
    if (VtGlobalErrorPending()) VtGlobalErrorF("Unable to read \"%s\".", path);
    in.close();
}

void VaAMC::readFirstSample(std::istream& in, const VtStr& amcDirectory)
{
    read(in, amcDirectory, 1, 0.0f);
    char block[1024];
    // Reads on to the end of the stream and drops the data; the first short block ends the loop.
    while (in.read(block, sizeof(block)) && in.gcount() == std::streamsize(sizeof(block))) {
    }
}

void VaAMC::readFirstSample(const char* path)
{
    clear();
    VtCompIFStream in;
    in.open(path, &vtMessages);
    if (!in.is_open() || in.fail()) {
        VtGlobalErrorF("Unable to open '%s'.", path);
        return;
    }
    readFirstSample(in, amcDirectoryOf(path));
    if (VtGlobalErrorPending()) VtGlobalErrorF("Unable to read '%s'.", path);
    in.close();
}

bool VaAMCReadHeaderFile(const char* path, VaAMCHeader* header, bool skipAsfLoading)
{
    VtCompIFStream in;
    in.open(path, &vtMessages);
    if (!in.is_open() || in.fail()) {
        VtGlobalErrorF("Unable to open \"%s\".", path);
        return false;
    }
    bool ok = VaAMCReadHeader(in, header, amcDirectoryOf(path), skipAsfLoading);
    if (in.compressed) {
        char block[1024];
        // The last block is usually short and fails the read, so the byte count keeps the loop
        // going until a read delivers nothing.
        while (in.read(block, sizeof(block)) || in.gcount() > 0) {
        }
    }
    if (VtGlobalErrorPending()) VtGlobalErrorF("Unable to read \"%s\".", path);
    in.close();
    return ok;
}

// ---------------------------------------------------------------- writing

void VaAMC::write(std::ostream& out, VtMessageStack* stack) const
{
    // A null stack means the global one. The tests look at the top entry, so an error already
    // there stops the writing after the header.
    VtMessageStack& s = stack ? *stack : vtMessages;
    header.write(out, stack);
    if (s.topIsError() || samples.count() == 0) return;
    for (int i = 0; i < samples.count(); ++i) {
        samples[i].write(out, header, stack);
        if (s.topIsError()) return VtGlobalError("Unable to write sample.");
        // Compared after the sample is written, so the sample that differs is already in the
        // output when the error is raised.
        if (i > 0 && samples[i].groups.count() != samples[i - 1].groups.count())
            return VtErrorF(stack,
                            "The number of skeleton nodes in sample %d differs from the number of skeleton nodes in "
                            "previous samples.",
                            samples[i].number);
    }
}

void VaAMC::checkNumbers(VtMessageStack* stack) const
{
    VtMessageStack& s = stack ? *stack : vtMessages;
    if (!header.checkNumbers(stack)) return;
    for (int i = 0; i < samples.count(); ++i) {
        samples[i].checkNumbers(header, stack);
        if (s.topIsError()) return;
    }
}

bool VaAMC::save(const char* path, VtMessageStack* stack) const
{
    VtMessageStack& s = stack ? *stack : vtMessages;
    if (!VtCheckWritable(path, &s)) return false;
    // Must come before the file is opened: a refused number then leaves an existing file as it
    // was.
    checkNumbers(stack);
    if (s.topIsError() || VtGlobalErrorPending()) {
        if (VtPathExists(path))
            VtErrorF(stack, "The AMC data one or more invalid floating point values, save aborted.  The existing file "
                            "\"%s\" has not be overwritten.", path);
        else
            VtError(stack, "The AMC data has one or more invalid floating point values, save aborted.");
        return false;
    }
    VtCompOFStream out;
    out.open(path, &s);
    if (!out.is_open() || out.fail()) {
        VtErrorF(stack, "Unable to create \"%s\".", path);
        out.close();
        return false;
    }
    write(out, stack);
    bool failed = s.topIsError() || VtGlobalErrorPending() || !out;
    // The last buffered data, and a compressor, fail only at the close.
    if (!out.close()) failed = true;
    if (failed) {
        VtErrorF(stack, "Unable to write \"%s\".", path);
        return false;
    }
    return true;
}

// ------------------------------------------------------------ list edits

void VaAMC::appendSample(int number)
{
    VaAMCSample sample;
    sample.number = number;
    // Gives the sample one group per table entry, keeping group positions equal to bone positions.
    sample.setGroupCount(boneTable.count());
    sample.attachBoneTable(&boneTable);
    samples.append(sample);
}

// The numbers must ascend strictly, because they are merged with the samples in a single pass. The
// result counts the given numbers passed, including those without a sample, so it can exceed the
// samples removed.
int VaAMC::removeSamples(const VtArray<int>& numbers, bool renumber)
{
    if (numbers.count() == 0 || samples.count() == 0) return 0;
    if (!orderedForSearch()) return 0;
    int nearest = nearestSample(numbers[0], 0);
    int start = sampleIndex(nearest);
    if (start < 0) return 0;
    VtDArray<bool> marked(samples.count(), false);
    int i = 0;
    int s = start;
    while (s < samples.count() && i < numbers.count()) {
        int n = samples[s].number;
        if (n < numbers[i]) {
            // The shift is the count of given numbers passed so far. Removing 2 and 4 from samples
            // 1 to 5 turns 3 into 2, and the loop below turns 5 into 3.
            if (renumber) samples[s].number -= i;
            ++s;
        } else if (numbers[i] < n) {
            // A number without a sample still adds to the shift, which keeps gaps between the
            // remaining samples intact.
            ++i;
        } else {
            marked[s] = true;
            ++i;
            ++s;
        }
    }
    if (renumber)
        for (; s < samples.count(); ++s) samples[s].number -= i;
    // Closes the holes in place, keeping the order of the remaining samples.
    int keep = 0;
    for (int k = 0; k < samples.count(); ++k) {
        if (marked[k]) continue;
        if (keep != k) samples[keep] = samples[k];
        ++keep;
    }
    samples.setLength(keep);
    repointSamples();
    return i;
}

int VaAMC::keepSampleRange(int first, int last, bool renumber)
{
    if (samples.count() == 0) return 0;
    // Accepts the bounds in either order.
    if (first > last) {
        int t = first;
        first = last;
        last = t;
    }
    int lastNumber = samples[samples.count() - 1].number;
    VtDArray<int> drop;
    // Lists each number outside the range, counting from 1, whether or not a sample has it.
    // Keeping 5 to 10 of samples 1, 5 and 10 drops 1 to 4, and renumbering then gives 1 and 6.
    for (int n = 1; n < first; ++n) drop.append(n);
    for (int n = last + 1; n <= lastNumber; ++n) drop.append(n);
    return removeSamples(drop, renumber);
}

void VaAMC::setSamples(const VtArray<VaAMCSample>& from)
{
    // The source must not be this document's own list, which is emptied before the copy.
    samples.clear();
    for (int i = 0; i < from.count(); ++i) samples.append(from[i]);
    // With an empty table nothing is attached here; setting the bone names later does it.
    if (boneTable.count() > 0) repointSamples();
}

void VaAMC::setBoneNames(const VtArray<VtStr>& names)
{
    // Copied first, since the caller may pass the table's own names, which the clear would erase.
    VtDArray<VtStr> copy;
    for (int i = 0; i < names.count(); ++i) copy.append(names[i]);
    boneTable.clear();
    for (int i = 0; i < copy.count(); ++i) boneTable.add(copy[i]);
    repointSamples();
}

void VaAMC::fractionalTimecodeStreams(VtDArray<VtStr>& names) const
{
    names.clear();
    for (int s = 0; s < header.timecodeSpecs.count(); ++s) {
        bool found = false;
        for (int i = 0; i < samples.count() && !found; ++i)
            found = s < samples[i].timecodes.count() && samples[i].timecodes[s].fraction > 0.0f;
        if (found) names.append(header.timecodeSpecs[s].name);
    }
}

void VaAMC::clearTimecodeFractions(const VtStr& specName)
{
    int index = -1;
    for (int s = 0; s < header.timecodeSpecs.count() && index < 0; ++s)
        if (header.timecodeSpecs[s].name == specName) index = s;
    if (index < 0) return;
    // A negative fraction means there is none; the search for fractional streams accepts only
    // values above 0.
    for (int i = 0; i < samples.count(); ++i)
        if (index < samples[i].timecodes.count()) samples[i].timecodes[index].fraction = -1.0f;
}

void VaAMC::keepTimecodeFractions(const VtArray<VtStr>& specNames)
{
    // An empty list of names clears the fractions of each spec found by name.
    for (int s = 0; s < header.timecodeSpecs.count(); ++s) {
        bool kept = false;
        for (int k = 0; k < specNames.count() && !kept; ++k) kept = specNames[k] == header.timecodeSpecs[s].name;
        if (!kept) clearTimecodeFractions(header.timecodeSpecs[s].name);
    }
}
