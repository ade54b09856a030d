// Animations: draw styles and drawing switches, bone colours, enabled
// bodies and the selection of bodies.
#include "drawable/VagAnim.h"

#include "drawable/VagMaterial.h"
#include "model/VaMaterial.h"
#include "toolkit/VtColor.h"

#include <algorithm>

// Starts at 1 so that 0 can mark a body that is not selected. One counter serves all animations,
// so selection orders from different animations can be compared.
std::uint64_t vagSelectionCounter = 1;

namespace {

// The bone palette, as bytes of red, green and blue.
const unsigned char kPaletteColours[8][3] = {
    {0, 66, 159},   {86, 108, 127}, {172, 190, 74}, {206, 121, 73},
    {112, 71, 190}, {143, 114, 160}, {79, 230, 250}, {74, 178, 98},
};

// Null entries are skipped. Only direct children are visited; the setters below reach deeper
// because op calls the same method on the child.
template <class Op>
void forEachChild(const std::vector<VagAnim*>& children, Op op)
{
    for (VagAnim* c : children)
        if (c) op(c);
}

bool nameListed(const VagBody* body, const std::vector<VtStr>& names)
{
    for (const VtStr& n : names)
        if (n == body->name()) return true;
    return false;
}

// The first diffuse colour of a material, or white when it has none.
void diffuseOrWhite(const VagMaterial* m, float& r, float& g, float& b)
{
    // White is set first so that the early return below leaves a usable colour. m must not be
    // null.
    r = g = b = 1.0f;
    const Va_MatAttr* a = m->findAttr(VaMatDiffuseKind);
    if (!a) return;
    const auto* c = static_cast<const Va_MatRGBAttr*>(a);
    r = c->r;
    g = c->g;
    b = c->b;
}

}  // namespace

// --- VagAnimBodyData_t ------------------------------------------------------------

void VagAnimBodyData_t::setSelected(bool value)
{
    selected = value;
    // Every selection takes a new number, so selecting a body again makes it the latest one for
    // lastSelected.
    selectionOrder = value ? vagSelectionCounter++ : 0;
}

// --- bone colour parameters --------------------------------------------------------

void VagAnim::BoneColorParams::MaterialDefiner::define(VagMaterial* m)
{
    if (m) m->compile();
}

void VagAnim::BoneColorParams::MaterialDefiner::undefine(VagMaterial* m)
{
    if (m) m->deleteDisplayList();
}

VagAnim::BoneColorParams::BoneColorParams() : single(new VagMaterial)
{
    single->addDiffuseAttr();
}

// The eight materials are kept when the palette is made again: only their
// colours are set anew, so pointers already handed to a draw stay valid and
// nothing leaks.
void VagAnim::BoneColorParams::createPalette()
{
    // Materials past the eighth are deleted before setCount cuts their pointers off; with 10 in
    // the list, entries 8 and 9 go.
    const int old = materials.count();
    if (old > 8)
        for (int i = 8; i < old; ++i) delete materials[i];
    materials.setCount(8);
    // New slots are set to null so that the loop below can tell them from kept materials. With an
    // empty list that is all eight; with eight already there, none.
    for (int i = old; i < 8; ++i) materials[i] = nullptr;
    for (int i = 0; i < 8; ++i) {
        if (!materials[i]) {
            std::unique_ptr<VagMaterial> m(new VagMaterial);
            materials[i] = m.release();
        }
        VagMaterial* m = materials[i];
        // The old attributes go first, so a second call replaces the diffuse colour rather than
        // adding another attribute. Bytes are brought into the range 0 to 1: the first row's
        // green, 66, becomes about 0.259.
        m->clearAttributes();
        m->addDiffuseAttr()->setColor(kPaletteColours[i][0] / 255.0f, kPaletteColours[i][1] / 255.0f,
                                      kPaletteColours[i][2] / 255.0f);
    }
}

VtDArray<VagMaterial*>* VagAnim::BoneColorParams::palette()
{
    // Null unless palette mode is on and a palette exists. singleMaterial answers only with the
    // mode off, so at most one of the two gives a result.
    return paletteMode && hasPalette() ? &materials : nullptr;
}

