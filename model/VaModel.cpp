/*
 * Keeps the bodies, materials, lights, slider groups and drawable elements of a model, and adds,
 * moves, renumbers and deletes them. The per-type lists of the model delete the elements, while a
 * body holds further pointers to its own ones, so an edit generally has to touch both lists, and
 * the body's pointers must go before the element is deleted. Bodies sit in bodyArray at the index
 * equal to their id, with null in unused slots. Elements name bodies and materials by number, so
 * changing an id means walking the element lists. Parent and child links come from the parent ids,
 * and the walks over the body tree need them in place.
 */
#include "model/VaModel.h"

#include "geometry/VtGeoObj.h"
#include "model/VaElementPool.h"
#include "model/VaModelData.h"
#include "toolkit/VtMessage.h"

#include <memory>

// Bound here, not by a static initialiser of the keyword layer: an object
// file of a static library that nothing references is never linked in.
VaKeywordModelIO vaKeywordModelIO = {VaKeywordModelRead, VaKeywordModelSave};

VaModel::VaModel()
    : typeTag(0x985E1B), version(0), combineVertexNormals(true), lengthUnitName("INCHES"), lengthUnitScale(1.0f),
      angleUnitName("RADIANS"), angleUnitScale(1.0f)
{
}

VaModel::~VaModel() { clear(); }

// Swapping with an empty vector gives the storage back too; clear() alone would keep the capacity.
// Null entries are harmless to delete.
template <class T>
static void deleteAllOf(std::vector<T*>& list)
{
    for (T* e : list) delete e;
    std::vector<T*>().swap(list);
}

// Bodies go before the elements, so no body is left holding pointers to deleted ones. Version,
// units and combineVertexNormals keep their values.
void VaModel::clear()
{
    for (int i = 0; i < bodyArray.count(); ++i) delete bodyArray[i];
    bodyArray.clear();
    deleteAllOf(boneList);
    lightingModelList.deleteAllWithObjects();
    lightList.deleteAllWithObjects();
    materialList.deleteAllWithObjects();
    deleteAllOf(tmeshList);
    deleteAllOf(texturedTMeshList);
    deleteAllOf(polygonList);
    deleteAllOf(texturedPolygonList);
    deleteAllOf(flexiblePolygonList);
    deleteAllOf(lineList);
    deleteAllOf(muscleList);
    sliderGroupList.deleteAllWithObjects();
    // The regions the model's elements emptied go back now, not with the
    // next ones emptied.
    VaElementPoolGiveBack();
}

// ---------------------------------------------------------------- bodies

VaBody* VaModel::body(int id) const
{
    // The range check lets callers pass any number, such as the parent id of a body without a
    // parent. Null means either out of range or an unused slot.
    if (id < 0 || id >= bodyArray.count()) return nullptr;
    return bodyArray[id];
}

// Counts occupied slots from 1 on, so body 0 is left out: slots {root, null, A, B} give 2, not 3
// or 4.
int VaModel::numBodies() const
{
    int n = 0;
    for (int i = 1; i < bodyArray.count(); ++i)
        if (bodyArray[i]) ++n;
    return n;
}

// With equal names the lowest id wins; body 0 is searched too.
VaBody* VaModel::findBodyByName(const char* name) const
{
    for (int i = 0; i < bodyArray.count(); ++i)
        if (bodyArray[i] && bodyArray[i]->name() == name) return bodyArray[i];
    return nullptr;
}

// Recurses through the child links, which must form a tree, since a cycle would not end. The set
// folds bodies of equal name into one entry.
void VaModel::collectBodyNamesBelow(std::set<VtStr>& names, const VaBody* b) const
{
    if (!b) return;
    names.insert(b->name());
    for (int i = 0; i < b->numChildren(); ++i) collectBodyNamesBelow(names, b->childBody(i));
}

// Starts at the children of body 0, so the root's own name is left out unless a body below shares
// it.
void VaModel::collectBodyNames(std::set<VtStr>& names) const
{
    const VaBody* root = body(0);
    if (!root) return;
    for (int i = 0; i < root->numChildren(); ++i) collectBodyNamesBelow(names, root->childBody(i));
}

// Appends leaves depth first, in child order. A root without children is itself the one leaf.
static void collectLeaves(VaBody* b, VtList<VaBody*>& leaves)
{
    if (b->numChildren() == 0) {
        leaves.append(b);
        return;
    }
    for (int i = 0; i < b->numChildren(); ++i) collectLeaves(b->childBody(i), leaves);
}

void VaModel::collectLeafBodies(VtList<VaBody*>& leaves) const
{
    if (body(0)) collectLeaves(body(0), leaves);
}

