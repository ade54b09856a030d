// Body matrices and bounds across an animation tree: for (animation, body)
// pairs, the matrix from each body's space into the asking animation's
// space, and the corners of the bodies' boxes and of the box around them.
#include "drawable/VagAnim.h"

#include <algorithm>
#include <cfloat>

namespace {

struct PairGroup {
    VagAnim* animation;
    std::vector<int> positions;  // into the input pairs
};

// One group per distinct animation, in order of first appearance.
std::vector<PairGroup> groupByAnimation(const VtArray<VagAnimBody_t>& pairs)
{
    std::vector<PairGroup> groups;
    for (int k = 0; k < pairs.count(); ++k) {
        VagAnim* a = pairs[k].animation;
        auto it = std::find_if(groups.begin(), groups.end(), [a](const PairGroup& g) { return g.animation == a; });
        if (it == groups.end()) {
            groups.push_back(PairGroup{a, {}});
            it = groups.end() - 1;
        }
        it->positions.push_back(k);
    }
    return groups;
}

const VagAnim* topAncestor(const VagAnim* a)
{
    while (a && a->parentAnimation()) a = a->parentAnimation();
    return a;
}

// n on timeline's time line seen from x: less the offsets from x up to
// timeline; false when the walk up from x never meets timeline.
bool frameOnTimeline(const VagAnim* x, const VagAnim* timeline, int n, int& m)
{
    m = n;
    for (const VagAnim* y = x; y; y = y->parentAnimation()) {
        if (y == timeline) return true;
        m -= y->frameOffset();
    }
    return false;
}

void initOutputs(VtDArray<VtCoordSystem>& matrices, VtArray<bool>& valid, int count)
{
    matrices.setLength(0);
    valid.setLength(0);
    matrices.setLength(count, VtCoordSystem(1.0f));
    valid.setLength(count, false);
}

// The boxes' eight corners, x varying fastest, then y, then z.
void boxCorners(VtPoint out[8], const float box[6])
{
    for (int i = 0; i < 8; ++i) out[i] = VtPoint(box[(i & 1) ? 1 : 0], box[(i & 2) ? 3 : 2], box[(i & 4) ? 5 : 4]);
}

}  // namespace

namespace {

// What differs between the matrices at a frame and at the current frames.
struct MatrixRequest {
    bool current;
    const VagAnim* timeline;
    int n;
};

void computeMatrices(const VagAnim& asking, VtDArray<VtCoordSystem>& matrices, VtArray<bool>& valid,
                     const VtArray<VagAnimBody_t>& pairs, const MatrixRequest& request)
{
    initOutputs(matrices, valid, pairs.count());
    const VagAnim* top = topAncestor(&asking);
    VtCoordSystem v, vInverse;
    if (request.current) top->chainTransform(v, &asking);
    else top->chainTransformAtCurrentFrames(v, &asking);
    // Own transforms may carry a scale: the scaled-rigid inverse keeps it.
    VtCoordSystemInvertScaledRigid(vInverse, v);

    for (const PairGroup& group : groupByAnimation(pairs)) {
        const VagAnim* x = group.animation;
        if (!x || !x->model()) continue;
        const VaFrame* f = nullptr;
        if (request.current) {
            if (x->hasMotion()) {
                f = x->currentFrameData(false);
                // Without frame data the bodies have no pose to report.
                if (!f && x->mapping()) continue;
            }
        } else {
            int m = 0;
            if (!frameOnTimeline(x, request.timeline, request.n, m)) continue;
            if (x->mapping() && x->hasMotion() && !x->isKeyed(m)) continue;
            f = x->hasMotion() ? x->frameData(m) : nullptr;
        }
        const VagModel* model = x->model();
        std::vector<VtCoordSystem> worlds(model->bodies.size(), VtCoordSystem(1.0f));
        std::vector<bool> done(model->bodies.size(), false);
        for (int k : group.positions) {
            const VagBody* b = pairs[k].body;
            // A body of another model (or gone from this one) is not posed.
            if (b && model->body(b->id()) == b) x->computeBodyWorldTransform(b, f, worlds, done);
        }
        VtCoordSystem w, g;
        if (request.current) top->chainTransform(w, x);
        else top->chainTransformAtCurrentFrames(w, x);
        VtCoordSystemMultiply(g, w, vInverse);
        for (int k : group.positions) {
            const VagBody* b = pairs[k].body;
            if (!b || model->body(b->id()) != b) continue;
            const size_t id = size_t(b->id());
            if (id >= done.size() || !done[id]) continue;
            VtCoordSystemMultiply(matrices[k], worlds[id], g);
            valid[k] = true;
        }
    }
}

void cornersFromMatrices(VtArray<VtPoint>& corners, const VtArray<VagAnimBody_t>& pairs,
                         const VtDArray<VtCoordSystem>& matrices, const VtArray<bool>& valid)
{
    corners.setLength(0);
    corners.setLength(8 * pairs.count(), VtPoint(0.0f, 0.0f, 0.0f));
    int stored = 0;
    for (int k = 0; k < pairs.count(); ++k) {
        if (!valid[k]) continue;
        VagBody* b = pairs[k].body;
        float box[6] = {-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f};
        if (b->hasElements() || b->hasBones()) {
            if (!b->boxValid) b->updateBoundingBox();
            if (b->box[0] <= b->box[1]) std::copy(b->box, b->box + 6, box);
        }
        VtPoint local[8];
        boxCorners(local, box);
        for (const VtPoint& p : local) VtCoordSystemTransformPoint(corners[stored++], p, matrices[k]);
    }
    corners.setLength(stored);
}

}  // namespace