VagMaterial* VagAnim::BoneColorParams::singleMaterial() const
{
    return !paletteMode && useSingleMaterial ? single.get() : nullptr;
}

void VagAnim::BoneColorParams::applyDefiner(MaterialDefiner& definer, bool define)
{
    for (int i = 0; i < materials.count(); ++i) {
        if (!materials[i]) continue;
        if (define) definer.define(materials[i]);
        else definer.undefine(materials[i]);
    }
    if (define) definer.define(single.get());
    else definer.undefine(single.get());
}

bool VagAnim::BoneColorParams::tintPalette(float r, float g, float b, float weight)
{
    // True means that the palette has to be compiled again: a tint changed, or a material has no
    // display list yet. The loop does not stop at the first change, since the remaining materials
    // need the tint too.
    bool changed = false;
    for (int i = 0; i < materials.count(); ++i) {
        VagMaterial* m = materials[i];
        if (!m) continue;
        if (m->setTint(r, g, b, weight)) changed = true;
        if (m->displayList <= 0) changed = true;
    }
    return changed;
}

bool VagAnim::BoneColorParams::setAlphaOverride(float alpha)
{
    // As in tintPalette, the loop runs on after a change so that every material gets the value,
    // the single one included.
    bool changed = false;
    for (int i = 0; i < materials.count(); ++i)
        if (materials[i] && materials[i]->setAlphaOverride(alpha)) changed = true;
    if (single->setAlphaOverride(alpha)) changed = true;
    return changed;
}

void VagAnim::BoneColorParams::setColour(int packed)
{
    // The packed value is kept because applyStyleTint unpacks it again as the palette's tint.
    colour = packed;
    float r, g, b;
    VtPackedToColor(packed, r, g, b);
    single->setAttr(VaMatDiffuseAttr(r, g, b));
}

bool VagAnim::BoneColorParams::applyStyleTint(const VagAnimDrawStyle& s)
{
    float r, g, b;
    // The single colour comes first, then the diffuse colour of the style's bone material, white
    // if that has none; with neither, the tint is taken off. s.value is the tint's weight in both
    // cases.
    if (useSingleMaterial) {
        VtPackedToColor(colour, r, g, b);
        return tintPalette(r, g, b, s.value);
    }
    if (s.boneMaterial) {
        diffuseOrWhite(s.boneMaterial, r, g, b);
        return tintPalette(r, g, b, s.value);
    }
    return clearPaletteTint();
}

// --- draw style ----------------------------------------------------------------------

void VagAnim::setDrawStyle(const VagAnimDrawStyle& s, bool recursive)
{
    style = s;
    if (recursive) forEachChild(childList, [&](VagAnim* c) { c->setDrawStyle(s, true); });
}

VagAnimBodyData_t* VagAnim::setBodyDrawStyle(int bodyId, const VagAnimDrawStyle& s, bool recursive)
{
    VagAnimBodyData_t* r = bodyData(bodyId);
    if (!r) return nullptr;
    r->style = s;
    if (!recursive) return r;
    VagBody* body = modelPtr->body(bodyId);
    // An explicit stack keeps a deep tree from exhausting the call stack. Children go on in
    // reverse, so they come off in their listed order: 1, 2, 3 is pushed as 3, 2, 1.
    std::vector<VagBody*> pending(body->children.rbegin(), body->children.rend());
    while (!pending.empty()) {
        VagBody* b = pending.back();
        pending.pop_back();
        if (!b) continue;
        if (VagAnimBodyData_t* d = bodyData(b->id())) d->style = s;
        pending.insert(pending.end(), b->children.rbegin(), b->children.rend());
    }
    return r;
}

VagAnimDrawStyle* VagAnim::bodyDrawStyle(int bodyId)
{
    VagAnimBodyData_t* r = bodyData(bodyId);
    return r ? &r->style : nullptr;
}

void VagAnim::clearBodyStyleOverrides(bool recursive)
{
    for (VagAnimBodyData_t& r : bodies) {
        // Switch 0 off makes castsShadow read the animation's style, and colorUnset lets
        // deselectBody fall back on the animation's colour. The record's bone material is not
        // touched.
        r.style.drawModeOverridden = false;
        r.style.switches[0] = false;
        r.style.colorUnset = true;
    }
    if (recursive) forEachChild(childList, [](VagAnim* c) { c->clearBodyStyleOverrides(true); });
}

