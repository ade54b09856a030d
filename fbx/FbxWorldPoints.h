// World-space positions of the control points of every mesh of a scene, as
// the authoring tools export them for reference: each point through the
// node's global transform at a time and the node's geometric transform. No
// deformer is applied (no skinning, no blend shapes).
#ifndef FENWIX_FBX_FBXWORLDPOINTS_H
#define FENWIX_FBX_FBXWORLDPOINTS_H

#include "fbx/FbxMath.h"
#include "fbx/FbxTime.h"

#include <ostream>
#include <string>
#include <vector>

class FbxNode;
class FbxScene;

struct FbxWorldPointSet
{
    FbxNode* node = nullptr;
    std::string nodeName;
    std::vector<FbxVector4> points;  // one per control point, w = 1
};

// The meshes in depth-first node order (children in their order). The time
// FBXSDK_TIME_INFINITE gives the transforms as stored, without animation.
std::vector<FbxWorldPointSet> FbxWorldControlPoints(FbxScene* scene, FbxTime time);

// The time of a frame number in the scene's own time mode (its custom rate
// for eCustom).
FbxTime FbxSceneFrameTime(FbxScene* scene, FbxLongLong frame);

// Writes the sets as OBJ text: "o <node name>" and then one "v x y z" line
// per control point. Line breaks and other control characters in a name are
// written as '_' so that a name cannot start a line of its own.
void FbxWriteWorldPointsObj(const std::vector<FbxWorldPointSet>& sets, std::ostream& out);

// What "fbxdump --obj" does: loads the file, then writes the world points of
// its meshes at a frame of the file's time mode (frame 0 when atFrame is
// false) as OBJ text. Embedded media go below extractFolder (never beside
// the input); null or "" means $TMPDIR, else /tmp. False with "error <code>
// <message>" in *error when the file cannot be loaded; nothing is written then.
bool FbxDumpWorldPointsObj(const char* fileName, bool atFrame, FbxLongLong frame, const char* extractFolder,
                           std::ostream& out, std::string* error);

#endif
