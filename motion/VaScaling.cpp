/*
 * Keeps body scalings in an array of owned pointers indexed by body id, a null slot meaning that
 * the body has none, and reads, writes, compares and merges such arrays. load opens a file and
 * passes it to read, which takes the header, the body records, the correction records and the
 * INCLUDE blocks in that order. With resolve set, included files are loaded the same way and
 * merged with shifted ids. Failures go to the global message stack, whose top entry decides
 * whether the next step runs, so callers have to look there too. write produces the layout that
 * read expects and leaves includes as references.
 */
#include "motion/VaScaling.h"

#include "geometry/VtSvd.h"
#include "toolkit/VtDataFileHeader.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"
#include "toolkit/VtTagReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

// Both the header check and the writer use this text, so changing it makes existing files
// unreadable.
const VtStr vaScalingFileId("Vek Graphic Scaling File");

namespace {

// Spare slots added when a read outgrows the array, so that ascending ids do not reallocate for
// each record. With 50 slots, id 50 gives 100 slots and id 400 gives 450; readBodies trims the
// surplus before the corrections.
const int kSlotGrowth = 50;

// Reading and merging return no status to their callers, which test the newest message here
// instead.
bool topIsError()
{
    return vtMessages.topIsError();
}

// Files whose includes are being resolved, outermost first: an include
// that names one of them again is a cycle.
std::vector<std::string>& filesBeingResolved()
{
    // One list serves all nested loads: load pushes a path before reading and pops it afterwards,
    // so the size is the current include depth. It has no lock, so resolving loads must not run on
    // two threads at once.
    static std::vector<std::string> files;
    return files;
}

}  // namespace

// ---------------------------------------------------------------------------
// VaBodyScaling

VaBodyScaling::VaBodyScaling() : bodyId(0), weightedBodyId(0), rotation(1.0f) {}

VaBodyScaling::VaBodyScaling(const VaBodyScaling& o)
    : bodyId(o.bodyId), weightedBodyId(o.weightedBodyId), rotation(o.rotation), scale(o.scale),
      correction(o.correction)
{
}

VaBodyScaling& VaBodyScaling::operator=(const VaBodyScaling& o)
{
    if (this == &o) return *this;
    bodyId = o.bodyId;
    weightedBodyId = o.weightedBodyId;
    // The target loses its own children too, so assignment and copy construction end in the same
    // state.
    childBodies.clear();
    rotation = o.rotation;
    scale = o.scale;
    correction = o.correction;
    return *this;
}

void VaBodyScaling::setRotation(const VtMatrix3& m)
{
    rotation = m;
}

