// Drawable model container; see VagModel.h.
#include "drawable/VagModel.h"

#include "drawable/VagMathDetail.h"
#include "motion/VaScaling.h"
#include "toolkit/VtMessage.h"

#include <algorithm>
#include <cstdio>

// Owns a model's bodies, materials, lights and muscles and keeps the links between them consistent
// while it is edited. Bodies sit in a table indexed by body id, with the reference body in slot 0
// and null in the gaps; a material's id is its slot plus one. Edits must update the table, the
// parent and child links, and the ids held by flex effects and muscles together. Drawing and
// transparency passes start at slot 0 and follow the tree, while many queries scan the table.
VagModel::~VagModel()
{
    clear();
}

// Replaces the whole table without deleting what it held, so it belongs on an empty model. The
// stored parent is -1 because 0 would name the body as its own parent.
void VagModel::addReferenceBody()
{
    auto* ref = new VagBody;
    ref->bodyId = 0;
    ref->storedParentId = -1;
    ref->bodyName = "ReferenceSystemZero";
    ref->model = this;
    ref->updateRestWorldTransforms();
    bodies.assign(1, ref);
}

void VagModel::initDefaults()
{
    addReferenceBody();
    // Makes room for ids 0 to 100; only slot 0 is filled, and bodyCount does not include it.
    bodies.resize(101, nullptr);
    for (int i = 0; i < 3; ++i) colorMaterials.push_back(VagNewPrimaryColorMaterial(i).release());
}

void VagModel::clear()
{
    for (VaMuscle* m : muscles) delete m;
    muscles.clear();
    for (VagLight* l : lights) delete l;
    lights.clear();
    for (VaLightingModel* l : lightingModels) delete l;
    lightingModels.clear();
    // Bodies go before both material lists, because they hold pointers into them.
    for (VagBody* b : bodies) delete b;
    bodies.clear();
    bodyCount = 0;
    for (VagSliderGroup* g : sliderGroups) delete g;
    sliderGroups.clear();
    empty = true;
    delete undoScaling;
    // Reset so that a second clear, such as the one in the destructor, does not delete it again.
    undoScaling = nullptr;
    for (VagMaterial* m : colorMaterials) delete m;
    colorMaterials.clear();
    for (VagMaterial* m : materials) delete m;
    materials.clear();
}

bool VagModel::isValid() const
{
    // A cleared model has no reference body and is therefore not valid until one is added.
    return !bodies.empty() && bodies[0] && bodies[0]->isValid();
}

bool VagModel::materialsValid() const
{
    for (const auto* list : {&colorMaterials, &materials})
        for (const VagMaterial* m : *list)
            if (m && m->validity != VagMaterialValidity) return false;
    return true;
}

bool VagModel::elementsValid() const
{
    for (const VagBody* b : bodies)
        if (b && !b->elementListsValid()) return false;
    return true;
}

// Stops at the first bad reference, so one call reports at most one. An id outside the table
// counts as missing, just like an empty slot.
bool VagModel::checkFlex2References() const
{
    for (const VagBody* b : bodies) {
        if (!b) continue;
        for (const VagVertex* v : b->vertices)
            for (const Vag_VertexEffect* e : v->effects) {
                if (e->kind != VaFlex2EffectKind) continue;
                const int o = static_cast<const VagVertexFlex2Effect*>(e)->otherBodyId;
                if (body(o)) continue;
                // A notice on stderr for the model's author; loading goes on.
                std::fprintf(stderr, "Flex2 effect on \"%s\" references a non-existent body id (%d).\n",
                             b->name().isNull() ? "" : b->name().c_str(), o);
                return false;
            }
    }
    return true;
}

// ---------------------------------------------------------------- bodies

VagBody* VagModel::body(int id) const
{
    // Gives null both for an id outside the table and for a gap, so callers must test the result.
    return id >= 0 && id < int(bodies.size()) ? bodies[size_t(id)] : nullptr;
}

VagBody* VagModel::bodyByName(const char* name) const
{
    for (VagBody* b : bodies)
        if (b && b->name() == name) return b;
    return nullptr;
}

