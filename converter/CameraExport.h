// Camera export: every camera node of the scene becomes a motion over the
// camera rig's mapping (pose, film back, focal length, image scale), one
// frame per output frame over its keyed range, optionally stamped with the
// timecode of the camera or of a sibling node, and a sub-animation naming
// the camera and its motion file.
#ifndef FENWIX_CONVERTER_CAMERAEXPORT_H
#define FENWIX_CONVERTER_CAMERAEXPORT_H

#include "fbx/fbxsdk.h"
#include "toolkit/VtStr.h"

#include <set>

class VaAnimData;

// Exports every camera below the scene root. siblingName null when not
// given; outputFrameRate -1 keeps the scene's rate. A camera's pose is its
// global placement: its own channels, its parent's placement, and in a
// Z-up scene the turn of the converted model (SceneUpTurn). Errors on
// vtMessages; false when one is left.
bool ExportCameras(VaAnimData& anim, FbxScene* scene, bool vcamSource, const VtStr& siblingName, float scale,
                   float outputFrameRate);

// A camera below another node moves with it. The mesh links rekey every
// node but the cameras to one rest key before the cameras are exported, so
// this records, before them, what moves each camera below a parent: its
// ancestors' key range and its parent's global placement in each of its
// frames (same options as ExportCameras). The next ExportCameras of the
// scene uses the record and then drops it; a camera without a record is
// placed from the scene as it is then. Leaves no message.
void RecordCameraParentPlacements(FbxScene* scene, bool vcamSource, const VtStr& siblingName, float outputFrameRate);

// The settings of one export walk.
struct CameraExportContext {
    VaAnimData* anim = nullptr;
    FbxScene* scene = nullptr;
    bool vcamSource = false;
    VtStr siblingName;
    float scale = 1.0f;
    float outputFrameRate = -1.0f;
    VtStr motionDirectory;
    std::set<VtStr> usedFileNames;  // camera motion files written by this walk
};

// One node when it is a camera, then its children. False when an error
// stopped the walk.
bool ExportCamera(CameraExportContext& context, FbxNode* node);

// A run starts with this: the camera's invalid-value warning (given once a
// run) not given yet and no parent placements recorded.
void ResetCameraRunState();

// Frame numbers of a key range: rate = the output rate, or the scene's time
// mode's rate; first = floor(start * rate) + 1, last = ceil(stop * rate) + 1.
// False (an error on vtMessages) when the range holds more frames than a
// motion file can.
bool FrameRange(FbxTime start, FbxTime stop, FbxScene* scene, float outputFrameRate, int& first, int& last,
                double& rate);

// The timecode node of a camera: a sibling by name with either option, the
// camera itself with neither; null when no sibling matches.
FbxNode* CameraTimecodeNode(FbxNode* camera, bool vcamSource, const VtStr& siblingName);

// Film back and focal value of one frame by aperture mode (angles in
// degrees, aperture in inches).
struct CameraLens {
    float width = 0;
    float height = 0;
    float focal = 0;
};
CameraLens CameraFilmBack(int apertureMode, double fov, double fovX, double fovY, double focalLength,
                          double apertureWidth, double apertureHeight);

// The motion file of a camera: one path component made from the camera's
// name inside directory, "_2", "_3", ... appended when used already holds
// the name. Adds the result to used.
VtStr CameraMotionFileName(const VtStr& directory, const VtStr& cameraName, std::set<VtStr>& used);

#endif
