// Drawing an animation: one pass over one animation (drawScene), the
// per-body preparation and drawables the body walk calls back into, the
// entry points that choose a pass, and the bone pass.
#include "drawable/VagAnim.h"

#include "drawable/VagAnimDrawDetail.h"
#include "drawable/VagMaterial.h"
#include "drawable/VagPicker.h"
#include "drawing/VgDrawable.h"
#include "drawing/VgGL.h"
#include "drawing/VgTexture.h"


// Draws an animation in passes told apart by flags. Entry points choose a matrix and flags for
// drawScene, which sets up picker and matrix state, poses the bodies, has the model draw them and
// then draws the scene drawables. Per body, the style of the animation is merged with that of the
// body's record and turned into flags and colours on the body. Bones have a separate pass that
// descends through the child animations and poses the bodies again before using their matrices.
int vagHighlightMode = 0;
// Highlight mode 1 gives a selected body one of these two materials, mode 0 an outline in one of
// the two colours below. Any other mode leaves the selection unmarked.
VagMaterial* vagSelectedHighlightMaterial = nullptr;
VagMaterial* vagCurrentHighlightMaterial = nullptr;
std::uint32_t vagSelectedOutlineColor = 0x00FFFFFF;
std::uint32_t vagCurrentOutlineColor = 0x0000FFFF;

namespace {

// The drawing switches by their byte.
enum { AxesKindSwitch = 0, GeometrySwitch = 2, BonesSwitch = 3, DepthOffsetSwitch = 4, DeferredSwitch = 5,
       LayerSwitch = 6 };
// The style switches by their index.
enum { SwitchesSet = 0, WireOverlay = 1, DeformVertices = 2, RecomputeNormals = 3, BackFaceCulling = 4,
       ViewCulling = 5, BonesOnTop = 7 };

// Everything a pass pushes after its early returns, popped in reverse on
// every way out: the picker's entry, the projection with its depth offset,
// the modelview matrix.
class PassGuard {
public:
    PassGuard(VagAnim* anim, bool depthOffset, bool push, const VtCoordSystem& matrix)
        : projectionPushed(depthOffset), modelviewPushed(push)
    {
        vagPicker.drawing.push_front(anim);
        if (projectionPushed) {
            VgSetMatrixMode(VgProjectionMode);
            VgPushMatrix();
            VtCoordSystem p;
            VgGetMatrix(&p.m[0][0]);
            VgApplyDepthOffset(p, 1);
            VgLoadMatrix(p);
            // The push and the multiplication below act on the current matrix stack, so the mode
            // has to be modelview again first.
            VgSetMatrixMode(VgModelViewMode);
        }
        if (modelviewPushed) depth = VgPushMatrix();
        // Multiplied even without a push; the modelview matrix then stays changed after the guard
        // is gone.
        VgMultMatrix(matrix);
    }
    ~PassGuard()
    {
        if (projectionPushed) {
            VgSetMatrixMode(VgProjectionMode);
            VgPopMatrix();
            VgSetMatrixMode(VgModelViewMode);
        }
        if (modelviewPushed) VgPopMatrix(depth);
        if (!vagPicker.drawing.empty()) vagPicker.drawing.pop_front();
    }
    // A copy would pop the same entries a second time.
    PassGuard(const PassGuard&) = delete;
    PassGuard& operator=(const PassGuard&) = delete;

private:
    bool projectionPushed;
    bool modelviewPushed;
    uint16_t depth = 0;
};

}  // namespace

// Turns a frame value counted from 1 into an index from 0, dropping the fraction and clamping to
// the ends. With 4 frames, 0.5 gives 0, 2.7 gives 1 and 9 gives 3.
int VagTextureFrameIndex(float value, int count)
{
    // Frame values come from files: a value that is not a number or lies
    // outside int must not reach the conversion.
    if (count <= 0 || !(value >= 1.0f)) return 0;
    if (value >= float(count)) return count - 1;
    return int(value) - 1;
}

