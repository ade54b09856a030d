// Drawing an animation tree: the tree walkers that run one pass over an
// animation and its descendants, display lists, the alpha override and the
// queries on the tree and its drawables that drawing needs.
#include "drawable/VagAnim.h"

#include "drawable/VagAnimDrawDetail.h"
#include "drawable/VagMaterial.h"
#include "drawable/VagPicker.h"
#include "drawing/VgGL.h"

#include <algorithm>
#include <ostream>

namespace {

// Draws an animation and its descendants one pass at a time, and runs the alpha, display list and
// query work on the same tree. The walkers draw a node first and then leave its children to
// walkChildren, which keeps the matrix stack balanced. During a body draw, the callbacks set by
// fillContext lead back to the animation. The alpha functions share alphaValue, where -1 means no
// stored override, and the materials gathered by forEachOwnMaterial and boneColorMaterials. The
// first two enumerators here index an animation's switches and the other three its style's
// switches, so the two fives do not clash.
enum { DeferredSwitch = 5, LayerSwitch = 6, WireOverlay = 1, ViewCulling = 5, RecomputeNormals = 3 };

// Multiplies the matrix onto the stack and calls walk for the visible children; a hidden child
// takes its whole subtree with it. The flag given to walk says whether the child must restore the
// stack itself. With three free children the first two get true and the last gets false, since
// nothing follows it. With push false the stack is left changed on return, so the caller must not
// need the old matrix.
template <class Walk>
void walkChildren(VagAnim& a, const VtCoordSystem& matrix, bool push, Walk walk)
{
    uint16_t depth = 0;
    if (push) depth = VgPushMatrix();
    VgMultMatrix(matrix);
    // A copy of the list, so the loop stays valid if drawing a child changes the animation's
    // children.
    const std::vector<VagAnim*> kids = a.children();
    for (size_t i = 0; i < kids.size(); ++i) {
        VagAnim* c = kids[i];
        if (!c || c->hidden) continue;
        if (c->parentBody()) {
            // A child attached to a body starts from that body's world matrix. The push and pop
            // are done here, so the child is told not to do its own.
            const uint16_t d = VgPushMatrix();
            VgMultMatrix(c->parentBody()->world);
            walk(c, false);
            VgPopMatrix(d);
        } else {
            // Nothing is drawn after the last child at this level.
            walk(c, i + 1 < kids.size());
        }
    }
    if (push) VgPopMatrix(depth);
}

// A list number of 0 or less counts as not compiled, so a material met several times in a tree is
// not compiled again once it has a list.
void compileIfNeeded(VagMaterial* m)
{
    if (m && m->displayList <= 0) m->compile();
}

// Hands over null pointers too, so op must test for them. The highlight materials are not members
// of the animation: an operation on one animation reaches them for the others as well. A material
// used by several records is visited once for each.
template <class Op>
void forEachOwnMaterial(const VagAnim& a, Op op)
{
    op(vagCurrentHighlightMaterial);
    op(vagSelectedHighlightMaterial);
    op(a.style.boneMaterial);
    for (const VagAnimBodyData_t& r : a.bodyRecords()) op(r.style.boneMaterial);
}

}  // namespace

// --- the adapters to the bone colour parameters and the draw context ------------

void VagAnimDrawDetail::fillContext(const VagAnim& anim, VagDrawContext& context, bool transparent, bool deferred,
                                    bool enabledPass)
{
    // The callbacks receive the animation through an untyped, non-const pointer, hence the cast.
    // The context must not be used after the animation is gone.
    VagAnim* self = const_cast<VagAnim*>(&anim);
    // The lambda captures nothing; the animation it works on comes in as user, which is the
    // userData set below.
    context.beforeBody = [](VagBody* body, VagDrawContext& c, VtCoordSystem& out, void* user) {
        return static_cast<VagAnim*>(user)->prepareBodyDraw(body, c, out);
    };
    context.userData = self;
    context.afterBody = [](VagBody* body, VagDrawContext& c, bool hasChildren, void* user) {
        static_cast<VagAnim*>(user)->drawBodyDrawables(body, c, hasChildren);
    };
    context.afterUserData = self;
    context.deferredPass = deferred;
    context.transparentPass = transparent;
    context.recomputeNormals = anim.style.switches[RecomputeNormals];
    context.viewCulling = anim.style.switches[ViewCulling];
    // The number in the field's name counts from one: drawingSwitch2 reads switches[1] and
    // drawingSwitch8 reads switches[7].
    context.drawingSwitch2 = anim.switches[1] != 0;
    context.enabledPass = enabledPass;
    context.drawingSwitch8 = anim.switches[7] != 0;
    // Both pointers are borrowed from the bone colour parameters and are null when their mode is
    // off.
    context.bonePalette = bonePalette(anim);
    context.singleBoneMaterial = singleBoneMaterial(anim);
    context.reserved = 0;
}