// Stores a copy of obj in the slot equal to its id and answers it, or null after reporting a bad
// or taken id. The parent link is made here just when the parent is already present, so a child
// inserted ahead of its parent gets no link from this call.
VaBody* VaModel::insertBody(const VaBodyObj& obj)
{
    int id = obj.id();
    if (id < 0) {
        VtGlobalErrorF("Body %d has an invalid id.", id);
        return nullptr;
    }
    // An occupied slot would leak or overwrite a body still referenced.
    if (body(id)) {
        VtGlobalErrorF("Multiple bodies have id %d.", id);
        return nullptr;
    }
    std::unique_ptr<VaBody> owned(new VaBody(obj));
    VaBody* b = owned.get();
    // Body 0 is the root and is not linked, whatever its parent id says.
    if (id != 0) {
        VaBody* parent = body(obj.parentId());
        if (parent) {
            b->setParent(parent);
            parent->addChild(b);
        }
    }
    // Slots between the old end and the new id must read as null, because body() and the loops
    // treat null as unused. With 3 slots and id 5 the length becomes 6 and slots 3 to 5 are nulled
    // before 5 is filled.
    if (id >= bodyArray.count()) {
        int old = bodyArray.count();
        bodyArray.setLength(id + 1);
        for (int i = old; i <= id; ++i) bodyArray[i] = nullptr;
    }
    // From here on the array owns the body, and clear() deletes it.
    bodyArray[id] = owned.release();
    return b;
}

// Cuts unused slots off the end: {root, A, null, null} is cut to 2. Gaps in the middle stay, as
// index and id must agree. Slot 0 is kept even when null, and an empty array stays empty.
void VaModel::shortenBodyArray()
{
    int last = 0;
    for (int i = bodyArray.count() - 1; i >= 1; --i)
        if (bodyArray[i]) {
            last = i;
            break;
        }
    int n = last + 1;
    if (n < bodyArray.count()) bodyArray.setCount(n);
}

// Gives b the id n, which is expected to be free, and carries the change into the elements, since
// they name their body by number. A negative n or the present id changes nothing.
void VaModel::changeBodyId(VaBody* b, int n)
{
    int o = b->id();
    if (n < 0 || n == o) return;
    b->setId(n);
    // Polygons, meshes, muscles and lines are handed both ids and do their own replacing; for
    // bones and flexible polygons the bodyId field is compared right here.
    for (VaPolygon* p : polygonList) if (p) p->changeBodyId(o, n);
    for (VaTexturedPolygon* p : texturedPolygonList) if (p) p->changeBodyId(o, n);
    for (VaBone* x : boneList) if (x && x->bodyId == o) x->bodyId = n;
    for (VaFlexiblePolygon* p : flexiblePolygonList) if (p && p->bodyId == o) p->bodyId = n;
    for (VaTMesh* m : tmeshList) if (m) m->changeBodyId(o, n);
    for (VaTexturedTMesh* m : texturedTMeshList) if (m) m->changeBodyId(o, n);
    for (VaMuscle* m : muscleList) if (m) m->changeBodyId(o, n);
    // Flex effects in line vertices toward the old id would go stale.
    for (VaLine* l : lineList) if (l) l->changeEffectBodyId(o, n);
    // The old slot is emptied just when it holds this very body, so another body standing there is
    // not dropped.
    if (o >= 0 && o < bodyArray.count() && bodyArray[o] == b) bodyArray[o] = nullptr;
    if (n >= bodyArray.count()) {
        int old = bodyArray.count();
        bodyArray.setLength(n + 1);
        for (int i = old; i <= n; ++i) bodyArray[i] = nullptr;
    }
    bodyArray[n] = b;
    // Moving the last body down leaves unused slots behind it: body 5 moved to 2 empties slot 5,
    // and the tail is then cut.
    shortenBodyArray();
}

// The index merely finds the body; the id being replaced is the one the body carries. An unused
// slot is ignored.
void VaModel::changeBodyId(int index, int newId)
{
    if (body(index)) changeBodyId(body(index), newId);
}

// Ids and slots are exchanged together so that each body stays at the index equal to its id. If
// either body is missing, neither changes.
void VaModel::swapBodyIds(int a, int b)
{
    VaBody* p = body(a);
    VaBody* q = body(b);
    if (!p || !q) return;
    p->setId(b);
    q->setId(a);
    bodyArray[b] = p;
    bodyArray[a] = q;
}

// Builds the links from the parent ids once the bodies are in their slots, so the order in which
// they arrived does not matter. Slot 0 is skipped in both passes because the root has no parent,
// and children are added in ascending id order.
void VaModel::linkBodies()
{
    int n = bodyArray.count();
    for (int i = 1; i < n; ++i)
        if (bodyArray[i]) bodyArray[i]->setParent(body(bodyArray[i]->parentId()));
    for (int i = 1; i < n; ++i) {
        VaBody* b = bodyArray[i];
        // A parent id naming no body leaves the body unlinked; the legacy
        // reader refuses such files before it links.
        if (b && b->parent()) b->parent()->addChild(b);
    }
    // Trimmed last, after the child lists have stopped growing.
    for (int i = 0; i < n; ++i)
        if (bodyArray[i]) bodyArray[i]->trimLists();
}

// ---------------------------------------------------------------- materials

VaMaterial* VaModel::addMaterial(const VaMaterial& m)
{
    // The list owns the copy. An id already in the list is not refused; freeMaterialId finds one
    // that is free.
    VaMaterial* copy = new VaMaterial(m);
    materialList.append(copy);
    return copy;
}

