// Motion editing across an animation tree: splicing motions with a
// cross-fade, snapshots of the tree's motions, moving the top bodies or one
// branch over a range of frames, aligning motions, and the queries that
// say what can be moved. Every frame argument handed to a child is the
// caller's number less the child's frame offset.
#include "drawable/VagAnim.h"
#include "drawable/VagAnimMotionEdit.h"
#include "drawable/VagAnimTransforms.h"

#include "motion/VaMotionGroup.h"

#include <memory>

namespace {

const VtStr& masterName()
{
    // Built on the first call and shared by later ones, so the timecode lookups below do not
    // construct the string again.
    static const VtStr name("master");
    return name;
}

// The identity with row 3 set to d, which with row vectors adds d to a point.
VtCoordSystem translationBy(const VtPoint& d)
{
    VtCoordSystem t(1.0f);
    VtCoordSystemSetTranslation(t, d);
    return t;
}

// p1 - p2, the step that carries p2 onto p1. A mask entry of 0 drops that axis and a null mask
// keeps all three: (5, 2, 1) and (1, 2, 4) under the mask {1, 0, 1} give (4, 0, -3).
VtPoint maskedDifference(const VtPoint& p1, const VtPoint& p2, const int* axisMask)
{
    VtPoint d(p1.x - p2.x, p1.y - p2.y, p1.z - p2.z);
    if (axisMask) {
        if (axisMask[0] == 0) d.x = 0;
        if (axisMask[1] == 0) d.y = 0;
        if (axisMask[2] == 0) d.z = 0;
    }
    return d;
}

VtCoordSystem aboutPoint(const VtCoordSystem& r, const VtPoint& p)
{
    VtCoordSystem out;
    VagTransformAboutPoint(out, r, p);
    return out;
}

}  // namespace

// --- splicing -----------------------------------------------------------------------------------------

bool VagAnim::spliceMotionWithin(int s, int t, int g, VagMotionProgress progress, void* data,
                                 const VagMotionCurve* curve, VtList<VagSpliceRecord>* records)
{
    VaMotion* m = motionPtr;
    if (m && m->numFrames() > 0) {
        // The last frame's id, not the frame count, is compared, because s, t and g are frame ids.
        const int last = m->frameAt(m->numFrames() - 1)->id();
        // Both ranges must lie inside the motion: s..t and the equally long range from g. For s =
        // 10, t = 20, g = 50 the second ends at 60, so the last id must be at least 60. A motion
        // that is too short is passed over without failing the call.
        if (last >= t && last >= t + g - s) {
            // The motion is both sources of the blend, so the outcome is gathered apart and
            // replaces it only after success.
            VaMotion result;
            if (!VagBlendMotions(*m, s, t, m, g, mappingPtr, &result, progress, this, data, curve)) return false;
            if (records) {
                // Read before the motion is overwritten, so the record describes the source. Both
                // ranges come from the same motion and share the answer.
                const bool master = m->hasTimecode(masterName());
                records->append(VagSpliceRecord{this, s, t, master, this, g, t + g - s, master, this});
            }
            *m = result;
            // The frames have just been replaced, so the index from frame numbers to frames has to
            // be built anew before frames are looked up again.
            rebuildFrameIndex();
        }
    }
    for (VagAnim* c : childList) {
        if (!c) continue;
        const int off = c->offset;
        // All three frame numbers move by the same offset, so the ranges keep their lengths. A
        // failure ends the walk at once, and motions spliced before it keep their new frames.
        if (!c->spliceMotionWithin(s - off, t - off, g - off, progress, data, curve, records)) return false;
    }
    return true;
}

