// Body coordinate systems; see VaFrameInterp.h.
#include "motion/VaFrameInterp.h"

#include "model/VaBody.h"

namespace {

void transformPoint(VtPoint& out, const VtPoint& p, const VtCoordSystem& m)
{
    const float v[4] = {p.x, p.y, p.z, 1.0f};
    float r[4];
    VtCoordSystemTransformHomogeneous(r, v, m);
    out = VtPoint(r[0] / r[3], r[1] / r[3], r[2] / r[3]);
}

void toBody(VtPoint& out, const VtCoordSystem& global, const VtPoint& p)
{
    VtCoordSystem inverse;
    VtCoordSystemInvertScaledRigid(inverse, global);
    transformPoint(out, p, inverse);
}

void orientationToBody(VtMatrix3& out, const VtCoordSystem& global, const VtMatrix3& m)
{
    VtMatrix3 rotation(global), inverse;
    VtMatrix3InvertScaledOrthogonal(inverse, rotation);
    VtMatrix3Multiply(out, m, inverse);
}

}  // namespace

void VaGetBodyGlobalCoordSystem(VtCoordSystem& out, const VaGenericBody* body)
{
    out = VtCoordSystem(1.0f);
    for (const VaGenericBody* p = body; p && p->id() != 0; p = p->parent()) {
        VtCoordSystem t;
        p->transformation(t);
        VtCoordSystemMultiplyAffine(out, t);
        out.m[3][3] = 1.0f;
    }
}

void VaGetBodyGlobalCoordSystemAtFrame(VtCoordSystem& out, const VaFrame& frame, const VaMapping& mapping,
                                       const VaGenericBody* body)
{
    out = VtCoordSystem(1.0f);
    for (const VaGenericBody* p = body; p && p->id() != 0; p = p->parent()) {
        float s = p->scale();
        VtCoordSystemPostScale(out, s, s, s);
        const VaUnlockedBodyMap* map = mapping.bodyMap(p->id());
        if (map) VtCoordSystemMultiplyAffine(out, VaComputeLocalCoordSystem(frame, map));
        VtCoordSystem t;
        p->transformation(t);
        VtCoordSystemMultiplyAffine(out, t);
    }
    out.m[3][3] = 1.0f;
}

void VaBodyPointToGlobal(VtPoint& out, const VaGenericBody* body, const VtPoint& p)
{
    VtCoordSystem g;
    VaGetBodyGlobalCoordSystem(g, body);
    transformPoint(out, p, g);
}

void VaBodyPointToGlobalAtFrame(VtPoint& out, const VaFrame& frame, const VaMapping& mapping,
                                const VaGenericBody* body, const VtPoint& p)
{
    VtCoordSystem g;
    VaGetBodyGlobalCoordSystemAtFrame(g, frame, mapping, body);
    transformPoint(out, p, g);
}

void VaGlobalPointToBody(VtPoint& out, const VaGenericBody* body, const VtPoint& p)
{
    VtCoordSystem g;
    VaGetBodyGlobalCoordSystem(g, body);
    toBody(out, g, p);
}

void VaGlobalPointToBodyAtFrame(VtPoint& out, const VaFrame& frame, const VaMapping& mapping,
                                const VaGenericBody* body, const VtPoint& p)
{
    VtCoordSystem g;
    VaGetBodyGlobalCoordSystemAtFrame(g, frame, mapping, body);
    toBody(out, g, p);
}

void VaGlobalOrientationToBody(VtMatrix3& out, const VaGenericBody* body, const VtMatrix3& m)
{
    VtCoordSystem g;
    VaGetBodyGlobalCoordSystem(g, body);
    orientationToBody(out, g, m);
}

void VaGlobalOrientationToBodyAtFrame(VtMatrix3& out, const VaFrame& frame, const VaMapping& mapping,
                                      const VaGenericBody* body, const VtMatrix3& m)
{
    VtCoordSystem g;
    VaGetBodyGlobalCoordSystemAtFrame(g, frame, mapping, body);
    orientationToBody(out, g, m);
}

void VaApplyBodyMapTransforms(VtCoordSystem& cs, const VaVarArray& values, const VaWritableBodyMapWrapper& wrapper)
{
    if (!wrapper.map) return;
    for (int i = 0; i < wrapper.map->count(); ++i)
        if ((*wrapper.map)[i]) (*wrapper.map)[i]->apply(values, cs);
}

void VaBodyMapLocalCoordSystem(VtCoordSystem& out, const VaVarArray& values, const VaWritableBodyMapWrapper& wrapper)
{
    out = VtCoordSystem(1.0f);
    VaApplyBodyMapTransforms(out, values, wrapper);
}

void VaBodyLocalCoordSystem(VtCoordSystem& out, const VaVarArray& values, VaConvertMotionMapping& mapping,
                            const VaGenericBody* body)
{
    VaUnlockedBodyMap* map = body ? mapping.bodyMap(body->id()) : nullptr;
    VaBodyMapLocalCoordSystem(out, values, VaWritableBodyMapWrapper(map, &mapping.heldVariables));
}

void VaMappingApplyBodyTransforms(VtCoordSystem& cs, const VaMapping& mapping, const VaVarArray& values, int bodyId)
{
    const VaUnlockedBodyMap* map = mapping.bodyMap(bodyId);
    if (!map) return;
    for (int i = 0; i < map->count(); ++i)
        if ((*map)[i]) (*map)[i]->apply(values, cs);
}
