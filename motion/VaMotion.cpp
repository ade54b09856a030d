/*
 * Keeps a motion as an array of owned frame pointers in ascending id order and edits it in place.
 * Lookups, ranges and insertions rest on one binary search, lowerBoundIndex, which needs that
 * order and no null entries; removal nulls slots for a while and closes the gaps before returning.
 * The variable count is taken over when frames enter an empty motion. Methods that append frames
 * or set ids leave the order to their caller, while addFrame finds the right place itself.
 */
#include "motion/VaMotion.h"

#include "toolkit/VtMessage.h"
#include "toolkit/VtParallel.h"
#include "toolkit/VtTagValueList.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace {

const std::uint64_t motionTypeTag = 0x987654;
// Frames of a piece freed by one thread: a long motion's frames are freed
// on a few.
const int framesPerRelease = 1 << 16;
const unsigned maxReleaseThreads = 8;

// The ids lo, lo + step, ... up to hi, sized once.
VtDArray<int> idRange(long lo, long hi, int step)
{
    // Both ends are included when the step hits them; hi below lo gives an empty list. For 2 to 9
    // with step 3 the count is 7 / 3 + 1 = 3, giving 2, 5, 8. The bounds are long so that callers
    // can pass an int limit plus or minus 1.
    VtDArray<int> ids;
    if (hi < lo) return ids;
    long n = (hi - lo) / step + 1;
    ids.initLength(int(n), 0);
    for (long i = 0; i < n; ++i) ids[int(i)] = int(lo + i * step);
    return ids;
}

}  // namespace

// --- Construction ------------------------------------------------------------

VaMotion::VaMotion() : typeTag(motionTypeTag), form(vaMotionTextForm), numVars(0) {}

// The frames get the ids 1 to frameCount; with a count of zero or less the motion stays empty but
// keeps its number of variables.
VaMotion::VaMotion(int numVariables, int frameCount)
    : typeTag(motionTypeTag), form(vaMotionTextForm), numVars(numVariables)
{
    if (frameCount <= 0) return;
    frames.initLength(frameCount, nullptr);
    for (int i = 0; i < frameCount; ++i) frames[i] = new VaFrame(i + 1, numVariables);
}

VaMotion::VaMotion(const VaAnalyzedFrame& frame)
    : typeTag(motionTypeTag), form(vaMotionTextForm), numVars(frame.entries.count())
{
    VaFrame* f = new VaFrame;
    f->setId(frame.id);
    f->setValuesFromEntries(frame);
    frames.append(f);
}

// Leaves the copying to the assignment, which first deletes the frames held, so the list has to be
// a valid empty one by then.
VaMotion::VaMotion(const VaMotion& other)
    : typeTag(motionTypeTag), form(other.form), numVars(0)
{
    *this = other;
}

VaMotion& VaMotion::operator=(const VaMotion& other)
{
    // Without this test, deleteFrames would free the very frames that are about to be copied.
    if (this == &other) return *this;
    deleteFrames();
    numVars = other.numVars;
    form = other.form;
    tags = other.tags;
    frames.initLength(other.frames.count(), nullptr);
    for (int i = 0; i < frames.count(); ++i)
        frames[i] = other.frames[i] ? VaFrame::allocate(*other.frames[i]) : nullptr;
    return *this;
}

VaMotion::~VaMotion() { clear(); }

void VaMotion::deleteFrames()
{
    // A long take's millions of frames are freed on a few threads, but for
    // the frames with tags: their strings may be shared with other frames',
    // and share counts are not made for threads.
    const int count = frames.count();
    // Rounded up: 100000 frames make 2 pieces of at most 65536. Up to 65536 frames make one piece
    // or none, and the plain loop below does the work alone.
    const int pieces = (count + framesPerRelease - 1) / framesPerRelease;
    if (pieces > 1) {
        VtForEachInParallel(size_t(pieces), VtThreadsAtMost(maxReleaseThreads), [&](size_t piece) {
            // Each piece has its own stretch of indices, so the threads write to different slots
            // and need no lock.
            const int first = int(piece) * framesPerRelease;
            const int last = std::min(count, first + framesPerRelease);
            for (int i = first; i < last; ++i) {
                VaFrame* frame = frames[i];
                if (!frame || frame->tags) continue;
                VaFrame::release(frame);
                // Nulled so that the last loop, which goes over all slots to catch the tagged
                // frames, does not free this one a second time.
                frames[i] = nullptr;
            }
        });
    }
    for (int i = 0; i < count; ++i) VaFrame::release(frames[i]);
    frames.clear();
}

