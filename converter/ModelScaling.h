// Whole-model operations of a conversion: scaling the final model by the
// scale factor, turning a Z-up scene's model into the Y-up frame, posing a
// model on one frame, and rebuilding its bones from bodies to children.
#ifndef FENWIX_CONVERTER_MODELSCALING_H
#define FENWIX_CONVERTER_MODELSCALING_H

#include "fbx/fbxsdk.h"
#include "geometry/VtCoordSystem.h"

class VaBody;
class VaMapping;
class VaMaterial;
class VaModel;
class VaMotion;

// Scales every body below the reference body: translations, polygon, mesh
// and bone points; rotations and lines are kept.
void ScaleModel(VaModel& model, float factor);
void ScaleBodyTree(VaBody* body, float factor);

// Post-multiplies each top-level body's transformation by the rotation (the
// translation turns with it); children are unchanged.
void RotateModel(VaModel& model, const VtMatrix3& rotation);
void RotateBody(VaBody* body, const VtMatrix3& rotation);

// The turn from the scene's frame into the system's Y-up frame: for a Z-up
// scene a quarter turn back about X, and true; for any other scene the
// identity, and false. The whole conversion takes this one turn: the final
// model's top bodies at rest, the sampled poses of the scene root's
// children in every motion frame, the lights and the camera motions.
bool SceneUpTurn(const FbxScene* scene, VtMatrix3& turn);

// Poses the model in place on the FBX frame bakeFrame (motion frame
// bakeFrame + 1, the nearest one): the posed vertices become the rest
// shape and the frame's unlocked transforms join the body transforms; the
// materials keep their texture lists. A motion without frames leaves the
// model as it is, with a warning. False, with errors, when it fails.
bool BakeModelPose(VaModel& model, const VaMapping& mapping, const VaMotion& motion,
                   FbxScene* scene, int bakeFrame);

// The motion frame id that FBX frame bakeFrame samples (frame n is motion
// frame n + 1; the nearer frame, the earlier on a tie); 0 when the motion
// has no frame.
int BakeFrameId(const VaMotion& motion, int bakeFrame);

// Replaces the bones by bones from each body to its children, with the bone
// material (added when the model has none).
void RebuildBones(VaModel& model);
VaMaterial* FindBoneMaterial(VaModel& model);

#endif
