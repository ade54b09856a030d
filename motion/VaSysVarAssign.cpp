// System-variable assignment; see VaSysVarAssign.h.
#include "motion/VaSysVarAssign.h"

#include "geometry/VtEuler.h"
#include "model/VaModel.h"
#include "toolkit/VtMessage.h"

namespace {

// A combination counts as driven whatever its terms are; a simple transform counts unless its id
// is 0, the locked id.
bool isDriven(const VaUnlockedTransform* t) { return t && (t->isCombination() || t->simpleVariableId() != 0); }

VtCoordSystem parentGlobal(const VaBody* body)
{
    return body->parent() ? VaComputeGlobalCoordSystem(body->parent()) : VtCoordSystem(1.0f);
}

// The transform carrying a point from the frame of a into the frame of b.
VtCoordSystem sourceToTarget(const VaBody* a, const VaBody* b)
{
    // Points are row vectors, so the factors act from left to right: out of a's frame through its
    // parents to global, then down through b's parents and b's own rest transform.
    VtCoordSystem gbInverse, tbInverse, x;
    VtCoordSystemInvertScaledRigid(gbInverse, parentGlobal(b));
    VtCoordSystemInvertScaledRigid(tbInverse, b->transform);
    VtCoordSystemMultiply(x, a->transform, parentGlobal(a));
    VtCoordSystemMultiply(x, x, gbInverse);
    VtCoordSystemMultiply(x, x, tbInverse);
    return x;
}

void writeFrame(VaFrame& out, const VaFrame& source, const VaUnlockedBodyMap* s, VaUnlockedTransform* const e[6],
                const VtCoordSystem& x, const VtCoordSystem& y)
{
    VtCoordSystem k = s ? VaComputeLocalCoordSystem(source, s) : VtCoordSystem(1.0f);
    // With y the inverse of x, k ends as y k x: a point goes from the target frame to the source
    // frame, is moved by the source motion and comes back. Without a source map k starts as the
    // identity and stays so up to rounding.
    VtCoordSystemMultiplyAffine(k, x);
    VtCoordSystemMultiply(k, y, k);
    if (e[0]) {
        for (int a = 0; a < 3; ++a)
            if (e[a]) e[a]->setValue(out.values, k.m[3][a]);
    }
    // This order has to match the z, y, x order in which the rotations are appended to the new
    // map; angles[a] goes to the rotation about axis a.
    const int order[3] = {3, 2, 1};
    float angles[3];
    VtMatrix3ToEulerAngles(angles, order, VtMatrix3(k));
    for (int a = 0; a < 3; ++a)
        if (e[3 + a]) e[3 + a]->setValue(out.values, angles[a]);
}

}  // namespace

void VaCollectDrivenTransforms(VaUnlockedTransform* out[6], const VaUnlockedBodyMap* map)
{
    for (int t = 1; t <= 6; ++t) {
        VaUnlockedTransform* transform = map ? map->findTransform(t) : nullptr;
        out[t - 1] = isDriven(transform) ? transform : nullptr;
    }
}

void VaAssignSystemVariables(VaMapping& outMapping, VaMotion& outMotion, const VaModel& sourceModel,
                             const VaModel& targetModel, const VaMapping& sourceMapping, const VaMotion& sourceMotion)
{
    outMotion = sourceMotion;
    outMotion.setNumVariables(0);
    int n = 0;
    for (int slot = 0; slot < sourceModel.bodies().count(); ++slot) {
        const VaBody* a = sourceModel.bodies()[slot];
        if (!a) continue;
        int id = a->id();
        const VaBody* b = targetModel.body(id);
        if (!b) {
            VtGlobalErrorF("Body %d of the source model does not exist in the target model.", id);
            continue;
        }
        VtCoordSystem x = sourceToTarget(a, b);
        const VaUnlockedBodyMap* s = sourceMapping.bodyMap(id);
        if (VtMatrix3Equal(VtMatrix3(x), VtMatrix3Identity) && !s) continue;

        VaExtBodyMap map;
        map.setBodyId(id);
        VaUnlockedTransform* d[6];
        VaCollectDrivenTransforms(d, s);
        // One driven source translation unlocks all three, because the change of frame can spread
        // it over the other axes.
        bool translations = d[0] || d[1] || d[2];
        // With n at 0 and translations driven, tx ty tz take ids 1 2 3 and rz ry rx take 4 5 6;
        // without translations rz ry rx take 1 2 3.
        for (int t = 1; t <= 3; ++t) map.appendSimpleTransform(t, translations ? n + t : 0);
        if (translations) n += 3;
        for (int t = 6; t >= 4; --t) map.appendSimpleTransform(t, n + 7 - t);
        n += 3;
        VaUnlockedTransform* e[6];
        VaCollectDrivenTransforms(e, &map);
        // The count must cover this body's new ids before its frames are written, since setValue
        // ignores an id beyond the value array.
        outMotion.setNumVariables(n);
        VtCoordSystem y;
        VtCoordSystemInvertScaledRigid(y, x);
        for (int f = 0; f < sourceMotion.numFrames() && f < outMotion.numFrames(); ++f) {
            const VaFrame* source = sourceMotion.frameAt(f);
            VaFrame* out = outMotion.frameAt(f);
            if (source && out) writeFrame(*out, *source, s, e, x, y);
        }
        outMapping.addBodyMapCopy(map);
    }
}
