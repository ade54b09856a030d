// Drawing a body tree; see VagBody.h. These need a current OpenGL context.
#include "drawable/VagBody.h"

#include "drawable/VagDisplayList.h"
#include "drawable/VagMaterial.h"
#include "drawable/VagPicker.h"
#include "drawable/VagRenderElement.h"
#include "drawable/VagViewVolume.h"
#include "drawing/VgDrawable.h"
#include "drawing/VgGL.h"

#include <GL/gl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

// Picks the vertex-array passes over per-element drawing in drawSmoothPath and in the flat,
// material-bound branch of drawGeometryOfPass. The flat branch of drawFlatColourPath ignores it
// and calls drawFlat on each element.
bool vagUseVertexArrays = true;
// Nonzero applies an override material in full; zero reduces it to its diffuse colour through
// VagApplyMaterialOrDiffuse. Materials of the elements themselves are bound with applyOnce
// whatever the value.
int vagMaterialMode = 1;
// Added on each side of the box by boxCorners and drawHighlightBox: a side running from 0 to 10 is
// outlined from -0.5 to 10.5.
float vagHighlightMargin = 0.5f;

namespace {

// Skipping the current material saves a repeated state change. The shortcut holds only while
// vagCurrentMaterial matches what GL really has set.
void applyOnce(VagMaterial* m)
{
    if (m && m != vagCurrentMaterial) m->apply();
}

// A colour component as a byte: truncated, and clamped so that a value
// outside 0..1 cannot spill into the neighbouring channel.
std::uint32_t colourByte(float c)
{
    // Written as a negated test so that a NaN, which fails every comparison, gives 0 here and
    // never reaches the cast. An ordinary value truncates: 0.5 gives 127.
    if (!(c > 0)) return 0;
    if (c >= 1) return 255;
    return std::uint32_t(255 * c);
}

// Opaque once the colour override has been applied.
bool opaqueAfterOverride(std::uint32_t colour)
{
    // Alpha is the top byte, so everything above 0xFEFFFFFF has alpha 255 whatever its colour
    // bytes; 0xFEFFFFFF itself has alpha 254 and is not opaque.
    return VgApplyColorOverride(colour) > 0xFEFFFFFFu;
}

// All four corners share one normal. The corners must go round the face in order, since that order
// decides which side GL takes as the front.
void drawQuad(const VtPoint& normal, const VtPoint& a, const VtPoint& b, const VtPoint& c, const VtPoint& d)
{
    VgBeginPolygon();
    VgNormal3fv(normal);
    VgVertex3fv(a);
    VgVertex3fv(b);
    VgVertex3fv(c);
    VgVertex3fv(d);
    VgEndPolygon();
}

// The client-array state of one vertex-array pass, so that every pass ends
// with all three arrays disabled.
struct ClientArrays {
    // What this pass has switched on so far, so that a run of like elements makes no repeated GL
    // calls. The smooth pass enables the normal array directly, so normalOn stays false there.
    bool textureOn = false;
    bool normalOn = false;

