// AMC samples, DOF groups and the bone table.
#include "acclaim/VaAMC.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtTagValueList.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <strings.h>

// ------------------------------------------------------------- bone table

static std::string upperKey(const VtStr& name)
{
    // A null name gets the empty key, so lookups need no separate null test.
    std::string key = name.isNull() ? "" : name.c_str();
    // Upper case makes lookups ignore case: "lfemur" and "LFemur" share one key. The cast matters
    // because toupper is undefined for negative char values.
    for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

int VaAMCBoneTable::indexOf(const VtStr& boneName) const
{
    auto it = index.find(upperKey(boneName));
    return it == index.end() ? -1 : it->second;
}

// The spelling is kept in names and the key goes to index. emplace leaves an existing key alone,
// so adding a name twice returns the new position while indexOf() keeps giving the first.
int VaAMCBoneTable::add(const VtStr& boneName)
{
    names.append(boneName);
    index.emplace(upperKey(boneName), names.count() - 1);
    return names.count() - 1;
}

// Both parts must be emptied together, since index holds positions in names.
void VaAMCBoneTable::clear()
{
    names.clear();
    index.clear();
}

// ---------------------------------------------------------------- samples

VaAMCSample::VaAMCSample() : tags(nullptr), boneTable(nullptr), number(0) {}

// The tags are copied because each sample deletes its own. The bone table pointer is shared, as
// samples do not own the table.
VaAMCSample::VaAMCSample(const VaAMCSample& o)
    : tags(o.tags ? new VtTagValueList(*o.tags) : nullptr), boneTable(o.boneTable), number(o.number),
      timecodes(o.timecodes), groups(o.groups)
{
}

VaAMCSample& VaAMCSample::operator=(const VaAMCSample& o)
{
    if (this == &o) return *this;
    // The copy is made before the old tags are deleted, so if the allocation throws, the sample
    // still holds valid tags.
    std::unique_ptr<VtTagValueList> copy(o.tags ? new VtTagValueList(*o.tags) : nullptr);
    delete tags;
    tags = copy.release();
    boneTable = o.boneTable;
    number = o.number;
    groups = o.groups;
    timecodes = o.timecodes;
    return *this;
}

// Only the tags are released. An attached bone table has to outlive the sample or be detached
// first.
VaAMCSample::~VaAMCSample() { delete tags; }

// Names the groups by position and returns the size of the table, not the number of groups named:
// a table of 30 with 28 groups names 28 and returns 30. A null table detaches and leaves the group
// names as they are.
int VaAMCSample::attachBoneTable(const VaAMCBoneTable* table)
{
    boneTable = table;
    if (!table) return 0;
    int n = table->count() < groups.count() ? table->count() : groups.count();
    for (int i = 0; i < n; ++i) groups[i].name = table->names[i];
    return table->count();
}

// A bone's position in the table is also its index in groups. The range check covers a table that
// has more bones than this sample has groups.
const VaAMCDOFGroup* VaAMCSample::findGroup(const char* boneName) const
{
    if (!boneTable || !boneName) return nullptr;
    int i = boneTable->indexOf(boneName);
    return i >= 0 && i < groups.count() ? &groups[i] : nullptr;
}

VaAMCDOFGroup* VaAMCSample::findGroup(const char* boneName)
{
    return const_cast<VaAMCDOFGroup*>(static_cast<const VaAMCSample*>(this)->findGroup(boneName));
}

// Writes the layout that read() takes back: the number and its timecodes on one line, then the
// :meta line, then one line per group.
void VaAMCSample::write(std::ostream& os, const VaAMCHeader& header, VtMessageStack* stack) const
{
    os << number;
    if (header.version >= 2.1f)
        for (int i = 0; i < timecodes.count(); ++i) {
            os << ' ';
            timecodes[i].write(os);
        }
    os << '\n';
    if (tags) os << ":meta " << VtTagValueListToText(tags, false).c_str() << '\n';
    VtMessageStack& s = stack ? *stack : vtMessages;
    for (int i = 0; i < groups.count(); ++i) {
        groups[i].write(os, header, stack);
        os << '\n';
        // Tested after each group so that writing stops at the first failure. An error already on
        // top of the stack at entry would also stop it, after the first group.
        if (s.topIsError()) return VtErrorF(stack, "Unable to write motion for sample %d.", number);
    }
}

void VaAMCSample::checkNumbers(const VaAMCHeader& header, VtMessageStack* stack) const
{
    VtMessageStack& s = stack ? *stack : vtMessages;
    for (int i = 0; i < groups.count(); ++i) {
        groups[i].checkNumbers(header, stack);
        if (s.topIsError()) {
            VtGlobalErrorF("Invalid floating point value in sample %d.", number);
            return;
        }
    }
}

bool VaAMCSample::hasTimecodeFractions() const
{
    for (int i = 0; i < timecodes.count(); ++i)
        if (timecodes[i].fraction > 0.0f) return true;
    return false;
}

void VaAMCSample::setGroupCount(int count) { groups.setLength(count); }

void VaAMCSample::setGroups(const VtArray<VaAMCDOFGroup>& from)
{
    groups.clear();
    for (int i = 0; i < from.count(); ++i) groups.append(from[i]);
    // Names from the attached table replace the ones just copied in, so that findGroup() and the
    // group names agree.
    if (boneTable) attachBoneTable(boneTable);
}

// Accepts an optional minus sign followed by digits, so "-12" passes while "+5", "1.5" and a lone
// "-" do not. Empty text passes as 0, but the readers below hand in non-empty words. On false,
// value is left untouched.
bool VaAMCIsInteger(const VtStr& text, int* value)
{
    const char* p = text.isNull() ? "" : text.c_str();
    const char* digits = *p == '-' ? p + 1 : p;
    if (*p == '-' && *digits == '\0') return false;
    for (const char* q = digits; *q; ++q)
        if (!std::isdigit(static_cast<unsigned char>(*q))) return false;
    if (value) {
        // Numbers beyond the range of int are clamped instead of wrapping: "99999999999" gives
        // INT_MAX.
        long v = std::strtol(p, nullptr, 10);
        *value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
    }
    return true;
}

// A word of the stream: leading white space skipped, the delimiter kept.
// Empty at the end of the input and when the stream failed (in.bad()).
static bool readStreamWord(std::istream& in, std::string& word)
{
    word.clear();
    int c;
    while ((c = in.peek()) != EOF && std::isspace(c)) in.get();
    while ((c = in.peek()) != EOF && !std::isspace(c)) word += char(in.get());
    // A word cut short by a stream failure is refused even though some characters arrived. Leaving
    // the delimiter unread matters when it is a newline: dropLine() would otherwise swallow the
    // following line.
    return !word.empty() && !in.bad();
}

// The rest of the line; false when the stream failed on the way (the end
// of the input is no failure).
static bool dropLine(std::istream& in)
{
    std::string rest;
    std::getline(in, rest);
    return !in.bad();
}

namespace {

// What a read between two records of a sample met: a character to look at,
// the end of the input, or a stream that failed (a decompressor that died,
// an I/O error), which is reported rather than taken for the end.
enum class NextRecord { character, end, failed };

NextRecord nextRecord(std::istream& in, int& c)
{
    while ((c = in.peek()) != EOF && std::isspace(c)) in.get();
    // peek() returns EOF for a failed stream as well as at the end of the input, so the failure
    // has to be tested first.
    if (in.bad()) {
        VtGlobalError("Unable to read passed whitespace.");
        return NextRecord::failed;
    }
    if (c == EOF) return NextRecord::end;
    // The character stays in the stream: a word starts with it, and a
    // comment takes it with its line.
    return NextRecord::character;
}

// A word of the next record; false at the end of the input, and with the
// error when the stream failed.
bool recordWord(std::istream& in, std::string& word, int number)
{
    if (readStreamWord(in, word)) return true;
    if (in.bad()) VtGlobalErrorF("Unable to read bone/root name for sample %d.", number);
    return false;
}

} // namespace

// Passes over one sample and stops after taking the number of the next one, which goes to
// nextNumber. The caller hands that number to the following call, as it is no longer in the
// stream. If the input ends first, nextNumber is left unchanged.
void VaAMCSkipSample(std::istream& in, int number, int* nextNumber)
{
    std::string word;
    // INT_MIN means that the sample's number is still in the stream and has to be read first.
    if (number == INT_MIN) {
        if (!readStreamWord(in, word)) {
            if (!in.eof() || in.bad()) VtGlobalError("Unable to read sample number.");
            return;
        }
        if (!VaAMCIsInteger(word.c_str(), &number)) return VtGlobalError("Unable to read sample number.");
    }
    if (!dropLine(in)) return VtGlobalError("Unable to ignore sample timecode.");
    for (;;) {
        int c;
        if (nextRecord(in, c) != NextRecord::character) return;
        if (c == '#') {
            if (!dropLine(in)) return VtGlobalError("Unable to ignore sample comment.");
            continue;
        }
        if (!recordWord(in, word, number)) return;
        int n;
        // An integer at the start of a record marks the next sample; any other word starts a bone
        // or :meta line, which is dropped whole.
        if (VaAMCIsInteger(word.c_str(), &n)) {
            if (nextNumber) *nextNumber = n;
            return;
        }
        if (!dropLine(in)) return VtGlobalError("Unable to bone values.");
    }
}

// Returns false only when the input ends before a sample number. Errors return true with a global
// error pending, so the caller has to check for that too. A num other than INT_MIN is the number
// already taken by the previous call.
bool VaAMCSample::read(std::istream& in, const VaAMC& amc, VaAMCBoneTable* table, bool* timecodeAdjusted, int num,
                       int* nextNumber)
{
    delete tags;
    tags = nullptr;
    VaAMCBoneTable privateTable;
    if (!table) table = &privateTable;
    const VaAMCHeader& header = amc.header;
    std::string word;
    if (nextNumber) *nextNumber = 0;
    if (num == INT_MIN) {
        if (!readStreamWord(in, word)) {
            if (!in.bad()) return false;
            VtGlobalError("Unable to read sample number.");
            return true;
        }
        if (!VaAMCIsInteger(word.c_str(), &num)) {
            VtGlobalError("Unable to read sample number.");
            return true;
        }
    }
    number = num;
    if (number < 1) {
        VtGlobalErrorF("Invalid sample number \"%d\". Sample numbers cannot be less than 1.", number);
        return true;
    }
    timecodes.clear();
    if (header.version >= 2.1f) {
        // The line is taken whole because the readers above skip newlines as white space and would
        // run on into the first bone. For versions before 2.1 nothing is taken here, and the
        // record loop carries on right after the number.
        std::string line;
        std::getline(in, line);
        VtStr rest = VaAMCStripComment(VtStr(line.c_str()));
        for (;;) {
            VtStr w = rest.isNull() ? VtStr() : rest.popToken(" \t\n\r");
            if (w.isNull() || w.length() == 0) break;
            // Values pair with specifications by position, so this test must come before
            // timecodes.count() is used as an index below.
            if (timecodes.count() >= header.timecodeSpecs.count()) {
                VtGlobalErrorF("Too many timecode streams specified for sample %d.", number);
                return true;
            }
            VaAMCTimecode value;
            VaAMCReadTimecodeWord(value, w, header.timecodeSpecs[timecodes.count()], timecodeAdjusted);
            if (VtGlobalErrorPending()) {
                VtGlobalErrorF("Unable to read timecode for sample %d.", number);
                return true;
            }
            timecodes.append(value);
        }
        if (timecodes.count() < header.timecodeSpecs.count()) {
            VtGlobalErrorF("Expecting timecode stream \"%s\" value for sample %d.",
                           header.timecodeSpecs[timecodes.count()].name.c_str(), number);
            return true;
        }
    }
    // Settled before the loop because the table grows while the first sample is read. An empty
    // table is built from this sample's names; a filled one fixes which names are allowed, in
    // whatever order they come.
    bool tableWasEmpty = table->count() == 0;
    groups.clear();
    if (!tableWasEmpty) setGroupCount(table->count());
    // Takes the messages of the tag parsing and is never looked at, so a comment that does not
    // parse as tags does not fail the sample.
    VtMessageStack dropped;
    for (;;) {
        int c;
        const NextRecord next = nextRecord(in, c);
        if (next == NextRecord::failed) return true;
        if (next == NextRecord::end) break;
        if (c == '#') {
            if (in.get() == EOF && in.bad()) {
                VtGlobalError("Unable to read character.");
                return true;
            }
            std::string comment;
            std::getline(in, comment);
            if (!comment.empty() && comment.back() == '\r') comment.pop_back();
            VtStr text(comment.c_str());
            VtParseColonTagValues(text, tags, &dropped);
            continue;
        }
        if (!recordWord(in, word, number)) {
            if (in.bad()) return true;
            break;
        }
        int n;
        // The next sample's number ends this one and is already consumed. After sample 1, reading
        // "2" stores 2 in nextNumber, and the next call needs it as num.
        if (VaAMCIsInteger(word.c_str(), &n)) {
            if (nextNumber) *nextNumber = n;
            break;
        }
        // Has to come before the bone lookup, which would take ":meta" for a bone name.
        if (strcasecmp(word.c_str(), ":meta") == 0) {
            std::string meta;
            std::getline(in, meta);
            if (!meta.empty() && meta.back() == '\r') meta.pop_back();
            VtStr text(meta.c_str());
            VtParsePlainTagValues(text, tags, &dropped);
            continue;
        }
        int position;
        if (!tableWasEmpty) {
            // An unknown name is an error, but a bone of the table that gets no line in this
            // sample is not; its group is just not filled in.
            position = table->indexOf(word.c_str());
            if (position < 0) {
                VtGlobalErrorF("Unexpected root/bone name \"%s\" in sample %d.", word.c_str(), number);
                return true;
            }
        } else {
            if (table->count() >= kVaAMCMaxBones) {
                VtGlobalErrorF("Too many roots and bones in sample %d.", number);
                return true;
            }
            position = table->add(word.c_str());
            // Grows in steps of 50 to avoid a resize per bone. With 61 bones the length goes from
            // 50 to 100, and the trim after the loop brings it to 61.
            if (position >= groups.count()) setGroupCount(groups.count() + 50);
        }
        // The reference is taken after any resize, since growing the array may move its elements.
        VaAMCDOFGroup& group = groups[position];
        group.name = table->names[position];
        VaAMCReadChannelValues(group, in, header);
        if (VtGlobalErrorPending()) {
            VtGlobalErrorF("Unable to read values for \"%s\", sample %d.", word.c_str(), number);
            return true;
        }
    }
    if (tableWasEmpty) setGroupCount(table->count());
    // Comment lines that held no tags leave no empty tag list behind.
    if (tags && tags->count() == 0) {
        delete tags;
        tags = nullptr;
    }
    // The private table ends with this call, so its address must not be kept. The group names
    // stay, but findGroup() returns null until a table is attached.
    boneTable = table == &privateTable ? nullptr : table;
    return true;
}

bool VaAMCSample::read(std::istream& in, const VaAMC& amc, bool* timecodeAdjusted, int num, int* nextNumber)
{
    return read(in, amc, nullptr, timecodeAdjusted, num, nextNumber);
}

// ---------------------------------------------------------------- search

bool VaAMC::samplesAscend() const
{
    // Equal neighbours fail as well, so passing also means that no number occurs twice. Zero or
    // one sample passes.
    for (int i = 1; i < samples.count(); ++i)
        if (samples[i].number <= samples[i - 1].number) return false;
    return true;
}

// The searches need ascending numbers; they say so rather than answer
// wrongly.
bool VaAMC::orderedForSearch() const
{
    if (samplesAscend()) return true;
    VtGlobalError("The samples are not in ascending order of their numbers.");
    return false;
}

int VaAMC::sampleIndex(int number) const
{
    if (!orderedForSearch()) return -1;
    int low = 0, high = samples.count() - 1;
    // With numbers 1, 2, 4, 7 and a search for 4, the first probe is index 1, which holds 2; low
    // becomes 2 and the next probe finds 4. With no samples high is -1 and the loop is never
    // entered.
    int probe = high / 2;
    while (low <= high) {
        int n = samples[probe].number;
        if (n == number) return probe;
        if (n > number) high = probe - 1;
        else low = probe + 1;
        probe = low + (high - low) / 2;
    }
    return -1;
}

// Null means either no such number or samples out of order; the latter also reports an error. The
// pointer leads into samples, so it is not to be kept across changes to that array.
VaAMCSample* VaAMC::findSample(int number)
{
    int i = sampleIndex(number);
    return i < 0 ? nullptr : &samples[i];
}

// Position of the first sample whose number is not below the given one.
static int lowerBound(const VtDArray<VaAMCSample>& s, int number)
{
    // Everything before low is below number, and everything from high on is not. For 10, 20, 30
    // the result is 1 for 20, 2 for 25 and 3, the count, for 31.
    int low = 0, high = s.count();
    while (low < high) {
        int mid = low + (high - low) / 2;
        if (s[mid].number < number) low = mid + 1;
        else high = mid;
    }
    return low;
}

int VaAMC::previousSample(int number, int count) const
{
    if (count == 0) return number;
    if (samples.count() == 0 || count < 0 || !orderedForSearch()) return -1;
    // For 10, 20, 30 and a count of 1, number 25 gives index 2 - 1 and so 20, while number 20
    // gives index 0 and so 10. A negative index means there are too few samples before it.
    int at = lowerBound(samples, number) - count;
    return at >= 0 ? samples[at].number : -1;
}

int VaAMC::nextSample(int number, int count) const
{
    if (count == 0) return number;
    if (samples.count() == 0 || count < 0 || !orderedForSearch()) return -1;
    int at = lowerBound(samples, number);
    // An exact match is stepped over, since the sample itself is not its own successor. Between
    // samples the lower bound is already the next one: from 25 in 10, 20, 30 it is 30.
    if (at < samples.count() && samples[at].number == number) ++at;
    at += count - 1;
    return at < samples.count() ? samples[at].number : -1;
}

int VaAMC::nearestSample(int number, int direction) const
{
    if (samples.count() == 0) return -1;
    if (sampleIndex(number) >= 0) return number;
    // sampleIndex() gives -1 for an absent number and for unordered samples alike; this check
    // separates the two.
    if (!orderedForSearch()) return -1;
    int before = previousSample(number, 1);
    int after = nextSample(number, 1);
    if (before == -1) return after;
    if (after == -1) return before;
    // The widening keeps the subtraction from overflowing int when the numbers lie far apart.
    long long db = (long long)number - before, da = (long long)after - number;
    if (db != da) return db < da ? before : after;
    // Only a tie gets here. For 15 between 10 and 20, direction 0 gives 20, direction 1 gives 10
    // and other values give -1.
    if (direction == 0) return after;
    if (direction == 1) return before;
    return -1;
}