void VagAnim::setDrawMode(int mode, bool recursive)
{
    style.drawMode = mode;
    if (recursive) forEachChild(childList, [&](VagAnim* c) { c->setDrawMode(mode, true); });
}

// Each setter writes one switch of the animation's style and, with recursive, calls itself on the
// children. The switches in the body records stay as they are.
#define VAG_STYLE_SWITCH_SETTER(Name, index)                                                  \
    void VagAnim::Name(bool value, bool recursive)                                            \
    {                                                                                         \
        style.switches[index] = value;                                                        \
        if (recursive) forEachChild(childList, [&](VagAnim* c) { c->Name(value, true); });    \
    }

// castsShadow reads switch 1 too: a body that follows the animation's style casts no shadow while
// it is on. Switch 2 has its own setter below because turning it off also restores the rest pose.
VAG_STYLE_SWITCH_SETTER(setWireOverlay, 1)
VAG_STYLE_SWITCH_SETTER(setRecomputeNormals, 3)
VAG_STYLE_SWITCH_SETTER(setBackFaceCulling, 4)
VAG_STYLE_SWITCH_SETTER(setViewCulling, 5)
VAG_STYLE_SWITCH_SETTER(setBonesOnTop, 7)
#undef VAG_STYLE_SWITCH_SETTER

#define VAG_DRAWING_SWITCH_SETTER(Name, index)                                                \
    void VagAnim::Name(bool value, bool recursive)                                            \
    {                                                                                         \
        switches[index] = value ? 1 : 0;                                                      \
        if (recursive) forEachChild(childList, [&](VagAnim* c) { c->Name(value, true); });    \
    }

VAG_DRAWING_SWITCH_SETTER(setDrawGeometry, 2)
VAG_DRAWING_SWITCH_SETTER(setDrawBones, 3)
VAG_DRAWING_SWITCH_SETTER(setDrawingSwitch8, 7)
#undef VAG_DRAWING_SWITCH_SETTER

void VagAnim::setDeformVertices(bool value, bool recursive)
{
    style.switches[2] = value;
    // Undeformed drawing shows the rest pose at once, not the last pose.
    if (!value && modelPtr)
        for (VagBody* b : modelPtr->bodies)
            if (b) b->restoreRestPose();
    if (recursive) forEachChild(childList, [&](VagAnim* c) { c->setDeformVertices(value, true); });
}

// There is no recursive flag here, nor in the next two setters: each call takes the value to the
// whole subtree.
void VagAnim::setAxesKind(bool value)
{
    switches[0] = value ? 1 : 0;
    forEachChild(childList, [&](VagAnim* c) { c->setAxesKind(value); });
}

void VagAnim::setDrawingSwitch2(bool value)
{
    switches[1] = value ? 1 : 0;
    forEachChild(childList, [&](VagAnim* c) { c->setDrawingSwitch2(value); });
}

void VagAnim::setBodyGizmoScale(float scale)
{
    bodyGizmoScale = scale;
    forEachChild(childList, [&](VagAnim* c) { c->setBodyGizmoScale(scale); });
}

void VagAnim::setTwoSidedLighting(bool value, bool recursive)
{
    twoSidedLighting = value;
    if (recursive) forEachChild(childList, [&](VagAnim* c) { c->setTwoSidedLighting(value, true); });
}

void VagAnim::setFlatShading(int value, bool recursive)
{
    flatShading = value;
    if (recursive) forEachChild(childList, [&](VagAnim* c) { c->setFlatShading(value, true); });
}

void VagAnim::setStyleBoneMaterial(VagMaterial* material, bool recursive)
{
    // The old material is remembered because the bodies' bone materials are cleared only when
    // there was one before.
    VagMaterial* before = style.boneMaterial;
    style.boneMaterial = material;
    if (modelPtr) {
        if (before) modelPtr->clearBoneMaterials();
        // applyStyleTint stands to the left of || so that it runs even when the flag is already
        // set; the other way round, a waiting change would suppress the new tint.
        if (boneColors) boneColorsChanged = boneColors->applyStyleTint(style) || boneColorsChanged;
    }
    if (recursive) forEachChild(childList, [&](VagAnim* c) { c->setStyleBoneMaterial(material, true); });
}