bool VagAnimDrawDetail::isDeferredPass(const VagDrawContext& context) { return context.deferredPass; }

// The material is chosen by rank: the highlight of a selected record in highlight mode 1, then the
// single bone material, then the style's bone material if the parameters are in neither mode.
// Otherwise it stays null. The palette is passed along whichever material wins.
void VagAnimDrawDetail::drawBodyBones(VagAnim& anim, VagBody* body, const VagAnimBodyData_t& r)
{
    VagMaterial* m = nullptr;
    if (r.selected && vagHighlightMode == 1) m = r.current ? vagCurrentHighlightMaterial : vagSelectedHighlightMaterial;
    else if (VagMaterial* single = singleBoneMaterial(anim)) m = single;
    else if (boneColorsInNeitherMode(anim)) m = anim.style.boneMaterial;
    body->drawBones(bonePalette(anim), anim.style.drawMode == 2, anim.style.switches[WireOverlay], m);
}

void VagAnimDrawDetail::defineBoneColors(VagAnim& anim) { anim.defineBoneColors(); }

// A palette with any count other than 8 is treated as absent, so callers can index eight entries
// once the pointer is not null.
VagMaterial* const* VagAnimDrawDetail::bonePalette(const VagAnim& anim)
{
    if (!anim.boneColors) return nullptr;
    VtDArray<VagMaterial*>* p = anim.boneColors->palette();
    return p && p->count() == 8 ? p->data() : nullptr;
}

VagMaterial* VagAnimDrawDetail::singleBoneMaterial(const VagAnim& anim)
{
    return anim.boneColors ? anim.boneColors->singleMaterial() : nullptr;
}

// Without parameters the answer is false, which makes drawBodyBones pass a null material rather
// than the style's bone material.
bool VagAnimDrawDetail::boneColorsInNeitherMode(const VagAnim& anim)
{
    return anim.boneColors && anim.boneColors->inNeitherMode();
}

// Reads the stored materials whatever the mode, unlike bonePalette, so alpha and display lists are
// also handled for a mode that is switched off. It appends to out without clearing it, and entries
// may be null.
void VagAnimDrawDetail::boneColorMaterials(const VagAnim& anim, std::vector<VagMaterial*>& out)
{
    if (!anim.boneColors) return;
    const VtDArray<VagMaterial*>& palette = anim.boneColors->materials;
    for (int i = 0; i < palette.count(); ++i) out.push_back(palette[i]);
    out.push_back(anim.boneColors->single.get());
}

bool VagAnimDrawDetail::setBoneColorsAlpha(VagAnim& anim, float alpha)
{
    return anim.boneColors && anim.boneColors->setAlphaOverride(alpha);
}

bool VagAnimDrawDetail::clearBoneColorsAlpha(VagAnim& anim)
{
    std::vector<VagMaterial*> all;
    boneColorMaterials(anim, all);
    bool changed = false;
    // The call stands to the left of ||, so the remaining materials are still cleared after one
    // has reported a change.
    for (VagMaterial* m : all)
        if (m) changed = m->clearAlphaOverride() || changed;
    return changed;
}

// --- tree walkers -------------------------------------------------------------------

void VagAnim::drawLayerTree(const VtCoordSystem& matrix, bool transparent, bool push)
{
    // The node is drawn before walkChildren multiplies the matrix onto the stack; with push false
    // that change is not undone afterwards. The matrix passed in applies to this node, while its
    // descendants use their ownMatrix.
    drawScene(matrix, true, transparent, true, false, false);
    walkChildren(*this, matrix, push,
                 [transparent](VagAnim* c, bool p) { c->drawLayerTree(c->ownMatrix, transparent, p); });
}

void VagAnim::drawDeferredTree(const VtCoordSystem& matrix, bool push)
{
    drawScene(matrix, true, false, false, true, false);
    walkChildren(*this, matrix, push, [](VagAnim* c, bool p) { c->drawDeferredTree(c->ownMatrix, p); });
}