// Answers the first match in list order, or null.
VaMaterial* VaModel::findMaterialById(int id) const
{
    VtListReadIterator<VaMaterial*> it(materialList);
    while (!it.atEnd()) {
        VaMaterial* m = *it.next();
        if (m && m->id() == id) return m;
    }
    return nullptr;
}

VaMaterial* VaModel::findMaterialByName(const char* name) const
{
    VtListReadIterator<VaMaterial*> it(materialList);
    while (!it.atEnd()) {
        VaMaterial* m = *it.next();
        // Unnamed materials are passed over before the comparison, so they cannot match any name.
        if (m && !m->name().isNull() && m->name() == name) return m;
    }
    return nullptr;
}

// Answers 0 when nothing matches, which is why usable ids start at 1.
int VaModel::findEqualMaterialId(const VaMaterial& m, int compareTextures) const
{
    VaMaterial* found = VaFindEqualMaterial(materialList, m, compareTextures);
    return found ? found->id() : 0;
}

// Starts at 0, so an empty list answers 0 rather than a negative id.
int VaModel::maxMaterialId() const
{
    int maxId = 0;
    VtListReadIterator<VaMaterial*> it(materialList);
    while (!it.atEnd()) {
        VaMaterial* m = *it.next();
        if (m && m->id() > maxId) maxId = m->id();
    }
    return maxId;
}

// Finds the lowest gap from 1 up: ids 1, 2, 4 give 3, and ids 1, 2, 3 give 4. With no materials
// the loop does not run and the answer is 1.
int VaModel::freeMaterialId() const
{
    int maxId = maxMaterialId();
    for (int id = 1; id <= maxId; ++id)
        if (!findMaterialById(id)) return id;
    return maxId + 1;
}

// Appends one name per texture without clearing names first, so a file used twice appears twice.
void VaModel::collectTextureFileNames(VtList<VtStr>& names) const
{
    VtListReadIterator<VaMaterial*> it(materialList);
    while (!it.atEnd()) {
        VaMaterial* m = *it.next();
        if (!m) continue;
        for (int i = 0; i < m->textures().count(); ++i) names.append(m->textures()[i].fileName());
    }
}

// Fits any element type with a materialId field; null entries are skipped.
template <class T>
static bool usesMaterial(const std::vector<T*>& list, int id)
{
    for (T* e : list)
        if (e && e->materialId == id) return true;
    return false;
}

// Looks through the model's own lists, so elements that belong to no body count as well. The
// answer rests on the number alone; no material of that id need exist.
bool VaModel::materialUsed(int id) const
{
    return usesMaterial(polygonList, id) || usesMaterial(boneList, id) || usesMaterial(texturedPolygonList, id) ||
           usesMaterial(flexiblePolygonList, id) || usesMaterial(muscleList, id) || usesMaterial(tmeshList, id) ||
           usesMaterial(texturedTMeshList, id) || usesMaterial(lineList, id);
}

// The pointers still belong to the model. Each material may scan all element lists, so keep the
// result rather than asking repeatedly.
void VaModel::collectUsedMaterials(VtList<VaMaterial*>& used) const
{
    VtListReadIterator<VaMaterial*> it(materialList);
    while (!it.atEnd()) {
        VaMaterial* m = *it.next();
        if (m && materialUsed(m->id())) used.append(m);
    }
}

void VaModel::collectUnusedMaterials(VtList<VaMaterial*>& unused) const
{
    VtListReadIterator<VaMaterial*> it(materialList);
    while (!it.atEnd()) {
        VaMaterial* m = *it.next();
        if (m && !materialUsed(m->id())) unused.append(m);
    }
}

// Reads the lists of the body instead of those of the model, and muscles are not among them. A
// material is appended once, however many elements use it.
void VaModel::collectBodyMaterials(VtList<VaMaterial*>& out, int bodyIndex) const
{
    const VaBody* b = body(bodyIndex);
    if (!b) return;
    VtListReadIterator<VaMaterial*> it(materialList);
    while (!it.atEnd()) {
        VaMaterial* m = *it.next();
        if (!m) continue;
        int id = m->id();
        if (usesMaterial(b->polygons(), id) || usesMaterial(b->bones(), id) ||
            usesMaterial(b->texturedPolygons(), id) || usesMaterial(b->flexiblePolygons(), id) ||
            usesMaterial(b->triangleMeshes(), id) || usesMaterial(b->texturedTriangleMeshes(), id) ||
            usesMaterial(b->lines(), id))
            out.append(m);
    }
}

template <class T>
static void remapMaterial(std::vector<T*>& list, int oldId, int newId)
{
    for (T* e : list)
        if (e && e->materialId == oldId) e->materialId = newId;
}

// Moves every element from material o to n. If n is already in use the two groups merge and can no
// longer be told apart by id, so n should be free unless merging is wanted.
void VaModel::setElementMaterialIds(int o, int n)
{
    remapMaterial(polygonList, o, n);
    remapMaterial(boneList, o, n);
    remapMaterial(texturedPolygonList, o, n);
    remapMaterial(flexiblePolygonList, o, n);
    remapMaterial(muscleList, o, n);
    remapMaterial(tmeshList, o, n);
    remapMaterial(texturedTMeshList, o, n);
    remapMaterial(lineList, o, n);
}

