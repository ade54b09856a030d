// Editing motions frame by frame for a drawable model: interpolating and
// spline-fitting one body's variables over a range, the cross-fade of one
// motion into another, and smoothing a body's motion. The motions belong
// to the caller; nothing here reports an error, and a progress callback
// answering false stops an operation (frames already written stay).
#ifndef FENWIX_DRAWABLE_VAGANIMMOTIONEDIT_H
#define FENWIX_DRAWABLE_VAGANIMMOTIONEDIT_H

#include "drawable/VagAnimBodyLists.h"
#include "motion/VaBodyMap.h"

class VagBody;
class VaConvertMotionMapping;
class VaMapping;
class VaMotion;

// The mapping's map for a body id with the mapping's held variables; false
// (out untouched) when the mapping has none.
bool VagMappingBodyHandle(VaWritableBodyMapWrapper& out, VaConvertMotionMapping* mapping, int bodyId);

// Every frame of m after a and below b gets the body's variables between
// those of frames a and b, at (c - a) / (b - a) eased by the curve.
void VagInterpolateBodyRange(VaMotion& m, int a, int b, const VaWritableBodyMapWrapper& handle,
                             const VagMotionCurve* curve);
// The same for the body (when it has a map), with recursive every body below.
void VagBodyInterpolateRange(VagBody* body, VaMotion* m, VaConvertMotionMapping* mapping, int a, int b, bool recursive,
                             const VagMotionCurve* curve);
// Catmull-Rom through the body's transforms at the listed key frames.
void VagBodySplineRange(VagBody* body, VaMotion* m, VaConvertMotionMapping* mapping, const VtArray<int>& frames,
                        bool recursive);
// out becomes A up to frame a, then A's frames after a and before e
// blended towards B's frames after bStart taken in step, then B's
// remaining frames renumbered to follow with B's spacing. out may not be A
// or B.
bool VagBlendMotions(const VaMotion& A, int a, int e, const VaMotion* B, int bStart, const VaMapping* mapping,
                     VaMotion* out, VagMotionProgress progress, VagAnim* anim, void* data, const VagMotionCurve* curve);
// One smoothing pass of the body (and with recursive every body below)
// over frames a..b of the animation's motion, written into out.
bool VagSmoothBodyPass(VaMotion* out, VagAnim* anim, VagBody* body, bool recursive, int a, int b, int pass,
                       VagMotionProgress progress, void* data);
// Frames a + 2 .. b - 2 of out fitted to a five-frame smoothing of the
// source's body transforms; windows with a missing frame are skipped.
void VagSmoothBodyFrames(VaMotion& out, const VaMotion& source, int a, int b, const VaWritableBodyMapWrapper& handle);

#endif