    void setTexture(bool on, bool selectUnit)
    {
        if (on == textureOn) return;
        // The enable below acts on whichever texture unit is selected for client arrays. The
        // selection persists, so a caller may pass false once it has been made in the same pass.
        if (selectUnit) glClientActiveTexture(GL_TEXTURE0);
        if (on) glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        else glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        textureOn = on;
    }
    void setNormal(bool on)
    {
        if (on == normalOn) return;
        if (on) glEnableClientState(GL_NORMAL_ARRAY);
        else glDisableClientState(GL_NORMAL_ARRAY);
        normalOn = on;
    }
};

// Sets the three pointers; false when there is nothing to point at.
bool setPointers(const VagBodyVertexArrays& a)
{
    // Must come first, because taking the address of positions[0] needs at least one entry. The
    // pointers set below refer to the arrays' own memory, so the arrays must not be resized until
    // the pass has finished drawing.
    if (a.positions.count() == 0) return false;
    glVertexPointer(3, GL_FLOAT, 0, &a.positions[0]);
    glNormalPointer(GL_FLOAT, 0, a.normals.count() ? &a.normals[0] : nullptr);
    glTexCoordPointer(2, GL_FLOAT, 0, a.texCoords.count() ? &a.texCoords[0] : nullptr);
    return true;
}

// Texture coordinates and tracked normals are closed first, as the flat pass can have normals on
// even without positions. With positions, both remaining arrays are then disabled outright, which
// also covers the normal array that the smooth pass enabled without telling the state. Disabling
// an array twice does no harm.
void finishPass(ClientArrays& state, bool hasPositions)
{
    if (state.textureOn) {
        glClientActiveTexture(GL_TEXTURE0);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        state.textureOn = false;
    }
    if (state.normalOn) state.setNormal(false);
    if (hasPositions) {
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
}

// Each arrow runs from the origin along its own positive axis, so end serves as both end point and
// direction. The material list may be null or shorter than three; an axis without an entry is
// drawn with whatever material is already in force.
void drawArrows(bool labels, const std::vector<VagMaterial*>* materials, float length, float halfWidth)
{
    static const char* const names[3] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; ++axis) {
        if (materials && size_t(axis) < materials->size()) applyOnce((*materials)[size_t(axis)]);
        VtPoint end(0, 0, 0);
        if (axis == 0) end.x = length;
        else if (axis == 1) end.y = length;
        else end.z = length;
        VgArrow arrow;
        arrow.length = length;
        arrow.start = VtPoint(0, 0, 0);
        arrow.end = end;
        arrow.shaftHalfWidth = halfWidth;
        arrow.label = labels ? names[axis] : nullptr;
        arrow.withHead = 1;
        arrow.lineWidth = 0;
        arrow.direction = end;
        arrow.draw();
    }
}

}  // namespace

// --- free functions -----------------------------------------------------------

void VagApplyMaterialOrDiffuse(VagMaterial* m, bool useMaterial)
{
    // A null material leaves the colour in force untouched instead of resetting it.
    if (!m) return;
    if (useMaterial) {
        applyOnce(m);
        return;
    }
    // Red goes in the lowest byte, then green, then blue, with alpha passed separately as 255. A
    // diffuse of (1, 0.5, 0) packs to 0x007FFF. A material with no diffuse attribute stays at 0
    // and is drawn black.
    std::uint32_t packed = 0;
    if (const Va_MatAttr* a = m->findAttr(VaMatDiffuseKind)) {
        const auto* c = static_cast<const Va_MatRGBAttr*>(a);
        packed = colourByte(c->r) | colourByte(c->g) << 8 | colourByte(c->b) << 16;
    }
    VagSetFlatColor(packed, 255);
}

// Draws strictly in list order, which the depth-sorted callers depend on. With bind false no
// material is touched, so an override or flat colour set beforehand covers the whole list.
void VagDrawElementList(const std::vector<Vag_BodyElement*>& list, bool bind, bool flat)
{
    for (Vag_BodyElement* e : list) {
        if (!e) continue;
        if (bind) applyOnce(e->material);
        if (flat) e->drawFlat();
        else e->drawSmooth();
    }
}

void VagDrawAxesArrows(bool labels, const std::vector<VagMaterial*>* materials, float size)
{
    // A size of 100 gives arrows 10 long with a shaft half-width of 0.15.
    drawArrows(labels, materials, size / 10, size / 100 * 0.15f);
}

VagViewVolume VagCurrentViewVolume()
{
    // Reads the matrices as they stand at the call. Within drawSubtree the body's transform and
    // scale have already been multiplied in by the time draw asks for this.
    VagViewVolume v;
    VtCoordSystem m;
    VgGetModelViewProjectionMatrix(m);
    v.setMatrix(m);
    return v;
}