bool VagAnim::spliceMotionsInto(VagAnim* target, int s, int length, VagAnim* other, int g, VagMotionProgress progress,
                                void* data, const VagMotionCurve* curve, VtList<VagSpliceRecord>* records,
                                std::vector<std::unique_ptr<VaMotion>>& created)
{
    VaMotion* ma = motionPtr;
    VaMotion* mo = other ? other->motionPtr : nullptr;
    // The ranges are s..s + length - 1 here and g..g + length - 1 in the other animation; with s =
    // 10 and length = 5 the first is 10..14. When a motion is missing or too short this level is
    // skipped, but the children are still visited.
    if (target && ma && mo && ma->numFrames() >= firstFrameNo && mo->numFrames() >= other->firstFrameNo &&
        ma->numFrames() > 0 && mo->numFrames() > 0 && ma->frameAt(ma->numFrames() - 1)->id() >= s + length - 1 &&
        mo->frameAt(mo->numFrames() - 1)->id() >= length + g - 1) {
        VaMotion result;
        if (!VagBlendMotions(*ma, s, s + length - 1, mo, g, mappingPtr, &result, progress, this, data, curve))
            return false;
        if (target->motionPtr) {
            *target->motionPtr = result;
        } else {
            // The new motion belongs to the caller, like every motion an
            // animation points to.
            created.emplace_back(new VaMotion(result));
            // The vector may move its unique_ptrs as it grows, but not the motions they hold, so
            // this pointer stays good for as long as created keeps the entry.
            target->motionPtr = created.back().get();
        }
        if (records)
            records->append(VagSpliceRecord{this, s, s + length - 1, ma->hasTimecode(masterName()), other, g,
                                            g + length - 1, mo->hasTimecode(masterName()), target});
        target->rebuildFrameIndex();
    }
    for (size_t i = 0; i < childList.size(); ++i) {
        VagAnim* c = childList[i];
        // The three trees are matched by child position alone. A branch that lacks a partner in
        // either of the others is left out, with everything below it.
        VagAnim* tc = target && i < target->childList.size() ? target->childList[i] : nullptr;
        VagAnim* oc = other && i < other->childList.size() ? other->childList[i] : nullptr;
        if (!c || !tc || !oc) continue;
        // s counts in this tree and g in the other one, so each is lowered by the offset of its
        // own child. The length needs no change.
        if (!c->spliceMotionsInto(tc, s - c->offset, length, oc, g - oc->offset, progress, data, curve, records,
                                  created))
            return false;
    }
    return true;
}

// --- snapshots ------------------------------------------------------------------------------------------

namespace {

// Only lengthens the list: a need of 1 on an empty group gives 10 entries, a need of 11 gives 20.
// The callers cut the surplus afterwards.
void sizeChildGroups(VaMotionGroup& group, size_t needed)
{
    // Grown ten at a time.
    while (size_t(group.children.count()) < needed) group.children.setLength(group.children.count() + 10);
}

}  // namespace

// The group tree mirrors childList by index. A null child still takes up a slot, so later children
// keep their positions when the snapshot is restored.
void VagAnim::saveMotionsToGroup(VaMotionGroup& group) const
{
    for (size_t i = 0; i < childList.size(); ++i) {
        sizeChildGroups(group, i + 1);
        if (childList[i]) childList[i]->saveMotionsToGroup(*group.children[int(i)]);
    }
    // Cuts both the surplus from growing by tens and entries left from an earlier use of the group
    // with more children.
    group.children.setLength(int(childList.size()));
    if (motionPtr) group.setMotion(*motionPtr);
    else group.deleteMotion();
}

// Like saveMotionsToGroup, but each motion in the group holds at most the one frame that
// corresponds to n in its own animation.
void VagAnim::saveFrameToGroup(VaMotionGroup& group, int n) const
{
    for (size_t i = 0; i < childList.size(); ++i) {
        sizeChildGroups(group, i + 1);
        if (childList[i]) childList[i]->saveFrameToGroup(*group.children[int(i)], n - childList[i]->offset);
    }
    group.children.setLength(int(childList.size()));
    if (!motionPtr) {
        group.deleteMotion();
        return;
    }
    VaMotion one;
    one.setNumVariables(motionPtr->numVariables());
    // Without a frame n the motion goes into the group with no frames, but with its number of
    // variables set.
    if (const VaFrame* f = frameData(n)) one.appendFrame(*f);
    group.setMotion(one);
}