void VagModel::collectBodyNames(std::vector<VtStr>& out) const
{
    // Starts at 1 to leave out the reference body, which bodyByName does search.
    for (size_t i = 1; i < bodies.size(); ++i)
        if (bodies[i]) out.push_back(bodies[i]->name());
}

void VagModel::collectBodyNames(std::set<VtStr>& out) const
{
    for (size_t i = 1; i < bodies.size(); ++i)
        if (bodies[i]) out.insert(bodies[i]->name());
}

void VagModel::topLevelBodies(std::vector<VagBody*>& out) const
{
    for (VagBody* b : bodies)
        if (b && b->parentId() == 0) out.push_back(b);
}

// With slots 0, 1 and 3 filled the answer is 2. A table without gaps gives its own size, an id for
// which addChildBody enlarges the table.
int VagModel::firstFreeBodyId() const
{
    const int n = int(bodies.size());
    if (n < 2) return n;
    for (int i = 1; i < n; ++i)
        if (!bodies[size_t(i)]) return i;
    return n;
}

// Only adds the new link. The caller must first take the body out of its old parent's child list,
// or it would be listed under both.
void VagModel::linkBelow(VagBody* b, VagBody* parent)
{
    b->parentBody = parent;
    b->model = parent->model;
    b->updateRestWorldTransforms();
    b->storedParentId = parent->id();
    parent->children.push_back(b);
}

namespace {

// An id beyond the end of the table is accepted, so the caller has to enlarge the table before
// storing.
bool usableNewId(const std::vector<VagBody*>& bodies, int id)
{
    // A taken slot would lose its body; the reference slot is never free.
    if (id <= 0 || id > 1000000) {  // huge ids would only allocate a huge table
        VtGlobalWarningF("Body id %d cannot be given to a body.", id);
        return false;
    }
    if (id < int(bodies.size()) && bodies[size_t(id)]) {
        VtGlobalWarningF("Body id %d is already taken.", id);
        return false;
    }
    return true;
}

}  // namespace

VagBody* VagModel::addChildBody(VagBody* parent, int id)
{
    if (!parent || !usableNewId(bodies, id)) return nullptr;
    // Looked up again by id so that the new body hangs below the body in this model's own table.
    VagBody* p = body(parent->id());
    if (!p) return nullptr;
    auto* b = new VagBody;
    b->bodyId = id;
    b->gizmoMaterials = &colorMaterials;
    if (id >= int(bodies.size())) bodies.resize(size_t(id) + 1, nullptr);
    bodies[size_t(id)] = b;
    linkBelow(b, p);
    ++bodyCount;
    return b;
}

// Flex weights are addressed by a body id together with its parent id. The body that now carries
// newId has both replaced, while the others keep their parent and only see oldId become newId. The
// table must already hold the final ids, since the moved body is recognised by newId.
void VagModel::renumberBodyReferences(int oldParent, int newParent, int oldId, int newId)
{
    for (size_t i = 1; i < bodies.size(); ++i) {
        VagBody* b = bodies[i];
        if (!b) continue;
        if (b->id() == newId) b->moveFlexWeight(oldParent, oldId, newParent, newId);
        else b->moveFlexWeight(b->parentId(), oldId, b->parentId(), newId);
    }
}

VagBody* VagModel::insertParentBody(VagBody* b, int id)
{
    // Refuses a body that is not in this model's table, and the reference body, which has no
    // parent. The new id is checked here, before b is unhooked, so a refused id leaves the tree
    // unchanged.
    if (!b || body(b->id()) != b || !b->parentBody || !usableNewId(bodies, id)) return nullptr;
    VagBody* oldParent = b->parentBody;
    oldParent->removeChild(b->id());
    VagBody* fresh = addChildBody(oldParent, id);
    linkBelow(b, fresh);
    renumberBodyReferences(oldParent->id(), fresh->id(), b->id(), b->id());
    return fresh;
}