// Deletes the materials that no element names and, if asked, closes the gaps in the remaining ids.
void VaModel::removeUnusedMaterials(bool renumber)
{
    VtList<VaMaterial*> unused;
    collectUnusedMaterials(unused);
    // Without unused materials the call ends here, so renumber has no effect then.
    if (unused.isEmpty()) return;
    VtListReadIterator<VaMaterial*> u(unused);
    while (!u.atEnd()) {
        VaMaterial* gone = *u.next();
        // List cells are allocated apart from the materials they point to, so both are deleted
        // once the cell is unlinked. The search ends there, because the cursor's cell is gone.
        VtDLListCursor c(materialList);
        while (!c.atEnd()) {
            VaMaterial** cell = static_cast<VaMaterial**>(c.data());
            if (*cell == gone) {
                c.remove();
                delete cell;
                delete gone;
                break;
            }
            c.next();
        }
    }
    if (!renumber) return;
    // Ids move down to 1, 2, 3 in list order, which relies on the ids ascending along the list: 2,
    // 5, 7 become 1, 2, 3, and each target has been vacated by the time it is taken.
    int i = 1;
    VtListReadIterator<VaMaterial*> it(materialList);
    while (!it.atEnd()) {
        VaMaterial* m = *it.next();
        if (!m) continue;
        if (m->id() > i) {
            // Elements are remapped while the material still carries its old id, which is the
            // value to search for.
            setElementMaterialIds(m->id(), i);
            m->setId(i);
        }
        ++i;
    }
}

void VaModel::addLight(const VaLight& light) { lightList.append(new VaLight(light)); }

void VaModel::addLightingModel(const VaLightingModel& lm) { lightingModelList.append(new VaLightingModel(lm)); }

// removeLast() hands back the unlinked cell; the light it points to and the cell itself are
// deleted separately.
void VaModel::deleteLights()
{
    while (!lightList.isEmpty()) {
        VaLight** cell = lightList.removeLast();
        delete *cell;
        delete cell;
    }
}

// Adds a grey material with all six attributes set. The caller picks an unused id, as none is
// checked here. The unique_ptr deletes the half-built material if adding an attribute throws.
void VaModel::addDefaultMaterial(int id)
{
    std::unique_ptr<VaMaterial> m(new VaMaterial);
    m->setId(id);
    m->setName("default_material");
    m->addEmission()->setColor(0, 0, 0);
    m->addAmbient()->setColor(0.1402f, 0.1429f, 0.1429f);
    m->addDiffuse()->setColor(0.5f, 0.5f, 0.5f);
    m->addSpecular()->setColor(0.1959f, 0.1959f, 0.1959f);
    m->addShininess()->setValue(60);
    m->addAlpha()->setValue(1);
    materialList.append(m.release());
}

// ---------------------------------------------------------------- elements

VaPolygon* VaModel::addPolygon(int bodyIndex, const VaPolygon& p)
{
    // The body must exist. The one copy goes into both the model and body lists; its body id is
    // not set here, so p should already carry bodyIndex, since takeBodyPolygons later selects by
    // that field.
    VaBody* b = body(bodyIndex);
    VaPolygon* copy = new VaPolygon(p);
    polygonList.push_back(copy);
    b->addPolygon(copy);
    b->trimLists();
    return copy;
}

// Same contract as addPolygon: an existing body, and a body id already right in p.
VaTexturedPolygon* VaModel::addTexturedPolygon(int bodyIndex, const VaTexturedPolygon& p)
{
    VaBody* b = body(bodyIndex);
    VaTexturedPolygon* copy = new VaTexturedPolygon(p);
    texturedPolygonList.push_back(copy);
    b->addTexturedPolygon(copy);
    b->trimLists();
    return copy;
}

// The mesh should already name bodyIndex as its body; addTMeshesToBody sets the id itself.
VaTMesh* VaModel::addTMesh(int bodyIndex, const VaTMesh& m)
{
    VaBody* b = body(bodyIndex);
    VaTMesh* copy = new VaTMesh(m);
    tmeshList.push_back(copy);
    b->addTMesh(copy);
    b->trimLists();
    return copy;
}

VaTexturedTMesh* VaModel::addTexturedTMesh(int bodyIndex, const VaTexturedTMesh& m)
{
    VaBody* b = body(bodyIndex);
    VaTexturedTMesh* copy = new VaTexturedTMesh(m);
    texturedTMeshList.push_back(copy);
    b->addTexturedTMesh(copy);
    b->trimLists();
    return copy;
}

// As with addPolygon, the model list is the one that deletes the copy, while the body just refers
// to it.
VaLine* VaModel::addLine(int bodyIndex, const VaLine& l)
{
    VaBody* b = body(bodyIndex);
    VaLine* copy = new VaLine(l);
    lineList.push_back(copy);
    b->addLine(copy);
    b->trimLists();
    return copy;
}