void VagSortElementsByDepth(std::vector<Vag_BodyElement*>& list)
{
    // The key is the z of each element's box centre after the current matrix. The GL eye looks
    // down negative z, so ascending order is far to near: -20 comes before -5. The stable sort
    // keeps elements of equal depth in their previous order. Entries must not be null, as they are
    // read unchecked.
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

// --- the box --------------------------------------------------------------------

void VagBoxCorners::build(VagBody& body, float margin)
{
    // Ordered min x, max x, min y, max y, min z, max z. Even slots are therefore minima and odd
    // slots maxima, which is why the margin is subtracted from one and added to the other.
    float b[6];
    if (!body.hasElements() && !body.hasBones()) {
        // A body with neither elements nor bones gets a fixed cube from -2 to 2, without the
        // margin, so that its outline still has a size.
        for (int i = 0; i < 6; ++i) b[i] = (i % 2) ? 2.0f : -2.0f;
    } else {
        if (!body.boxValid) body.updateBoundingBox();
        for (int i = 0; i < 6; ++i) b[i] = body.box[i] + ((i % 2) ? margin : -margin);
    }
    const VtPoint centre((b[0] + b[1]) / 2, (b[2] + b[3]) / 2, (b[4] + b[5]) / 2);
    for (int i = 0; i < 8; ++i) {
        // Bit 0 of the index picks max x, bit 1 max y and bit 2 max z. Corner 5, binary 101, is
        // max x, min y, max z. The index tables in drawOutline rely on this numbering.
        corner[i] = VtPoint(b[(i & 1) ? 1 : 0], b[(i & 2) ? 3 : 2], b[(i & 4) ? 5 : 4]);
        VtPoint d(corner[i].x - centre.x, corner[i].y - centre.y, corner[i].z - centre.z);
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // A box of no size has no direction to its corners.
        cornerNormal[i] = len > 0 ? VtPoint(d.x / len, d.y / len, d.z / len) : VtPoint(0, 0, 0);
    }
}

void VagBoxCorners::drawOutline() const
{
    auto vertex = [this](int i) {
        VgNormal3fv(cornerNormal[i]);
        VgVertex3fv(corner[i]);
    };
    // Neighbours in each loop differ in one index bit, so every segment is a real box edge. The
    // first loop is the min z face and the second the max z face; with the four strips joining
    // them, the twelve edges are each drawn once.
    VgBeginLineLoop();
    for (int i : {0, 1, 3, 2}) vertex(i);
    VgEndLineLoop();
    VgBeginLineLoop();
    for (int i : {7, 6, 4, 5}) vertex(i);
    VgEndLineLoop();
    static const int edges[4][2] = {{0, 4}, {2, 6}, {3, 7}, {1, 5}};
    for (const auto& e : edges) {
        VgBeginLineStrip();
        vertex(e[0]);
        vertex(e[1]);
        VgEndLineStrip();
    }
}

VagBoxCorners VagBody::boxCorners()
{
    VagBoxCorners c;
    c.build(*this, vagHighlightMargin);
    return c;
}

void VagBody::drawBoundingBoxSolid()
{
    // An empty body draws nothing here, unlike the outline, which falls back to the fixed cube of
    // VagBoxCorners::build.
    if (!hasElements() && !hasBones()) return;
    if (!boxValid) updateBoundingBox();
    const float x0 = box[0], x1 = box[1], y0 = box[2], y1 = box[3], z0 = box[4], z1 = box[5];
    // Each face wound counter-clockwise seen from outside.
    drawQuad(VtPoint(0, 0, -1), VtPoint(x0, y0, z0), VtPoint(x0, y1, z0), VtPoint(x1, y1, z0), VtPoint(x1, y0, z0));
    drawQuad(VtPoint(0, 0, 1), VtPoint(x0, y0, z1), VtPoint(x1, y0, z1), VtPoint(x1, y1, z1), VtPoint(x0, y1, z1));
    drawQuad(VtPoint(-1, 0, 0), VtPoint(x0, y0, z0), VtPoint(x0, y0, z1), VtPoint(x0, y1, z1), VtPoint(x0, y1, z0));
    drawQuad(VtPoint(1, 0, 0), VtPoint(x1, y0, z0), VtPoint(x1, y1, z0), VtPoint(x1, y1, z1), VtPoint(x1, y0, z1));
    drawQuad(VtPoint(0, 1, 0), VtPoint(x0, y1, z0), VtPoint(x0, y1, z1), VtPoint(x1, y1, z1), VtPoint(x1, y1, z0));
    drawQuad(VtPoint(0, -1, 0), VtPoint(x0, y0, z0), VtPoint(x1, y0, z0), VtPoint(x1, y0, z1), VtPoint(x0, y0, z1));
}

void VagBody::drawBoxOutline(float margin)
{
    VagBoxCorners c;
    c.build(*this, margin);
    c.drawOutline();
}

void VagBody::drawBoxWire()
{
    VgSetLineWidth(1);
    drawBoxOutline(0);
}

void VagBody::drawHighlightBox()
{
    // The flat colour and line width stay set after this call, so whatever is drawn next has to
    // set its own.
    VagSetFlatColor(outlineColor, 255);
    VgSetLineWidth(1);
    drawBoxOutline(vagHighlightMargin);
}

// --- vertex-array passes --------------------------------------------------------------

void VagBody::drawRenderElementsSmooth(bool bindMaterials)
{
    if (!renderData) return;
    VagBodyRenderData& d = *renderData;
    const bool hasPositions = setPointers(d.arrays);
    if (hasPositions) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
    }
    ClientArrays state;
    bool unitSelected = false;
    for (const auto& r : d.elements) {
        // When materials are bound, transparent elements are left to drawTransparentGeometry,
        // which needs them sorted by depth. Without binding, one colour or override covers the
        // whole body, so nothing is skipped.
        if (bindMaterials && r->transparent) continue;
        if (hasPositions) {
            // Asks for the unit to be selected only until the first textured element has switched
            // its array on.
            state.setTexture(r->isTextured(), !unitSelected && r->isTextured());
            if (state.textureOn) unitSelected = true;
        }
        r->drawSmooth(bindMaterials);
    }
    finishPass(state, hasPositions);
}