void VaMotion::clear()
{
    // The motion's tags and its form survive a clear; the frames and the variable count go.
    deleteFrames();
    numVars = 0;
}

bool VaMotion::isValid() const
{
    for (int i = 0; i < frames.count(); ++i)
        if (frames[i]) frames[i]->isValid();
    return true;
}

bool VaMotion::operator==(const VaMotion& other) const
{
    // Equality covers the frame count, the variable count, the two rates and the frames. The form
    // and the other tags are not compared, so motions that differ just there are equal.
    if (frames.count() != other.frames.count() || numVars != other.numVars) return false;
    for (const char* key : {"FRAME_RATE", "TIMECODE_RATE"}) {
        float a = 0, b = 0;
        bool hasA = rateTag(key, &a);
        bool hasB = other.rateTag(key, &b);
        // A rate that is missing and one that is unusable count alike, since rateTag gives false
        // for both.
        if (hasA != hasB) return false;
        if (hasA && std::fabs(a - b) > 0.0001f) return false;
    }
    for (int i = 0; i < frames.count(); ++i) {
        const VaFrame* a = frames[i];
        const VaFrame* b = other.frames[i];
        if (!a || !b) {
            if (a != b) return false;
            continue;
        }
        if (!(*a == *b)) return false;
    }
    return true;
}

std::ostream& operator<<(std::ostream& os, const VaMotion& motion)
{
    for (int i = 0; i < motion.numFrames(); ++i)
        if (motion.frameAt(i)) motion.frameAt(i)->printOn(os, &vtMessages);
    os << '\n';
    return os;
}

// --- Variables ---------------------------------------------------------------

void VaMotion::setNumVariables(int n)
{
    for (int i = 0; i < frames.count(); ++i)
        if (frames[i]) frames[i]->setNumVariables(n);
    numVars = n;
}

void VaMotion::reorderVariables(const VtArray<int>& ids)
{
    // The frames are rearranged first, while they still have all their old values; then the count
    // is set to the number of ids given, which may be smaller than before.
    for (int i = 0; i < frames.count(); ++i)
        if (frames[i]) frames[i]->reorderValues(ids);
    setNumVariables(ids.count());
}

// --- Lookup ------------------------------------------------------------------