void VagAnim::drawEnabledTree(bool push)
{
    drawEnabledBodies(ownMatrix, true);
    walkChildren(*this, ownMatrix, push, [](VagAnim* c, bool p) { c->drawEnabledTree(p); });
}

void VagAnim::drawTreeWithoutDrawables(const VtCoordSystem& matrix, bool push)
{
    drawWithoutDrawables(matrix, true);
    walkChildren(*this, matrix, push,
                 [](VagAnim* c, bool p) { c->drawTreeWithoutDrawables(c->ownMatrix, p); });
}

void VagAnim::drawTransparentTree(const VtCoordSystem& matrix, bool push)
{
    // The test covers the whole subtree, so a branch with nothing transparent is dropped without
    // touching the stack. The same test is made again at each level below.
    if (!treeHasTransparentContent()) return;
    drawScene(ownMatrix, true, true, false, false, false);
    uint16_t depth = 0;
    if (push) depth = VgPushMatrix();
    // The extra drawables need the matrix on the stack, so it is applied here and not by
    // walkChildren.
    VgMultMatrix(matrix);
    const bool picking = vagPicker.picking();
    for (size_t i = 0; i < extra.size(); ++i) {
        VagDrawable* d = extra[i];
        // While picking, drawables that cannot be picked are left out, so they do not appear among
        // the hits.
        if (d && !d->hidden && (d->isPickable() || !picking)) d->draw(1);
    }
    // The matrix is already on the stack and the pop follows below, so the children get a unit
    // matrix and no push. Passing the matrix again would apply it twice.
    walkChildren(*this, VtCoordSystem(1.0f), false,
                 [](VagAnim* c, bool p) { c->drawTransparentTree(c->ownMatrix, p); });
    if (push) VgPopMatrix(depth);
}

// --- display lists -------------------------------------------------------------------

void VagAnim::compileDisplayLists(bool recursive)
{
    if (modelPtr) modelPtr->compileMaterials();
    forEachOwnMaterial(*this, compileIfNeeded);
    std::vector<VagMaterial*> params;
    VagAnimDrawDetail::boneColorMaterials(*this, params);
    for (VagMaterial* m : params) compileIfNeeded(m);
    // Hidden children are included, unlike in the drawing walkers, so they have their lists when
    // they are shown.
    if (recursive)
        for (VagAnim* c : childList)
            if (c) c->compileDisplayLists(true);
}

void VagAnim::deleteDisplayLists(bool recursive)
{
    if (modelPtr) modelPtr->deleteDisplayLists();
    // This also takes the lists of the shared highlight materials from animations outside this
    // tree, until they are compiled again.
    forEachOwnMaterial(*this, [](VagMaterial* m) {
        if (m) m->deleteDisplayList();
    });
    std::vector<VagMaterial*> params;
    VagAnimDrawDetail::boneColorMaterials(*this, params);
    for (VagMaterial* m : params)
        if (m) m->deleteDisplayList();
    if (recursive)
        for (VagAnim* c : childList)
            if (c) c->deleteDisplayLists(true);
}

// --- the alpha override ----------------------------------------------------------------

void VagAnim::setAlpha(bool flag, bool recursive, float a) { applyAlpha(&a, flag, recursive); }

// A null alpha pointer is what tells applyAlpha to clear instead of set.
void VagAnim::clearAlpha(bool flag, bool recursive) { applyAlpha(nullptr, flag, recursive); }

bool VagAnim::hasAlphaOverride(bool recursive) const
{
    if (modelPtr && modelPtr->hasAlphaOverride()) return true;
    // A material carries an override when useOwnAlpha is false. The highlight materials are
    // shared, so the answer can be true because of an override set through another animation.
    for (const VagMaterial* m : {vagCurrentHighlightMaterial, vagSelectedHighlightMaterial, style.boneMaterial})
        if (m && !m->useOwnAlpha) return true;
    if (recursive)
        for (const VagAnim* c : childList)
            if (c && c->hasAlphaOverride(true)) return true;
    return false;
}

// Walks the tree itself and passes false for recursive to the helpers, so that each node refreshes
// its own model's transparency right after its materials change. The answer is true if anything
// changed in the nodes visited.
bool VagAnim::applyAlpha(const float* a, bool flag, bool recursive)
{
    const bool changed = a ? storeAndSetAlpha(flag, false, *a) : clearAlphaOverrides(flag, false);
    if (changed && modelPtr) modelPtr->updateTransparency();
    bool any = changed;
    if (recursive)
        for (VagAnim* c : childList)
            if (c) any = c->applyAlpha(a, flag, true) || any;
    return any;
}