void VagBody::drawSmoothVertexArrays(bool bindMaterials)
{
    if (!vertices.empty()) drawRenderElementsSmooth(bindMaterials);
}

void VagBody::drawRenderElementsFlat(bool skipTransparent)
{
    if (!renderData) return;
    VagBodyRenderData& d = *renderData;
    const bool hasPositions = setPointers(d.arrays);
    if (hasPositions) glEnableClientState(GL_VERTEX_ARRAY);
    ClientArrays state;
    for (const auto& r : d.elements) {
        if (skipTransparent && r->transparent) continue;
        if (hasPositions) state.setTexture(r->isTextured(), true);
        // A basic element draws itself in immediate mode with its own
        // normals; only the indexed kinds read the normal array.
        state.setNormal(r->isIndexed());
        r->drawFlat();
    }
    finishPass(state, hasPositions);
}

void VagBody::drawFlatVertexArrays(bool skipTransparent)
{
    if (!vertices.empty()) drawRenderElementsFlat(skipTransparent);
}

// --- bones ------------------------------------------------------------------------------

bool VagBody::isBoneTransparent(const VagBone& bone) const
{
    // The override wins over the bone's own material, and materials win over the flat colour. In
    // the last case a colour that comes out of the override as 0x80FFFFFF has alpha 128 and counts
    // as transparent. A bone without a material is opaque while materials are in use.
    if (materialOverride) return materialOverride->transparent;
    if (useMaterials) return bone.material && bone.material->transparent;
    return (VgApplyColorOverride(flatColor) >> 24) != 255;
}

bool VagBody::isElementTransparent(const Vag_BodyElement* e) const
{
    if (materialOverride) return materialOverride->transparent;
    if (useMaterials) return e && e->material && e->material->transparent;
    return (VgApplyColorOverride(flatColor) >> 24) != 255;
}

