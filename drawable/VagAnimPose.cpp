// Animations at a frame: the frame-number map and its lookups, frame
// numbers across the tree, body frame and world transforms, deformation.
#include "drawable/VagAnim.h"

#include "drawable/VagRangeFinder.h"
#include "motion/VaPoseEval.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// The child's frame for a parent at p: none (-1) when either side falls
// below the first frame.
int childFrameFor(int p, int offset) { return p < 1 || p - offset < 1 ? -1 : p - offset; }

// Sums the frame offsets from d upwards, d's own included and a's left out: d at offset 3 under a
// parent at 10 whose parent is a gives 13. When a is null or not above d, the walk runs on to the
// root.
int offsetsUpTo(const VagAnim* a, const VagAnim* d)
{
    int sum = 0;
    for (const VagAnim* x = d; x && x != a; x = x->parentAnimation()) sum += x->frameOffset();
    return sum;
}

// The first position of a frame that the map indexes (id 1 or more).
int firstIndexedPosition(const VaMotion& motion)
{
    for (int i = 0; i < motion.numFrames(); ++i)
        if (motion.frameAt(i)->id() >= 1) return i;
    return -1;
}

}  // namespace

// --- the frame-number map ----------------------------------------------------

void VagAnim::setMotion(VaMotion* newMotion)
{
    motionPtr = newMotion;
    rebuildFrameIndex();
}

// Frames with an id below 1 have no entry: the map is defined for frame
// numbers 1 and above only.
void VagAnim::rebuildFrameIndex()
{
    frameMap.clear();
    if (!motionPtr || motionPtr->numFrames() == 0) return;
    int last = 0;
    for (int i = 0; i < motionPtr->numFrames(); ++i) last = std::max(last, motionPtr->frameAt(i)->id());
    if (last < 1) return;
    // Entry k answers for frame k + 1. Frames with ids 2 and 5 first give -1, 0, -1, -1, 1; the
    // fill below turns that into -1, 0, 0, 0, 1. Of two frames with the same id the later position
    // stays.
    frameMap.assign(size_t(last), -1);
    for (int i = 0; i < motionPtr->numFrames(); ++i) {
        const int id = motionPtr->frameAt(i)->id();
        if (id >= 1) frameMap[size_t(id - 1)] = i;
    }
    // A gap takes the position of the nearest frame before it, which nextKeyedFrame and
    // previousKeyedFrame build on; entries before the first indexed frame stay -1.
    for (size_t k = 1; k < frameMap.size(); ++k)
        if (frameMap[k] == -1) frameMap[k] = frameMap[k - 1];
}

bool VagAnim::validateMotion() const
{
    if (motionPtr) motionPtr->isValid();
    return true;
}

void VagAnim::updateFrameRate()
{
    // Without a motion the rate becomes -1. A motion whose tag is missing or null leaves the rate
    // as it was, while a tag that yields no rate above 0 resets it to -1.
    if (!motionPtr) {
        rate = -1.0f;
        return;
    }
    const VaMotionTags& tags = motionPtr->allTags();
    auto it = tags.find(VtStr("FRAME_RATE"));
    if (it == tags.end() || it->second.isNull()) return;
    float r = 0;
    rate = motionPtr->frameRate(&r) && r > 0 ? r : -1.0f;
}

int VagAnim::frameLimit() const
{
    const int l = int(frameMap.size());
    return l >= firstFrameNo ? l : -1;
}

bool VagAnim::hasFrames() const { return motionPtr && motionPtr->numFrames() >= firstFrameNo; }

VaFrame* VagAnim::frameData(int n) const
{
    if (!motionPtr || n < 1 || n > int(frameMap.size())) return nullptr;
    const int position = frameMap[size_t(n - 1)];
    if (position < 0 || position >= motionPtr->numFrames()) return nullptr;
    VaFrame* f = motionPtr->frameAt(position);
    // A filled gap points at an earlier frame, so the id decides whether n itself has a frame:
    // with ids 2 and 5, asking for 4 reaches frame 2 and answers null.
    return f->id() == n ? f : nullptr;
}

