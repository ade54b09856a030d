// Walks over a drawable model's bodies and the entries that add data to
// the bodies of a model already built; see VagModel.h.
#include "drawable/VagModel.h"

#include "drawing/VgTexture.h"
#include "toolkit/VtMessage.h"

void VagModel::setBoneSides(int n)
{
    for (VagBody* b : bodies)
        if (b) b->setBoneSides(n);
}

void VagModel::rebuildBones()
{
    for (VagBody* b : bodies)
        if (b) b->rebuildBones();
}

void VagModel::printBodies(std::ostream& os)
{
    for (VagBody* b : bodies)
        if (b) b->printOn(os);
}

// Both elements and bones go; removeAllElements makes the same walk but leaves the bones in place.
void VagModel::removeAllGeometry()
{
    for (VagBody* b : bodies)
        if (b) {
            b->deleteElements();
            b->clearBones();
        }
}

void VagModel::removeAllElements()
{
    for (VagBody* b : bodies)
        if (b) b->deleteElements();
}

// Only the first body slot is visited, so vertices of later bodies never reach the visitor. With
// no bodies, or a null first slot, the visitor is not called at all.
void VagModel::visitVertices(VagBody::VertexVisitor& visitor)
{
    if (!bodies.empty() && bodies[0]) bodies[0]->visitVertices(visitor);
}

void VagModel::clearBoneMaterials()
{
    for (VagBody* b : bodies)
        if (b) b->clearBoneMaterial(false);
}

bool VagModel::setAlphaOverride(float alpha)
{
    bool changed = false;
    // The call stands left of the || so that short-circuiting cannot skip it: after one material
    // reports a change, the rest must still receive the alpha.
    for (VagMaterial* m : materials)
        if (m && m->displayList == 0) changed = m->setAlphaOverride(alpha) || changed;
    return changed;
}

bool VagModel::hasAlphaOverride() const
{
    // A body's override material counts whatever its displayList holds, while the model's own
    // materials count only with displayList 0, the ones setAlphaOverride reaches.
    for (const VagBody* b : bodies)
        if (b && b->materialOverride && !b->materialOverride->useOwnAlpha) return true;
    for (const VagMaterial* m : materials)
        if (m && m->displayList == 0 && !m->useOwnAlpha) return true;
    return false;
}

bool VagModel::clearAlphaOverride()
{
    bool changed = false;
    // setAlphaOverride does not touch the bodies' override materials, but hasAlphaOverride looks
    // at them, so leaving them out here could keep its answer true.
    for (VagBody* b : bodies)
        if (b && b->materialOverride) changed = b->materialOverride->clearAlphaOverride() || changed;
    for (VagMaterial* m : materials)
        if (m && m->displayList == 0) changed = m->clearAlphaOverride() || changed;
    return changed;
}

bool VagModel::texturesChanged() const
{
    for (const VagMaterial* m : materials)
        if (m)
            for (const VgTexture* t : m->textures)
                if (t && t->fileChanged()) return true;
    return false;
}

void VagModel::refreshTextureStamps()
{
    for (VagMaterial* m : materials)
        if (m)
            for (VgTexture* t : m->textures)
                if (t) t->refreshFileStamp();
}

void VagModel::copyBodyHierarchy(VaBodyHierarchy& out) const
{
    VtDArray<VaBodyObj*> temporary;
    for (size_t i = 0; i < bodies.size(); ++i) {
        VaBodyObj* o = nullptr;
        // A null body still adds a null entry, so position i in the temporary list matches
        // position i in bodies.
        if (bodies[i]) {
            o = new VaBodyObj;
            bodies[i]->copyTo(*o);
        }
        temporary.add(o);
    }
    VaCopyBodyHierarchy(out, temporary);
    // The temporary objects belong to this method and are freed once the hierarchy is written;
    // deleting a null entry does nothing.
    for (int i = 0; i < temporary.count(); ++i) delete temporary[i];
}