// Answers 0 for no model pass, 1 for a pass without the model's own bodies and 2 for one with
// them. When all bodies are enabled, an ordinary pass with nothing selected is needed only for
// animations hanging at bodies. Otherwise a matching layer gives 2, and a mismatch still gives 1
// if there are such children.
int VagModelDrawDecision(bool allBodiesEnabled, bool enabledPass, bool anySelected, bool bodyChildren,
                         bool layerMatches)
{
    if (allBodiesEnabled && !enabledPass && !anySelected) return bodyChildren ? (layerMatches ? 2 : 1) : 0;
    if (layerMatches) return 2;
    return bodyChildren ? 1 : 0;
}

// The result refers either to the animation's style or to scratch, so scratch must live as long as
// the result is used.
const VagAnimDrawStyle& VagAnimDrawDetail::effectiveStyle(const VagAnim& anim, const VagAnimBodyData_t* r,
                                                          VagAnimDrawStyle& scratch)
{
    if (!r) return anim.style;
    scratch = anim.style;
    const VagAnimDrawStyle& o = r->style;
    if (o.drawModeOverridden) scratch.drawMode = o.drawMode;
    // The switches are replaced as a block, so a record can also turn off what the animation's
    // style turns on.
    if (o.switches[SwitchesSet])
        for (int i = 0; i < 8; ++i) scratch.switches[i] = o.switches[i];
    if (!o.colorUnset) {
        scratch.boneColor = o.boneColor;
        scratch.colorUnset = false;
    }
    if (o.boneMaterial) scratch.boneMaterial = o.boneMaterial;
    return scratch;
}

// --- the texture frames a frame drives ---------------------------------------

void VagAnimDrawDetail::applyTextureFrames(const VagAnim& anim, const VaFrame* frame)
{
    // Without a frame the materials keep the texture frame they already have.
    if (!frame || !anim.mapping() || !anim.model()) return;
    const VtDArray<VaMapping::TextureIndexMap>& maps = anim.mapping()->textureIndexMaps();
    for (int i = 0; i < maps.count(); ++i) {
        const int variable = maps[i].variableId;
        VagMaterial* m = anim.model()->material(maps[i].materialId);
        // Ids below 1 name no variable; they cannot come from a file but a
        // program can store them.
        if (!m || variable < 1 || variable > frame->numVariables()) continue;
        VgTexture* t = m->enabledTexture();
        if (!t || t->frames.count() == 0) continue;
        m->setTextureFrame(VagTextureFrameIndex(frame->value(variable), t->frames.count()));
    }
}

// --- one pass ----------------------------------------------------------------------

void VagAnim::drawScene(const VtCoordSystem& matrix, bool push, bool c, bool d, bool v, bool e)
{
    // The flags select the pass: c is the transparent one, d is matched against LayerSwitch, v
    // against DeferredSwitch, and e is the pass for enabled bodies.
    const bool picking = vagPicker.picking();
    if (!pickable && picking) return;
    // The pass for enabled bodies also sets c, but must run without transparent geometry too,
    // hence the test of e.
    if (!e && c && !(modelPtr && modelPtr->hasTransparentGeometry())) return;
    if (boneColorsChanged) {
        VagAnimDrawDetail::defineBoneColors(*this);
        boneColorsChanged = false;
    }
    PassGuard guard(this, switches[DepthOffsetSwitch] != 0, push, matrix);

    const bool layerMatches = d == (switches[LayerSwitch] != 0);
    const bool bodyChildren = hasChildAtBody();
    bool anySelected = false;
    for (const VagAnimBodyData_t& r : bodies) anySelected = anySelected || r.selected;
    const int decision = VagModelDrawDecision(allEnabled, e, anySelected, bodyChildren, layerMatches);
    if (decision != 0) drawModelPass(c, v, e, decision == 2);
    // Not tied to the decision: an animation whose model is skipped still draws its scene
    // drawables.
    drawSceneDrawables(c, d, v, picking);
}