int VaMotion::lowerBoundIndex(int id) const
{
    // Frames below lo have smaller ids, frames from hi on have equal or greater ones. The result
    // is the first frame not below the id, or the frame count if there is none. With ids 1, 3, 3,
    // 7, asking for 3 gives 1, for 4 gives 3 and for 8 gives 4. Among equal ids the first is
    // found, which the other methods build on.
    int lo = 0;
    int hi = frames.count();
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (frames[mid]->id() < id) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

const VaFrame* VaMotion::findConstFrame(int id) const
{
    int p = lowerBoundIndex(id);
    if (p < frames.count() && frames[p]->id() == id) return frames[p];
    return nullptr;
}

VaFrame* VaMotion::findFrame(int id) { return const_cast<VaFrame*>(findConstFrame(id)); }

int VaMotion::previousFrameId(int id, int n) const
{
    // The n-th frame before the id, whether or not the id itself has a frame, and -1 when there
    // are too few. With ids 10, 20, 30, one back from 25 is 20 and one back from 20 is 10. n must
    // be at least 1: for an id past the end, 0 would index behind the last frame. stepBackFrameId
    // handles 0 itself.
    int p = lowerBoundIndex(id) - n;
    return p < 0 ? -1 : frames[p]->id();
}

int VaMotion::nextFrameId(int id, int n) const
{
    int count = frames.count();
    int p = lowerBoundIndex(id);
    if (p == count) return -1;
    // If the id has no frame, p is already the first later one, so one step fewer is needed. With
    // ids 10, 20, 30, one on from 20 is index 1 + 1, id 30; one on from 15 is index 1 + 1 - 1, id
    // 20. The sum is long so that a large n cannot overflow.
    long q = frames[p]->id() == id ? long(p) + n : long(p) + n - 1;
    return q < count ? frames[int(q)]->id() : -1;
}

// Zero steps give the id back unchanged, even when no frame has it.
int VaMotion::stepFrameId(int id, int n) const { return n == 0 ? id : nextFrameId(id, n); }

int VaMotion::stepBackFrameId(int id, int n) const { return n == 0 ? id : previousFrameId(id, n); }

int VaMotion::nearestFrameId(int id, int direction) const
{
    // An exact match wins. Otherwise the closer neighbour is taken, and an empty motion gives -1
    // because both searches do.
    if (findConstFrame(id)) return id;
    int earlier = previousFrameId(id, 1);
    int later = nextFrameId(id, 1);
    if (earlier == -1) return later;
    if (later == -1) return earlier;
    long before = long(id) - earlier;
    long after = long(later) - id;
    if (before != after) return before < after ? earlier : later;
    // The direction matters just for a tie: between 10 and 20, id 14 gives 10 in any case, while
    // 15 gives 10 for direction 1 and 20 for direction 0. Another direction therefore aborts when
    // a tie occurs and goes unnoticed otherwise.
    if (direction == 1) return earlier;
    if (direction == 0) return later;
    std::fputs("Invalid search direction.\n", stderr);
    std::abort();
}

int VaMotion::countFramesInRange(int from, int to) const
{
    if (from > to) return 0;
    // Counts frames, not ids: both ends are included, gaps add nothing and frames that share an id
    // count singly.
    int first = lowerBoundIndex(from);
    int last = first;
    while (last < frames.count() && frames[last]->id() <= to) ++last;
    return last - first;
}

int VaMotion::lastContiguousFrameId(int id) const
{
    // Follows the run of ids that rise by exactly 1. With 4, 5, 6, 9, starting at 4 gives 6; an id
    // without a frame gives -1.
    int p = lowerBoundIndex(id);
    if (p == frames.count() || frames[p]->id() != id) return -1;
    while (p + 1 < frames.count() && frames[p + 1]->id() == frames[p]->id() + 1) ++p;
    return frames[p]->id();
}

int VaMotion::nextFreeFrameId(int id) const
{
    // With ids 4, 5, 6, 9, the free id after 4 is 7, past the run that starts at 5. After 6 it is
    // 7 at once, since the next frame is 9, and after 9 it is 10.
    int next = nextFrameId(id, 1);
    if (next == -1 || next > id + 1) return id + 1;
    return lastContiguousFrameId(id + 1) + 1;
}

void VaMotion::missingFrameIds(VtDArray<int>& out, int from, int to) const
{
    // Both ends must have frames, otherwise nothing is added to the list. With frames 1, 4, 6 the
    // range 1 to 6 yields 2, 3, 5.
    if (from == to) return;
    int pf = lowerBoundIndex(from);
    int pt = lowerBoundIndex(to);
    if (pf == frames.count() || frames[pf]->id() != from) return;
    if (pt == frames.count() || frames[pt]->id() != to) return;
    if (pt < pf) return;
    for (int i = pf + 1; i <= pt; ++i)
        for (int id = frames[i - 1]->id() + 1; id < frames[i]->id(); ++id) out.add(id);
}

// --- Insertion ---------------------------------------------------------------

void VaMotion::insertAt(int position, VaFrame* frame)
{
    int count = frames.count();
    frames.setLength(count + 1, nullptr);
    // Moves from the top down, so that no pointer is overwritten before it has been moved. The
    // cost grows with the number of frames behind the position.
    for (int i = count; i > position; --i) frames[i] = frames[i - 1];
    frames[position] = frame;
}

VaFrame* VaMotion::appendFrame(const VaFrame& frame)
{
    return appendFrame(std::unique_ptr<VaFrame>(VaFrame::allocate(frame)));
}

VaFrame* VaMotion::appendFrame(std::unique_ptr<VaFrame> frame)
{
    // The id is not compared with the last frame's: the caller has to append in ascending order,
    // or later searches miss frames. addFrame is the way in for a frame in any order.
    if (frames.count() == 0) numVars = frame->numVariables();
    // Released after the pointer is in the list, so that the unique_ptr still frees the frame if
    // appending throws.
    frames.append(frame.get());
    return frame.release();
}

VaFrame* VaMotion::addFrame(const VaFrame& frame)
{
    return addFrame(std::unique_ptr<VaFrame>(VaFrame::allocate(frame)));
}

VaFrame* VaMotion::addFrame(std::unique_ptr<VaFrame> frame)
{
    if (frames.count() == 0) return appendFrame(std::move(frame));
    // After every frame with the same id: the first one with a greater id.
    int p = lowerBoundIndex(frame->id());
    while (p < frames.count() && frames[p]->id() == frame->id()) ++p;
    if (p == frames.count()) return appendFrame(std::move(frame));
    // As in appendFrame, ownership is given up after the list has the pointer.
    insertAt(p, frame.get());
    return frame.release();
}

VaFrame* VaMotion::replaceFrame(const VaFrame& frame)
{
    VaFrame* existing = findFrame(frame.id());
    // Assigned in place, so pointers to the existing frame stay valid. Without a frame of that id
    // nothing is stored and the result is null.
    if (existing) *existing = frame;
    return existing;
}

void VaMotion::addAnalyzedFrame(const VaAnalyzedFrame& frame)
{
    int n = frame.entries.count();
    // The first frame sets the number of variables, whatever it was before; later ones must match
    // it or are refused with an error.
    if (frames.count() == 0) {
        VaFrame* f = new VaFrame;
        f->setId(frame.id);
        f->setValuesFromEntries(frame);
        frames.append(f);
        numVars = n;
        return;
    }
    if (n != numVars) {
        VtGlobalErrorF("The shipped analyzed frame's number of system variables (%d) does not match "
                       "the current motion's number of system variables (%d).",
                       n, numVars);
        return;
    }
    // Unlike addFrame this does not create a second frame with the same id: the values of the
    // existing one are replaced.
    if (VaFrame* existing = findFrame(frame.id)) {
        existing->setValuesFromEntries(frame);
        return;
    }
    VaFrame* f = new VaFrame;
    f->setId(frame.id);
    f->setValuesFromEntries(frame);
    int p = lowerBoundIndex(frame.id);
    if (p == frames.count()) frames.append(f);
    else insertAt(p, f);
}

void VaMotion::appendFrames(const VaMotion& other, int firstId)
{
    int count = other.frames.count();
    if (count == 0) return;
    if (frames.count() == 0) numVars = other.numVars;
    // Ids are counted from the other motion's first frame, so its gaps are kept: ids 10, 12, 15
    // with firstId 101 become 101, 103, 106. To keep the list sorted, firstId has to lie above the
    // last id here.
    int base = other.frames[0]->id();
    // Copies first: other may be this motion.
    VaFrameList copies(count, nullptr);
    for (int i = 0; i < count; ++i) {
        copies[i] = VaFrame::allocate(*other.frames[i]);
        copies[i]->setId(firstId + (other.frames[i]->id() - base));
    }
    for (int i = 0; i < count; ++i) frames.append(copies[i]);
}

int VaMotion::appendMotion(const VaMotion& other)
{
    // Continues right after the last id, or from 1 in an empty motion. The id is returned even if
    // the other motion has no frames.
    int first = frames.count() == 0 ? 1 : frames[frames.count() - 1]->id() + 1;
    appendFrames(other, first);
    return first;
}

void VaMotion::copyFrameRange(VaMotion& target, int from, int to) const
{
    // Ends without a frame move inward: with frames 10, 20, 30 the range 12 to 28 becomes 20 to
    // 20. If nothing lies between them, the target is left as it was.
    if (!findConstFrame(from)) {
        from = nextFrameId(from, 1);
        if (from == -1) return;
    }
    if (!findConstFrame(to)) {
        to = previousFrameId(to, 1);
        if (to == -1 || to < from) return;
    }
    int first = lowerBoundIndex(from);
    int n = countFramesInRange(from, to);
    VaFrameList copies(n, nullptr);
    for (int i = 0; i < n; ++i) copies[i] = VaFrame::allocate(*frames[first + i]);
    // The copies are made before the target's frames go: target may be this.
    target.deleteFrames();
    target.numVars = numVars;
    target.frames = copies;
}

void VaMotion::copyFramesInto(int from, int to, VaMotion& target) const
{
    if (&target == this) return;
    for (int i = lowerBoundIndex(from); i < frames.count(); ++i) {
        const VaFrame* f = frames[i];
        if (!f) continue;
        if (f->id() > to) break;
        // A frame whose id the target already has is overwritten, the others are inserted in
        // order, and target frames outside the range stay.
        if (VaFrame* existing = target.findFrame(f->id())) *existing = *f;
        else target.addFrame(*f);
    }
}

void VaMotion::mergeFrames(VaMotion& other)
{
    if (&other == this || other.frames.count() == 0) return;
    int a = frames.count();
    int b = other.frames.count();
    // The frames are moved, not copied. For equal ids the other motion's frame goes first: this
    // motion's 1, 3 and the other's 1, 2 give other 1, own 1, other 2, own 3, so findFrame(1) then
    // returns the other's.
    VaFrameList merged(a + b, nullptr);
    int i = 0, j = 0, k = 0;
    while (i < a || j < b) {
        if (j < b && (i == a || other.frames[j]->id() <= frames[i]->id()))
            merged[k++] = other.frames[j++];
        else
            merged[k++] = frames[i++];
    }
    frames = merged;
    // This drops the pointers without freeing the frames, which now belong to this motion.
    other.frames.clear();
    if (frames.count() > 0) numVars = frames[0]->numVariables();
}

// --- Removal and renumbering -------------------------------------------------

void VaMotion::compactFrames()
{
    // k is at most i, so a slot is overwritten only after it has been read, and the order of the
    // frames stays.
    int k = 0;
    for (int i = 0; i < frames.count(); ++i)
        if (frames[i]) frames[k++] = frames[i];
    frames.setCount(k);
}

void VaMotion::dropReleasedFrames()
{
    compactFrames();
    if (frames.count() == 0) frames.clear();
}

// The ids must be in ascending order, because frames and ids are walked side by side. The result
// is the number of ids passed, whether or not they had a frame; ids beyond the last frame are not
// counted.
int VaMotion::removeFrames(const VtArray<int>& ids, bool renumber)
{
    int n = ids.count();
    if (n == 0) return 0;
    int start = nearestFrameId(ids[0], 0);
    if (start == -1) return 0;
    int pos = lowerBoundIndex(start);
    int count = frames.count();
    int k = 0;
    bool deleted = false;
    while (pos < count && k < n) {
        int t = ids[k];
        VaFrame* f = frames[pos];
        if (t > f->id()) {
            // A frame that stays moves down by the ids passed so far, including those without a
            // frame. Removing 2 and 3 from frames 1, 2, 4, 5 leaves 1, 2, 3 and returns 2, though
            // just one frame was deleted.
            if (renumber) f->setId(f->id() - k);
            ++pos;
            continue;
        }
        ++k;
        if (t == f->id()) {
            VaFrame::release(f);
            frames[pos] = nullptr;
            deleted = true;
            ++pos;
        }
    }
    // Once the ids are used up, the frames behind them all move down by the full number of ids.
    if (k >= n && renumber)
        for (; pos < count; ++pos) frames[pos]->setId(frames[pos]->id() - n);
    if (deleted) compactFrames();
    return k;
}

int VaMotion::removeFrame(int id, bool renumber)
{
    VtArray<int> ids(1, id);
    return removeFrames(ids, renumber);
}

int VaMotion::removeFrameRange(int a, int b, int step, bool renumber)
{
    // A step below 1 would stop idRange from advancing or divide by zero. The two ends may come in
    // either order.
    if (step < 1) step = 1;
    int lo = a < b ? a : b;
    int hi = a < b ? b : a;
    return removeFrames(idRange(lo, hi, step), renumber);
}

int VaMotion::cropToRange(int a, int b, bool renumber)
{
    if (frames.count() == 0) return 0;
    if (a > b) {
        int t = a;
        a = b;
        b = t;
    }
    int last = frames[frames.count() - 1]->id();
    // The ids before and after the kept range, joined in ascending order as removeFrames needs
    // them. With renumbering, cropping frames 1 to 30 to 11 to 20 passes ten ids before the first
    // kept frame, so the kept ones become 1 to 10.
    VtDArray<int> before = idRange(1, long(a) - 1, 1);
    VtDArray<int> after = idRange(long(b) + 1, last, 1);
    VtDArray<int> ids(before.count() + after.count(), 0);
    for (int i = 0; i < before.count(); ++i) ids[i] = before[i];
    for (int i = 0; i < after.count(); ++i) ids[before.count() + i] = after[i];
    return removeFrames(ids, renumber);
}

int VaMotion::removeEvenFrames(int a, int b, bool renumber)
{
    // Moves odd ends inward to even ids, so 3 to 9 removes 4, 6 and 8. The ends are not swapped
    // here: a range given backwards removes nothing.
    long lo = (a & 1) ? long(a) + 1 : a;
    long hi = (b & 1) ? long(b) - 1 : b;
    return removeFrames(idRange(lo, hi, 2), renumber);
}

int VaMotion::removeOddFrames(int a, int b, bool renumber)
{
    // The counterpart for odd ids: 4 to 8 removes 5 and 7.
    long lo = (a & 1) ? a : long(a) + 1;
    long hi = (b & 1) ? b : long(b) - 1;
    return removeFrames(idRange(lo, hi, 2), renumber);
}

void VaMotion::shiftFrameIds(int from, int to, int delta)
{
    if (delta == 0) return;
    // Both ends must have frames, otherwise nothing moves. The list is not sorted again, so the
    // shifted block must not pass its neighbours.
    int pf = lowerBoundIndex(from);
    int pt = lowerBoundIndex(to);
    if (pf == frames.count() || frames[pf]->id() != from) return;
    if (pt == frames.count() || frames[pt]->id() != to) return;
    if (pt < pf) return;
    for (int i = pf; i <= pt; ++i) frames[i]->setId(frames[i]->id() + delta);
}

void VaMotion::renumberFrames(int from, int to, const VtArray<int>& newIds, bool byPosition)
{
    int count = frames.count();
    // By position, successive frames take successive new ids; otherwise a frame takes the entry at
    // its distance from the given start. For frames 10 and 12 and the new ids 100, 101, 102,
    // starting at 10, the first way gives 100 and 101, the second 100 and 102. In both, the new
    // ids have to keep the list in ascending order.
    if (byPosition) {
        int pf = lowerBoundIndex(from);
        if (pf == count || frames[pf]->id() != from) return;
        int pt = lowerBoundIndex(to);
        // An end that has no frame, or lies before the start, reduces the change to the first
        // frame.
        if (pt == count || frames[pt]->id() != to || pt < pf) pt = pf;
        // The new ids run out: the frames after them keep their ids.
        for (int i = pf, k = 0; i <= pt && k < newIds.count(); ++i, ++k) frames[i]->setId(newIds[k]);
        return;
    }
    int first = findConstFrame(from) ? from : nextFrameId(from, 1);
    if (first == -1 || first > to) return;
    int last = findConstFrame(to) ? to : previousFrameId(to, 1);
    if (last == -1) return;
    int pf = lowerBoundIndex(first);
    int pt = lowerBoundIndex(last);
    for (int i = pf; i <= pt && i < count; ++i) {
        long offset = long(frames[i]->id()) - from;
        // Offsets outside the array keep their ids.
        if (offset < 0 || offset >= newIds.count()) continue;
        frames[i]->setId(newIds[int(offset)]);
    }
}

void VaMotion::reverseFrames(int from, int to)
{
    int first = findConstFrame(from) ? from : nextFrameId(from, 1);
    if (first == -1) return;
    int last = findConstFrame(to) ? to : previousFrameId(to, 1);
    if (last == -1) return;
    int pf = lowerBoundIndex(first);
    int pt = lowerBoundIndex(last);
    if (pt < pf) return;
    for (int i = pf, j = pt; i < j; ++i, --j) {
        VaFrame* t = frames[i];
        frames[i] = frames[j];
        frames[j] = t;
    }
    // Mirrors the ids within the given range, so the gaps are reversed too and the order is
    // ascending again after the swap. For frames 1, 2, 10 and the range 1 to 10, the swapped ids
    // 10, 2, 1 become 1, 9, 10.
    for (int i = pf; i <= pt; ++i) frames[i]->setId(from + to - frames[i]->id());
}

void VaMotion::changeFrameId(int oldId, int newId)
{
    const VaFrame* f = findConstFrame(oldId);
    if (!f) return;
    // Copied before the removal frees the original. Adding the copy again puts it at the sorted
    // place for its new id; pointers to the old frame are no longer valid.
    VaFrame copy(*f);
    removeFrame(oldId, false);
    copy.setId(newId);
    addFrame(copy);
}

// --- Tags and rates ----------------------------------------------------------

VtStr VaMotion::tag(const VtStr& key) const
{
    // Uses find because the indexing operator would insert an entry for a key that is missing.
    auto it = tags.find(key);
    return it == tags.end() ? VtStr("") : it->second;
}

bool VaMotion::rateTag(const char* key, float* rate) const
{
    auto it = tags.find(VtStr(key));
    if (it == tags.end() || it->second.isNull()) return false;
    float value = 0;
    if (!it->second.toFloat(&value)) return false;
    if (rate) *rate = value;
    // The comparisons also turn away infinity and nan. The parsed number has already been stored
    // in *rate by then, so callers must go by the return value.
    return value >= 0.001f && value <= FLT_MAX;
}

bool VaMotion::frameRate(float* rate) const { return rateTag("FRAME_RATE", rate); }

bool VaMotion::timecodeRate(float* rate) const { return rateTag("TIMECODE_RATE", rate); }

void VaMotion::setFrameRate(float rate)
{
    // A rate of zero or less removes the tag. setTimecodeRate has no such case: it stores the
    // number, and timecodeRate then gives false for it.
    if (rate <= 0) {
        removeFrameRate();
        return;
    }
    // Six decimals are kept: 29.97 as a float is stored as "29.969999". The tolerance in the
    // comparison of motions allows for such rounding.
    tags[VtStr("FRAME_RATE")] = VtStr().format("%f", double(rate));
}

void VaMotion::setTimecodeRate(float rate)
{
    tags[VtStr("TIMECODE_RATE")] = VtStr().format("%f", double(rate));
}

void VaMotion::removeFrameTag(const VtStr& tag)
{
    for (int i = 0; i < frames.count(); ++i)
        if (frames[i]) frames[i]->setTag(tag, VtStr());
}

std::vector<VtStr> VaMotion::frameTagNames(bool excludeReserved) const
{
    // The set gives each name once and in sorted order, however many frames carry it.
    std::set<VtStr> names;
    for (int i = 0; i < frames.count(); ++i) {
        if (!frames[i] || !frames[i]->tags) continue;
        for (VtListReadCursor<VtTagValue> c(*frames[i]->tags); !c.atEnd(); c.next()) {
            const VtStr& t = c.data()->tag;
            // Reserved names start with "$$". The length is tested first so that both characters
            // exist before they are read.
            if (excludeReserved && t.length() >= 2 && t.c_str()[0] == '$' && t.c_str()[1] == '$')
                continue;
            names.insert(t);
        }
    }
    return std::vector<VtStr>(names.begin(), names.end());
}
