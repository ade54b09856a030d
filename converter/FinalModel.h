// The final model of a conversion: a body per node placed at its joint,
// bones between joints, lights as light records of the animation
// description, and every mesh turned into polygons and textured polygons of
// its node's body, with skin effects on the skinned vertices.
#ifndef FENWIX_CONVERTER_FINALMODEL_H
#define FENWIX_CONVERTER_FINALMODEL_H

#include "fbx/fbxsdk.h"
#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"

#include <map>
#include <vector>

class VaAnimData;
class VaBody;
class VaModel;
class VaPolygon;
class VaTexturedPolygon;
struct MeshLinkTransforms;

// How a node's own geometry maps into its body: S(globalScale) ·
// residualRotation · T(residualTranslation), row vectors.
struct BodyMeshFrame {
    VtPoint residualTranslation{0.0f, 0.0f, 0.0f};
    VtMatrix3 residualRotation{1.0f};
    VtPoint globalScale{1.0f, 1.0f, 1.0f};
};
typedef std::map<const VaBody*, BodyMeshFrame> BodyMeshFrames;

// Builds the model at time 0; false with an error on the message stack.
bool BuildFinalModel(VaModel& model, VaAnimData& anim, FbxScene* scene, MeshLinkTransforms& links,
                     bool addMeshes, bool ignoreHiddenGeo, bool ignoreLights, bool verbose,
                     bool bindZero);

bool AddFinalBodies(VaModel& model, FbxScene* scene, FbxTime time, bool ignoreLights,
                    VaAnimData& anim, BodyMeshFrames& records, bool bindZero);
bool AddFinalBody(VaModel& model, VaBody* parentBody, FbxNode* node,
                  const VtPoint& parentTranslation, const VtMatrix3& parentRotation,
                  const VtPoint& parentScale, FbxTime time, bool ignoreLights, VaAnimData& anim,
                  BodyMeshFrames& records, bool bindZero);

bool AddMeshes(VaModel& model, FbxScene* scene, FbxTime time, bool ignoreHiddenGeo,
               BodyMeshFrames& records, bool verbose, bool bindZero);
bool AddMeshNode(VaModel& model, FbxNode* node, FbxTime time, bool ignoreHiddenGeo,
                 BodyMeshFrames& records, bool verbose, bool bindZero);
void AddMesh(VaModel& model, VaBody* body, FbxNode* meshNode, FbxTime time,
             const BodyMeshFrames& records, bool verbose, FbxSurfaceMaterial* firstMaterial,
             bool bindZero);

// Hand the converter's polygons to the body: the model takes them and the
// list is left empty.
void AddPolygonsToBody(std::vector<VaPolygon*>& list, VaModel& model, VaBody* body, bool verbose);
void AddTexturedPolygonsToBody(std::vector<VaTexturedPolygon*>& list, VaModel& model, VaBody* body,
                               bool verbose);

// The diffuse UV of a polygon corner, (0, 0) when there is none or an index
// in the file is out of range.
FbxVector2 CornerUV(FbxMesh* mesh, int polygon, int corner);

#endif