// The body comes from the bone itself. A bone that names no existing body is still kept in the
// model list, without a body referring to it.
void VaModel::addBone(const VaBone& bone)
{
    VaBone* copy = new VaBone(bone);
    boneList.push_back(copy);
    if (body(bone.bodyId)) body(bone.bodyId)->addBone(copy);
}

// Copies the polygons and gives the copies the new body id, leaving the caller's objects
// untouched. The body must exist and list must hold no nulls, as each entry is dereferenced.
void VaModel::addPolygonsToBody(int bodyIndex, const std::vector<VaPolygon*>& list)
{
    VaBody* b = body(bodyIndex);
    std::vector<VaPolygon*> copies;
    for (VaPolygon* p : list) {
        copies.push_back(new VaPolygon(*p));
        copies.back()->setBodyId(bodyIndex);
    }
    // Both lists receive the same pointers, so a polygon is shared and not doubled.
    polygonList.insert(polygonList.end(), copies.begin(), copies.end());
    b->addPolygons(copies);
    b->trimLists();
}

void VaModel::addTexturedPolygonsToBody(int bodyIndex, const std::vector<VaTexturedPolygon*>& list)
{
    VaBody* b = body(bodyIndex);
    std::vector<VaTexturedPolygon*> copies;
    for (VaTexturedPolygon* p : list) {
        copies.push_back(new VaTexturedPolygon(*p));
        copies.back()->setBodyId(bodyIndex);
    }
    texturedPolygonList.insert(texturedPolygonList.end(), copies.begin(), copies.end());
    b->addTexturedPolygons(copies);
    b->trimLists();
}

// Takes over the objects themselves instead of copying them, and overwrites their body ids. They
// must be on the heap and not already in polygonList, or they would be deleted twice.
void VaModel::adoptPolygonsIntoBody(int bodyIndex, std::vector<VaPolygon*>& list)
{
    VaBody* b = body(bodyIndex);
    for (VaPolygon* p : list) p->setBodyId(bodyIndex);
    polygonList.insert(polygonList.end(), list.begin(), list.end());
    b->addPolygons(list);
    b->trimLists();
    // The model owns the polygons now, so the caller is left with no pointers to delete.
    list.clear();
}

// Ownership passes to the model as in adoptPolygonsIntoBody, and list comes back empty.
void VaModel::adoptTexturedPolygonsIntoBody(int bodyIndex, std::vector<VaTexturedPolygon*>& list)
{
    VaBody* b = body(bodyIndex);
    for (VaTexturedPolygon* p : list) p->setBodyId(bodyIndex);
    texturedPolygonList.insert(texturedPolygonList.end(), list.begin(), list.end());
    b->addTexturedPolygons(list);
    b->trimLists();
    list.clear();
}

// The caller keeps its meshes and may free them afterwards, which addGeoObjMeshes relies on for
// its temporaries.
void VaModel::addTMeshesToBody(int bodyIndex, const std::vector<VaTMesh*>& list)
{
    VaBody* b = body(bodyIndex);
    std::vector<VaTMesh*> copies;
    for (VaTMesh* m : list) {
        copies.push_back(new VaTMesh(*m));
        copies.back()->setBodyId(bodyIndex);
    }
    tmeshList.insert(tmeshList.end(), copies.begin(), copies.end());
    b->addTMeshes(copies);
    b->trimLists();
}

void VaModel::addTexturedTMeshesToBody(int bodyIndex, const std::vector<VaTexturedTMesh*>& list)
{
    VaBody* b = body(bodyIndex);
    std::vector<VaTexturedTMesh*> copies;
    for (VaTexturedTMesh* m : list) {
        copies.push_back(new VaTexturedTMesh(*m));
        copies.back()->setBodyId(bodyIndex);
    }
    texturedTMeshList.insert(texturedTMeshList.end(), copies.begin(), copies.end());
    b->addTexturedTMeshes(copies);
    b->trimLists();
}

// Makes plain copies and does not set a body id, unlike the add...ToBody methods.
template <class T>
static std::vector<T*> copiesOf(const std::vector<T*>& list)
{
    std::vector<T*> copies;
    for (T* e : list) copies.push_back(new T(*e));
    return copies;
}

// Hands the body a new list of copies. What polygonList already holds for this body is not removed
// here, so call removeBodyPolygons first when replacing.
void VaModel::setBodyPolygons(int bodyIndex, const std::vector<VaPolygon*>& list)
{
    std::vector<VaPolygon*> copies = copiesOf(list);
    polygonList.insert(polygonList.end(), copies.begin(), copies.end());
    body(bodyIndex)->setPolygons(copies);
}

void VaModel::setBodyTexturedPolygons(int bodyIndex, const std::vector<VaTexturedPolygon*>& list)
{
    std::vector<VaTexturedPolygon*> copies = copiesOf(list);
    texturedPolygonList.insert(texturedPolygonList.end(), copies.begin(), copies.end());
    body(bodyIndex)->setTexturedPolygons(copies);
}