void VagBody::drawBonesOfPass(bool all, bool transparentPass, VagMaterial* const* palette, bool boxDisplay,
                              bool wire, bool flat, VagMaterial* m)
{
    (void)boxDisplay;
    (void)flat;
    for (const auto& b : bones) {
        // Unless all is set, a bone is drawn only in the pass that matches its transparency, so
        // the two passes together draw it once.
        if (!all && isBoneTransparent(*b) != transparentPass) continue;
        if (wire) {
            // Saves the polygon mode so that line drawing for this bone does not leak into later
            // drawing. A non-null m replaces the bone's own overrideMaterial in both branches.
            glPushAttrib(GL_POLYGON_BIT);
            VgSetPolygonMode(VgLineMode);
            b->draw(palette, m ? m : b->overrideMaterial);
            glPopAttrib();
        } else {
            b->draw(palette, m ? m : b->overrideMaterial);
        }
    }
}

void VagBody::drawBones(VagMaterial* const* palette, bool boxDisplay, bool wire, VagMaterial* m)
{
    drawBonesOfPass(true, false, palette, boxDisplay, wire, false, m);
}

// --- axes and visibility -------------------------------------------------------------------

void VagBody::drawAxes(bool labels)
{
    if (!boxValid) updateBoundingBox();
    // Body id 0 gets arrows of a fixed length of 10, regardless of its box and gizmoScale.
    if (id() == 0) {
        VagDrawAxesArrows(labels, gizmoMaterials, 100);
        return;
    }
    if (!hasElements()) {
        VagDrawAxesArrows(labels, gizmoMaterials, gizmoScale);
        return;
    }
    // The arrows reach just past the nearest side of the box.
    float d = FLT_MAX;
    // If the origin lies within the box's span on an axis, the nearer side counts; otherwise the
    // farther one does. Spans of -2 to 5, 3 to 9 and -4 to 4 give 2, 9 and 4, so d is 2. At a
    // gizmoScale of 100 the arrows are then 2 + 8 = 10 long.
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = box[2 * axis], hi = box[2 * axis + 1];
        float e;
        if (lo <= 0 && 0 <= hi) e = std::min(std::fabs(lo), std::fabs(hi));
        else if (lo > 0) e = std::fabs(hi);
        else e = std::fabs(lo);
        d = std::min(d, e);
    }
    const float s = gizmoScale;
    drawArrows(labels, gizmoMaterials, (d + 8) * s / 100, s / 100 * 0.1f);
}

bool VagBody::isInCurrentView()
{
    return isInViewVolume(VagCurrentViewVolume(), nullptr);
}

bool VagBody::needsDrawing(const VagDrawContext& context)
{
    // The cheap tests come first, as the view test has to fetch matrices. Flexibly deformed bodies
    // are never culled by view. The geometry test in draw follows the same rule and should be kept
    // in step.
    if (!drawGeometry) return false;
    if (!context.viewCulling) return true;
    return flexiblyDeformed || isInCurrentView();
}

// --- the walk and the body's draw --------------------------------------------------------------

void VagBody::resetRequests()
{
    // Requests last for one visit: drawSubtree clears them after the children are done, and
    // beforeBody is expected to set them again next time. As drawGeometry goes false too, a body
    // whose requests nobody sets draws no geometry.
    drawStyleA = wireOverlay = drawStyleB = drawBonesRequest = drawGeometry = outline = passFlag = hideBones = false;
    axesMode = 0;
    pickable = true;
    deformationFrozen = false;
}