// The shift carries the position at frameA onto the one at frameB and is applied to frames
// from..to of the group. It is measured on the motions the tree holds on entry, not on those in
// the group. With x = 1 at frameA and x = 4 at frameB the group moves by +3 in x.
void VagAnim::translateSavedMotions(VaMotionGroup& group, int from, int to, int frameA, int frameB, const int* axisMask,
                                    VagAnim* anim, VagBody* body)
{
    VtPoint p1, p2;
    if (body) {
        if (!anim) anim = this;
        // The frame numbers are given in this animation's count and must be converted to the one
        // the body's animation uses.
        const int fa = frameInDescendant(this, anim, frameA);
        const int fb = frameInDescendant(this, anim, frameB);
        VtCoordSystem chain, wa, wb;
        chainTransformAtCurrentFrames(chain, anim);
        VagBodyTransformAtFrame(wb, anim->frameData(fb), anim->mappingPtr, body, true);
        VagBodyTransformAtFrame(wa, anim->frameData(fa), anim->mappingPtr, body, true);
        // The chain stands on the right, so it acts after the body's own transform. The same chain
        // serves both frames, so only the body's movement within its animation enters the
        // difference.
        VtCoordSystemMultiply(wb, wb, chain);
        VtCoordSystemMultiply(wa, wa, chain);
        p1 = VtCoordSystemTranslation(wb);
        p2 = VtCoordSystemTranslation(wa);
    } else {
        VtList<VagBody*> bodiesOut;
        VtList<VagAnim*> animsOut;
        collectMappedTopBodyPairs(bodiesOut, animsOut);
        bool ok1 = false, ok2 = false;
        averageBodyPointAt(true, p1, animsOut, bodiesOut, frameB, ok1);
        averageBodyPointAt(true, p2, animsOut, bodiesOut, frameA, ok2);
        // Without a centre on both frames there is nothing to align to.
        if (!ok1 || !ok2) return;
    }
    const VtCoordSystem t = translationBy(maskedDifference(p1, p2, axisMask));
    // The transform functions work on the motions the tree points at, so the group is swapped in,
    // edited, saved back and swapped out. The live motions must be saved before the first restore,
    // which replaces them.
    VaMotionGroup live;
    saveMotionsToGroup(live);
    restoreMotions(group);
    transformTreeMotion(t, from, to);
    saveMotionsToGroup(group);
    restoreMotions(live);
}

// Splices s..t with the frames from g after shifting those so that the position at g meets the one
// at s. The outcome goes into group, and the tree has its former motions back on return, whether
// or not the splice succeeded.
bool VagAnim::buildAlignedTransition(VaMotionGroup& group, int s, int t, int g, const int* axisMask,
                                     VagMotionProgress progress, void* data, const VagMotionCurve* curve, VagAnim* anim,
                                     VagBody* body, VtList<VagSpliceRecord>* records)
{
    VaMotionGroup live;
    saveMotionsToGroup(live);
    {
        // Starts as a copy of the live motions. The shift is measured while the tree still holds
        // those, and only then do the shifted ones take their place for the splice.
        VaMotionGroup shifted(live);
        translateSavedMotions(shifted, g, lastValidFrame(), g, s, axisMask, anim, body);
        restoreMotions(shifted);
    }
    const bool result = spliceMotionWithin(s, t, g, progress, data, curve, records);
    // Must come before the restore, since the spliced frames exist only in the tree's motions
    // until they are saved.
    saveMotionsToGroup(group);
    restoreMotions(live);
    return result;
}

// --- moving the top bodies ---------------------------------------------------------------------------------

void VagAnim::transformTopDrivenBodies(const VtCoordSystem& m, int from, int to, bool fromPrevious)
{
    VtList<VagBody*> tops = topDrivenBodies();
    VtListReadIterator<VagBody*> it(tops);
    while (!it.atEnd()) applyWorldBodyTransform(*it.next(), m, from, to, fromPrevious);
}

// A child receives m * inverse(its own transform), which is m seen from
// the child only when the child's own transform is the identity.
void VagAnim::transformTreeMotion(const VtCoordSystem& m, int from, int to)
{
    // An animation without a motion has nothing to move itself, but its children are still
    // visited.
    if (motionPtr) transformTopDrivenBodies(m, from, to, true);
    for (VagAnim* c : childList) {
        if (!c) continue;
        VtCoordSystem inv, mc;
        VtCoordSystemInvertScaledRigid(inv, c->ownMatrix);
        VtCoordSystemMultiply(mc, m, inv);
        c->transformTreeMotion(mc, from - c->offset, to - c->offset);
    }
}