VaFrame* VagAnim::frameDataAt(bool exactOnly, int n) const
{
    VaFrame* r = frameData(n);
    if (r || exactOnly) return r;
    // Without an exact frame, mode 0 gives nothing. Mode 2 holds the last earlier keyed frame, so
    // it gives nothing before the first one; other values also hold the first frame backwards over
    // the numbers before it.
    if (holdMode == 0 || !motionPtr) return nullptr;
    if (holdMode == 2) return frameData(previousKeyedFrame(n));
    const int f = firstFrame();
    if (n < f) return frameData(f);
    return frameData(previousKeyedFrame(n));
}

int VagAnim::nextKeyedFrame(int n) const
{
    const int m = firstFrameNo;
    if (!motionPtr || motionPtr->numFrames() < m) return -1;
    if (n < m) n = m - 1;
    if (n >= int(frameMap.size())) return -1;
    // With ids 2 and 5, a search from 3 finds the filled entry 0 and moves on to position 1, frame
    // 5; a search from 0 has no entry and starts at the first indexed frame. Stepping by position
    // counts on the frames standing in rising order of id.
    int position = n >= 1 ? frameMap[size_t(n - 1)] : -1;
    position = position >= 0 ? position + 1 : firstIndexedPosition(*motionPtr);
    if (position < 0 || position >= motionPtr->numFrames()) return -1;
    return motionPtr->frameAt(position)->id();
}

int VagAnim::previousKeyedFrame(int n) const
{
    const int m = firstFrameNo;
    if (!motionPtr || motionPtr->numFrames() < m) return -1;
    const int first = nextKeyedFrame(m - 1);
    if (first == -1 || first >= n) return -1;
    const int last = lastFrame();
    int candidate;
    if (last < n) {
        candidate = last;
    } else {
        // Entry n - 2 stands for frame n - 1, so the answer lies strictly before n: with ids 2 and
        // 5, asking for 5 reads entry 3 and gives frame 2.
        const int position = frameMap[size_t(n - 2)];
        candidate = position >= 0 ? motionPtr->frameAt(position)->id() : -1;
    }
    return candidate < m ? -1 : candidate;
}

// --- frame numbers in the tree -----------------------------------------------

void VagAnim::setFrame(int n)
{
    *currentFrameCell = n;
    // A parent at 12 puts a child with offset 5 at 7; a parent at 5 gives it -1, which then passes
    // down to all its descendants.
    for (VagAnim* c : childList) c->setFrame(childFrameFor(n, c->offset));
}

void VagAnim::setFrameOffset(int newOffset)
{
    offset = newOffset;
    followParentFrame();
}

void VagAnim::followParentFrame()
{
    if (parentAnim) setFrame(childFrameFor(parentAnim->frame(), offset));
}

int VagAnim::frameInAncestor(const VagAnim* a, const VagAnim* d, int n) { return n + offsetsUpTo(a, d); }

int VagAnim::frameInDescendant(const VagAnim* a, const VagAnim* d, int n) { return n - offsetsUpTo(a, d); }

int VagAnim::frameBetween(const VagAnim* a, const VagAnim* d, const VagAnim* e, int n)
{
    // Goes up from d to the common ancestor a and down again to e. With offsets of 10 summed for d
    // and 4 for e, frame 7 of d is 17 in a and 13 in e.
    return n + offsetsUpTo(a, d) - offsetsUpTo(a, e);
}

float VagAnim::frameInAncestorF(const VagAnim* a, const VagAnim* d, float n)
{
    return n + float(offsetsUpTo(a, d));
}

float VagAnim::frameInDescendantF(const VagAnim* a, const VagAnim* d, float n)
{
    return n - float(offsetsUpTo(a, d));
}

float VagAnim::frameBetweenF(const VagAnim* a, const VagAnim* d, const VagAnim* e, float n)
{
    const float k = std::floor(n);
    const float m = k + float(offsetsUpTo(a, d)) - float(offsetsUpTo(a, e));
    return n - (k - m);
}

