// Animations: construction, copying, the per-body table, the body-map
// handles, child animations and attached drawables.
#include "drawable/VagAnim.h"

#include "drawable/VagMaterial.h"
#include "motion/VaPoseEval.h"

#include <algorithm>

namespace {

// Works on a copy, so the body's own matrix is untouched. Only the translation is cleared; any
// scale stays in the result, which is why the callers invert it with the scaled-rigid routine.
VtCoordSystem rotationPart(const VtCoordSystem& m)
{
    VtCoordSystem r = m;
    VtCoordSystemSetTranslation(r, VtPoint(0, 0, 0));
    return r;
}

// Erases one occurrence and reports whether there was one; callers use the answer to decide
// whether the item must also be detached.
template <class T>
bool eraseFirst(std::vector<T*>& list, const T* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

template <class T>
void eraseAll(std::vector<T*>& list, const T* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

// --- VagDrawable -------------------------------------------------------------

VagDrawable::VagDrawable(const VagDrawable& other)
    : VgDrawable(other), referenceBody(other.referenceBody), orientationMode(other.orientationMode)
{
}

// The attachment (animation and body id) is left alone here and in the copy constructor. The
// animation's lists hold the address of one particular drawable, so a copied back link would name
// an animation that does not list the copy and could not clear the link when destroyed.
VagDrawable& VagDrawable::operator=(const VagDrawable& other)
{
    if (this == &other) return *this;
    VgDrawable::operator=(other);
    referenceBody = other.referenceBody;
    orientationMode = other.orientationMode;
    return *this;
}

VagDrawable::~VagDrawable()
{
    if (attachedAnimation) attachedAnimation->forgetDrawable(this);
}

void VagDrawable::attach(VagAnim* animation, VagBody* body)
{
    attachedAnimation = animation;
    // The id is stored rather than the pointer, so attachedBody looks the body up afresh in the
    // model. -1 means hung on the animation itself.
    attachedBodyId = body ? body->id() : -1;
}

void VagDrawable::detach()
{
    attachedAnimation = nullptr;
    attachedBodyId = -1;
}

VagBody* VagDrawable::attachedBody() const
{
    if (!attachedAnimation || !attachedAnimation->model()) return nullptr;
    return attachedAnimation->model()->body(attachedBodyId);
}

// Builds a pure turning matrix from identity. A drawable on the animation takes the reference
// body's world rotation; one on a body first has that body's rotation undone, then takes the
// reference's. When both are the same body the two would cancel, so neither is applied.
void VagDrawable::composeTransform(VtCoordSystem& out) const
{
    out = VtCoordSystem(1.0f);
    const VagBody* r = referenceBody;
    if (attachedBodyId == -1) {
        if (r) out.preMultiply(rotationPart(r->world));
    } else {
        const VagBody* a = attachedBody();
        if (a != r) {
            if (a) {
                VtCoordSystem inverse;
                VtCoordSystemInvertScaledRigid(inverse, rotationPart(a->world));
                out.preMultiply(inverse);
            }
            if (r) out.preMultiply(rotationPart(r->world));
        }
    }
    // Mode 1 goes on to undo the reference body's own rotation at the current frame. Whatever is
    // missing on the way (mapping, body map, motion or frame data) ends the function with the
    // matrix built so far.
    if (!r || orientationMode != 1 || !attachedAnimation) return;
    const VaConvertMotionMapping* m = attachedAnimation->mapping();
    // The id is checked against the index's size before it is used for the lookup; a body outside
    // the mapping simply has no animated rotation to undo.
    if (!m || r->id() < 0 || r->id() >= m->bodyMapIndexCount()) return;
    const VaUnlockedBodyMap* map = m->bodyMap(r->id());
    if (!map || !attachedAnimation->hasMotion()) return;
    const VaFrame* f = attachedAnimation->currentFrameData(false);
    if (!f) return;
    VtCoordSystem inverse;
    VtCoordSystemInvertScaledRigid(inverse, rotationPart(VaComputeLocalCoordSystem(*f, map)));
    out.preMultiply(inverse);
}

// --- construction ------------------------------------------------------------

VagAnim::BoneColorParams::~BoneColorParams()
{
    // The palette list holds plain pointers, so its materials are deleted by hand; the single
    // material goes with its unique_ptr.
    for (VagMaterial* m : materials) delete m;
}

void VagAnim::initDefaults()
{
    name = "Animation";
    boneColors.reset(new BoneColorParams);
    style.switches[4] = false;  // the animation's own style leaves body switch 5 off
}

VagAnim::VagAnim() { initDefaults(); }

VagAnim::VagAnim(VagModel* model, VaConvertMotionMapping* mapping, VaMotion* motion, std::uint64_t clientData)
{
    initDefaults();
    modelPtr = model;
    motionPtr = motion;
    client = clientData;
    // A virtual call made inside a constructor runs this class's version, so an override of
    // setMapping in a derived animation is not reached from here.
    setMapping(mapping);
    if (model) rebuildBodyTable();
}

// The copy starts with a default style, new bone colours, frame 0 and empty drawable and child
// lists. Its body records are built afresh from the model, so selections, enabled flags and body
// drawables are not carried over.
VagAnim::VagAnim(const VagAnim& other) : VagDrawable(other)
{
    initDefaults();
    hidden = other.hidden;
    name = other.name;
    parentAnim = other.parentAnim;
    parentBodyPtr = other.parentBodyPtr;
    modelPtr = other.modelPtr;
    motionPtr = other.motionPtr;
    client = other.client;
    pickable = other.pickable;
    twoSidedLighting = other.twoSidedLighting;
    ownMatrix = other.ownMatrix;
    holdMode = other.holdMode;
    alphaValue = other.alphaValue;
    setMapping(other.mappingPtr);
    rebuildBodyTable();
    // The copy names the parent without being in its child list. Registering it here lets the
    // parent clear that link when it is destroyed; without this the copy would keep a dangling
    // parent pointer.
    if (parentAnim) parentAnim->unlistedChildren.push_back(this);
}

// Unlike the copy constructor, this takes over the style and the current frame, but keeps the
// target's own name, hidden flag and place in the tree. Mapping, body table and frame index are
// rebuilt last because they derive from the model, mapping and motion assigned above.
VagAnim& VagAnim::operator=(const VagAnim& other)
{
    if (this == &other) return *this;
    VagDrawable::operator=(other);
    modelPtr = other.modelPtr;
    motionPtr = other.motionPtr;
    client = other.client;
    style = other.style;
    *currentFrameCell = other.frame();
    switches[0] = other.switches[0];
    switches[1] = other.switches[1];
    // Switches 2 and 3, counted from 0, are left out on purpose of the range: the target keeps its
    // own settings for drawing geometry and bones.
    for (int i = 4; i < 8; ++i) switches[i] = other.switches[i];
    pickable = other.pickable;
    twoSidedLighting = other.twoSidedLighting;
    ownMatrix = other.ownMatrix;
    holdMode = other.holdMode;
    alphaValue = other.alphaValue;
    setMapping(other.mappingPtr);
    rebuildBodyTable();
    rebuildFrameIndex();
    return *this;
}

VagAnim::~VagAnim()
{
    for (const VagAnimBodyData_t& r : bodies) disableBody(r.bodyId);
    std::vector<VagAnim*> descendants;
    // Descendants must be gathered before detachAll, which empties the child list they are found
    // through.
    collectDescendants(descendants);
    for (VagAnim* d : descendants) {
        for (const VagAnimBodyData_t& r : d->bodies) d->disableBody(r.bodyId);
        d->recomputeAllBodiesEnabled();
    }
    detachAll();
    // forgetDrawable clears the parent's drawable lists but not its child list, so both calls are
    // needed. takeOutOfChildren comes second because it sets parentAnim to null.
    if (parentAnim) parentAnim->forgetDrawable(this);
    if (parentAnim) parentAnim->takeOutOfChildren(this);
}

// Nothing may keep pointing at a destroyed animation: children lose their
// parent, drawables are detached.
void VagAnim::detachAll()
{
    for (VagAnim* c : childList) {
        c->parentAnim = nullptr;
        c->parentBodyPtr = nullptr;
    }
    for (VagAnim* c : unlistedChildren) {
        c->parentAnim = nullptr;
        c->parentBodyPtr = nullptr;
    }
    unlistedChildren.clear();
    // Everything is copied out and the lists are emptied before the first detach. Since detach is
    // virtual, an override that looks back at this animation then finds no half-cleared lists.
    std::vector<VagDrawable*> all(scene);
    all.insert(all.end(), extra.begin(), extra.end());
    all.insert(all.end(), bone.begin(), bone.end());
    for (const VagAnimBodyData_t& r : bodies) {
        all.insert(all.end(), r.drawables.begin(), r.drawables.end());
        all.insert(all.end(), r.boneDrawables.begin(), r.boneDrawables.end());
    }
    scene.clear();
    extra.clear();
    bone.clear();
    for (VagAnimBodyData_t& r : bodies) {
        r.drawables.clear();
        r.boneDrawables.clear();
        r.childAnimations.clear();
    }
    childList.clear();
    // The test skips drawables that hang on another animation by now, and a drawable listed twice,
    // whose first detach has already cleared the link.
    for (VagDrawable* d : all)
        if (d->attachedAnimation == this) d->detach();
}

// The ordinary pass with the own transform (VagAnimDraw.cpp); the style's
// bone material gets its display list first.
void VagAnim::draw(int push)
{
    compileStyleMaterial();
    drawScene(ownMatrix, push != 0, false, false, false, false);
}

// --- model, mapping ------------------------------------------------------------

void VagAnim::setModel(VagModel* newModel)
{
    // Rebuilding the table discards the old records with their selections, enabled flags and
    // drawables. The palette is made only if it does not exist yet, and the sliders are set up
    // again because they match the mapping's groups to the model's.
    modelPtr = newModel;
    rebuildBodyTable();
    if (newModel && boneColors && !boneColors->hasPalette()) boneColors->createPalette();
    boneColorsChanged = true;
    setUpSliders();
}

// Fills handles so that a body id is its position. Maps for ids 0, 2 and 5 give six entries, with
// 1, 3 and 4 null. If two maps share an id, the later one replaces the earlier.
void VagAnim::setMapping(VaConvertMotionMapping* newMapping)
{
    mappingPtr = newMapping;
    handles.clear();
    if (newMapping) {
        const VtDArray<VaUnlockedBodyMap*>& maps = newMapping->bodyMaps();
        // Starting at 0 keeps the size at one or more even if the mapping has no maps or only
        // negative ids, so the conversion to size_t cannot wrap.
        int largest = 0;
        for (int i = 0; i < maps.count(); ++i)
            if (maps[i]) largest = std::max(largest, maps[i]->bodyId());
        handles.resize(size_t(largest) + 1);
        for (int i = 0; i < maps.count(); ++i) {
            if (!maps[i] || maps[i]->bodyId() < 0) continue;
            handles[size_t(maps[i]->bodyId())].reset(
                new VaWritableBodyMapWrapper(maps[i], &newMapping->heldVariables));
        }
    }
    setUpSliders();
}

// Null covers both an id out of range and a gap in the table. setMapping destroys the old handles,
// so a pointer from here must not be kept across it.
const VaWritableBodyMapWrapper* VagAnim::bodyMapHandle(int bodyId) const
{
    if (bodyId < 0 || bodyId >= int(handles.size())) return nullptr;
    return handles[size_t(bodyId)].get();
}

// --- the per-body table ----------------------------------------------------------

void VagAnim::rebuildBodyTable()
{
    bodies.clear();
    index.clear();
    if (!modelPtr || modelPtr->bodies.empty()) return;
    const std::vector<VagBody*>& slots = modelPtr->bodies;
    int last = -1;
    for (VagBody* b : slots)
        if (b) last = std::max(last, b->id());
    index.assign(size_t(std::max(last, int(slots.size()) - 1)) + 1, -1);
    for (size_t slot = 0; slot < slots.size(); ++slot) {
        if (!slots[slot]) continue;
        VagAnimBodyData_t r;
        r.bodyId = slots[slot]->id();
        index[slot] = int(bodies.size());
        bodies.push_back(r);
    }
}

// Brings the table in line with an edited model while keeping the record of each body whose id is
// still there. The new table is built aside, since the old records are searched until the last
// slot is done, and then swapped in.
void VagAnim::resyncBodyTable()
{
    std::vector<VagAnimBodyData_t> fresh;
    std::vector<int> freshIndex;
    if (modelPtr && !modelPtr->bodies.empty()) {
        const std::vector<VagBody*>& slots = modelPtr->bodies;
        freshIndex.assign(slots.size(), -1);
        for (size_t slot = 0; slot < slots.size(); ++slot) {
            if (!slots[slot]) continue;
            const int id = slots[slot]->id();
            auto old = std::find_if(bodies.begin(), bodies.end(),
                                    [id](const VagAnimBodyData_t& r) { return r.bodyId == id; });
            VagAnimBodyData_t r;
            if (old != bodies.end()) r = *old;
            else r.bodyId = int(slot);
            freshIndex[slot] = int(fresh.size());
            fresh.push_back(r);
        }
    }
    bodies.swap(fresh);
    index.swap(freshIndex);
}

// Asks both the index and the model, because the model can be edited without this table being
// told. bodyData relies on this check before it indexes.
bool VagAnim::knownBody(int bodyId) const
{
    return bodyId >= 0 && bodyId < int(index.size()) && index[size_t(bodyId)] >= 0 && modelPtr &&
           modelPtr->body(bodyId);
}

// The pointer leads into the bodies vector, so a rebuild or resync of the table makes it invalid.
VagAnimBodyData_t* VagAnim::bodyData(int bodyId)
{
    if (!knownBody(bodyId)) return nullptr;
    return &bodies[size_t(index[size_t(bodyId)])];
}

void VagAnim::enableBody(int bodyId)
{
    if (VagAnimBodyData_t* r = bodyData(bodyId)) r->enabled = true;
}

void VagAnim::disableBody(int bodyId)
{
    if (VagAnimBodyData_t* r = bodyData(bodyId)) r->enabled = false;
}

// With no records the result is true, as all_of is for an empty range.
void VagAnim::recomputeAllBodiesEnabled()
{
    allEnabled = std::all_of(bodies.begin(), bodies.end(), [](const VagAnimBodyData_t& r) { return r.enabled; });
}

bool VagAnim::removeBody(int bodyId)
{
    if (!modelPtr || !modelPtr->removeBody(bodyId)) return false;
    resyncBodyTable();
    return true;
}

// The resync can move every record, so fetch bodyData pointers again afterwards. A null answer
// from the model leaves the table as it was.
VagBody* VagAnim::addChildBody(VagBody* parent, int bodyId)
{
    if (!modelPtr) return nullptr;
    VagBody* b = modelPtr->addChildBody(parent, bodyId);
    if (b) resyncBodyTable();
    return b;
}

// The model goes first; if it refuses, nothing here has changed. The records then get the new id
// before the resync, which matches by id and would otherwise replace them with empty ones.
bool VagAnim::changeBodyId(int oldId, int newId)
{
    if (!modelPtr || !modelPtr->changeBodyId(oldId, newId)) return false;
    for (VagAnimBodyData_t& r : bodies) {
        if (r.bodyId != oldId) continue;
        // Attached drawables find their body by id, so theirs must follow. Child animations on the
        // body are covered too, since addChild also lists them among its drawables.
        for (VagDrawable* d : r.drawables) d->attachedBodyId = newId;
        for (VagDrawable* d : r.boneDrawables) d->attachedBodyId = newId;
        r.bodyId = newId;
    }
    resyncBodyTable();
    return true;
}

// --- children ----------------------------------------------------------------------

bool VagAnim::isAncestorOf(const VagAnim* other) const
{
    for (const VagAnim* a = other ? other->parentAnim : nullptr; a; a = a->parentAnim)
        if (a == this) return true;
    return false;
}

void VagAnim::setSwitchInSubtree(unsigned char value)
{
    switches[0] = value;
    for (VagAnim* c : childList) c->setSwitchInSubtree(value);
}

// Every reason to refuse is tested before anything is touched. A child on a body goes into both
// childAnimations and drawables of its record, one on the animation into scene; the removing
// methods have to undo the same pairs.
bool VagAnim::addChild(VagAnim* child, int position, int bodyId)
{
    const bool refused = !child || child == this || child->isAncestorOf(this) ||
                         position < -1 || position > int(childList.size()) ||
                         (bodyId != -1 && !knownBody(bodyId));
    if (refused) return false;
    // A child lives in one tree only.
    if (child->parentAnim) child->moveChild(this, bodyId, position);
    if (child->parentAnim == this) return true;
    if (position == -1) childList.push_back(child);
    else childList.insert(childList.begin() + position, child);
    child->parentAnim = this;
    if (bodyId == -1) {
        child->parentBodyPtr = nullptr;
        scene.push_back(child);
        child->attach(this, nullptr);
    } else {
        VagBody* b = modelPtr->body(bodyId);
        VagAnimBodyData_t* r = bodyData(bodyId);
        child->parentBodyPtr = b;
        r->childAnimations.push_back(child);
        r->drawables.push_back(child);
        child->attach(this, b);
    }
    child->setSwitchInSubtree(switches[0]);
    // The child's time line lags by its offset: with the parent at frame 30 and an offset of 10,
    // the child is set to 20.
    child->setFrame(frame() - child->offset);
    return true;
}

// Clears only the tree links. The scene or body record must be cleaned by the caller, before this
// call if it still needs parentBodyPtr to find the record.
void VagAnim::takeOutOfChildren(VagAnim* child)
{
    eraseAll(childList, child);
    eraseAll(unlistedChildren, child);
    child->parentAnim = nullptr;
    child->parentBodyPtr = nullptr;
}

void VagAnim::removeChild(VagAnim* child)
{
    if (!child) return;
    // The template argument is spelled out because the list holds VagDrawable pointers and child
    // is a VagAnim pointer, so deduction would find two different types.
    if (eraseFirst<VagDrawable>(scene, child)) child->detach();
    takeOutOfChildren(child);
    childRemoved(child);
}

// With an unknown body id the record step is skipped, but the child still leaves the child list
// and childRemoved is still called.
void VagAnim::removeChildAtBody(int bodyId, VagAnim* child)
{
    if (!child) return;
    if (VagAnimBodyData_t* r = bodyData(bodyId)) {
        eraseFirst(r->childAnimations, child);
        if (eraseFirst<VagDrawable>(r->drawables, child)) child->detach();
    }
    takeOutOfChildren(child);
    childRemoved(child);
}

// Unlinks from the old parent, then inserts through addChild. Both kinds of listing are handled,
// and detach runs only if the old parent really listed this animation, which it does not for an
// unlisted copy. childRemoved is not called for a move.
bool VagAnim::moveChild(VagAnim* newParent, int bodyId, int position)
{
    VagAnim* p = parentAnim;
    if (!p || !newParent || newParent == this || isAncestorOf(newParent)) return false;
    if (newParent != p && (position < -1 || position > int(newParent->childList.size()))) return false;
    if (bodyId != -1 && !newParent->knownBody(bodyId)) return false;
    if (parentBodyPtr) {
        if (VagAnimBodyData_t* r = p->bodyData(parentBodyPtr->id())) {
            if (eraseFirst<VagDrawable>(r->drawables, this)) detach();
            eraseFirst(r->childAnimations, this);
        }
        parentBodyPtr = nullptr;
    } else if (eraseFirst<VagDrawable>(p->scene, this)) {
        detach();
    }
    p->takeOutOfChildren(this);
    // Within one parent, the removal has just shortened the list. With three children, position 3
    // was valid but exceeds the two left, so it becomes -1, which appends.
    if (position > int(newParent->childList.size())) position = -1;
    return newParent->addChild(this, position, bodyId);
}

// Passes the notice up to the root, so an override on any ancestor can see it. By then the child's
// own parent link is already null.
void VagAnim::childRemoved(VagAnim* child)
{
    if (parentAnim) parentAnim->childRemoved(child);
}

std::vector<VagAnim*> VagAnim::childAnimationsAt(int bodyId) const
{
    const int k = bodyId >= 0 && bodyId < int(index.size()) ? index[size_t(bodyId)] : -1;
    return k >= 0 ? bodies[size_t(k)].childAnimations : std::vector<VagAnim*>();
}

// Depth first, each child before its own children. Unlisted copies are not reached, as only
// childList is followed.
void VagAnim::collectDescendants(std::vector<VagAnim*>& out) const
{
    for (VagAnim* c : childList) {
        out.push_back(c);
        c->collectDescendants(out);
    }
}

// --- attached drawables --------------------------------------------------------------

void VagAnim::addDrawable(VagDrawable* d)
{
    if (!d) return;
    scene.push_back(d);
    d->attach(this, nullptr);
}

void VagAnim::addExtraDrawable(VagDrawable* d)
{
    if (!d) return;
    extra.push_back(d);
    d->attach(this, nullptr);
}

void VagAnim::addBoneDrawable(VagDrawable* d)
{
    if (!d) return;
    bone.push_back(d);
    d->attach(this, nullptr);
}

bool VagAnim::addBodyDrawable(int bodyId, VagDrawable* d)
{
    VagAnimBodyData_t* r = bodyData(bodyId);
    if (!d || !r) return false;
    r->drawables.push_back(d);
    // The lookup cannot give null here, because bodyData returned a record only after finding the
    // body in the model.
    d->attach(this, modelPtr->body(bodyId));
    return true;
}

bool VagAnim::addBodyBoneDrawable(int bodyId, VagDrawable* d)
{
    VagAnimBodyData_t* r = bodyData(bodyId);
    if (!d || !r) return false;
    r->boneDrawables.push_back(d);
    d->attach(this, modelPtr->body(bodyId));
    return true;
}

namespace {

// Detaches only what was really in the list, and hands it back so that the caller, who owns it,
// can dispose of it. Null means nothing changed.
VagDrawable* takeOut(std::vector<VagDrawable*>& list, VagDrawable* d)
{
    if (!d || !eraseFirst(list, d)) return nullptr;
    d->detach();
    return d;
}

}  // namespace

VagDrawable* VagAnim::removeDrawable(VagDrawable* d) { return takeOut(scene, d); }
VagDrawable* VagAnim::removeExtraDrawable(VagDrawable* d) { return takeOut(extra, d); }
VagDrawable* VagAnim::removeBoneDrawable(VagDrawable* d) { return takeOut(bone, d); }

VagDrawable* VagAnim::removeBodyDrawable(int bodyId, VagDrawable* d)
{
    VagAnimBodyData_t* r = bodyData(bodyId);
    return r ? takeOut(r->drawables, d) : nullptr;
}

VagDrawable* VagAnim::removeBodyBoneDrawable(int bodyId, VagDrawable* d)
{
    VagAnimBodyData_t* r = bodyData(bodyId);
    return r ? takeOut(r->boneDrawables, d) : nullptr;
}

// Runs while d is being destroyed, so d is compared by address and never called. It removes
// repeated entries as well, since a single one left behind would dangle.
void VagAnim::forgetDrawable(VagDrawable* d)
{
    eraseAll(scene, d);
    eraseAll(extra, d);
    eraseAll(bone, d);
    for (VagAnimBodyData_t& r : bodies) {
        eraseAll(r.drawables, d);
        eraseAll(r.boneDrawables, d);
        r.childAnimations.erase(std::remove_if(r.childAnimations.begin(), r.childAnimations.end(),
                                               [d](VagAnim* a) { return static_cast<VagDrawable*>(a) == d; }),
                                r.childAnimations.end());
    }
}