// Changes the materials but leaves alphaValue alone, which lets reapplyAlpha put a stored value
// back. The flag is merely handed down.
bool VagAnim::setAlphaOverrides(bool flag, bool recursive, float a)
{
    bool changed = modelPtr ? modelPtr->setAlphaOverride(a) : false;
    forEachOwnMaterial(*this, [&changed, a](VagMaterial* m) {
        if (m) changed = m->setAlphaOverride(a) || changed;
    });
    changed = VagAnimDrawDetail::setBoneColorsAlpha(*this, a) || changed;
    if (recursive)
        for (VagAnim* c : childList)
            if (c) changed = c->setAlphaOverrides(flag, true, a) || changed;
    return changed;
}

bool VagAnim::clearAlphaOverrides(bool flag, bool recursive)
{
    bool changed = modelPtr ? modelPtr->clearAlphaOverride() : false;
    forEachOwnMaterial(*this, [&changed](VagMaterial* m) {
        if (m) changed = m->clearAlphaOverride() || changed;
    });
    // The bone colours took the override with the rest; they lose it with
    // the rest, or the bones would stay translucent.
    changed = VagAnimDrawDetail::clearBoneColorsAlpha(*this) || changed;
    // Forgets the stored value too, so a later reapplyAlpha clears again and does not bring the
    // old alpha back.
    alphaValue = -1.0f;
    if (recursive)
        for (VagAnim* c : childList)
            if (c) changed = c->clearAlphaOverrides(flag, true) || changed;
    return changed;
}

void VagAnim::storeAlpha(bool flag, bool recursive, float a)
{
    (void)flag;
    // Stores the number without touching a material; the override shows once setAlphaOverrides or
    // reapplyAlpha has run.
    alphaValue = a;
    if (recursive) setDescendantsAlpha(a);
}

bool VagAnim::storeAndSetAlpha(bool flag, bool recursive, float a)
{
    storeAlpha(flag, recursive, a);
    return setAlphaOverrides(flag, recursive, a);
}

void VagAnim::reapplyAlpha(bool flag, bool recursive)
{
    // A stored 0.5 is set again, a stored -1 clears. The recursion is done below and not by the
    // helpers, because each child has its own stored value and would otherwise receive this
    // node's.
    if (alphaValue != -1.0f) setAlphaOverrides(flag, false, alphaValue);
    else clearAlphaOverrides(flag, false);
    if (recursive)
        for (VagAnim* c : childList)
            if (c) c->reapplyAlpha(flag, true);
}

// Leaves this node's own value alone, which is why storeAlpha sets it separately.
void VagAnim::setDescendantsAlpha(float a)
{
    for (VagAnim* c : childList) {
        if (!c) continue;
        c->alphaValue = a;
        c->setDescendantsAlpha(a);
    }
}

// --- queries ------------------------------------------------------------------------------

namespace {

// Tests the node before its children and stops at the first hit. Hidden children are searched as
// well.
template <class Test>
bool anyInTree(const VagAnim& a, Test test)
{
    if (test(a)) return true;
    for (const VagAnim* c : a.children())
        if (c && anyInTree(*c, test)) return true;
    return false;
}

}  // namespace

bool VagAnim::treeHasElements() const
{
    return anyInTree(*this, [](const VagAnim& a) { return a.model() && a.model()->hasElements(); });
}

bool VagAnim::treeHasBones() const
{
    return anyInTree(*this, [](const VagAnim& a) { return a.model() && a.model()->hasBones(); });
}

bool VagAnim::treeHasLightsOn() const
{
    return anyInTree(*this, [](const VagAnim& a) { return a.model() && a.model()->countLightsOn() > 0; });
}

void VagAnim::enableTreeLights()
{
    if (modelPtr) modelPtr->enableLights();
    for (VagAnim* c : childList)
        if (c) c->enableTreeLights();
}

bool VagAnim::treeMaterialsValid(bool recursive) const
{
    // A node without a model counts as valid.
    if (modelPtr && !modelPtr->materialsValid()) return false;
    if (recursive)
        for (const VagAnim* c : childList)
            if (c && !c->treeMaterialsValid(true)) return false;
    return true;
}