void VagAnim::setShowAxes(int bodyId, bool value)
{
    if (VagAnimBodyData_t* r = bodyData(bodyId)) r->showAxes = value;
}

bool VagAnim::showsAxes(const VagBody* body) const
{
    if (!body) return false;
    const VagAnimBodyData_t* r = const_cast<VagAnim*>(this)->bodyData(body->id());
    return r && r->showAxes;
}

int VagAnim::showAxesCount() const
{
    return int(std::count_if(bodies.begin(), bodies.end(), [](const VagAnimBodyData_t& r) { return r.showAxes; }));
}

void VagAnim::setShowAxesAll(bool value)
{
    // The record of body 0 is left as it is, whichever value is given.
    for (VagAnimBodyData_t& r : bodies)
        if (r.bodyId != 0) r.showAxes = value;
    forEachChild(childList, [&](VagAnim* c) { c->setShowAxesAll(value); });
}

// Clears the pointers to the material in the body records, the style and the bodies' overrides,
// without deleting it. It has to run before the material is destroyed, and without recursive the
// children can still hold the pointer.
void VagAnim::forgetMaterial(VagMaterial* material, bool recursive)
{
    if (!material) return;
    for (VagAnimBodyData_t& r : bodies)
        if (r.style.boneMaterial == material) r.style.boneMaterial = nullptr;
    if (style.boneMaterial == material) style.boneMaterial = nullptr;
    if (modelPtr)
        for (VagBody* b : modelPtr->bodies)
            if (b && b->materialOverride == material) b->clearBoneMaterial(false);
    if (recursive) forEachChild(childList, [&](VagAnim* c) { c->forgetMaterial(material, true); });
}

// --- bone colours ----------------------------------------------------------------------

// The flag records that the palette must be compiled again at the next draw.
// A tint that changes nothing must not cancel a change still waiting for that
// draw, so the answers below are added to the flag, never put in its place.

void VagAnim::createBoneColors()
{
    if (boneColors) boneColors->createPalette();
}

void VagAnim::ensureBoneColors(BoneColorParams* params)
{
    if (!params) return;
    // A palette that already exists is kept as it is, yet the flag is raised in both cases.
    if (!params->hasPalette()) params->createPalette();
    boneColorsChanged = true;
}

void VagAnim::defineBoneColors()
{
    BoneColorParams::MaterialDefiner definer;
    if (boneColors) boneColors->applyDefiner(definer, true);
}

void VagAnim::undefineBoneColors()
{
    BoneColorParams::MaterialDefiner definer;
    if (boneColors) boneColors->applyDefiner(definer, false);
}

void VagAnim::setPaletteMode(bool value)
{
    if (boneColors) boneColors->paletteMode = value;
}

bool VagAnim::paletteMode() const { return boneColors && boneColors->paletteMode; }

void VagAnim::setBoneColour(int packed)
{
    if (!boneColors) return;
    boneColors->setColour(packed);
    boneColors->applyStyleTint(style);
    // The flag is raised whatever applyStyleTint answers, because setColour has changed the single
    // material, which that answer does not cover.
    boneColorsChanged = true;
}

void VagAnim::setUseSingleMaterial(bool value)
{
    if (!boneColors) return;
    boneColors->useSingleMaterial = value;
    // The switch picks the branch that applyStyleTint takes, so the tint is applied anew after it
    // is set.
    boneColors->applyStyleTint(style);
    boneColorsChanged = true;
}

void VagAnim::tintBoneColors(float r, float g, float b, float weight)
{
    if (boneColors) boneColorsChanged = boneColors->tintPalette(r, g, b, weight) || boneColorsChanged;
}

void VagAnim::clearBoneTint()
{
    if (boneColors) boneColorsChanged = boneColors->clearPaletteTint() || boneColorsChanged;
}

void VagAnim::applyBoneTint()
{
    if (boneColors) boneColorsChanged = boneColors->applyStyleTint(style) || boneColorsChanged;
}