void VaModel::setBodyFlexiblePolygons(int bodyIndex, const std::vector<VaFlexiblePolygon*>& list)
{
    std::vector<VaFlexiblePolygon*> copies = copiesOf(list);
    flexiblePolygonList.insert(flexiblePolygonList.end(), copies.begin(), copies.end());
    body(bodyIndex)->setFlexiblePolygons(copies);
}

void VaModel::addGeoObjMeshes(int bodyIndex, int materialId, const Vt_GeoObj& obj)
{
    VtArray<VtTMeshData> strips = obj.worldMesh();
    // The body list takes copies of the strips.
    std::vector<std::unique_ptr<VaTMesh>> meshes;
    // Plain pointers to the meshes owned by the vector above, in the form addTMeshesToBody takes.
    // The temporaries are freed on return, after the copies exist.
    std::vector<VaTMesh*> temps;
    for (int s = 0; s < strips.count(); ++s) {
        const VtTMeshData& strip = strips[s];
        meshes.push_back(std::make_unique<VaTMesh>());
        VaTMesh* m = meshes.back().get();
        m->bodyId = bodyIndex;
        m->materialId = materialId;
        m->vertexArray.setLength(strip.points.count());
        for (int i = 0; i < strip.points.count(); ++i) m->vertexArray[i].setPoint(strip.points[i]);
        m->swapFlags = strip.indices;
        temps.push_back(m);
    }
    addTMeshesToBody(bodyIndex, temps);
}

// Moves the elements with the body id out of the model list into out.
template <class T>
static void takeOfBody(std::vector<T*>& list, std::vector<T*>& out, int bodyId)
{
    // Order is kept in both lists. Null entries vanish from the model list, and out is appended
    // to, not cleared.
    std::vector<T*> kept;
    for (T* e : list) {
        if (!e) continue;
        if (e->bodyId == bodyId) out.push_back(e);
        else kept.push_back(e);
    }
    list.swap(kept);
}

// For this and the take methods below, the caller owns what lands in out. The body's own list
// still points to the same elements, so it has to be cleared as well before they are deleted or
// moved.
void VaModel::takeBodyPolygons(std::vector<VaPolygon*>& out, int id) { takeOfBody(polygonList, out, id); }
void VaModel::takeBodyTexturedPolygons(std::vector<VaTexturedPolygon*>& out, int id) { takeOfBody(texturedPolygonList, out, id); }
void VaModel::takeBodyTMeshes(std::vector<VaTMesh*>& out, int id) { takeOfBody(tmeshList, out, id); }
void VaModel::takeBodyTexturedTMeshes(std::vector<VaTexturedTMesh*>& out, int id) { takeOfBody(texturedTMeshList, out, id); }
void VaModel::takeBodyBones(std::vector<VaBone*>& out, int id) { takeOfBody(boneList, out, id); }
void VaModel::takeBodyFlexiblePolygons(std::vector<VaFlexiblePolygon*>& out, int id) { takeOfBody(flexiblePolygonList, out, id); }
void VaModel::takeBodyLines(std::vector<VaLine*>& out, int id) { takeOfBody(lineList, out, id); }

// Clears the body's list first, so it does not point to elements about to be deleted. If no such
// body exists nothing is removed, even elements carrying that id.
template <class T, class Clear>
static void removeOfBody(VaModel& model, std::vector<T*>& list, int bodyIndex, Clear clearBodyList)
{
    VaBody* b = model.body(bodyIndex);
    if (!b) return;
    clearBodyList(b);
    std::vector<T*> taken;
    takeOfBody(list, taken, bodyIndex);
    for (T* e : taken) delete e;
}

void VaModel::removeBodyPolygons(int i) { removeOfBody(*this, polygonList, i, [](VaBody* b) { b->clearPolygons(); }); }
void VaModel::removeBodyTexturedPolygons(int i)
{
    removeOfBody(*this, texturedPolygonList, i, [](VaBody* b) { b->clearTexturedPolygons(); });
}
void VaModel::removeBodyTMeshes(int i) { removeOfBody(*this, tmeshList, i, [](VaBody* b) { b->clearTMeshes(); }); }
void VaModel::removeBodyTexturedTMeshes(int i)
{
    removeOfBody(*this, texturedTMeshList, i, [](VaBody* b) { b->clearTexturedTMeshes(); });
}
void VaModel::removeBodyBones(int i) { removeOfBody(*this, boneList, i, [](VaBody* b) { b->clearBones(); }); }
void VaModel::removeBodyFlexiblePolygons(int i)
{
    removeOfBody(*this, flexiblePolygonList, i, [](VaBody* b) { b->clearFlexiblePolygons(); });
}
void VaModel::removeBodyLines(int i) { removeOfBody(*this, lineList, i, [](VaBody* b) { b->clearLines(); }); }