void VagModel::addModelData(const VaModelData& data)
{
    combineNormalsFlag = data.combineVertexNormals;
    // Read once, before any material is added, so that the whole batch is numbered from one
    // offset. With base 3, the entry at i = 2 gets id 6 and slot 5, even when an earlier entry was
    // null and left a gap.
    const int base = maxMaterialId();
    for (int i = 0; i < data.materials.count(); ++i) {
        if (!data.materials[i]) continue;
        VtMessage* before = vtMessages.top();
        const int id = base + i + 1;
        if (id > int(materials.size())) materials.resize(size_t(id), nullptr);
        materials[size_t(id - 1)] = new VagMaterial(*data.materials[i], id);
        // Comparing with the message on top before the constructor ran keeps an older error from
        // counting as a failure of this material.
        if (vtMessages.top() != before && vtMessages.topIsError()) {
            clear();
            return;
        }
    }
    addModelDataGeometry(data);
}

void VagModel::addModelDataGeometry(const VaModelData& data)
{
    attachGeometries(data);
    // One refresh record is handed through finishLoad, refreshBodies and updateTransparencyWith in
    // turn, so the three calls must share it.
    VagRenderDataRefresh refresh;
    finishLoad(refresh);
    refreshBodies(refresh);
    updateTransparencyWith(refresh);
    empty = false;
}

void VagModel::addModelGeometry(const VaModel& model)
{
    combineNormalsFlag = model.combineVertexNormals;
    const int base = maxMaterialId();
    VtListReadIterator<VaMaterial*> it(model.materialList);
    while (!it.atEnd()) {
        const VaMaterial* source = *it.next();
        if (!source) continue;
        VtMessage* before = vtMessages.top();
        // Source ids are shifted past the ids in use: with base 5, source id 2 becomes 7 and goes
        // to slot 6. The elements below add the same base to find their material.
        const int id = base + source->id();
        if (id <= 0) continue;
        if (id > int(materials.size())) materials.resize(size_t(id), nullptr);
        // Two source materials with one id land in the same slot; the later replaces the earlier,
        // which is freed here.
        delete materials[size_t(id - 1)];
        auto* m = new VagMaterial(*source);
        m->materialId = id;
        materials[size_t(id - 1)] = m;
        if (vtMessages.top() != before && vtMessages.topIsError()) {
            clear();
            return;
        }
    }
    // Body ids are not shifted as material ids are, so elements join bodies the model already
    // holds. An unknown id costs a warning and that one element, and the load goes on.
    auto target = [&](int bodyId, const char* kind) -> VagBody* {
        VagBody* b = body(bodyId);
        if (!b) VtGlobalWarningF("A %s names body %d, which the model does not hold; it was left out.", kind, bodyId);
        return b;
    };
    for (const VaPolygon* p : model.polygonList)
        if (VagBody* b = target(p->bodyId, "polygon")) b->addPolygon(*p, material(base + p->materialId), sliderGroups);
    for (const VaTexturedPolygon* p : model.texturedPolygonList)
        if (VagBody* b = target(p->bodyId, "textured polygon"))
            b->addTexturedPolygon(*p, material(base + p->materialId), sliderGroups);
    for (const VaFlexiblePolygon* p : model.flexiblePolygonList)
        if (VagBody* b = target(p->bodyId, "flexible polygon"))
            b->addFlexiblePolygon(*p, material(base + p->materialId), sliderGroups);
    for (const VaTMesh* m : model.tmeshList)
        if (VagBody* b = target(m->bodyId, "triangle mesh")) b->addTMesh(*m, material(base + m->materialId), sliderGroups);
    for (const VaTexturedTMesh* m : model.texturedTMeshList)
        if (VagBody* b = target(m->bodyId, "textured triangle mesh"))
            b->addTexturedTMesh(*m, material(base + m->materialId), sliderGroups);
    VagRenderDataRefresh refresh;
    finishLoad(refresh);
    refreshBodies(refresh);
    updateTransparencyWith(refresh);
    empty = false;
}