bool VagAnim::anyBoneColorCompiled() const
{
    // The single material is not looked at: a compiled one alone still answers false.
    if (!boneColors) return false;
    const VtDArray<VagMaterial*>& p = boneColors->materials;
    for (int i = 0; i < p.count(); ++i)
        if (p[i] && p[i]->displayList > 0) return true;
    return false;
}

// --- enabled bodies ----------------------------------------------------------------------

void VagAnim::enableAllBodies(bool recursive)
{
    for (size_t i = 0; i < bodies.size(); ++i) enableBody(bodies[i].bodyId);
    if (recursive) forEachChild(childList, [](VagAnim* c) { c->enableAllBodies(true); });
    // The summary is recomputed once, after the loop and the children; each child recomputes its
    // own within its call.
    recomputeAllBodiesEnabled();
}

void VagAnim::disableAllBodies(bool recursive)
{
    for (size_t i = 0; i < bodies.size(); ++i) disableBody(bodies[i].bodyId);
    if (recursive) forEachChild(childList, [](VagAnim* c) { c->disableAllBodies(true); });
    recomputeAllBodiesEnabled();
}

void VagAnim::enableBodyAndUpdate(int bodyId)
{
    enableBody(bodyId);
    recomputeAllBodiesEnabled();
}

void VagAnim::disableBodyAndUpdate(int bodyId)
{
    disableBody(bodyId);
    recomputeAllBodiesEnabled();
}

void VagAnim::enableSelectedBodies()
{
    for (size_t i = 0; i < bodies.size(); ++i)
        if (bodies[i].selected) enableBody(bodies[i].bodyId);
    recomputeAllBodiesEnabled();
}

void VagAnim::enableUnselectedBodies()
{
    for (size_t i = 0; i < bodies.size(); ++i)
        if (!bodies[i].selected) enableBody(bodies[i].bodyId);
    recomputeAllBodiesEnabled();
}

void VagAnim::enableAllBodiesExcept(int bodyId)
{
    if (!modelPtr) return;
    // The excepted body keeps the state it has; it is not disabled.
    for (size_t i = 0; i < bodies.size(); ++i)
        if (bodies[i].bodyId != bodyId) enableBody(bodies[i].bodyId);
    recomputeAllBodiesEnabled();
}

void VagAnim::enableBodies(const VtList<VagBody*>& list)
{
    VtListReadIterator<VagBody*> it(list);
    while (!it.atEnd())
        if (VagBody* b = *it.next()) enableBody(b->id());
}

void VagAnim::disableBodies(const VtList<VagBody*>& list)
{
    VtListReadIterator<VagBody*> it(list);
    while (!it.atEnd())
        if (VagBody* b = *it.next()) disableBody(b->id());
}

bool VagAnim::isBodyEnabled(int bodyId) const
{
    const VagAnimBodyData_t* r = const_cast<VagAnim*>(this)->bodyData(bodyId);
    return r && r->enabled;
}

bool VagAnim::anyBodyEnabled(bool recursive) const
{
    if (std::any_of(bodies.begin(), bodies.end(), [](const VagAnimBodyData_t& r) { return r.enabled; }))
        return true;
    if (!recursive) return false;
    return std::any_of(childList.begin(), childList.end(),
                       [](const VagAnim* c) { return c && c->anyBodyEnabled(true); });
}

int VagAnim::enabledCount() const
{
    return int(std::count_if(bodies.begin(), bodies.end(), [](const VagAnimBodyData_t& r) { return r.enabled; }));
}

int VagAnim::treeEnabledCount() const
{
    int n = enabledCount();
    for (const VagAnim* c : childList)
        if (c) n += c->treeEnabledCount();
    return n;
}

void VagAnim::collectEnabledBodies(VtList<int>& out) const
{
    // Ids are appended; whatever out held before stays in front.
    for (const VagAnimBodyData_t& r : bodies)
        if (r.enabled) out.append(r.bodyId);
}

