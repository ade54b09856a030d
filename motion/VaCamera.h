// The camera rig: a camera carried as a small articulated model ("CameraPose"
// with "CameraFilmBack", "CameraFocalLength", "CameraImageOffset" and
// "CameraImageScale" under it), its standard mapping of 13 system variables
// (9 in the pose form of bodies 1 to 3), a display model, the tests that
// recognise camera models, mappings and motions, and the frame accessors.
#ifndef FENWIX_MOTION_VACAMERA_H
#define FENWIX_MOTION_VACAMERA_H

#include "geometry/VtEuler.h"
#include "motion/VaMotion.h"
#include "motion/VaPoseEval.h"

class VaModel;

// --- Models -----------------------------------------------------------------------
bool VaMatchCameraModel(const VaModel* model, bool checkIds, bool poseOnly);
bool VaIsCameraModel(const VaModel* model);
bool VaIsCameraPoseModel(const VaModel* model);
bool VaIsStrictCameraModel(const VaModel* model);
bool VaIsStrictCameraPoseModel(const VaModel* model);
// Replaces whatever the model holds with the rig, the material "camera" and
// the display mesh on "CameraPose".
void VaBuildCameraModel(VaModel& model, bool poseOnly);
void VaMakeCameraModel(VaModel& model);
void VaMakeCameraPoseModel(VaModel& model);

// --- Mappings ----------------------------------------------------------------------
// The camera body maps added to what the mapping holds; body 1 rotates in
// the Euler order given, bodies 2 to 5 use tx ty tz rz ry rx.
void VaAddCameraBodyMaps(VaMapping& mapping, bool poseOnly, VtEulerOrder order);
void VaAddAllCameraBodyMaps(VaMapping& mapping, VtEulerOrder order);
void VaAddCameraPoseBodyMaps(VaMapping& mapping);  // bodies 1 to 3, zyx
// The body map of body 1; null when the index has fewer than 2 entries.
VaUnlockedBodyMap* VaMappingCameraPoseMap(VaMapping& mapping);
int VaCameraMappingNumVariables();
bool VaIsCameraMapping(const VaMapping* mapping);
void VaSetCameraMapping(VaConvertMotionMapping& mapping, VtEulerOrder order);
// Built on first use, kept until the program ends.
VaConvertMotionMapping& VaCameraPoseMapping();
int VaCameraPoseMappingNumVariables();
bool VaIsCameraPoseConvertMapping(const VaConvertMotionMapping* mapping);
bool VaIsCameraPoseMapping(const VaMapping* mapping);
VaWritableBodyMapWrapper VaCameraPoseMap(VaConvertMotionMapping& mapping);
VaWritableBodyMapWrapper VaCameraFilmBackMap(VaConvertMotionMapping& mapping);
VaWritableBodyMapWrapper VaCameraFocalLengthMap(VaConvertMotionMapping& mapping);
VaWritableBodyMapWrapper VaCameraImageOffsetMap(VaConvertMotionMapping& mapping);
VaWritableBodyMapWrapper VaCameraImageScaleMap(VaConvertMotionMapping& mapping);

// --- Motions -------------------------------------------------------------------------
bool VaIsCameraMotion(const VaMotion* motion);
bool VaIsCameraPoseMotion(const VaMotion* motion);
// 13 variables; the image scale (12, 13) set to 1 in every frame.
void VaMakeCameraMotion(VaMotion& motion);
// Frames first..last of default camera values; empty when last < first.
void VaResetCameraMotion(VaMotion& motion, int first, int last);

// --- Frame values ----------------------------------------------------------------------
// The standard maps are the callers' contract; a variable the frame lacks is
// neither read nor written.
void VaCameraSetPose(VaFrame& frame, VaConvertMotionMapping& mapping, const VtPoint& position,
                     const float rotation[3]);
void VaCameraSetPose(VaFrame& frame, VaConvertMotionMapping& mapping, const VtPoint& position, float rx, float ry,
                     float rz);
void VaCameraSetFilmBack(VaFrame& frame, VaConvertMotionMapping& mapping, float width, float height);
void VaCameraGetFilmBack(const VaFrame& frame, VaConvertMotionMapping& mapping, float* width, float* height);
void VaCameraSetFocalLength(VaFrame& frame, VaConvertMotionMapping& mapping, float focalLength);
void VaCameraGetFocalLength(const VaFrame& frame, VaConvertMotionMapping& mapping, float* focalLength);
void VaCameraSetImageOffset(VaFrame& frame, VaConvertMotionMapping& mapping, float x, float y);
void VaCameraGetImageOffset(const VaFrame& frame, VaConvertMotionMapping& mapping, float* x, float* y);
void VaCameraSetImageScale(VaFrame& frame, VaConvertMotionMapping& mapping, float x, float y);
void VaCameraGetImageScale(const VaFrame& frame, VaConvertMotionMapping& mapping, float* x, float* y);

#endif
