// Body coordinate systems at rest and at a frame, and point and orientation
// conversions between a body's frame and the global one. The walks stop at
// the reference body (id 0), whose transformation is never used.
#ifndef FENWIX_MOTION_VAFRAMEINTERP_H
#define FENWIX_MOTION_VAFRAMEINTERP_H

#include "motion/VaPoseEval.h"

class VaGenericBody;

// Rest global system: the body's transformation times each ancestor's in
// turn, [3][3] set to 1 after each product; body scales are not used.
void VaGetBodyGlobalCoordSystem(VtCoordSystem& out, const VaGenericBody* body);
// S(scale) * local(frame) * transformation of the body, then of its parent
// and so on.
void VaGetBodyGlobalCoordSystemAtFrame(VtCoordSystem& out, const VaFrame& frame, const VaMapping& mapping,
                                       const VaGenericBody* body);

void VaBodyPointToGlobal(VtPoint& out, const VaGenericBody* body, const VtPoint& p);
void VaBodyPointToGlobalAtFrame(VtPoint& out, const VaFrame& frame, const VaMapping& mapping,
                                const VaGenericBody* body, const VtPoint& p);
void VaGlobalPointToBody(VtPoint& out, const VaGenericBody* body, const VtPoint& p);
void VaGlobalPointToBodyAtFrame(VtPoint& out, const VaFrame& frame, const VaMapping& mapping,
                                const VaGenericBody* body, const VtPoint& p);
void VaGlobalOrientationToBody(VtMatrix3& out, const VaGenericBody* body, const VtMatrix3& m);
void VaGlobalOrientationToBodyAtFrame(VtMatrix3& out, const VaFrame& frame, const VaMapping& mapping,
                                      const VaGenericBody* body, const VtMatrix3& m);

// Each transform of the wrapper's body map applied in list order (cs not reset).
void VaApplyBodyMapTransforms(VtCoordSystem& cs, const VaVarArray& values, const VaWritableBodyMapWrapper& wrapper);
void VaBodyMapLocalCoordSystem(VtCoordSystem& out, const VaVarArray& values, const VaWritableBodyMapWrapper& wrapper);
void VaBodyLocalCoordSystem(VtCoordSystem& out, const VaVarArray& values, VaConvertMotionMapping& mapping,
                            const VaGenericBody* body);
// The transforms of the mapping's body map for bodyId applied to cs; nothing
// without such a map.
void VaMappingApplyBodyTransforms(VtCoordSystem& cs, const VaMapping& mapping, const VaVarArray& values, int bodyId);

#endif