void VagAnim::drawModelPass(bool c, bool v, bool e, bool modelWanted)
{
    VaFrame* current = currentFrameData(false);
    // A motion needs a frame from 1 up and data for it, otherwise nothing is drawn. A model
    // without a motion goes on with a null frame.
    if (!(motionPtr && frame() >= 1 && current)) {
        if (!modelPtr || motionPtr) return;
    }
    const VaFrame* f = mappingPtr && motionPtr ? current : nullptr;
    const bool modelDrawn = modelWanted && modelPtr;
    const bool bodyChildren = hasChildAtBody();
    // Must come before drawBodyChildren, which places animations by the world matrices of their
    // bodies.
    if (modelPtr && (needsBonePass(true) || bodyChildren || (style.drawMode != 2 && switches[GeometrySwitch])))
        poseBodyTree(modelPtr->body(0), f);
    if (modelDrawn) {
        applySliders(f);
        VagAnimDrawDetail::applyTextureFrames(*this, f);
    }
    VagDrawContext context;
    VagAnimDrawDetail::fillContext(*this, context, c, v, e);
    // Kept in a member because drawBodyDrawables sets this state again after each drawable.
    backFaceCulling = e ? true : style.switches[BackFaceCulling];
    VgSetBackFaceCulling(backFaceCulling);
    VgSetFlatShading(flatShading != 0);
    VgSetTwoSidedLighting(twoSidedLighting);
    const bool deferredFlag = switches[DeferredSwitch] != 0;
    // With the deferred switch on, the model waits for a pass with v set, while the plain pass
    // draws only the animations at its bodies. With the switch off, a v pass draws neither.
    if (v == deferredFlag) {
        if (modelDrawn) modelPtr->drawBodies(context);
    } else if (!v) {
        drawBodyChildren();
    }
}

void VagAnim::drawSceneDrawables(bool c, bool d, bool v, bool picking)
{
    if (!drawDrawables || c || d || v) return;
    // While scene drawables run, the front entry is null instead of this animation.
    vagPicker.drawing.push_front(nullptr);
    // Indexing, not iterators: a drawable may not change the list, but if
    // it does the loop must stay within it.
    for (size_t i = 0; i < scene.size(); ++i) {
        VagDrawable* dr = scene[i];
        if (!dr || dr->hidden || (picking && !dr->isPickable())) continue;
        // The argument goes by position in the list, not by what is visible: with three entries
        // and the last one hidden, both drawn ones get 1.
        dr->draw(i + 1 < scene.size() ? 1 : 0);
    }
    if (!vagPicker.drawing.empty()) vagPicker.drawing.pop_front();
}

// --- the body walk's callbacks ------------------------------------------------------

bool VagAnim::prepareBodyDraw(VagBody* body, VagDrawContext& context, VtCoordSystem& out)
{
    if (!body) return false;
    // A body added behind the animation's back has no record: it is drawn
    // in the animation's own style.
    const VagAnimBodyData_t* r = bodyData(body->id());
    VagAnimDrawStyle scratch;
    const VagAnimDrawStyle& s = VagAnimDrawDetail::effectiveStyle(*this, r, scratch);
    bool colouringDone = false;
    // Picking ignores the selection, so highlighting does not change how bodies are drawn then.
    if (r && r->selected && !vagPicker.picking()) {
        if (vagHighlightMode == 0) {
            body->outline = true;
            body->outlineColor = r->current ? vagCurrentOutlineColor : vagSelectedOutlineColor;
        } else if (vagHighlightMode == 1) {
            body->setBoneMaterial(r->current ? vagCurrentHighlightMaterial : vagSelectedHighlightMaterial, true,
                                  context.enabledPass);
            colouringDone = true;
        }
    }
    body->deformationFrozen = !s.switches[DeformVertices];
    body->gizmoScale = bodyGizmoScale;
    // From here on flags are only raised; where a condition is false the body keeps the value it
    // had. The two assignments above are made either way.
    if (r && r->enabled) body->passFlag = true;
    if (r && r->showAxes) body->axesMode = switches[AxesKindSwitch] ? 2 : 1;
    // The root body gets no draw mode, colouring, geometry or bones. Below, switches belongs to
    // the animation and s.switches to the merged style; they are indexed by different enums.
    if (body->id() != 0) {
        if (s.drawMode == 1) body->drawStyleB = true;
        if (s.drawMode == 2) body->drawStyleA = true;
        if (s.switches[WireOverlay]) body->wireOverlay = true;
        // Would replace the highlight material set above.
        if (!colouringDone) VagAnimDrawDetail::applyBoneColouring(*this, body, s, context.enabledPass);
        if (switches[GeometrySwitch]) body->drawGeometry = true;
        if (switches[BonesSwitch]) body->drawBonesRequest = true;
        if (s.switches[BonesOnTop]) body->hideBones = true;
    }
    // True means that out was filled and already multiplied onto the current matrix; on false the
    // matrix is untouched.
    if (mappingPtr && motionPtr && bodyFrameTransform(out, body, currentFrameData(false))) {
        VgMultMatrix(out);
        return true;
    }
    return false;
}