// The removal protocol of the element indexers over one model list.
template <class T>
static void removeFromModelList(std::vector<T*>& list, T* p, VaElementIndexer<T>& indexer)
{
    // The index is believed just when the list really holds p at that place; otherwise the list
    // and p are left alone.
    int k = indexer.indexOf(p);
    int n = int(list.size());
    if (k < 0 || k >= n || list[size_t(k)] != p) return;
    indexer.remove(p);
    // Fills the hole with the last element instead of shifting the rest, so order is not kept.
    // Removing B from {A, B, C, D} moves D to index 1, tells the indexer so, and leaves {A, D, C}.
    // Removing the last element moves nothing.
    if (k < n - 1) {
        list[size_t(k)] = list[size_t(n - 1)];
        indexer.setIndex(list[size_t(k)], k);
    }
    list.pop_back();
    delete p;
}

// Position counts within the body's list, not the model's. The pointer is fetched before the body
// drops it, because afterwards the position means another polygon or none. Positions behind it may
// shift, so work from the pointer when deleting several.
void VaModel::deletePolygonOfBody(int bodyIndex, int position, VaElementIndexer<VaPolygon>& indexer)
{
    VaBody* b = body(bodyIndex);
    if (!b || position < 0 || position >= int(b->polygons().size())) return;
    VaPolygon* p = b->polygons()[size_t(position)];
    b->removePolygonAt(position);
    removeFromModelList(polygonList, p, indexer);
}

// Makes an indexer for this one call; a caller that keeps its own across many deletions uses the
// overload above.
void VaModel::deletePolygonOfBody(int bodyIndex, int position)
{
    VaElementSearchIndexer<VaPolygon> indexer(polygonList);
    deletePolygonOfBody(bodyIndex, position, indexer);
}

// Same steps as for plain polygons: fetch, unlink from the body, then delete through the model
// list.
void VaModel::deleteTexturedPolygonOfBody(int bodyIndex, int position, VaElementIndexer<VaTexturedPolygon>& indexer)
{
    VaBody* b = body(bodyIndex);
    if (!b || position < 0 || position >= int(b->texturedPolygons().size())) return;
    VaTexturedPolygon* p = b->texturedPolygons()[size_t(position)];
    b->removeTexturedPolygonAt(position);
    removeFromModelList(texturedPolygonList, p, indexer);
}

void VaModel::deleteTexturedPolygonOfBody(int bodyIndex, int position)
{
    VaElementSearchIndexer<VaTexturedPolygon> indexer(texturedPolygonList);
    deleteTexturedPolygonOfBody(bodyIndex, position, indexer);
}

// Body lists are emptied before the elements are deleted. Bones, lines and muscles are kept, as
// are the bodies and materials.
void VaModel::removeGeometry()
{
    for (int i = 0; i < bodyArray.count(); ++i) {
        VaBody* b = bodyArray[i];
        if (!b) continue;
        b->clearPolygons();
        b->clearTexturedPolygons();
        b->clearFlexiblePolygons();
        b->clearTMeshes();
        b->clearTexturedTMeshes();
    }
    deleteAllOf(polygonList);
    deleteAllOf(texturedPolygonList);
    deleteAllOf(flexiblePolygonList);
    deleteAllOf(tmeshList);
    deleteAllOf(texturedTMeshList);
}

// Clears the bodies' lists first, for they point to the bones deleted next.
void VaModel::removeAllBones()
{
    for (int i = 0; i < bodyArray.count(); ++i)
        if (bodyArray[i]) bodyArray[i]->clearBones();
    deleteAllOf(boneList);
}

template <class T>
static int countVertices(const std::vector<T*>& list)
{
    int n = 0;
    for (T* e : list)
        if (e) n += e->vertices().count();
    return n;
}

// Counts per element, so a corner shared by two polygons counts twice. Bones, muscles and flexible
// polygons are not included.
int VaModel::numVertices() const
{
    return countVertices(polygonList) + countVertices(texturedPolygonList) + countVertices(tmeshList) +
           countVertices(texturedTMeshList) + countVertices(lineList);
}

// Keeps each vertex that differs from the last kept one, then drops a last
// kept vertex equal to the first; keep[i] tells which survived.
static void compactVertices(const VtArray<VaVertex>& v, std::vector<bool>& keep)
{
    // Traced on A A B C A: indices 0, 2, 3 and 4 are kept, then 4 is dropped for equalling the
    // first, leaving A B C. One drop at the end is enough, because the kept vertex before it
    // already differs from it. Coordinates are compared exactly, so nearly equal points both stay.
    keep.assign(size_t(v.count()), false);
    int last = -1, first = -1;
    for (int i = 0; i < v.count(); ++i) {
        if (last >= 0 && v[i].x == v[last].x && v[i].y == v[last].y && v[i].z == v[last].z) continue;
        keep[size_t(i)] = true;
        if (first < 0) first = i;
        last = i;
    }
    // A polygon of equal vertices keeps none: its only kept vertex is both
    // the first and the last.
    if (last >= 0 && v[last].x == v[first].x && v[last].y == v[first].y && v[last].z == v[first].z)
        keep[size_t(last)] = false;
}