bool VagModel::reparentBody(int id, int newParentId, bool keepWorldPose)
{
    VagBody* b = body(id);
    VagBody* p = body(newParentId);
    if (!b || !p || b == p || id == 0) return false;
    // Such a move would close a loop and cut the whole branch off from the reference body.
    if (p->isDescendantOf(b)) {
        VtGlobalWarningF("Body %d cannot move below its own descendant %d.", id, newParentId);
        return false;
    }
    VagBody* oldParent = b->parentBody;
    // Read now because linkBelow overwrites the stored parent id, and the flex weights still need
    // the old one.
    const int oldParentId = b->parentId();
    if (keepWorldPose) {
        // The new rest transform is the body's pose relative to the root times the inverse of the
        // new parent's. With translations only, a body at x = 5 below a parent at x = 2 gets 3.
        // The inverse used is the rigid one, so the parent's transform must not contain scaling.
        VtCoordSystem wb, wp, inv;
        b->composeToRoot(wb);
        p->composeToRoot(wp);
        VtCoordSystemInvertRigid(inv, wp);
        VtCoordSystemMultiplyAffine(wb, inv);
        b->setRestTransform(wb);
        b->updateRestWorldTransforms();
    }
    if (oldParent) oldParent->removeChild(id);
    linkBelow(b, p);
    renumberBodyReferences(oldParentId, newParentId, id, id);
    return true;
}

// Only empty slots at the end are dropped. Gaps in between must stay, because the index is the
// body id.
void VagModel::trimBodies()
{
    while (!bodies.empty() && !bodies.back()) bodies.pop_back();
}

bool VagModel::changeBodyId(int oldId, int newId)
{
    VagBody* b = body(oldId);
    if (!b || oldId == 0) return false;
    // Tested before usableNewId, which would report the body's own slot as taken.
    if (newId == oldId) return true;
    if (!usableNewId(bodies, newId)) return false;
    // Children refer to their parent by id as well as by pointer, so the stored ids have to
    // follow.
    for (VagBody* c : bodies)
        if (c && c->storedParentId == oldId) c->storedParentId = newId;
    if (newId >= int(bodies.size())) bodies.resize(size_t(newId) + 1, nullptr);
    b->bodyId = newId;
    bodies[size_t(oldId)] = nullptr;
    bodies[size_t(newId)] = b;
    trimBodies();
    // Runs after the body has its new id and slot, because the renumbering looks for newId.
    renumberBodyReferences(b->parentId(), b->parentId(), oldId, newId);
    for (VaMuscle* m : muscles) m->changeBodyId(oldId, newId);
    return true;
}

// The children move up to the removed body's parent, and muscles that use the body are deleted
// whole. Unlike reparentBody with keepWorldPose, this does not recompute the children's rest
// transforms. The reference body cannot be removed.
bool VagModel::removeBody(int id)
{
    VagBody* b = body(id);
    if (!b || id == 0) return false;
    VagBody* parent = body(b->parentId());
    std::vector<VaMuscle*> kept;
    for (VaMuscle* m : muscles) {
        if (m->usesBody(id)) delete m;
        else kept.push_back(m);
    }
    muscles.swap(kept);
    for (VagBody* other : bodies) {
        if (!other || other == b) continue;
        other->removeFlexEffectsToward(id);
        if (other->parentId() == id && parent) {
            other->parentBody = nullptr;
            linkBelow(other, parent);
        }
    }
    // The children have been linked to the parent by now, so the dying body lets go of them.
    b->children.clear();
    if (parent) parent->removeChild(id);
    bodies[size_t(id)] = nullptr;
    trimBodies();
    delete b;
    --bodyCount;
    return true;
}

// ---------------------------------------------------------------- materials

VagMaterial* VagModel::material(int id) const
{
    // Ids count from 1: id 1 is slot 0, and id 0 gives null.
    return id >= 1 && id <= int(materials.size()) ? materials[size_t(id - 1)] : nullptr;
}

int VagModel::maxMaterialId() const
{
    int best = 0;
    for (const VagMaterial* m : materials)
        if (m) best = std::max(best, m->id());
    return best;
}

