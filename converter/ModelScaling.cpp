/*
 * Edits a whole model in place: its size, its upright direction, its rest pose and its bones.
 * Scaling and turning both start at the children of body 0, the reference body, which itself stays
 * as it is; scaling then recurses, while turning stops at those children. Baking goes through a
 * drawable copy that is loaded from the model, posed on one motion frame and stored back. The
 * functions keep no state between calls, so scaling or turning twice applies the factor or turn
 * twice.
 */
#include "converter/ModelScaling.h"

#include "converter/FbxAccess.h"
#include "drawable/VagMaterial.h"
#include "drawable/VagModel.h"
#include "geometry/VtEuler.h"

#include "model/VaBody.h"
#include "model/VaBone.h"
#include "model/VaFlexiblePolygon.h"
#include "model/VaMaterial.h"
#include "model/VaModel.h"
#include "model/VaPolygon.h"
#include "model/VaTMesh.h"
#include "motion/VaMotion.h"
#include "motion/VaFrame.h"
#include "motion/VaMapping.h"
#include "toolkit/VtMessage.h"

#include <memory>
#include <vector>

namespace {

template <class Element>
void ScaleElementVertices(VaBodyList<Element>& list, float factor)
{
    // Bounded by both the stated count and the stored entries: with a count of 3 but 2 entries,
    // only 0 and 1 are visited.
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
    // Row 3 holds the translation; the rotation rows stay unscaled. With factor 0.01, a
    // translation of (0, 90, 0) becomes (0, 0.9, 0).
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

// Row vectors times the rotation, so the Z-up turn moves a translation of (0, 0, 2) to (0, 2, 0).
// TurnedPose applies the same product to sampled poses; the two must stay alike or motion and rest
// model disagree.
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
    // No recursion: descendants are placed relative to these bodies and follow them, so turning
    // them too would apply the rotation again.
    for (int i = 0; i < reference->numChildren(); ++i) RotateBody(reference->childBody(i), rotation);
}

bool SceneUpTurn(const FbxScene* scene, VtMatrix3& turn)
{
    // Set before the test, so that a caller can use the turn even when the result is false.
    turn = VtMatrix3(1.0f);
    if (!SceneIsZUp(scene)) return false;
    // A quarter turn back about X takes +Z up to +Y up.
    const float angles[3] = {-1.5707964f, 0.0f, 0.0f};
    const int order[3] = {1, 0, 0};
    VtMatrix3FromEulerAngles(turn, angles, order);
    return true;
}

int BakeFrameId(const VaMotion& motion, int bakeFrame)
{
    if (motion.numFrames() <= 0) return 0;
    // Motion frames count from 1, so FBX frame 0 asks for motion frame 1.
    int id = motion.nearestFrameId(bakeFrame + 1, 1);
    return motion.findFrame(id) ? id : 0;
}

namespace {

// The texture lists of the model's materials, in material order.
std::vector<VtDArray<VaTexture>> MaterialTextures(const VaModel& model)
{
    std::vector<VtDArray<VaTexture>> out;
    VtListReadIterator<VaMaterial*> it(model.materials());
    while (!it.atEnd()) {
        const VaMaterial* m = *it.next();
        // A null material still gets an empty list, which keeps list k matched to material k.
        out.push_back(m ? m->textures() : VtDArray<VaTexture>());
    }
    return out;
}

// The drawable model carries only what it can load and re-describe of a
// texture; the saved model must name exactly the textures the conversion
// found (and copied), so the lists go back unchanged, in material order.
void RestoreMaterialTextures(VaModel& model, const std::vector<VtDArray<VaTexture>>& textures)
{
    size_t k = 0;
    VtListIterator<VaMaterial*> it(model.materials());
    while (!it.atEnd() && k < textures.size()) {
        VaMaterial* m = *it.next();
        if (m) m->textures() = textures[k];
        ++k;
    }
}

}  // namespace

// Returns true with the model untouched when there is no frame; both early failures leave before
// the model is reset.
bool BakeModelPose(VaModel& model, const VaMapping& mapping, const VaMotion& motion, FbxScene*, int bakeFrame)
{
    // A motion without frames (all keys before time 0) has nothing to pose
    // on: say so instead of posing on no frame.
    const int frameId = BakeFrameId(motion, bakeFrame);
    if (frameId == 0) {
        VtGlobalWarningF("No frame to bake for FBX frame %d: the motion has no frames.", bakeFrame);
        return true;
    }
    const VaFrame* frame = motion.findFrame(frameId);
    // Copied before the reset below, while the model still has its original materials.
    const std::vector<VtDArray<VaTexture>> textures = MaterialTextures(model);
    // Texture images are not needed to pose and store the model (and a cube
    // map would ask OpenGL, which the converter never has).
    VagTextureLoadSuspension noTextures;
    std::unique_ptr<VagModel> drawable(new VagModel);
    // Remembered so that an error already on the stack is not blamed on the load.
    VtMessage* before = vtMessages.top();
    drawable->loadFromModel(model);
    if (vtMessages.top() != before && vtMessages.topIsError()) {
        VtGlobalErrorF("Unable to bake FBX frame %d: the model could not be prepared.", bakeFrame);
        return false;
    }
    if (!drawable->bakeFrame(mapping, frame) || vtMessages.topIsError()) {
        VtGlobalErrorF("Unable to bake FBX frame %d.", bakeFrame);
        return false;
    }
    model.reset();
    drawable->storeToModel(model);
    RestoreMaterialTextures(model, textures);
    // An error from storing fails the bake too, but by then the model has already been rewritten.
    return !vtMessages.topIsError();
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
        // Fetched again by id, because the local material is only what was handed to the model.
        material = model.findMaterialById(bone.id());
        if (!material) return;
    }
    model.createBonesToChildren(material->id(), 1, 1);
}