void VagAnim::bodyMatricesAtFrame(VtDArray<VtCoordSystem>& matrices, VtArray<bool>& valid,
                                  const VtArray<VagAnimBody_t>& pairs, const VagAnim* timeline, int n) const
{
    computeMatrices(*this, matrices, valid, pairs, MatrixRequest{false, timeline, n});
}

void VagAnim::currentBodyMatrices(VtDArray<VtCoordSystem>& matrices, VtArray<bool>& valid,
                                  const VtArray<VagAnimBody_t>& pairs) const
{
    computeMatrices(*this, matrices, valid, pairs, MatrixRequest{true, nullptr, 0});
}

void VagAnim::collectBoxCornersAtFrame(VtArray<VtPoint>& corners, const VtArray<VagAnimBody_t>& pairs,
                                       const VagAnim* timeline, int n) const
{
    VtDArray<VtCoordSystem> matrices;
    VtArray<bool> valid;
    bodyMatricesAtFrame(matrices, valid, pairs, timeline, n);
    cornersFromMatrices(corners, pairs, matrices, valid);
}

void VagAnim::collectCurrentBoxCorners(VtArray<VtPoint>& corners, const VtArray<VagAnimBody_t>& pairs) const
{
    VtDArray<VtCoordSystem> matrices;
    VtArray<bool> valid;
    currentBodyMatrices(matrices, valid, pairs);
    cornersFromMatrices(corners, pairs, matrices, valid);
}

bool VagAnim::boundingBoxCornersAtFrame(VtArray<VtPoint>& box, const VtArray<VagAnimBody_t>& pairs,
                                        const VagAnim* timeline, int n) const
{
    box.setLength(0);
    box.setLength(8, VtPoint(0.0f, 0.0f, 0.0f));
    VtArray<VtPoint> corners;
    collectBoxCornersAtFrame(corners, pairs, timeline, n);
    if (corners.count() == 0) return false;
    float b[6] = {FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX};
    for (int i = 0; i < corners.count(); ++i) {
        const VtPoint& p = corners[i];
        b[0] = std::min(b[0], p.x);
        b[1] = std::max(b[1], p.x);
        b[2] = std::min(b[2], p.y);
        b[3] = std::max(b[3], p.y);
        b[4] = std::min(b[4], p.z);
        b[5] = std::max(b[5], p.z);
    }
    VtPoint out[8];
    boxCorners(out, b);
    for (int i = 0; i < 8; ++i) box[i] = out[i];
    return true;
}