void VagBody::drawSubtree(VagDrawContext& context, bool push)
{
    // A transparent pass over the ordinary bodies leaves out every subtree
    // with nothing transparent in it.
    const bool plainTransparent = context.transparentPass && !context.enabledPass;
    if (plainTransparent && !subtreeHasTransparency) return;
    uint16_t depth = 0;
    if (push) depth = VgPushMatrix();
    // The transform goes in before beforeBody and the scale after it, so the callback sees the
    // body's frame unscaled. The children are drawn with both still in force and so inherit the
    // scale.
    VgMultMatrix(drawTransform);
    if (context.beforeBody) {
        VtCoordSystem m(1.0f);
        const bool ok = context.beforeBody(this, context, m, context.userData);
        // The callback has set this draw's requests, the pass flag among them.
        const bool inPass = passFlag == context.enabledPass;
        // Vertices are deformed only if this pass will draw real geometry, not the box display.
        // Normals are recomputed afterwards because they depend on the moved vertices.
        if (inPass && !drawStyleA && drawGeometry && !effectVertices.empty()) {
            deformVertices(0, int(effectVertices.size()), ok ? &m : nullptr);
            if (context.recomputeNormals && !vertices.empty()) computeNormals();
        }
    }
    VgScale(scale(), scale(), scale());
    // A body with nothing transparent of its own is not drawn in the plain transparent pass, but
    // its callbacks and children still run, since something below it may be transparent.
    if (!(plainTransparent && transparentList.empty() && !hasTransparentBones())) draw(context);
    if (context.afterBody)
        context.afterBody(this, context, !children.empty(), context.afterUserData ? context.afterUserData : context.userData);
    // The last child gets no push of its own, because nobody needs this body's matrix after it and
    // the nearest pushed ancestor restores the stack. A chain of only children therefore uses no
    // extra stack levels. A root called with push false leaves the matrix changed.
    for (size_t i = 0; i < children.size(); ++i) children[i]->drawSubtree(context, i + 1 < children.size());
    resetRequests();
    if (push) VgPopMatrix(depth);
}

void VagBody::draw(VagDrawContext& context)
{
    // Flagged bodies are drawn in the enabled pass and the others in the ordinary one. The axes
    // and outline below lie outside this test.
    if (passFlag == context.enabledPass) {
        const bool picking = vagPicker.picking();
        if (picking && pickable && (elementCount > 0 || !bones.empty())) {
            // The name has to be loaded before any geometry so that hits are credited to this
            // body. A negative result loads no name.
            const int name = vagPicker.addBody(this);
            if (name >= 0) VgLoadName(unsigned(name));
        }
        if (wireOverlay && !drawStyleA) {
            VgSetPolygonMode(VgLineMode);
            VgSetLineWidth(1);
        }
        // Hidden bones are still drawn while picking, so that they can be picked.
        if (drawBonesRequest && (picking || !hideBones)) {
            VagMaterial* m = context.singleBoneMaterial;
            if (materialOverride && overrideInBones) m = materialOverride;
            drawBonesOfPass(false, context.transparentPass, context.bonePalette, drawStyleA, wireOverlay, false, m);
        }
        if (drawGeometry && elementCount > 0 && (!context.viewCulling || flexiblyDeformed || isInCurrentView()))
            drawGeometryOfPass(context);
        if (wireOverlay) VgSetPolygonMode(VgFillMode);
    }
    if (axesMode != 0) {
        if (context.transparentPass) return;
        // A flagged body gets no axes unless drawingSwitch2 is set. It returns here after its
        // highlight so that the box is not drawn again below.
        if (passFlag && !context.drawingSwitch2) {
            if (outline) drawHighlightBox();
            return;
        }
        drawAxes(axesMode == 2);
    }
    if (outline && !context.transparentPass) drawHighlightBox();
}

void VagBody::drawGeometryOfPass(VagDrawContext& context)
{
    // The box display is tested before the pass because drawBoxDisplay decides for itself which
    // pass it belongs to. The remaining branches draw only what is opaque and leave the rest to
    // drawTransparentGeometry.
    if (drawStyleA) {
        drawBoxDisplay(context);
        return;
    }
    if (context.transparentPass) {
        drawTransparentGeometry(context);
        return;
    }
    VagMaterial* m = materialOverride;
    if (m) {
        if (m->transparent) return;
        VagApplyMaterialOrDiffuse(m, vagMaterialMode != 0);
        drawFlatColourPath();
    } else if (useMaterials) {
        if (!drawStyleB) {
            drawSmoothPath(true);
        } else if (vagUseVertexArrays) {
            // Brings the arrays up to date with the vertices before they are drawn. With
            // deformationFrozen set, their last contents are used again.
            if (!deformationFrozen && renderData) renderData->arrays.refreshFlatEntries(renderData->deformable);
            drawFlatVertexArrays(true);
        } else {
            for (Vag_BodyElement* e : opaqueList) {
                if (!e) continue;
                applyOnce(e->material);
                e->drawFlat();
            }
        }
    } else if (opaqueAfterOverride(flatColor)) {
        VagSetFlatColor(flatColor, 255);
        drawFlatColourPath();
    }
}