bool VagAnim::castsShadow(int bodyId) const
{
    if (switches[5]) return false;
    const VagAnimBodyData_t* r = const_cast<VagAnim*>(this)->bodyData(bodyId);
    // An enabled record rules the shadow out: the flag takes a body out of what is shown, and
    // collectShownBodies treats it the same way.
    if (!r || r->enabled) return false;
    // The body's own style counts only with its switch 0 on; otherwise the animation's does. With
    // 6 on and 1 off in the chosen style the answer is true, with both on it is false.
    const VagAnimDrawStyle& s = r->style.switches[0] ? r->style : style;
    return s.switches[6] && !s.switches[1];
}

// --- selection ----------------------------------------------------------------------------

VagAnimBodyData_t* VagAnim::selectBody(int bodyId)
{
    VagAnimBodyData_t* r = bodyData(bodyId);
    if (r) r->setSelected(true);
    return r;
}

void VagAnim::deselectBody(int bodyId)
{
    VagAnimBodyData_t* r = bodyData(bodyId);
    if (!r) return;
    r->setSelected(false);
    VagBody* body = modelPtr->body(bodyId);
    // The colouring drawing gives an unselected body: the record's colour and
    // material where it has its own, else the animation's.
    const bool colourSet = !r->style.colorUnset || !style.colorUnset;
    // The record's own colour goes before the animation's. When both are unset the value is not
    // used, as the material decides below.
    const int colour = !r->style.colorUnset ? r->style.boneColor : style.boneColor;
    VagMaterial* material = r->style.boneMaterial ? r->style.boneMaterial : style.boneMaterial;
    // A colour that is set wins over a material. With neither, the body goes back to its own bone
    // materials.
    if (colourSet) {
        body->setBoneColor(std::uint32_t(colour));
    } else if (material) {
        const bool s = boneColors && boneColors->inNeitherMode();
        body->setBoneMaterial(material, s, false);
    } else {
        body->useBoneMaterials();
        body->clearBoneMaterial(false);
    }
    modelPtr->updateTransparency();
}

void VagAnim::setCurrentBody(int bodyId)
{
    // Clearing first keeps at most one record current. An id without a record leaves none.
    clearCurrentBody();
    if (VagAnimBodyData_t* r = bodyData(bodyId)) r->current = true;
}

void VagAnim::clearCurrentBody()
{
    for (VagAnimBodyData_t& r : bodies) r.current = false;
}

bool VagAnim::isSelected(int bodyId) const
{
    const VagAnimBodyData_t* r = const_cast<VagAnim*>(this)->bodyData(bodyId);
    return r && r->selected;
}

bool VagAnim::isCurrent(int bodyId) const
{
    const VagAnimBodyData_t* r = const_cast<VagAnim*>(this)->bodyData(bodyId);
    return r && r->current;
}

bool VagAnim::anySelected() const
{
    return std::any_of(bodies.begin(), bodies.end(), [](const VagAnimBodyData_t& r) { return r.selected; });
}

int VagAnim::selectedCount() const
{
    return int(std::count_if(bodies.begin(), bodies.end(), [](const VagAnimBodyData_t& r) { return r.selected; }));
}

void VagAnim::lastSelected(VagBody*& body, std::uint64_t& order) const
{
    body = nullptr;
    order = 0;
    // The selection with the highest number wins; each number is handed out once, so there are no
    // ties. Without a selection the results are null and 0.
    const VagAnimBodyData_t* best = nullptr;
    for (const VagAnimBodyData_t& r : bodies)
        if (r.selected && (!best || r.selectionOrder > best->selectionOrder)) best = &r;
    if (!best) return;
    order = best->selectionOrder;
    body = modelPtr ? modelPtr->body(best->bodyId) : nullptr;
}

VagBody* VagAnim::currentSelectedBody() const
{
    if (!modelPtr) return nullptr;
    for (const VagAnimBodyData_t& r : bodies)
        if (r.selected && r.current) return modelPtr->body(r.bodyId);
    return nullptr;
}