// A set colour wins over a style material; with neither, the body goes back to its bone materials.
void VagAnimDrawDetail::applyBoneColouring(VagAnim& anim, VagBody* body, const VagAnimDrawStyle& s,
                                           bool noRefresh)
{
    if (!s.colorUnset) {
        body->setBoneColor(std::uint32_t(s.boneColor));
    } else if (s.boneMaterial) {
        body->setBoneMaterial(s.boneMaterial, boneColorsInNeitherMode(anim), noRefresh);
    } else {
        body->useBoneMaterials();
        body->clearBoneMaterial(noRefresh);
    }
}

// Runs in the plain pass only, so that drawables do not appear again in the deferred, enabled or
// transparent one.
void VagAnim::drawBodyDrawables(VagBody* body, VagDrawContext& context, bool lastPush)
{
    if (!drawDrawables || !body || VagAnimDrawDetail::isDeferredPass(context) || context.enabledPass ||
        context.transparentPass)
        return;
    VagAnimBodyData_t* r = bodyData(body->id());
    if (!r) return;
    const bool picking = vagPicker.picking();
    for (size_t i = 0; i < r->drawables.size(); ++i) {
        VagDrawable* d = r->drawables[i];
        if (d && !d->hidden && (d->isPickable() || !picking)) d->draw(i + 1 < r->drawables.size() ? 1 : lastPush);
        // A drawable must not leave other GL state behind for the bodies
        // drawn after it.
        VgSetBackFaceCulling(backFaceCulling);
        VgSetFlatShading(flatShading != 0);
        VgSetTwoSidedLighting(twoSidedLighting);
    }
}

void VagAnim::drawBodyChildren()
{
    for (VagAnim* c : childList) {
        if (!c || c->hidden || !c->parentBody()) continue;
        // The matrix is saved here for each child, which is why draw gets 0.
        const uint16_t depth = VgPushMatrix();
        VgMultMatrix(c->parentBody()->world);
        c->draw(0);
        VgPopMatrix(depth);
    }
}

// --- entry points ----------------------------------------------------------------------

void VagAnim::compileStyleMaterial()
{
    if (style.boneMaterial && style.boneMaterial->displayList <= 0) style.boneMaterial->compile();
}

// The frame stays set after drawing; drawFrame leaves it changed as well.
void VagAnim::drawAtFrame(int push, int n)
{
    *currentFrameCell = n;
    draw(push);
}

void VagAnim::drawWith(const VtCoordSystem& matrix, bool push)
{
    compileStyleMaterial();
    drawScene(matrix, push, false, false, false, false);
}

void VagAnim::drawFrame(bool push, int n)
{
    *currentFrameCell = n;
    drawScene(ownMatrix, push, false, false, false, false);
}

void VagAnim::drawSceneWith(const VtCoordSystem& matrix, bool push)
{
    drawScene(matrix, push, false, false, false, false);
}