// Like transformTopDrivenBodies, but passes over bodies with a locked rotation or translation
// axis, which could follow m only in part. Without a model, mapping or motion nothing moves, as
// canMoveBodyFreely then refuses each body.
void VagAnim::transformFreeTopBodies(const VtCoordSystem& m, int from, int to, bool fromPrevious)
{
    VtList<VagBody*> tops = topDrivenBodies();
    VtListReadIterator<VagBody*> it(tops);
    while (!it.atEnd()) {
        VagBody* b = *it.next();
        if (canMoveBodyFreely(b)) applyWorldBodyTransform(b, m, from, to, fromPrevious);
    }
}

// The pivot is the centroid at frame n and stays the same for the whole range from..to, even where
// the bodies travel. Returns false, with nothing changed, when there is no top driven body.
bool VagAnim::transformAboutTopDrivenCentroid(const VtCoordSystem& r, int from, int to, int n)
{
    bool found = false;
    const VtPoint p = topDrivenCentroid(n, &found);
    if (!found) return false;
    transformTopDrivenBodies(aboutPoint(r, p), from, to, true);
    return true;
}

// Shifts frames from..to of m by the step that carries the position at frameB onto the one at
// frameA. Both positions are read from the animation's own motion before m is put in its place, so
// m need not contain either frame.
void VagAnim::alignMotion(VaMotion* m, int from, int to, int frameB, int frameA, const int* axisMask, VagBody* body)
{
    if (!m) return;
    VtPoint p1, p2;
    if (body) {
        VtCoordSystem wa, wb;
        VagBodyTransformAtFrame(wa, frameData(frameA), mappingPtr, body, true);
        VagBodyTransformAtFrame(wb, frameData(frameB), mappingPtr, body, true);
        p1 = VtCoordSystemTranslation(wa);
        p2 = VtCoordSystemTranslation(wb);
    } else {
        bool found1 = false, found2 = false;
        p1 = topDrivenCentroid(frameA, &found1);
        p2 = topDrivenCentroid(frameB, &found2);
        if (!found1 || !found2) return;
    }
    const VtCoordSystem t = translationBy(maskedDifference(p1, p2, axisMask));
    // The frame-number map follows each swap, so m's frames are found by
    // their own ids.
    VaMotion* own = motionPtr;
    // The transform functions edit the current motion, so m has to be current while they run.
    // There is no return between the two swaps, so the own motion comes back.
    setMotion(m);
    transformTopDrivenBodies(t, from, to, true);
    setMotion(own);
}

// --- moving one body's branch -------------------------------------------------------------------------------

void VagAnim::rotateBodyAboutItself(VagBody* body, const VtCoordSystem& r, int from, int to, int n)
{
    VagBody* t = drivenBodyAbove(body);
    if (!t) return;
    VtCoordSystem f;
    // The pivot is the translation of t's own map transform at frame n. It is taken once, so the
    // other frames of the range turn about that same point.
    VagMappingBodyTransform(f, frameData(n), mappingPtr, t);
    applyBodyTransform(t, aboutPoint(r, VtCoordSystemTranslation(f)), from, to, true);
}

// Does nothing when drivenBodyAbove finds no body to carry the change. The pivot p is the same for
// the whole range.
void VagAnim::transformBodyAbout(VagBody* body, const VtCoordSystem& r, const VtPoint& p, int from, int to)
{
    VagBody* t = drivenBodyAbove(body);
    if (t) applyBodyTransform(t, aboutPoint(r, p), from, to, true);
}

// The move is given in the reference body's space (where p is carried to
// and q lies), so it is applied as a world transform of the branch.
void VagAnim::pinBodyPoint(VagBody* body, const VtPoint& p, const VtPoint& q, int from, int to)
{
    VagBody* t = drivenBodyAbove(body);
    if (!t) return;
    // The body lies elsewhere on each frame, so each needs a step of its own, applied to a..a
    // only. nextKeyedFrame ends the loop with -1 after the last key. If p is carried to (2, 0, 1)
    // and q is (5, 0, 0), that frame moves by (3, 0, -1).
    for (int a = from; a != -1 && a <= to; a = nextKeyedFrame(a)) {
        VtCoordSystem w;
        VagBodyTransformAtFrame(w, frameData(a), mappingPtr, body, true);
        VtPoint at;
        VtCoordSystemTransformPoint(at, p, w);
        applyWorldBodyTransform(t, translationBy(VtPoint(q.x - at.x, q.y - at.y, q.z - at.z)), a, a, true);
    }
}