void VagBody::drawBoxDisplay(VagDrawContext& context)
{
    VagMaterial* m = materialOverride ? materialOverride : mainMaterial;
    if (m) {
        // The box is drawn without texture, so the material's transparency is worked out afresh
        // with textures off before a pass is chosen. No path may return before the block at the
        // end that switches them on again.
        m->texturesOn = false;
        m->updateTransparent();
    }
    bool shown = false;
    if (useMaterials) {
        const bool transparentMaterial = m && m->transparent;
        // The box appears in exactly one of the two passes; a missing material counts as opaque.
        if (transparentMaterial == context.transparentPass) {
            applyOnce(m);
            shown = true;
        }
    } else if (!context.transparentPass) {
        // In flat colour the box is drawn with alpha 255 in the opaque pass, even if flatColor has
        // a lower alpha.
        VagSetFlatColor(flatColor, 255);
        shown = true;
    }
    if (shown) {
        if (wireOverlay) {
            VgSetLineWidth(1);
            drawBoxOutline(0);
        } else {
            drawBoundingBoxSolid();
        }
    }
    if (m) {
        m->texturesOn = true;
        m->updateTransparent();
    }
}

void VagBody::drawTransparentGeometry(VagDrawContext& context)
{
    VagMaterial* m = materialOverride;
    // Stays false for an override or flat colour, because binding each element's own material
    // would replace what is set here.
    bool bind = false;
    if (m) {
        if (!m->transparent && !context.enabledPass) return;
        VagApplyMaterialOrDiffuse(m, vagMaterialMode != 0);
    } else if (useMaterials) {
        bind = true;
    } else {
        if (opaqueAfterOverride(flatColor)) return;
        VagSetFlatColor(flatColor, int(flatColor >> 24));
    }
    if (context.enabledPass) {
        // The enabled bodies are drawn see-through as a whole: their opaque
        // elements too, far to near, before the transparent ones.
        std::vector<Vag_BodyElement*> opaque(opaqueList);
        // Sorting the copy leaves opaqueList in its own order for the other passes.
        // transparentList is sorted in place instead, afresh on each draw, as the order changes
        // with the view.
        VagSortElementsByDepth(opaque);
        VagDrawElementList(opaque, bind, drawStyleB);
    }
    VagSortElementsByDepth(transparentList);
    VagDrawElementList(transparentList, bind, drawStyleB);
}

void VagBody::drawFlatColourPath()
{
    if (!drawStyleB) {
        drawSmoothPath(false);
        return;
    }
    // Walks the full element array and not opaqueList, since a single colour or override applies
    // to elements from either list. Empty slots are skipped.
    for (int i = 0; i < elementCount; ++i)
        if (Vag_BodyElement* e = elements[size_t(i)]) e->drawFlat();
}

void VagBody::drawSmoothPath(bool bind)
{
    if (vagUseVertexArrays) {
        if (!deformationFrozen && renderData) renderData->arrays.refreshSmoothEntries(renderData->deformable);
        drawSmoothVertexArrays(bind);
        return;
    }
    // Without binding, the material set by the caller (an override or the
    // flat colour) must stay in force.
    for (Vag_BodyElement* e : opaqueList) {
        if (!e) continue;
        if (bind) applyOnce(e->material);
        e->drawSmooth();
    }
}

void VagBody::drawAlone()
{
    // Unlike drawSubtree, this applies no scale, runs no callbacks, draws no children and does not
    // reset the requests. They must be set beforehand, and they stay set afterwards.
    const uint16_t depth = VgPushMatrix();
    VgMultMatrix(drawTransform);
    VagDrawContext context;
    draw(context);
    VgPopMatrix(depth);
}