void VagAnim::collectShownBodies(VtList<VagBody*>& bodiesOut, VtList<VagAnim*>& animsOut, bool recursive,
                                 const std::vector<VtStr>& names) const
{
    if (modelPtr) {
        for (const VagAnimBodyData_t& r : bodies) {
            VagBody* b = modelPtr->body(r.bodyId);
            if (!b) continue;
            // A selected body is shown whatever the other flags say. An unselected one must not be
            // enabled and needs something to draw: elements with switch 2 on, or bones with switch
            // 3 on. A body with bones alone is therefore left out while switch 3 is off.
            const bool shown = r.selected || (!r.enabled && ((switches[2] && b->hasElements()) ||
                                                             (switches[3] && b->hasBones())));
            if (!shown || nameListed(b, names)) continue;
            // The two lists grow together, so the entry at a place in one belongs to the entry at
            // that place in the other.
            bodiesOut.append(b);
            animsOut.append(const_cast<VagAnim*>(this));
        }
    }
    if (!recursive) return;
    // A hidden child drops out with its whole subtree. The hidden flag of the animation the call
    // starts from is not tested.
    for (const VagAnim* c : childList)
        if (c && !c->hidden) c->collectShownBodies(bodiesOut, animsOut, true, names);
}

bool VagAnim::isBodyDriven(const VagBody* body) const
{
    if (!mappingPtr || !body) return false;
    const VaUnlockedBodyMap* map = mappingPtr->bodyMap(body->id());
    return map && (map->hasUnlockedTranslation() || map->hasUnlockedRotation());
}

namespace {

// Walks the body tree for collectFilteredBodies and appends the topmost accepted body of each
// branch. It holds references to the caller's filter and lists, so it must not outlive the call.
struct FilterWalk {
    const VagAnim* anim;
    const VagBodyFilter& filter;
    VtList<VagBody*>& bodiesOut;
    VtList<VagAnim*>& animsOut;

    // Whether the body is taken, and whether its children are looked at
    // when it is not.
    void test(const VagBody* b, bool& accepted, bool& visitChildren) const
    {
        accepted = false;
        // With firstLevelOnly the walk ends at the children of body 0, accepted or not.
        visitChildren = !filter.firstLevelOnly;
        if (b->id() == 0) return;
        if (filter.animatedOnly || filter.allTranslationsFree || filter.allRotationsFree) {
            const VaConvertMotionMapping* m = anim->mapping();
            const VaUnlockedBodyMap* map = m ? m->bodyMap(b->id()) : nullptr;
            // A missing map fails whichever of the three conditions is asked for, but the children
            // are still looked at unless firstLevelOnly is set.
            if (!map) return;
            if (filter.animatedOnly && !map->hasUnlockedTranslation() && !map->hasUnlockedRotation()) return;
            // All three axes have to be free: a map with x and y free but z locked is rejected.
            if (filter.allTranslationsFree && !(map->hasUnlockedTx() && map->hasUnlockedTy() && map->hasUnlockedTz()))
                return;
            if (filter.allRotationsFree && !(map->hasUnlockedRx() && map->hasUnlockedRy() && map->hasUnlockedRz()))
                return;
        }
        // An enabled body cuts off its whole subtree. The check comes after the mapping
        // conditions, so an enabled body that failed one of those can still have its children
        // looked at.
        if (filter.skipEnabled && anim->isBodyEnabled(b->id())) {
            visitChildren = false;
            return;
        }
        accepted = true;
    }

    void visit(const VagBody* parent) const
    {
        for (VagBody* c : parent->children) {
            if (!c) continue;
            bool accepted, visitChildren;
            test(c, accepted, visitChildren);
            // An accepted body ends the descent: in a chain of three where the first fails and the
            // other two would pass, only the second is listed.
            if (accepted) {
                bodiesOut.append(c);
                animsOut.append(const_cast<VagAnim*>(anim));
            } else if (visitChildren) {
                visit(c);
            }
        }
    }
};

}  // namespace

void VagAnim::collectFilteredBodies(VtList<VagBody*>& bodiesOut, VtList<VagAnim*>& animsOut,
                                    const VagBodyFilter& filter, bool recursive) const
{
    // The children of body 0 are the first to be tested; body 0 itself is never collected.
    if (modelPtr && modelPtr->body(0)) FilterWalk{this, filter, bodiesOut, animsOut}.visit(modelPtr->body(0));
    if (!recursive) return;
    // Hidden children are searched as well, unlike in collectShownBodies.
    for (const VagAnim* c : childList)
        if (c) c->collectFilteredBodies(bodiesOut, animsOut, filter, true);
}