void VagAnim::transformBodyInOwnSpace(VagBody* body, const VtCoordSystem& g, int n, int from, int to)
{
    VagBody* t = drivenBodyAbove(body);
    if (!t) return;
    VtCoordSystem w, inv, m;
    VagBodyTransformAtFrame(w, frameData(n), mappingPtr, body, true);
    VtCoordSystemInvertScaledRigid(inv, w);
    // m = inverse(w) * g * w: into the body's space as it lies at frame n, through g, and back
    // out. If w only translates by (10, 0, 0) and g turns about the origin, m turns about (10, 0,
    // 0).
    VtCoordSystemMultiply(m, inv, g);
    VtCoordSystemMultiply(m, m, w);
    applyBodyTransform(t, m, from, to, true);
}

void VagAnim::matchBodyTo(VagBody* bodyX, int i, VagBody* bodyY, int j, int from, int to)
{
    VagBody* t = drivenBodyAbove(bodyY);
    if (!t || !bodyX) return;
    VtCoordSystem wx, wy, inv, m;
    VagBodyTransformAtFrame(wx, frameData(i), mappingPtr, bodyX, true);
    VagBodyTransformAtFrame(wy, frameData(j), mappingPtr, bodyY, true);
    VtCoordSystemInvertScaledRigid(inv, wy);
    // m solves wy * m = wx, so it carries the placement of bodyY at frame j onto that of bodyX at
    // frame i. With pure translations of (1, 0, 0) for wy and (4, 2, 0) for wx, m translates by
    // (3, 2, 0).
    VtCoordSystemMultiply(m, inv, wx);
    applyBodyTransform(t, m, from, to, true);
}

// --- queries -------------------------------------------------------------------------------------------------

VtPoint VagAnim::topDrivenCentroid(int n, bool* found)
{
    VtList<VagBody*> tops = topDrivenBodies();
    // Tells only whether there are top driven bodies, not whether frame n exists. Callers test it
    // because the point returned for an empty list is merely the origin.
    if (found) *found = !tops.isEmpty();
    if (tops.isEmpty()) return VtPoint(0.0f, 0.0f, 0.0f);
    const VaFrame* f = frameData(n);
    double sx = 0, sy = 0, sz = 0;
    VtListReadIterator<VagBody*> it(tops);
    while (!it.atEnd()) {
        VtCoordSystem m;
        // Only the body's own map transform counts here; rest transforms and ancestors do not
        // enter the average.
        VagMappingBodyTransform(m, f, mappingPtr, *it.next());
        sx += m.m[3][0];
        sy += m.m[3][1];
        sz += m.m[3][2];
    }
    const double c = tops.count();
    return VtPoint(float(sx / c), float(sy / c), float(sz / c));
}

void VagAnim::treeTopCentroid(VtPoint& out, int n, bool& found)
{
    VtList<VagBody*> bodiesOut;
    VtList<VagAnim*> animsOut;
    collectMappedTopBodyPairs(bodiesOut, animsOut);
    averageBodyPointAt(false, out, animsOut, bodiesOut, n, found);
}

// Averages the top bodies of sub and carries the point through the chain of transforms from sub. A
// null names set admits all bodies, otherwise only those named in it. out is written only when
// true is returned.
bool VagAnim::topCentroidInAncestor(VtPoint& out, VagAnim* sub, bool passEnabled, const std::set<VtStr>* names)
{
    if (!sub) return false;
    VtList<VagBody*> bodiesOut, kept;
    VtList<VagAnim*> animsOut, keptAnims;
    sub->collectTopBodyPairs(bodiesOut, animsOut, passEnabled);
    // The two lists run in parallel, so both iterators advance before the name test; skipping a
    // body without its animation would shift the pairs that follow.
    VtListReadIterator<VagBody*> ib(bodiesOut);
    VtListReadIterator<VagAnim*> ia(animsOut);
    while (!ib.atEnd() && !ia.atEnd()) {
        VagBody* b = *ib.next();
        VagAnim* a = *ia.next();
        if (names && (!b || !names->count(b->name()))) continue;
        kept.append(b);
        keptAnims.append(a);
    }
    VtPoint p;
    bool ok = false;
    sub->averageBodyPoint(true, p, keptAnims, kept, ok);
    if (!ok) return false;
    VtCoordSystem chain;
    chainTransform(chain, sub);
    VtCoordSystemTransformPoint(out, p, chain);
    return true;
}