void VaBodyScaling::setMatrix(const VtMatrix3& m)
{
    // An orthonormal matrix has three singular values of 1, for which any set of axes is a valid
    // decomposition; storing it directly keeps the axes it came with.
    if (VtMatrix3IsOrthogonal(m) && VtMatrix3HasUnitRows(m)) {
        rotation = m;
        scale.set(1.0f, 1.0f, 1.0f);
        return;
    }
    VtFloatMatrix a(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a(i, j) = m.m[i][j];
    // With m = U*W*V^T only V and W are kept, so scalingTransform later gives V*W*V^T, the stretch
    // without the remaining rotation of m. For diag(2, 3, 1) the factors are 2, 3 and 1 in the
    // order the SVD delivers them, each matching its row of the rotation, and the rebuilt
    // transform is diag(2, 3, 1) again.
    VtSvd svd(a, false, true, true);
    // Row i of the rotation is the i-th right singular vector.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rotation.m[i][j] = svd.V(j, i);
    scale.set(svd.s[0], svd.s[1], svd.s[2]);
}

void VaBodyScaling::scalingTransform(VtCoordSystem& out) const
{
    VtCoordSystem r(1.0f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = rotation.m[i][j];
    // For an orthonormal rotation the inverse is the transpose: a row vector times it gives the
    // coordinates along the axes, s stretches each of them, and r turns the result back. The
    // correction vector takes no part in this transform.
    VtCoordSystem inverse;
    VtCoordSystemInvert(inverse, r);
    VtCoordSystem s(1.0f);
    s.m[0][0] = scale.x;
    s.m[1][1] = scale.y;
    s.m[2][2] = scale.z;
    VtCoordSystem rs;
    VtCoordSystemMultiply(rs, inverse, s);
    VtCoordSystemMultiply(out, rs, r);
}

// Floats are compared exactly, so a scaling written with six decimals and read back can differ
// from its source. A copy of a scaling that has child bodies differs as well, because copies start
// without them.
bool VaBodyScaling::operator==(const VaBodyScaling& o) const
{
    if (bodyId != o.bodyId || weightedBodyId != o.weightedBodyId) return false;
    if (childBodies.count() != o.childBodies.count()) return false;
    for (int i = 0; i < childBodies.count(); ++i)
        if (childBodies[i] != o.childBodies[i]) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (rotation.m[i][j] != o.rotation.m[i][j]) return false;
    return scale.x == o.scale.x && scale.y == o.scale.y && scale.z == o.scale.z &&
           correction.x == o.correction.x && correction.y == o.correction.y && correction.z == o.correction.z;
}

std::ostream& operator<<(std::ostream& os, const VaBodyScaling& s)
{
    os << ">--- body scaling for body id = " << s.bodyId << std::endl;
    os << "  weighted body id = " << s.weightedBodyId << std::endl;
    os << "  rotation matrix  = ";
    VtMatrix3Print(s.rotation, os);
    os << std::endl;
    os << "  scaling vector   = " << s.scale << std::endl;
    os << "  oto correction   = " << s.correction << std::endl;
    os << "  child bodies     = [  ";
    for (int i = 0; i < s.childBodies.count(); ++i) os << s.childBodies[i] << "  ";
    os << "]" << std::endl;
    os << "<---";
    return os;
}

// ---------------------------------------------------------------------------
// VaScaling: slots and includes

VaScaling::VaScaling() : numBodyScalings(0), includeOffset(0) {}

VaScaling::VaScaling(const VaScaling& other) : numBodyScalings(0), includeOffset(0)
{
    *this = other;
}

VaScaling::~VaScaling()
{
    clear();
}

// The slots own their scalings. The array ends up empty, not merely filled with nulls.
void VaScaling::deleteSlots()
{
    for (int i = 0; i < bodyScalings.count(); ++i) delete bodyScalings[i];
    bodyScalings.clear();
}

// Only ever lengthens the array. New slots must be null, since that is how the scans recognise a
// body without a scaling.
void VaScaling::growSlots(int count)
{
    if (count > bodyScalings.count()) bodyScalings.setLength(count, nullptr);
}

// Make this test before calling bodyScaling, which indexes the array without a check.
bool VaScaling::hasBodyScaling(int id) const
{
    return id >= 0 && id < bodyScalings.count() && bodyScalings[id] != nullptr;
}

// Stops above slot 0, so 0 is returned both for an empty scaling and for one that has only body 0.
int VaScaling::maxBodyId() const
{
    for (int i = bodyScalings.count() - 1; i >= 1; --i)
        if (bodyScalings[i]) return i;
    return 0;
}

// Stores its own copy, without child bodies, and refuses an occupied slot instead of overwriting
// it. numBodyScalings is not touched, so callers keep that count themselves.
void VaScaling::addBodyScaling(const VaBodyScaling& s, VtMessageStack* stack)
{
    if (s.bodyId < 0 || s.bodyId > kVaScalingMaxBodyId) {
        VtErrorF(stack, "Invalid body id %d or number of bodies does not match number in mapping.", s.bodyId);
        return;
    }
    growSlots(s.bodyId + 1);
    if (bodyScalings[s.bodyId]) {
        VtErrorF(stack, "There is already a body scaling for body %d.", s.bodyId);
        return;
    }
    bodyScalings[s.bodyId] = new VaBodyScaling(s);
}

// The old entry goes first because addBodyScaling refuses an occupied slot. For that reason s must
// not refer to the entry being replaced.
void VaScaling::replaceBodyScaling(const VaBodyScaling& s)
{
    if (hasBodyScaling(s.bodyId)) removeBodyScaling(s.bodyId);
    addBodyScaling(s, &vtMessages);
}

void VaScaling::moveBodyScaling(int from, int to)
{
    // An empty source slot has nothing to move.
    if (from == to || !hasBodyScaling(from) || to < 0 || to > kVaScalingMaxBodyId) return;
    growSlots(to + 1);
    // A scaling already at the target is dropped. Emptying the source slot keeps a single owner,
    // and rewriting bodyId keeps it equal to the slot index, which the writer and combine rely on.
    delete bodyScalings[to];
    bodyScalings[to] = bodyScalings[from];
    bodyScalings[from] = nullptr;
    bodyScalings[to]->bodyId = to;
}

// Removing an absent body does nothing. The array keeps its length and numBodyScalings its value.
void VaScaling::removeBodyScaling(int id)
{
    if (id < 0 || id >= bodyScalings.count()) return;
    delete bodyScalings[id];
    bodyScalings[id] = nullptr;
}

// A read that had to give up leaves an empty scaling, counted as such.
void VaScaling::clearAfterBadRead()
{
    clear();
    // clear frees the slots and includes but leaves this count alone.
    numBodyScalings = 0;
}

void VaScaling::clear()
{
    deleteSlots();
    clearIncludes();
}

// Only records the reference, owned by the list; no file is opened until resolveIncludes runs.
void VaScaling::addInclude(const VtStr& fileName, int offset)
{
    includes.append(new VaScalingInclude(fileName, offset));
}

void VaScaling::clearIncludes()
{
    includes.deleteAllWithObjects();
}

// includeOffset stays as it is, since it tells how this scaling is included rather than what it
// holds. The self test is needed because clear would otherwise destroy the source before it is
// copied.
VaScaling& VaScaling::operator=(const VaScaling& o)
{
    if (this == &o) return *this;
    clear();
    numBodyScalings = o.numBodyScalings;
    bodyScalings.setLength(o.bodyScalings.count(), nullptr);
    for (int i = 0; i < o.bodyScalings.count(); ++i)
        if (o.bodyScalings[i]) bodyScalings[i] = new VaBodyScaling(*o.bodyScalings[i]);
    // Each scaling needs include records of its own, because clearIncludes deletes the objects and
    // not just the list.
    includes.appendCopies(o.includes);
    return *this;
}

bool VaScaling::operator==(const VaScaling& o) const
{
    // The array lengths have to agree as well, so trailing empty slots alone make two scalings
    // unequal.
    if (numBodyScalings != o.numBodyScalings || bodyScalings.count() != o.bodyScalings.count()) return false;
    for (int i = 0; i < bodyScalings.count(); ++i) {
        const VaBodyScaling* a = bodyScalings[i];
        const VaBodyScaling* b = o.bodyScalings[i];
        // The first test is true when just one side is null; past it, a non-null a means b can be
        // dereferenced too.
        if (!a != !b || (a && *a != *b)) return false;
    }
    if (includes.count() != o.includes.count()) return false;
    // The counts are equal here, so one end test serves both iterators. The same includes in
    // another order compare unequal.
    VtListReadIterator<VaScalingInclude*> ia(includes);
    VtListReadIterator<VaScalingInclude*> ib(o.includes);
    while (!ia.atEnd()) {
        const VaScalingInclude* a = *ia.next();
        const VaScalingInclude* b = *ib.next();
        if (!a != !b) return false;
        if (a && (a->fileName != b->fileName || a->bodyIdOffset != b->bodyIdOffset)) return false;
    }
    return true;
}

// The include list comes from a alone. A clash or an id past the limit stops the merge with an
// error and leaves this scaling partly merged, so check the message stack before using the result.
void VaScaling::combine(const VaScaling& a, const VaScaling& b, int offset)
{
    // Copies first: a or b may be this scaling.
    VaScaling copyA(a);
    VaScaling copyB(b);
    *this = copyA;
    // With 12 as the highest id in a, bodies 1 and 2 of b become 13 and 14.
    if (offset < 0) offset = copyA.maxBodyId();
    int added = 0;
    for (int i = 0; i < copyB.bodyScalings.count(); ++i) {
        const VaBodyScaling* s = copyB.bodyScalings[i];
        if (!s) continue;
        VaBodyScaling moved(*s);
        long id = long(s->bodyId) + offset;
        if (id > kVaScalingMaxBodyId) {
            VtGlobalErrorF("Invalid body id %ld or number of bodies does not match number in mapping.", id);
            return;
        }
        moved.bodyId = int(id);
        // If a holds body 5, then body 2 of b with offset 3 lands on it and is refused; neither
        // scaling takes precedence.
        if (hasBodyScaling(moved.bodyId)) {
            VtGlobalErrorF("Combining would result in two scalings for body %d", moved.bodyId);
            return;
        }
        addBodyScaling(moved, &vtMessages);
        ++added;
    }
    numBodyScalings = copyA.numBodyScalings + added;
}

// ---------------------------------------------------------------------------
// Reading

// Only version 1.00 is read; the rest of the version line is skipped once
// the version is accepted.
bool VaReadScalingHeader(std::istream& in, float* version)
{
    VtDatafileHeaderRules rules = VtCheckedMarkHeaderRules(vaScalingFileId.c_str(), 1.0);
    rules.wrongKind = "Invalid datafile header id.";
    rules.numberIsFloat = true;
    rules.restOfLine = VtHeaderRestOfLine::skipAfterCheck;
    rules.clearFailAfterSkip = true;
    rules.applicationVerb = "uses";
    double read = 0;
    if (!VtReadDatafileHeader(in, rules, nullptr, &read)) return false;
    // Written only on success; null is accepted from callers that just want the check.
    if (version) *version = float(read);
    return true;
}

bool VaReadScalingFileVersion(const char* path, float* version)
{
    std::ifstream in(path);
    if (!in) {
        VtGlobalErrorF("Unable to open file \"%s\".", path);
        return false;
    }
    return VaReadScalingHeader(in, version);
}

namespace {

enum HeadLine { headEnd, headBody, headCorrection, headBad };

// A head line: three integers for a body record (the third is the id), two
// for the first correction record (the second is the id). Blank lines are
// passed over.
HeadLine readHeadLine(std::istream& in, int* id)
{
    for (;;) {
        char line[80];
        in.getline(line, sizeof line);
        // getline also fails on a line of 80 or more characters, which counts as bad. Only an end
        // of input with nothing extracted is a clean end; a last line without a newline is still
        // parsed.
        if (in.fail()) return in.eof() && line[0] == '\0' ? headEnd : headBad;
        int a = 0, b = 0, c = 0;
        // The number of leading integers alone selects the record: "0 0 7" heads body 7, while "0
        // 7" heads the correction of body 7. The numbers before the id are ignored.
        int n = std::sscanf(line, "%d %d %d", &a, &b, &c);
        if (n == 3) {
            *id = c;
            return headBody;
        }
        if (n == 2) {
            *id = b;
            return headCorrection;
        }
        if (n <= 0) {
            // sscanf gives a negative result for a blank line and 0 for text that is not a number,
            // so the characters decide. The carriage return counts as blank for files with CRLF
            // line ends.
            bool blank = true;
            for (const char* p = line; *p; ++p)
                if (*p != ' ' && *p != '\t' && *p != '\r') blank = false;
            if (blank) continue;
        }
        return headBad;
    }
}

// Stream extraction skips newlines, so the three values may be spread over several lines.
bool readRow(std::istream& in, float row[3])
{
    return bool(in >> row[0] >> row[1] >> row[2]);
}

}  // namespace

void VaScaling::read(std::istream& in, bool resolve)
{
    if (!VaReadScalingHeader(in, nullptr)) {
        VtGlobalError("Unable to validate datafile header.");
        VtGlobalError("Invalid datafile.");
        return;
    }
    // The old contents go only once the header is accepted, so a file of another kind leaves this
    // scaling unchanged.
    clear();
    bodyScalings.setLength(kSlotGrowth, nullptr);
    in >> std::ws;
    int c = in.peek();
    // A digit announces body records; anything else means there are none and the includes follow
    // directly.
    if (c == EOF || c < '0' || c > '9') {
        deleteSlots();
        numBodyScalings = 0;
        // If skipping blanks already reached the end, peek sets failbit. A file with nothing after
        // its header is valid, so that bit is taken back.
        in.clear(in.rdstate() & ~std::ios::failbit);
    } else if (!readBodies(in)) {
        return;
    }
    readIncludes(in);
    // Without resolve the includes stay in the list as references, and write puts them out again.
    if (!topIsError() && resolve) resolveIncludes();
}

// True means that readIncludes can continue from the current position. The number of records read
// here fixes how many corrections must follow.
bool VaScaling::readBodies(std::istream& in)
{
    int highest = -1;
    int records = 0;
    for (;;) {
        int id = 0;
        HeadLine head = readHeadLine(in, &id);
        if (head == headEnd) {
            // An end before the first record is an empty list; after a record it is an error,
            // because the corrections are missing.
            if (records == 0) {
                bodyScalings.resize(highest + 1);
                numBodyScalings = 0;
                in.clear(in.rdstate() & ~std::ios::failbit);
                return true;
            }
            clearAfterBadRead();
            VtGlobalError("Unexpected end of file.");
            return false;
        }
        if (head == headBad) {
            // A head line without the body id cannot be told from damage.
            VtGlobalError("Error reading file.");
            return false;
        }
        if (head == headCorrection) {
            bodyScalings.resize(highest + 1);
            numBodyScalings = records;
            if (records == 0) return true;
            // The head line of the first correction has already been consumed, so its id is handed
            // on.
            return readCorrections(in, id, records);
        }
        int weighted = 0;
        if (!(in >> weighted)) {
            VtGlobalError("Error reading file.");
            VtGlobalError("Could not read other body id.");
            return false;
        }
        // The slots are sized from the id: a huge one is refused as well.
        if (id < 1 || id > kVaScalingMaxBodyId) {
            clearAfterBadRead();
            VtGlobalErrorF("Invalid body id %d or number of bodies does not match number in mapping.", id);
            return false;
        }
        // Until it is put into its slot this object belongs to the loop, so early exits delete it;
        // after that the array owns it and a failure just returns.
        VaBodyScaling* s = new VaBodyScaling;
        s->bodyId = id;
        s->weightedBodyId = weighted;
        static const char* const ordinals[] = {"first", "second", "third"};
        for (int r = 0; r < 3; ++r) {
            float* row = s->rotation.m[r];
            if (!readRow(in, row)) {
                delete s;
                VtGlobalError(VtStr("Unable to read the ") + ordinals[r] + " row of the rotation" + " matrix for body " +
                              VtStr().format("%d", id));
                return false;
            }
            // A row 2 0 0 has length 2, draws a warning and becomes 1 0 0. Unit rows written with
            // six decimals stay inside the tolerance. Only lengths are tested, not the angles
            // between rows.
            float length = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
            if (std::fabs(length - 1.0f) >= 0.0001f) {
                VtGlobalWarning(VtStr().format("The scaling rotation matrix for body %d was not normalized in the "
                                               "scaling file.",
                                               id));
                for (int j = 0; j < 3; ++j) row[j] /= length;
            }
        }
        float f[3];
        if (!readRow(in, f)) {
            delete s;
            VtGlobalErrorF("Unable to read scaling vector for body %d.", id);
            return false;
        }
        // Keeps the scaling transform invertible. Values strictly between -0.001 and 0.001 become
        // +0.001, so -0.0004 changes sign, while -1 is kept.
        for (float& x : f)
            if (std::fabs(x) < 0.001f) x = 0.001f;
        s->scale.set(f[0], f[1], f[2]);
        if (id >= bodyScalings.count()) growSlots(std::max(bodyScalings.count() + kSlotGrowth, id + kSlotGrowth));
        // When an id occurs twice, the later record replaces the earlier one.
        delete bodyScalings[id];
        bodyScalings[id] = s;
        if (id > highest) highest = id;
        long children = 0;
        if (!(in >> children)) {
            VtGlobalErrorF("Unable to read number of child bodies for body %d.", id);
            return false;
        }
        // Child ids are read one by one and not kept: a copy starts without
        // them and the writer writes none.
        for (long k = 0; k < children; ++k) {
            int child = 0;
            if (!(in >> child)) {
                VtGlobalErrorF("Unable to read child body id for scaling of body %d.", id);
                return false;
            }
        }
        // Extraction stops before the line end, while readHeadLine takes whole lines; the rest of
        // this line must not be taken for the next head.
        in.ignore(80, '\n');
        ++records;
    }
}

bool VaScaling::readCorrections(std::istream& in, int id, int records)
{
    // Each vector names its body, so corrections may come in an order other than that of the
    // bodies.
    for (int k = 1; k <= records; ++k) {
        if (!hasBodyScaling(id)) {
            clearAfterBadRead();
            VtGlobalErrorF("Unable to locate body id %d for origin to origin correction vector.", id);
            return false;
        }
        float v[3];
        if (!readRow(in, v)) {
            VtGlobalError("Unable to read origin to origin correction vector.");
            return false;
        }
        bodyScalings[id]->correction.set(v[0], v[1], v[2]);
        // Later head lines are read only between vectors. With two records the sequence is vector,
        // "0 7", vector, and the stream then stands just before the includes.
        if (k < records) {
            int first = 0;
            if (!(in >> first >> id)) {
                VtGlobalErrorF("Expected %d origin to origin correction vectors but there are only %d.", records, k);
                VtGlobalError("Unexpected end of file.");
                return false;
            }
        }
    }
    return true;
}

void VaScaling::readIncludes(std::istream& in)
{
    for (;;) {
        VtStr tag, value;
        bool isValue = false;
        if (!VtReadTag(in, tag, value, &isValue)) return;
        // A failed stream after a true return is taken as the normal end of the sections; a false
        // return is the error case.
        if (in.fail() || in.bad()) return;
        if (tag.compareNoCase("INCLUDE") != 0) {
            VtGlobalError(VtStr("Unexpected key word ") + tag + ".");
            return;
        }
        VtStr fileName;
        // Without BODY_ID_OFFSET the included ids stay as they are; a negative value makes combine
        // place them after the highest id so far.
        int offset = 0;
        // The section text gets its own stream, so the keys may come in either order and a
        // repeated key overrides the earlier one.
        VtISStream block(value.c_str());
        bool failed = false;
        for (;;) {
            VtStr key, text;
            if (!VtReadTag(block, key, text, nullptr)) {
                failed = true;
                break;
            }
            if (block.fail() || block.bad()) break;
            if (key.compareNoCase("FILE_NAME") == 0) {
                fileName = VtStrWithPathEnvVarsExpanded(text);
            } else if (key.compareNoCase("BODY_ID_OFFSET") == 0) {
                if (!text.toInt(&offset)) {
                    VtGlobalError(VtStr("Invalid value for ") + key + ".");
                    failed = true;
                    break;
                }
            } else {
                VtGlobalError(VtStr("Unexpected key word \"") + key + "\".");
                failed = true;
                break;
            }
        }
        if (!failed && fileName.isNull()) {
            VtGlobalError("No FILE_NAME specified.");
            failed = true;
        }
        if (failed) {
            VtGlobalError(VtStr("Unable to read ") + tag + " section.");
            return;
        }
        addInclude(fileName, offset);
    }
}

void VaScaling::load(const char* path, bool resolve)
{
    VtCheckReadable(VtStr(path), &vtMessages);
    if (topIsError()) return;
    std::ifstream in(path);
    if (!in) {
        VtGlobalErrorF("Unable to open \"%s\".", path);
        return;
    }
    std::vector<std::string>& active = filesBeingResolved();
    // The absolute path lets a relative and a full spelling of one file match in the cycle test.
    std::string key = VtAbsolutePath(VtStr(path)).c_str();
    bool cycle = false;
    for (const std::string& f : active)
        if (f == key) cycle = true;
    // Only resolving loads recurse, so others skip the test. The outermost file counts toward the
    // depth: 32 nested files pass and the next is refused.
    if (resolve && (cycle || int(active.size()) >= kVaScalingMaxIncludeDepth)) {
        VtGlobalErrorF("The scaling file \"%s\" includes itself.", path);
        return;
    }
    if (resolve) active.push_back(key);
    read(in, resolve);
    // Popping after the read means that a file included twice side by side is not mistaken for a
    // cycle.
    if (resolve) active.pop_back();
    // Each level adds its path, so a failure deep in the includes leaves a trail of messages out
    // to the first file.
    if (topIsError()) VtGlobalErrorF("Unable to read \"%s\".", path);
}

void VaScaling::resolveIncludes()
{
    if (includes.isEmpty()) return;
    // Holds owning pointers, so each way out below this point has to call discard.
    std::vector<VaScaling*> loaded;
    auto discard = [&loaded]() {
        for (VaScaling* s : loaded) delete s;
        loaded.clear();
    };
    VtListReadIterator<VaScalingInclude*> it(includes);
    // All files are loaded before any merging, and the merge works on a separate object, so a
    // failure leaves this scaling with its bodies and includes unchanged.
    while (!it.atEnd()) {
        const VaScalingInclude* inc = *it.next();
        if (!inc) continue;
        VaScaling* sub = new VaScaling;
        loaded.push_back(sub);
        // The sub-scaling comes back with its own includes merged, so offsets add up: body 1 of a
        // file included at 20 by a file included at 10 ends as body 31.
        sub->load(inc->fileName.c_str(), true);
        if (topIsError()) {
            VtGlobalError("Unable to include sub-scaling.");
            discard();
            return;
        }
        sub->includeOffset = inc->bodyIdOffset;
    }
    VaScaling accumulator(*this);
    // combine takes its includes from the first operand, so clearing them here gives a result with
    // none, and resolving again does nothing.
    accumulator.clearIncludes();
    for (VaScaling* sub : loaded) {
        sub->resolveIncludes();
        VaScaling next;
        // A negative offset is worked out from what has been merged so far, so include order
        // matters: after ids 1 to 10, two files with ids 1 to 5 become 11 to 15 and 16 to 20.
        next.combine(accumulator, *sub, sub->includeOffset);
        if (topIsError()) {
            VtGlobalError("Unable to include sub-scaling.");
            discard();
            return;
        }
        accumulator = next;
    }
    discard();
    *this = accumulator;
}

// ---------------------------------------------------------------------------
// Writing

void VaScaling::write(std::ostream& out) const
{
    // The stream belongs to the caller, so the number format is restored after the records.
    std::ios::fmtflags flags = out.flags();
    std::streamsize precision = out.precision();
    VtWriteDatafileHeader(out, vaScalingFileId.c_str(), 1.0f);
    out << std::fixed << std::setprecision(6);
    auto row = [&out](float a, float b, float c) {
        out << std::setw(15) << a << std::setw(15) << b << std::setw(15) << c << "\n";
    };
    for (int i = 0; i < bodyScalings.count(); ++i) {
        const VaBodyScaling* s = bodyScalings[i];
        if (!s) continue;
        // Three integers mark a body record for readHeadLine; the two zeros only fill the places
        // it ignores.
        out << std::setw(15) << 0 << std::setw(15) << 0 << std::setw(15) << s->bodyId << "\n";
        out << std::setw(15) << s->weightedBodyId << "\n";
        for (int r = 0; r < 3; ++r) row(s->rotation.m[r][0], s->rotation.m[r][1], s->rotation.m[r][2]);
        row(s->scale.x, s->scale.y, s->scale.z);
        // read requires a child count, and 0 tells it that no ids follow.
        out << std::setw(15) << 0 << "\n";
    }
    // The second pass gives one correction per body, as many as readCorrections expects. With no
    // bodies nothing is written, and read goes straight to the includes.
    for (int i = 0; i < bodyScalings.count(); ++i) {
        const VaBodyScaling* s = bodyScalings[i];
        if (!s) continue;
        out << std::setw(15) << 0 << std::setw(15) << s->bodyId << "\n";
        row(s->correction.x, s->correction.y, s->correction.z);
    }
    out.flags(flags);
    out.precision(precision);
    VtListReadIterator<VaScalingInclude*> it(includes);
    while (!it.atEnd()) {
        const VaScalingInclude* inc = *it.next();
        if (!inc) continue;
        // The data directory is written as its variable, which readIncludes expands again, so the
        // file does not depend on where that directory lies.
        VtStr name = inc->fileName.isNull() ? VtStr("") : VtStrWithEnvVarCollapsed(inc->fileName, VtDataDirVarName());
        out << "INCLUDE {\n"
            << "  FILE_NAME: " << name << "\n"
            << "  BODY_ID_OFFSET: " << inc->bodyIdOffset << "\n"
            << "}\n";
    }
}

void VaScaling::save(const char* path) const
{
    // Checked before the truncating open, so a refusal leaves the existing file as it was.
    VtCheckWritable(VtStr(path), &vtMessages);
    if (topIsError()) return;
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) {
        VtGlobalErrorF("Unable to open \"%s\".", path);
        return;
    }
    write(out);
    out.close();
    // A full disk shows only when the stream is flushed.
    if (out.fail() || out.bad()) VtGlobalError("Unable to write file.");
    if (topIsError()) VtGlobalErrorF("Unable to save \"%s\".", path);
}