// One node holding model, mapping and motion together is enough; the three spread over different
// nodes do not count.
bool VagAnim::treeIsComplete() const
{
    return anyInTree(*this, [](const VagAnim& a) { return a.model() && a.mapping() && a.motion(); });
}

bool VagAnim::treeIsEmpty() const
{
    for (const VagAnim* c : childList)
        if (c && !c->treeIsEmpty()) return false;
    return !modelPtr && !mappingPtr && !motionPtr && client == 0;
}

bool VagAnim::treeContainsBody(const VagBody* body) const
{
    if (!body) return false;
    for (const VagAnim* c : childList)
        if (c && c->treeContainsBody(body)) return true;
    // The id finds the candidate and the pointer decides, so a body of another model with the same
    // id is not accepted.
    return modelPtr && modelPtr->body(body->id()) == body;
}

bool VagAnim::treeHasLayer() const
{
    return anyInTree(*this, [](const VagAnim& a) { return a.switches[LayerSwitch] != 0; });
}

bool VagAnim::treeHasDeferred() const
{
    return anyInTree(*this, [](const VagAnim& a) { return a.switches[DeferredSwitch] != 0; });
}

bool VagAnim::treeHasTransparentContent() const
{
    return anyInTree(*this, [](const VagAnim& a) {
        // An extra drawable counts even when it is hidden, so drawTransparentTree may walk a
        // branch and draw nothing.
        return (a.model() && a.model()->hasTransparentGeometry()) || !a.extraDrawables().empty();
    });
}

// An animation is not its own descendant, and a null argument gives false.
bool VagAnim::isDescendantOf(const VagAnim* a) const
{
    if (!a) return false;
    for (const VagAnim* p = parentAnim; p; p = p->parentAnim)
        if (p == a) return true;
    return false;
}

int VagAnim::indexInParent() const
{
    if (!parentAnim) return -1;
    const std::vector<VagAnim*>& kids = parentAnim->childList;
    auto it = std::find(kids.begin(), kids.end(), this);
    // Answers -1 also when the parent's list does not hold this animation. Null entries in the
    // list take up an index.
    return it == kids.end() ? -1 : int(it - kids.begin());
}

bool VagAnim::hasChildAtBody() const
{
    for (const VagAnim* c : childList)
        if (c && c->parentBodyPtr) return true;
    return false;
}

int VagAnim::bodyChildCount() const
{
    int n = 0;
    for (const VagAnimBodyData_t& r : bodies) n += int(r.childAnimations.size());
    return n;
}

int VagAnim::childCount(bool recursive) const
{
    // Counts null entries as well. Two children, one of them with three of its own, give 5 when
    // recursive and 2 otherwise.
    int n = int(childList.size());
    if (recursive)
        for (const VagAnim* c : childList)
            if (c) n += c->childCount(true);
    return n;
}

bool VagAnim::hasBodyDrawables() const
{
    for (const VagAnimBodyData_t& r : bodies)
        if (!r.drawables.empty()) return true;
    return false;
}

bool VagAnim::hasBodyChildren() const
{
    for (const VagAnimBodyData_t& r : bodies)
        if (!r.childAnimations.empty()) return true;
    return false;
}

// Looks at the scene list alone; extra drawables and those on bodies have their own queries.
bool VagAnim::hasDrawable(const VagDrawable* d) const
{
    return std::find(scene.begin(), scene.end(), d) != scene.end();
}

bool VagAnim::hasExtraDrawable(const VagDrawable* d) const
{
    return std::find(extra.begin(), extra.end(), d) != extra.end();
}

bool VagAnim::bodyHasDrawable(int bodyId, const VagDrawable* d) const
{
    // The index turns a body id into a position in bodies and holds a negative number for a body
    // without a record, so it must be tested before it is used.
    if (bodyId < 0 || bodyId >= int(index.size()) || index[size_t(bodyId)] < 0) return false;
    const VagAnimBodyData_t& r = bodies[size_t(index[size_t(bodyId)])];
    return std::find(r.drawables.begin(), r.drawables.end(), d) != r.drawables.end();
}

void VagAnim::printDrawables(std::ostream& os) const
{
    if (scene.empty()) {
        os << "  There are no drawables on this animation.\n";
        return;
    }
    os << "  The list of drawables on this animation are:\n";
    // A drawable without a name prints an empty one.
    for (const VagDrawable* d : scene) os << "    " << (d && !d->name.isNull() ? d->name.c_str() : "") << "\n";
}