void VagAnim::drawSceneOwn(bool push) { drawScene(ownMatrix, push, false, false, false, false); }

void VagAnim::drawTransparentWith(const VtCoordSystem& matrix, bool push)
{
    drawScene(matrix, push, true, false, false, false);
}

// One enabled record is enough to start a single pass for the whole animation; with none, nothing
// is drawn.
void VagAnim::drawEnabledBodies(const VtCoordSystem& matrix, bool push)
{
    for (const VagAnimBodyData_t& r : bodies) {
        if (!r.enabled) continue;
        drawScene(matrix, push, true, false, false, true);
        return;
    }
}

// Both drawSceneDrawables and drawBodyDrawables check this flag, so clearing it for the pass
// silences the two kinds together.
void VagAnim::drawWithoutDrawables(const VtCoordSystem& matrix, bool push)
{
    const bool was = drawDrawables;
    drawDrawables = false;
    drawScene(matrix, push, false, false, false, false);
    if (was) drawDrawables = true;
}

// --- the bone pass -------------------------------------------------------------------------

bool VagAnim::needsBonePass(bool recursive) const
{
    for (const VagDrawable* d : bone)
        if (d && !d->hidden) return true;
    // The style switch suffices for a yes here, while drawRecordBones asks for BonesSwitch as
    // well.
    if (style.switches[BonesOnTop] && modelPtr) return true;
    for (const VagAnimBodyData_t& r : bodies)
        for (const VagDrawable* d : r.boneDrawables)
            if (d && !d->hidden) return true;
    if (recursive)
        for (const VagAnim* c : childList)
            if (c && c->needsBonePass(true)) return true;
    return false;
}

void VagAnim::drawBones(int push) { drawBonePass(ownMatrix, push != 0); }

void VagAnim::drawBonePass(const VtCoordSystem& matrix, bool push)
{
    if (!needsBonePass(true)) return;
    uint16_t depth = 0;
    if (push) depth = VgPushMatrix();
    VgMultMatrix(matrix);
    const bool picking = vagPicker.picking();
    // Children hanging at a body are left to drawRecordBones, which first applies the matrix of
    // that body.
    for (VagAnim* c : childList)
        if (c && !c->hidden && !c->parentBody()) c->drawBones(1);
    for (VagDrawable* d : bone)
        if (d && !d->hidden && (d->isPickable() || !picking)) d->draw(1);
    const VaFrame* f = currentFrameData(false);
    // A motion without frame data has no pose, so the bones at bodies are skipped, though the
    // drawables above were drawn. Posing precedes drawRecordBones, which multiplies by each body's
    // world matrix.
    if ((f || !motionPtr) && modelPtr) {
        poseBodyTree(modelPtr->body(0), f);
        drawRecordBones(picking);
    }
    if (push) VgPopMatrix(depth);
}

// Relies on drawBonePass having checked modelPtr, which is used here without a test.
void VagAnim::drawRecordBones(bool picking)
{
    const bool bonesOnTop = style.switches[BonesOnTop] && switches[BonesSwitch];
    for (size_t k = 0; k < bodies.size(); ++k) {
        VagAnimBodyData_t& r = bodies[k];
        if (r.boneDrawables.empty() && r.childAnimations.empty() && !bonesOnTop) continue;
        VagBody* body = modelPtr->body(r.bodyId);
        if (!body) continue;
        const uint16_t depth = VgPushMatrix();
        VgMultMatrix(body->world);
        for (VagAnim* c : r.childAnimations)
            if (c) c->drawBones(1);
        for (VagDrawable* d : r.boneDrawables)
            if (d && !d->hidden && (d->isPickable() || !picking)) d->draw(1);
        // Enabled bodies are left out of the bones on top, but their drawables and child
        // animations above are still drawn.
        if (!r.enabled && bonesOnTop) VagAnimDrawDetail::drawBodyBones(*this, body, r);
        VgPopMatrix(depth);
    }
}
