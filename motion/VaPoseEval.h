// Body poses from frames and back: evaluating a body map's local coordinate
// system (and the global one through the body tree) from the system
// variables of a frame, and fitting, which writes a frame's variables so
// that a body map reaches a wanted coordinate system. Fitting never moves a
// locked axis (a simple transform with variable id 0) nor a held variable.
#ifndef FENWIX_MOTION_VAPOSEEVAL_H
#define FENWIX_MOTION_VAPOSEEVAL_H

#include "geometry/VtCoordSystem.h"
#include "geometry/VtQuaternion.h"
#include "motion/VaMapping.h"

class VaBody;

// How a fit is checked. The constructor's argument is the negation of
// verifyFit: VaConvertMotionOptions(false) verifies, (true) does not.
struct VaConvertMotionOptions {
    explicit VaConvertMotionOptions(bool skipVerification)
        : verifyFit(!skipVerification), failOnInaccurateFit(true), rotationTolerance(0.1f),
          translationTolerance(0.1f)
    {
    }

    bool verifyFit;
    bool failOnInaccurateFit;
    float rotationTolerance;     // radians
    float translationTolerance;  // model length units
};

// --- Evaluation ------------------------------------------------------------

// Identity, then every transform pre-multiplied in list order; a null map
// gives the identity.
VtCoordSystem VaComputeLocalCoordSystem(const VaVarArray& values, const VaUnlockedBodyMap* map);
VtCoordSystem VaComputeLocalCoordSystem(const VaFrame& frame, const VaUnlockedBodyMap* map);
void VaComputeLocalRotationTranslation(const VaFrame& frame, const VaUnlockedBodyMap* map, VtMatrix3& rotation,
                                       VtPoint& translation);
VtQuaternion VaBodyMapLocalRotation(const VaUnlockedBodyMap* map, const VaVarArray& values);
// Identity pre-rotated by each unlocked rotation in list order.
VtMatrix3 VaComputeBodyMapRotation(const VaFrame& frame, const VaUnlockedBodyMap* map);
// Values of the unlocked rotations (translations) by axis, 0 elsewhere; a
// later transform on the same axis wins.
void VaGetBodyMapRotation(const VaFrame& frame, const VaUnlockedBodyMap* map, float out[3]);
void VaGetBodyMapTranslation(const VaFrame& frame, const VaUnlockedBodyMap* map, float out[3]);
void VaGetBodyMapTranslation(const VaFrame& frame, const VaWritableBodyMapWrapper& wrapper, float out[3]);
// (1, 1, 1) with each component that has a scale variable read as value + 1.
VtPoint VaGetBodyMapScale(const VaFrame& frame, const VaUnlockedBodyMap* map);

// Rest global coordinate system: the body's transformation, then its
// parent's and so on, up to but excluding the reference body (id 0).
VtCoordSystem VaComputeGlobalCoordSystem(const VaBody* body);
// The same walk with every body's local coordinate system at the frame
// (when the mapping maps it) before its transformation.
VtCoordSystem VaComputeFrameGlobalCoordSystem(const VaBody* body, const VaMapping& mapping, const VaFrame& frame);
// Change between the local systems at frames a and b: rotation identity
// when equal, else transpose(Rb) * Ra (mode 1) or Ra * transpose(Rb); the
// translation ta - tb, turned by transpose(Rb) in mode 2.
void VaComputeBodyFrameChange(const VaWritableBodyMapWrapper& wrapper, const VaFrame& a, const VaFrame& b, int mode,
                              VtMatrix3& rotation, VtPoint& translation);

// --- Writing -----------------------------------------------------------------

// One transform's value under the held-variable rule: a held simple
// variable stays; a combination spreads the change over its free variables.
void VaWritableTransformSetValue(const VaWritableTransformWrapper& wrapper, VaFrame& frame, float value);
void VaSetBodyMapRotation(VaFrame& frame, const VaWritableBodyMapWrapper& wrapper, float x, float y, float z);
void VaSetBodyMapRotation(VaFrame& frame, const VaWritableBodyMapWrapper& wrapper, const float angles[3]);
void VaSetBodyMapTranslation(VaFrame& frame, const VaWritableBodyMapWrapper& wrapper, float x, float y, float z);
void VaSetBodyMapTranslation(VaFrame& frame, const VaWritableBodyMapWrapper& wrapper, const float values[3]);
void VaSetBodyMapScale(VaFrame& frame, const VaUnlockedBodyMap* map, const VtPoint& scale);
// Scale component c stored as c - 1; ids outside the frame are ignored
// (reading one gives 1).
void VaScaleToVariable(VaFrame& frame, int variableId, float component);
float VaScaleFromVariable(const VaFrame& frame, int variableId);

// --- Fitting -------------------------------------------------------------------

// Writes the body map's variables in frame so that it reaches rotation r and
// translation t; angles continue those of the reference frame (or 0). True
// when verification passed or was not asked for; the reasons of a failure
// are errors on vtMessages. A body map whose rotation count is neither 0 nor
// 3 is a failed fit and nothing is written.
bool VaFitBodyMapToPose(const VtMatrix3& r, const VtPoint& t, VaFrame& frame, const VaWritableBodyMapWrapper& wrapper,
                        const VaFrame* reference, const VaConvertMotionOptions& options, float translationTolerance);
bool VaFitBodyToCoordSystem(const VtCoordSystem& cs, VaFrame& frame, const VaWritableBodyMapWrapper& wrapper,
                            const VaFrame* reference, const VaConvertMotionOptions& options,
                            float translationTolerance);
// The same fit and verdict without a word on vtMessages: the frame gets the
// same values, and false comes where VaFitBodyToCoordSystem fails or
// reports a miss. For threads, which must leave the message stack alone.
bool VaFitBodyToCoordSystemSilently(const VtCoordSystem& cs, VaFrame& frame, const VaWritableBodyMapWrapper& wrapper,
                                    const VaFrame* reference, const VaConvertMotionOptions& options,
                                    float translationTolerance);

// Pose operations built on the fit, never verified.
void VaApplyBodyDelta(VaFrame& frame, const VaWritableBodyMapWrapper& wrapper, const VtMatrix3& r, const VtPoint& d,
                      const VaFrame& reference, int mode);
void VaComposeBodyPose(VaFrame& frame, const VaWritableBodyMapWrapper& wrapper, const VaFrame& reference,
                       const VaFrame& delta, int mode);
void VaComposeBodyTreePose(VaFrame& frame, const VaBody* body, VaConvertMotionMapping& mapping,
                           const VaFrame& reference, const VaFrame& delta, int mode, bool recurse);
void VaApplyBodyFrameChange(VaFrame& frame, const VaWritableBodyMapWrapper& wrapper, const VaFrame& a,
                            const VaFrame& b, int mode);
// Child i of the source goes with child i of the destination, up to the
// shorter child list.
void VaCopyBodyTreePose(const VaBody* source, const VaMapping& sourceMapping, const VaFrame& sourceFrame,
                        const VaBody* destination, VaConvertMotionMapping& destinationMapping,
                        VaFrame& destinationFrame, bool recurse);

#endif