namespace {

const VaUnlockedBodyMap* mapOf(const VaMapping* mapping, const VagBody* body)
{
    // Body ids index the mapping's table directly, so the range is tested before the lookup. A
    // body outside the table counts as having no map.
    if (!mapping || !body || body->id() < 0 || body->id() >= mapping->bodyMapIndexCount()) return nullptr;
    return mapping->bodyMap(body->id());
}

// All three translation axes must be unlocked; a body without a map fails.
bool translatesFreely(const VaUnlockedBodyMap* map)
{
    return map && map->hasUnlockedTx() && map->hasUnlockedTy() && map->hasUnlockedTz();
}

bool rotatesFreely(const VaUnlockedBodyMap* map)
{
    return map && map->hasUnlockedRx() && map->hasUnlockedRy() && map->hasUnlockedRz();
}

}  // namespace

// Asks about the body that would take the change, which drivenBodyAbove finds, not necessarily
// about the one passed in.
bool VagAnim::canTranslateBody(const VagBody* body)
{
    return translatesFreely(mapOf(mappingPtr, drivenBodyAbove(body)));
}

bool VagAnim::canTranslateBodyMotion(const VagBody* body)
{
    return mappingPtr && motionPtr && canTranslateBody(body);
}

// Needs all six axes unlocked on the driven body, as well as a model, a mapping and a motion.
bool VagAnim::canMoveBodyFreely(const VagBody* body)
{
    if (!modelPtr || !mappingPtr || !motionPtr) return false;
    VagBody* t = drivenBodyAbove(body);
    return t && canTranslateBody(t) && rotatesFreely(mapOf(mappingPtr, t));
}

namespace {

// False for an empty list. The callers pass a temporary list, which lives until the call has
// returned.
template <class Test>
bool anyOf(const VtList<VagBody*>& list, Test test)
{
    VtListReadIterator<VagBody*> it(list);
    while (!it.atEnd())
        if (test(*it.next())) return true;
    return false;
}

// True when the test holds for one (animation, top body) pair of the tree;
// a pair without an animation counts as failing.
template <class Test>
bool anyTopBodyPair(VagAnim& root, Test test)
{
    VtList<VagBody*> bodiesOut;
    VtList<VagAnim*> animsOut;
    root.collectTopBodyPairs(bodiesOut, animsOut, false);
    VtListReadIterator<VagBody*> ib(bodiesOut);
    VtListReadIterator<VagAnim*> ia(animsOut);
    while (!ib.atEnd() && !ia.atEnd()) {
        VagBody* b = *ib.next();
        VagAnim* a = *ia.next();
        // Stops at the first pair that passes, so the test must not be relied on to run for each
        // pair.
        if (a && test(a, b)) return true;
    }
    return false;
}

}  // namespace

bool VagAnim::canTranslate()
{
    if (!modelPtr || !mappingPtr || !motionPtr) return false;
    // One translatable top body is enough; the others may be locked.
    return anyOf(topBodies(false), [this](VagBody* b) { return canTranslateBody(b); });
}

bool VagAnim::canMoveFreely()
{
    if (!treeIsComplete()) return false;
    return anyOf(topBodies(false), [this](VagBody* b) { return canMoveBodyFreely(b); });
}

bool VagAnim::treeCanTranslate()
{
    return treeIsComplete() && anyTopBodyPair(*this, [](VagAnim* a, VagBody* b) {
               // canTranslateBody does not look at the motion, so it is tested here.
               // treeCanMoveFreely needs no such test because canMoveBodyFreely makes it.
               return a->mappingPtr && a->motionPtr && a->canTranslateBody(b);
           });
}

bool VagAnim::treeCanMoveFreely()
{
    return treeIsComplete() && anyTopBodyPair(*this, [](VagAnim* a, VagBody* b) { return a->canMoveBodyFreely(b); });
}