// Deletes polygons with fewer than three vertices. A null entry is dropped as well and also makes
// the answer true.
template <class T>
static bool dropShortPolygons(std::vector<T*>& list)
{
    std::vector<T*> kept;
    bool deleted = false;
    for (T* p : list) {
        if (p && p->vertices().count() > 2) kept.push_back(p);
        else {
            delete p;
            deleted = true;
        }
    }
    list.swap(kept);
    return deleted;
}

// Answers whether entries left the model list; merely shortening a polygon does not count.
bool VaModel::removeRepeatedPolygonVertices()
{
    for (VaPolygon* p : polygonList) {
        if (!p) continue;
        std::vector<bool> keep;
        compactVertices(p->vertices(), keep);
        VtDArray<VaVertex> kept;
        for (int i = 0; i < p->vertices().count(); ++i)
            if (keep[size_t(i)]) kept.add(p->vertices()[i]);
        p->setVertices(kept);
    }
    // The body lists are handled while all polygons still exist; dropShortPolygons deletes the
    // short ones only after that.
    for (int i = 0; i < bodyArray.count(); ++i)
        if (bodyArray[i]) bodyArray[i]->removeDegeneratePolygons();
    return dropShortPolygons(polygonList);
}

// Thins out the texture coordinates together with the vertices, so that entry i of both still
// belongs to the same corner.
bool VaModel::removeRepeatedTexturedPolygonVertices()
{
    for (VaTexturedPolygon* p : texturedPolygonList) {
        if (!p) continue;
        std::vector<bool> keep;
        compactVertices(p->vertices(), keep);
        VtDArray<VaVertex> kept;
        VtDArray<VaTextureCoords> coords;
        for (int i = 0; i < p->vertices().count(); ++i) {
            if (!keep[size_t(i)]) continue;
            kept.add(p->vertices()[i]);
            // A polygon may have fewer coordinates than vertices. With 5 vertices, 3 coordinates
            // and vertex 1 repeated, entries 0 and 2 are copied and vertices 3 and 4 get default
            // ones.
            coords.add(i < p->textureCoords.count() ? p->textureCoords[i] : VaTextureCoords());
        }
        // Nothing was dropped, so the polygon stays as it was, and a short coordinate array is not
        // padded.
        if (kept.count() == p->vertices().count()) continue;
        p->setVertices(kept);
        p->setTextureCoords(coords);
    }
    for (int i = 0; i < bodyArray.count(); ++i)
        if (bodyArray[i]) bodyArray[i]->removeDegenerateTexturedPolygons();
    return dropShortPolygons(texturedPolygonList);
}

// ---------------------------------------------------------------- slider groups

VaMDSliderGroup* VaModel::findSliderGroup(const VtStr& name) const
{
    VtListReadIterator<VaMDSliderGroup*> it(sliderGroupList);
    while (!it.atEnd()) {
        VaMDSliderGroup* g = *it.next();
        if (g && g->name == name) return g;
    }
    return nullptr;
}

// Removes the first group of that name; a later one with the same name stays.
void VaModel::removeSliderGroup(const VtStr& name)
{
    VtDLListCursor c(sliderGroupList);
    while (!c.atEnd()) {
        VaMDSliderGroup** cell = static_cast<VaMDSliderGroup**>(c.data());
        if (*cell && (*cell)->name == name) {
            // remove() just unlinks the cell, which is still read for the group pointer, so the
            // group goes before the cell.
            c.remove();
            delete *cell;
            delete cell;
            return;
        }
        c.next();
    }
}

void VaModel::setSliderGroups(const VtList<VaMDSliderGroup*>& groups)
{
    // Passing the model's own list would delete the groups before they could be copied.
    if (&groups == &sliderGroupList) return;
    sliderGroupList.deleteAllWithObjects();
    appendSliderGroups(groups);
}

void VaModel::setSliderGroups(const VtArray<VaMDSliderGroup*>& groups)
{
    // The old groups go first, so the array must not point to groups this model owns. Null entries
    // are kept as null, which keeps positions in step with the array.
    sliderGroupList.deleteAllWithObjects();
    for (int i = 0; i < groups.count(); ++i)
        sliderGroupList.append(groups[i] ? new VaMDSliderGroup(*groups[i]) : nullptr);
}

void VaModel::appendSliderGroups(const VtList<VaMDSliderGroup*>& groups)
{
    sliderGroupList.appendCopies(groups);
}

// Works from the parent ids, not the links, so it can run before linkBodies. Parent ids -1, 0, 0,
// 1 with parentId -1 give roots {0}, children[0] = {1, 2} and children[1] = {3}. Both results are
// reset first.
void VaModelChildSlots(const VaModel& model, int parentId, std::vector<std::vector<int>>& children,
                       std::vector<int>& roots)
{
    int count = model.bodies().count();
    children.assign(static_cast<size_t>(count), std::vector<int>());
    roots.clear();
    for (int i = 0; i < count; ++i) {
        const VaBody* b = model.bodies()[i];
        if (!b) continue;
        int p = b->parentId();
        if (p == parentId) roots.push_back(i);
        // A parent id outside the slots has no child list to go into; such a body shows up just in
        // roots, and there only if it equals parentId.
        if (p >= 0 && p < count) children[size_t(p)].push_back(i);
    }
}