int VagModel::numMaterials() const
{
    return int(std::count_if(materials.begin(), materials.end(), [](const VagMaterial* m) { return m != nullptr; }));
}

bool VagModel::isMaterialUsed(int id) const
{
    const VagMaterial* m = material(id);
    if (!m) return false;
    for (const VagBody* b : bodies)
        if (b && b->usesMaterial(m)) return true;
    return false;
}

bool VagModel::bodyUsesMaterial(int id, int bodyIndex) const
{
    const VagMaterial* m = material(id);
    const VagBody* b = body(bodyIndex);
    return m && b && b->usesMaterial(m);
}

// The slot is emptied rather than erased, so that the other materials keep their ids. Bodies are
// not visited, so none should still point to the material.
void VagModel::removeMaterial(int id)
{
    for (VagMaterial*& m : materials)
        if (m && m->id() == id) {
            delete m;
            m = nullptr;
            return;
        }
}

void VagModel::removeUnusedMaterials()
{
    for (size_t i = 0; i < materials.size(); ++i) {
        VagMaterial*& m = materials[i];
        if (!m) continue;
        const int id = m->id();
        // The range test comes first because isMaterialUsed finds the material through its id; one
        // whose id fits no slot is deleted as well.
        if (id < 1 || id > int(materials.size()) || !isMaterialUsed(id)) {
            delete m;
            m = nullptr;
        }
    }
}

// The lowest free slot is reused and the source's own id is replaced. With slots 0 and 2 filled,
// the new material goes to slot 1 and gets id 2.
int VagModel::addMaterial(const VaMaterial& source)
{
    size_t slot = 0;
    while (slot < materials.size() && materials[slot]) ++slot;
    if (slot == materials.size()) materials.push_back(nullptr);
    auto* m = new VagMaterial(source);
    m->materialId = int(slot) + 1;
    materials[slot] = m;
    return m->id();
}

void VagModel::listMaterials(std::vector<VagMaterial*>& out) const
{
    for (VagMaterial* m : materials)
        if (m) out.push_back(m);
}

int VagModel::findEqualMaterial(const VaMaterial& wanted, bool compareTextures) const
{
    // The search runs over model materials, so each table entry is
    // converted once; the list owns the copies.
    VtList<VaMaterial*> copies;
    for (const VagMaterial* m : materials) {
        if (!m) continue;
        std::unique_ptr<VaMaterial> copy(new VaMaterial);
        m->toModelMaterial(*copy);
        copies.append(copy.release());
    }
    const VaMaterial* found = VaFindEqualMaterial(copies, wanted, compareTextures ? 1 : 0);
    // Read before the copies are deleted, since found points to one of them. 0 means no match,
    // which no slot-based id can be.
    const int id = found ? found->id() : 0;
    copies.deleteAllWithObjects();
    return id;
}

void VagModel::materialsByName(const char* name, std::vector<VagMaterial*>& out) const
{
    for (VagMaterial* m : materials)
        if (m && m->name == name) out.push_back(m);
}

// The first match in table order wins. A missing name gives -1, whereas findEqualMaterial answers
// 0.
int VagFindMaterialId(const char* name, const VagModel& model)
{
    for (const VagMaterial* m : model.materials)
        if (m && m->name == name) return m->id();
    return -1;
}

// ---------------------------------------------------------------- GL side

void VagModel::enableLights()
{
    // Counts only lights that are on, so they fill the OpenGL lights from 0 without gaps. Indices
    // 0 to 6 are used, and an eighth light that is on ends the walk with a warning.
    int i = 0;
    for (VagLight* l : lights) {
        if (!l->on) continue;
        if (i == 7) {
            VtGlobalWarning("Too many lights are on.  Ignoring extra lights.");
            return;
        }
        l->enable(i++);
    }
}

int VagModel::countLightsOn() const
{
    return int(std::count_if(lights.begin(), lights.end(), [](const VagLight* l) { return l->on; }));
}

void VagModel::enableLightsAndMaterials()
{
    enableLights();
    compileMaterials();
}