// Each child is searched in its own numbering: the parent's n less the
// child's offset, as frameInDescendant counts it.
int VagAnim::frameInSubtree(const VagAnim* target, int n) const
{
    if (target == this) return n;
    for (const VagAnim* c : childList) {
        const int r = c->frameInSubtree(target, n - c->offset);
        if (r != -1) return r;
    }
    return -1;
}

// --- tree frame queries ----------------------------------------------------------

bool VagAnim::isValidFrame(int n) const { return VagDefaultRangeFinder().isValidFrame(this, n); }

int VagAnim::countValidFrames(int from, int to) const
{
    return VagDefaultRangeFinder().countValidFrames(this, from, to);
}

bool VagAnim::hasValidFrameIn(int from, int to) const
{
    VagDefaultRangeFinder finder;
    if (finder.firstValidFrame(this) == -1) return false;
    const int e = finder.stepValidFrames(this, std::max(from, firstFrameNo) - 1, 1);
    return e != -1 && e <= to;
}

int VagAnim::startFrame() const
{
    VagDefaultRangeFinder finder;
    int m = 1;
    for (const VagAnim* c : childList)
        if (finder.firstValidFrame(c) != -1) m = std::min(m, c->startFrame() + c->offset);
    return std::max(firstFrameNo, m);
}

int VagAnim::firstValidFrame() const { return VagDefaultRangeFinder().firstValidFrame(this); }
int VagAnim::lastValidFrame() const { return VagDefaultRangeFinder().lastValidFrame(this); }
int VagAnim::nextValidFrame(int n) const { return VagDefaultRangeFinder().nextValidFrame(this, n); }
int VagAnim::previousValidFrame(int n) const { return VagDefaultRangeFinder().previousValidFrame(this, n); }

int VagAnim::stepValidFrames(int n, int count) const
{
    return VagDefaultRangeFinder().stepValidFrames(this, n, count);
}

int VagAnim::nearestValidFrame(int n, int direction) const
{
    return VagDefaultRangeFinder().nearestValidFrame(this, n, direction);
}

int VagAnim::nearestKeyedFrame(int n, int direction) const
{
    return VagDefaultRangeFinder().nearestKeyedFrame(this, n, direction);
}

// --- pose ------------------------------------------------------------------------

bool VagAnim::bodyFrameTransform(VtCoordSystem& out, const VagBody* body, const VaFrame* frame) const
{
    // On false, out is untouched: poseBodyTree then uses the identity, and the deforming methods
    // pass a null transform on.
    if (!mappingPtr || !motionPtr || !frame || !body) return false;
    const VaWritableBodyMapWrapper* handle = bodyMapHandle(body->id());
    if (!handle || !handle->map) return false;
    out = VaComputeLocalCoordSystem(*frame, handle->map);
    return true;
}

void VagAnim::poseBodyTree(VagBody* body, const VaFrame* frame) const
{
    if (!body) return;
    // Parents before children, without recursion: a deep body tree must
    // not exhaust the stack.
    std::vector<VagBody*> order(1, body);
    // The list grows while it is walked, so it is read by index; an iterator would be invalid once
    // push_back had moved the storage.
    for (size_t i = 0; i < order.size(); ++i) {
        VagBody* b = order[i];
        VtCoordSystem m(1.0f);
        if (!bodyFrameTransform(m, b, frame)) m = VtCoordSystem(1.0f);
        b->updateWorldTransform(m);
        for (VagBody* c : b->children)
            if (c) order.push_back(c);
    }
}

