#include "converter/ModelScaling.h"

#include "model/VaBody.h"
#include "model/VaBone.h"
#include "model/VaFlexiblePolygon.h"
#include "model/VaMaterial.h"
#include "model/VaModel.h"
#include "model/VaPolygon.h"
#include "model/VaTMesh.h"
#include "motion/VaMotion.h"
#include "toolkit/VtMessage.h"

namespace {

template <class Element>
void ScaleElementVertices(VaBodyList<Element>& list, float factor)
{
    for (int i = 0; i < list.count && i < int(list.entries.size()); ++i) {
        Element* element = list.entries[size_t(i)];
        if (!element) continue;
        auto& vertices = element->vertices();
        for (int k = 0; k < vertices.count(); ++k) {
            vertices[k].x *= factor;
            vertices[k].y *= factor;
            vertices[k].z *= factor;
        }
    }
}

void ScaleBones(VaBodyList<VaBone>& list, float factor)
{
    for (int i = 0; i < list.count && i < int(list.entries.size()); ++i) {
        VaBone* bone = list.entries[size_t(i)];
        if (!bone) continue;
        bone->setFirstPoint(bone->firstPoint() * factor);
        bone->setSecondPoint(bone->secondPoint() * factor);
    }
}

}  // namespace

void ScaleBodyTree(VaBody* body, float factor)
{
    if (!body) return;
    VtCoordSystem m = body->transform;
    for (int c = 0; c < 3; ++c) m.m[3][c] *= factor;
    body->setTransformation(m);
    ScaleElementVertices(body->polygonList, factor);
    ScaleElementVertices(body->texturedPolygonList, factor);
    ScaleElementVertices(body->flexiblePolygonList, factor);
    ScaleElementVertices(body->tmeshList, factor);
    ScaleElementVertices(body->texturedTMeshList, factor);
    ScaleBones(body->boneList, factor);
    // Lines keep their points.
    for (int i = 0; i < body->numChildren(); ++i) ScaleBodyTree(body->childBody(i), factor);
}

void ScaleModel(VaModel& model, float factor)
{
    VaBody* reference = model.body(0);
    if (!reference) return;
    for (int i = 0; i < reference->numChildren(); ++i) ScaleBodyTree(reference->childBody(i), factor);
}

void RotateBody(VaBody* body, const VtMatrix3& rotation)
{
    if (!body) return;
    VtCoordSystem m = body->transform;
    VtCoordSystemPostMultiplyMatrix3(m, rotation);
    body->setTransformation(m);
}

void RotateModel(VaModel& model, const VtMatrix3& rotation)
{
    VaBody* reference = model.body(0);
    if (!reference) return;
    for (int i = 0; i < reference->numChildren(); ++i) RotateBody(reference->childBody(i), rotation);
}

int BakeFrameId(const VaMotion& motion, int bakeFrame)
{
    if (motion.numFrames() <= 0) return 0;
    int id = motion.nearestFrameId(bakeFrame + 1, 1);
    return motion.findFrame(id) ? id : 0;
}

bool BakeModelPose(VaModel&, const VaMapping&, const VaMotion& motion, FbxScene*, int bakeFrame)
{
    // A motion without frames (all keys before time 0) has nothing to pose
    // on: say so instead of posing on no frame.
    if (BakeFrameId(motion, bakeFrame) == 0) {
        VtGlobalWarningF("No frame to bake for FBX frame %d: the motion has no frames.", bakeFrame);
        return true;
    }
    VtGlobalError(VtStr("Baking the model pose (-bake_mdl) is not built in this version."));
    return false;
}

VaMaterial* FindBoneMaterial(VaModel& model)
{
    VaMaterial* material = model.findMaterialByName(VaBoneMaterialName().c_str());
    if (!material) material = model.findMaterialByName("Bone_material");
    return material;
}

void RebuildBones(VaModel& model)
{
    VaMaterial* material = FindBoneMaterial(model);
    if (!material) {
        VaMaterial bone;
        bone.makeBoneMaterial(model.freeMaterialId());
        VaMaterial* added = model.addMaterial(bone);
        if (!added) return;
        material = model.findMaterialById(bone.id());
        if (!material) return;
    }
    model.createBonesToChildren(material->id(), 1, 1);
}
