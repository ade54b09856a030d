// Drawing a body tree; see VagBody.h. These need a current OpenGL context.
#include "drawable/VagBody.h"

#include "drawable/VagMaterial.h"
#include "drawable/VagDisplayList.h"
#include "drawing/VgGL.h"

#include <algorithm>
#include <utility>

namespace {

void applyOnce(VagMaterial* m)
{
    if (m && m != vagCurrentMaterial) m->apply();
}

}  // namespace

void VagBody::resetRequests()
{
    drawStyleA = wireOverlay = drawStyleB = drawBonesRequest = drawGeometry = outline = passFlag = hideBones = false;
    axesMode = 0;
    pickable = true;
    deformationFrozen = false;
}

void VagBody::drawSubtree(VagDrawContext& context, bool push)
{
    const bool inPass = passFlag == context.enabledPass;
    if (context.transparentPass && !inPass && !subtreeHasTransparency) return;
    uint16_t depth = 0;
    if (push) depth = VgPushMatrix();
    VgMultMatrix(drawTransform);
    if (context.beforeBody) {
        VtCoordSystem m(1.0f);
        const bool ok = context.beforeBody(this, context, m, context.userData);
        if (inPass && !drawStyleA && drawGeometry && !effectVertices.empty()) {
            deformVertices(0, int(effectVertices.size()), ok ? &m : nullptr);
            if (context.recomputeNormals && !vertices.empty()) computeNormals();
        }
    }
    VgScale(scale(), scale(), scale());
    if (!(context.transparentPass && !inPass && transparentList.empty() && !hasTransparentBones())) draw(context);
    if (context.afterBody) context.afterBody(this, context, !children.empty(), context.userData);
    for (size_t i = 0; i < children.size(); ++i) children[i]->drawSubtree(context, i + 1 < children.size());
    resetRequests();
    if (push) VgPopMatrix(depth);
}

void VagBody::draw(VagDrawContext& context)
{
    // The ordinary pass draws the opaque list, a transparent pass the
    // transparent one; both in the elements' own materials unless the body
    // has an override or draws in its flat colour.
    const std::vector<Vag_BodyElement*>& list = context.transparentPass ? transparentList : opaqueList;
    for (Vag_BodyElement* e : list) {
        if (!useMaterials) VagSetFlatColor(flatColor, 255);
        else applyOnce(materialOverride ? materialOverride : e->material);
        if (drawStyleB) e->drawFlat();
        else e->drawSmooth();
    }
    if (!context.transparentPass)
        for (const auto& b : bones) b->draw(nullptr, materialOverride);
}

void VagBody::drawAlone()
{
    const uint16_t depth = VgPushMatrix();
    VgMultMatrix(drawTransform);
    VagDrawContext context;
    draw(context);
    VgPopMatrix(depth);
}

void VagBody::drawBones(VagMaterial* const* palette, bool boxDisplay, bool wire, VagMaterial* m)
{
    (void)boxDisplay;
    for (const auto& b : bones) {
        if (wire) b->drawOutline();
        else b->draw(palette, m ? m : b->overrideMaterial);
    }
}

void VagSortElementsByDepth(std::vector<Vag_BodyElement*>& list)
{
    VtCoordSystem m;
    VgGetMatrix(&m.m[0][0]);
    std::vector<std::pair<float, Vag_BodyElement*>> keyed;
    for (Vag_BodyElement* e : list) {
        VtPoint c((e->minX() + e->maxX()) / 2, (e->minY() + e->maxY()) / 2, (e->minZ() + e->maxZ()) / 2);
        VtCoordSystemTransformPointInPlace(c, m);
        keyed.emplace_back(c.z, e);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const std::pair<float, Vag_BodyElement*>& a, const std::pair<float, Vag_BodyElement*>& b) {
                         return a.first < b.first;
                     });
    for (size_t i = 0; i < keyed.size(); ++i) list[i] = keyed[i].second;
}