void VagModel::compileMaterials()
{
    // The colour materials are rebuilt on every call, the others only when they have no list. A
    // changed material therefore needs its list deleted first to be compiled again.
    for (VagMaterial* m : colorMaterials) m->compile();
    for (VagMaterial* m : materials)
        if (m && m->displayList == 0) m->compile();
}

// Sets the list numbers back to 0, so the next compileMaterials builds all of them anew.
void VagModel::deleteDisplayLists()
{
    for (VagMaterial* m : colorMaterials) m->deleteDisplayList();
    for (VagMaterial* m : materials)
        if (m) m->deleteDisplayList();
}

void VagModel::drawBodies()
{
    VagDrawContext context;
    drawBodies(context);
}

void VagModel::drawBodies(VagDrawContext& context)
{
    // Drawing follows the tree from the reference body, so a body that is not linked below it does
    // not appear.
    if (!bodies.empty() && bodies[0]) bodies[0]->drawSubtree(context, true);
}

// ---------------------------------------------------------------- walks

void VagModel::transformReferenceBody(const VtCoordSystem& m)
{
    if (!bodies.empty() && bodies[0]) bodies[0]->applyTransform(m);
}

void VagModel::updateTransparency()
{
    VagRenderDataRefresh refresh;
    updateTransparencyWith(refresh);
}

void VagModel::updateTransparencyWith(VagRenderDataRefresh& refresh)
{
    if (!bodies.empty() && bodies[0]) bodies[0]->updateTransparency(&refresh);
}

bool VagModel::hasTransparentGeometry() const
{
    // Reads a stored flag instead of visiting the bodies, so the answer is only as current as the
    // last pass that set it.
    return !bodies.empty() && bodies[0] && bodies[0]->subtreeHasTransparency;
}

bool VagModel::hasElements() const
{
    for (const VagBody* b : bodies)
        if (b && b->hasElements()) return true;
    return false;
}

bool VagModel::hasBones() const
{
    for (const VagBody* b : bodies)
        if (b && b->hasBones()) return true;
    return false;
}

void VagModel::refreshBodies(VagRenderDataRefresh& refresh)
{
    for (size_t i = 1; i < bodies.size(); ++i)
        if (bodies[i]) bodies[i]->refreshGeometry(refresh);
}

void VagModel::normalizeVertexNormals()
{
    for (size_t i = 1; i < bodies.size(); ++i)
        if (bodies[i]) {
            bodies[i]->normalizeVertexNormals();
            // Captured after normalizing, so that the rest pose holds the corrected normals.
            bodies[i]->captureRestPose();
        }
}

void VagModel::attachColorMaterials()
{
    for (VagBody* b : bodies)
        if (b) {
            // Includes the reference body, which addReferenceBody creates without this pointer. It
            // refers to this model's own list, so the model must outlive the use of it.
            b->gizmoMaterials = &colorMaterials;
            b->updateMainMaterial();
        }
}

void VagModel::poseBodies(const std::vector<VtCoordSystem>& frameTransforms)
{
    const VtCoordSystem identity(1.0f);
    auto frameOf = [&](const VagBody* b) -> const VtCoordSystem& {
        const int id = b->id();
        // Transforms are indexed by body id. With three of them, body 2 takes the last one and
        // body 5 gets the identity.
        return id >= 0 && id < int(frameTransforms.size()) ? frameTransforms[size_t(id)] : identity;
    };
    // Parents before children: every world transform is current before a
    // flex2 partner reads it.
    std::vector<VagBody*> order;
    if (!bodies.empty() && bodies[0]) order.push_back(bodies[0]);
    // The list grows while it is walked, so it is indexed rather than iterated. The size test ends
    // the walk if a faulty tree lists more bodies than the table holds.
    for (size_t i = 0; i < order.size() && order.size() <= bodies.size(); ++i) {
        order[i]->updateWorldTransform(frameOf(order[i]));
        for (VagBody* c : order[i]->children) order.push_back(c);
    }
    // A separate pass, because a partner body may come later in the order than the body that reads
    // its transform.
    for (VagBody* b : order) b->deformAllVertices(&frameOf(b));
}