void VagAnim::computeBodyWorldTransform(const VagBody* body, const VaFrame* frame,
                                        std::vector<VtCoordSystem>& worlds, std::vector<bool>& done) const
{
    // worlds and done are indexed by body id and sized by the caller; a body outside them is
    // skipped. done marks finished entries, so calls for many bodies with the same lists and frame
    // work out each transform once.
    if (!body) return;
    const int id = body->id();
    if (id < 0 || id >= int(worlds.size()) || id >= int(done.size()) || done[size_t(id)]) return;
    if (id == 0) {
        worlds[0] = VtCoordSystem(1.0f);
        done[0] = true;
        return;
    }
    const VagBody* parent = body->parent();
    VtCoordSystem parentWorld(1.0f);
    if (parent) {
        const int pid = parent->id();
        if (pid >= 0 && pid < int(done.size()) && pid < int(worlds.size())) {
            if (!done[size_t(pid)]) computeBodyWorldTransform(parent, frame, worlds, done);
            parentWorld = worlds[size_t(pid)];
        }
    }
    VtCoordSystem f(1.0f);
    if (mappingPtr && frame && id < mappingPtr->bodyMapIndexCount()) {
        if (const VaUnlockedBodyMap* map = mappingPtr->bodyMap(id)) f = VaComputeLocalCoordSystem(*frame, map);
    }
    VtCoordSystem w;
    // The frame's transform comes first, then the rest transform, then the parent's world. Matrix
    // products do not commute, so this order must stay.
    VtCoordSystemMultiply(w, f, body->restTransform);
    VtCoordSystemMultiply(w, w, parentWorld);
    // The scale goes into the stored world transform that children multiply by, so a parent's
    // scale carries down to the bodies below it.
    VtCoordSystemPreScale(w, body->scale(), body->scale(), body->scale());
    worlds[size_t(id)] = w;
    done[size_t(id)] = true;
}

void VagAnim::deformModelVertices(const VaFrame* frame)
{
    if (!modelPtr) return;
    // The pose and the slider values are set before the loop deforms the first vertex. A null
    // frame poses with identities, sets the mapped sliders to 0 and hands each body a null
    // transform.
    poseBodyTree(modelPtr->body(0), frame);
    applySliders(frame);
    for (VagBody* b : modelPtr->bodies) {
        if (!b) continue;
        VtCoordSystem f;
        const bool ok = bodyFrameTransform(f, b, frame);
        b->deformAllVertices(ok ? &f : nullptr);
    }
}

void VagAnim::deformBodyVertices(VagBody* body, const VaFrame* frame, int first, int count)
{
    if (!modelPtr || !body) return;
    poseBodyTree(modelPtr->body(0), frame);
    applySliders(frame);
    const int n = int(body->effectVertices.size());
    // first is clamped before count because the room left depends on it: with 10 effect vertices,
    // first 8 and count 5 leave 2.
    first = std::max(first, 0);
    count = std::min(count, n - first);
    if (count <= 0) return;
    VtCoordSystem f;
    const bool ok = bodyFrameTransform(f, body, frame);
    body->deformVertices(first, count, ok ? &f : nullptr);
}

void VagAnim::deformAllBodyVertices(VagBody* body, const VaFrame* frame)
{
    if (body) deformBodyVertices(body, frame, 0, int(body->effectVertices.size()));
}

VagVertex* VagAnim::nearestDeformedVertex(const VtPoint& p, VagBody* body, const VaFrame* frame)
{
    if (!body || body->vertices.empty()) return nullptr;
    // The vertices are moved in the model itself, so the distances are those of this frame and the
    // body stays deformed after the call.
    deformAllBodyVertices(body, frame);
    VagVertex* best = nullptr;
    float bestDistance = FLT_MAX;
    for (VagVertex* v : body->vertices) {
        if (!v) continue;
        const VtPoint q = v->position();
        const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < bestDistance) {
            bestDistance = d;
            best = v;
        }
    }
    return best;
}

bool VagAnim::deformedVertexPosition(VtPoint& out, const VaFrame* frame, VagBody* body, int effectIndex)
{
    if (!body || effectIndex < 0 || effectIndex >= int(body->effectVertices.size())) return false;
    deformBodyVertices(body, frame, effectIndex, 1);
    const VagVertex* v = body->effectVertices[size_t(effectIndex)].vertex;
    if (!v) return false;
    out = v->position();
    return true;
}
