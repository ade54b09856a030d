// Whole-model editing: copies, body removal, triangulation and moving a
// subtree of bodies with its elements and materials into another model.
#include "model/VaModel.h"

#include "toolkit/VtMessage.h"

#include <map>
#include <memory>

VaModel::VaModel(const VaModel& other)
    : typeTag(0x985E1B), version(0), combineVertexNormals(other.combineVertexNormals),
      lengthUnitName(other.lengthUnitName), lengthUnitScale(other.lengthUnitScale),
      angleUnitName(other.angleUnitName), angleUnitScale(other.angleUnitScale)
{
    *this = other;
}

// Copies every element of a list; each copy goes to the body of its id.
template <class T, class Add>
static void copyElements(const std::vector<T*>& from, std::vector<T*>& to, VaModel& model, Add addToBody)
{
    to.reserve(from.size());
    for (const T* e : from) {
        if (!e) continue;
        T* copy = new T(*e);
        to.push_back(copy);
        VaBody* b = model.body(copy->bodyId);
        // An element naming no body stays in the model list only.
        if (b) addToBody(b, copy);
    }
}

VaModel& VaModel::operator=(const VaModel& other)
{
    if (this == &other) return *this;
    clear();
    version = other.version;
    combineVertexNormals = other.combineVertexNormals;
    int n = other.bodyArray.count();
    bodyArray.setLength(n);
    for (int i = 0; i < n; ++i) {
        const VaBody* ob = other.bodyArray[i];
        bodyArray[i] = nullptr;
        if (!ob) continue;
        std::unique_ptr<VaBody> b(new VaBody);
        b->bodyId = ob->id();
        b->bodyName = ob->name();
        b->transform = ob->transform;
        bodyArray[i] = b.release();
    }
    for (int i = 1; i < n; ++i) {
        VaBody* b = bodyArray[i];
        if (!b) continue;
        int p = other.bodyArray[i]->parentId();
        b->setParentId(p);
        if (p >= 0 && p < n && bodyArray[p]) {
            b->setParent(bodyArray[p]);
            bodyArray[p]->addChild(b);
        }
    }
    lightingModelList.appendCopies(other.lightingModelList);
    lightList.appendCopies(other.lightList);
    materialList.appendCopies(other.materialList);
    sliderGroupList.appendCopies(other.sliderGroupList);
    copyElements(other.polygonList, polygonList, *this, [](VaBody* b, VaPolygon* e) { b->addPolygon(e); });
    copyElements(other.texturedPolygonList, texturedPolygonList, *this,
                 [](VaBody* b, VaTexturedPolygon* e) { b->addTexturedPolygon(e); });
    copyElements(other.flexiblePolygonList, flexiblePolygonList, *this,
                 [](VaBody* b, VaFlexiblePolygon* e) { b->addFlexiblePolygon(e); });
    copyElements(other.tmeshList, tmeshList, *this, [](VaBody* b, VaTMesh* e) { b->addTMesh(e); });
    copyElements(other.texturedTMeshList, texturedTMeshList, *this,
                 [](VaBody* b, VaTexturedTMesh* e) { b->addTexturedTMesh(e); });
    copyElements(other.lineList, lineList, *this, [](VaBody* b, VaLine* e) { b->addLine(e); });
    copyElements(other.boneList, boneList, *this, [](VaBody* b, VaBone* e) { b->addBone(e); });
    for (const VaMuscle* m : other.muscleList) muscleList.push_back(m ? new VaMuscle(*m) : nullptr);
    for (int i = 0; i < n; ++i)
        if (bodyArray[i]) bodyArray[i]->trimLists();
    return *this;
}

void VaModel::unlinkBody(VaBody* b)
{
    VaBody* parent = b->parent();
    if (parent) parent->removeChild(b);
    VtDArray<VaBody*> kids = b->children();
    for (int i = 0; i < kids.count(); ++i) {
        kids[i]->setParentId(b->parentId());
        kids[i]->setParent(parent);
        if (parent) parent->addChild(kids[i]);
    }
    b->childArray.clear();
    int id = b->id();
    if (id >= 0 && id < bodyArray.count() && bodyArray[id] == b) bodyArray[id] = nullptr;
}

void VaModel::removeBody(VaBody* b)
{
    if (!b || !b->parent()) return;
    int id = b->id();
    removeBodyBones(id);
    // Triangle meshes and lines would otherwise stay with an id naming an
    // empty slot, which later copies cannot attach.
    removeBodyTMeshes(id);
    removeBodyTexturedTMeshes(id);
    removeBodyLines(id);
    unlinkBody(b);
    delete b;
    shortenBodyArray();
}

bool VaModel::removeRepeatedVertices()
{
    bool a = removeRepeatedPolygonVertices();
    bool b = removeRepeatedTexturedPolygonVertices();
    return a || b;
}

void VaModel::copyBodyObjs(VaBodyHierarchy& hierarchy) const
{
    // The hierarchy takes copies of the objects.
    std::vector<std::unique_ptr<VaBodyObj>> owned(bodyArray.count());
    VtDArray<VaBodyObj*> objs(bodyArray.count());
    for (int i = 0; i < bodyArray.count(); ++i) {
        objs[i] = nullptr;
        if (!bodyArray[i]) continue;
        owned[i] = std::make_unique<VaBodyObj>();
        objs[i] = owned[i].get();
        bodyArray[i]->copyTo(*objs[i]);
    }
    VaCopyBodyHierarchy(hierarchy, objs);
}

template <class T>
static void appendVertexPointers(const std::vector<T*>& list, VtArray<VaVertex*>& out, int& k)
{
    for (T* e : list)
        for (int i = 0; i < e->vertices().count(); ++i) out[k++] = &e->vertices()[i];
}

template <class T>
static int vertexTotal(const std::vector<T*>& list)
{
    int n = 0;
    for (T* e : list) n += e ? e->vertices().count() : 0;
    return n;
}

void VaModel::collectVertices(VtArray<VaVertex*>& out)
{
    int total = vertexTotal(polygonList) + vertexTotal(texturedPolygonList) + vertexTotal(tmeshList) +
                vertexTotal(texturedTMeshList) + vertexTotal(lineList);
    out.setLength(total);
    int k = 0;
    appendVertexPointers(polygonList, out, k);
    appendVertexPointers(texturedPolygonList, out, k);
    appendVertexPointers(tmeshList, out, k);
    appendVertexPointers(texturedTMeshList, out, k);
    appendVertexPointers(lineList, out, k);
}

static bool hasArea(const VtPoint& a, const VtPoint& b, const VtPoint& c)
{
    VtPoint u(b.x - a.x, b.y - a.y, b.z - a.z), v(c.x - a.x, c.y - a.y, c.z - a.z);
    float cross[3];
    VtPointCross(cross, u.xPtr(), v);
    return VtPoint(cross[0], cross[1], cross[2]).length() > 0;
}

static bool distinct(const VtPoint& a, const VtPoint& b)
{
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

// Fan triangles of one polygon kind; keepTriangle decides on (0, k, k+1).
template <class T, class Make, class Keep>
static std::vector<std::unique_ptr<T>> fan(const std::vector<T*>& source, Make make, Keep keepTriangle)
{
    std::vector<std::unique_ptr<T>> out;
    for (T* p : source) {
        if (!p) continue;
        int n = p->vertices().count();
        if (n < 4) {
            out.push_back(std::make_unique<T>(*p));
            continue;
        }
        for (int k = 1; k + 1 < n; ++k)
            if (keepTriangle(*p, k)) out.push_back(make(*p, k));
    }
    return out;
}

// The triangles stay ours: the body's lists take copies of them.
template <class T>
static std::vector<T*> viewOf(const std::vector<std::unique_ptr<T>>& owned)
{
    std::vector<T*> view;
    for (const std::unique_ptr<T>& e : owned) view.push_back(e.get());
    return view;
}

void VaModel::triangulateBody(VaBody* b)
{
    int id = b->id();
    std::vector<std::unique_ptr<VaPolygon>> polys = fan(
        b->polygons(),
        [](const VaPolygon& p, int k) {
            std::unique_ptr<VaPolygon> t(new VaPolygon);
            t->bodyId = p.bodyId;
            t->materialId = p.materialId;
            VtDArray<VaVertex> v;
            v.add(p.vertices()[0]);
            v.add(p.vertices()[k]);
            v.add(p.vertices()[k + 1]);
            t->setVertices(v);
            return t;
        },
        [](const VaPolygon& p, int k) { return hasArea(p.vertices()[0], p.vertices()[k], p.vertices()[k + 1]); });
    removeBodyPolygons(id);
    if (vtMessages.topIsError()) return;
    setBodyPolygons(id, viewOf(polys));
    if (vtMessages.topIsError()) return;

    std::vector<std::unique_ptr<VaTexturedPolygon>> tex = fan(
        b->texturedPolygons(),
        [](const VaTexturedPolygon& p, int k) {
            std::unique_ptr<VaTexturedPolygon> t(new VaTexturedPolygon);
            t->bodyId = p.bodyId;
            t->materialId = p.materialId;
            VtDArray<VaVertex> v;
            VtDArray<VaTextureCoords> c;
            for (int i : {0, k, k + 1}) {
                v.add(p.vertices()[i]);
                c.add(i < p.textureCoords.count() ? p.textureCoords[i] : VaTextureCoords());
            }
            t->setVertices(v);
            t->setTextureCoords(c);
            return t;
        },
        [](const VaTexturedPolygon& p, int k) {
            const VtPoint &a = p.vertices()[0], &b = p.vertices()[k], &c = p.vertices()[k + 1];
            return distinct(a, b) && distinct(b, c) && distinct(a, c);
        });
    removeBodyTexturedPolygons(id);
    if (vtMessages.topIsError()) return;
    setBodyTexturedPolygons(id, viewOf(tex));
    if (vtMessages.topIsError()) return;

    std::vector<std::unique_ptr<VaFlexiblePolygon>> flex = fan(
        b->flexiblePolygons(),
        [](const VaFlexiblePolygon& p, int k) {
            std::unique_ptr<VaFlexiblePolygon> t(new VaFlexiblePolygon);
            t->bodyId = p.bodyId;
            t->materialId = p.materialId;
            t->otherBodyId = p.otherBodyId;
            for (int i : {0, k, k + 1}) t->vertexArray.add(p.vertices()[i]);
            return t;
        },
        [](const VaFlexiblePolygon&, int) { return true; });
    removeBodyFlexiblePolygons(id);
    if (vtMessages.topIsError()) return;
    setBodyFlexiblePolygons(id, viewOf(flex));
}

void VaModel::triangulate()
{
    for (int i = 0; i < bodyArray.count(); ++i)
        if (bodyArray[i]) triangulateBody(bodyArray[i]);
}

// Whether a body id is in a set, remembering the last answer: the elements
// of one body mostly stand together.
class LastIdLookup {
public:
    explicit LastIdLookup(const std::set<int>& ids) : ids(ids) {}
    bool contains(int id)
    {
        if (!known || id != lastId) {
            known = true;
            lastId = id;
            lastIn = ids.count(id) != 0;
        }
        return lastIn;
    }

private:
    const std::set<int>& ids;
    bool known = false;
    int lastId = 0;
    bool lastIn = false;
};

// The elements of the bodies go to `to` and the others close up in place,
// both in their order; null entries are dropped.
template <class T>
static void moveOfBodies(std::vector<T*>& from, std::vector<T*>& to, const std::set<int>& ids)
{
    LastIdLookup moving(ids);
    size_t count = 0;
    for (T* e : from)
        if (e && moving.contains(e->bodyId)) ++count;
    to.reserve(to.size() + count);
    size_t kept = 0;
    for (T* e : from) {
        if (!e) continue;
        if (moving.contains(e->bodyId)) to.push_back(e);
        else from[kept++] = e;
    }
    from.resize(kept);
    // A list emptied by the move gives back its storage.
    if (kept < from.capacity() / 2) from.shrink_to_fit();
}

void VaModel::moveElementsOfBodies(VaModel& d, const std::set<int>& ids)
{
    moveOfBodies(polygonList, d.polygonList, ids);
    moveOfBodies(texturedPolygonList, d.texturedPolygonList, ids);
    moveOfBodies(flexiblePolygonList, d.flexiblePolygonList, ids);
    moveOfBodies(tmeshList, d.tmeshList, ids);
    moveOfBodies(texturedTMeshList, d.texturedTMeshList, ids);
    moveOfBodies(lineList, d.lineList, ids);
    moveOfBodies(boneList, d.boneList, ids);
}

VaBody* VaModel::addBody(int id, int parentId, const char* name, const VtCoordSystem& transformation)
{
    VaBody local;
    local.bodyId = id;
    local.parentBodyId = parentId;
    local.bodyName = name;
    local.transform = transformation;
    return insertBody(local);
}

VaBody* VaModel::addBodyWithGeoObj(int id, int parentId, const char* name, VtCoordSystem transformation,
                                   int materialId, const Vt_GeoObj& obj)
{
    VaBody* b = addBody(id, parentId, name, transformation);
    if (!b) return nullptr;
    if (!vtMessages.topIsError()) {
        addGeoObjMeshes(id, materialId, obj);
        return b;
    }
    // Unlinked from its slot and its parent before it goes.
    unlinkBody(b);
    delete b;
    shortenBodyArray();
    return nullptr;
}

VaBody* VaModel::addReferenceBody()
{
    return addBody(0, -1, "ReferenceSystemZero", VtCoordSystemIdentity);
}

void VaModel::moveBodySlots(VtDArray<VaBody*>& destination, VaBody* b)
{
    int id = b->id();
    if (id >= 0 && id < bodyArray.count() && bodyArray[id] == b) bodyArray[id] = nullptr;
    destination[id] = b;
    for (int i = 0; i < b->numChildren(); ++i)
        if (b->childBody(i)) moveBodySlots(destination, b->childBody(i));
}

// The id the moved material gets in the destination (copying it there when
// needed); "%s_%d" resolves a clash with a destination material of id 0.
static int carryMaterial(const VaMaterial& m, VaModel& d)
{
    VaMaterial* same = d.findMaterialByName(m.name().isNull() ? "" : m.name().c_str());
    if (same && same->id() != 0) return same->id();
    VaMaterial* copy = d.addMaterial(m);
    if (same) {
        VtStr name;
        for (int k = 2;; ++k) {
            name.format("%s_%d", m.name().c_str(), k);
            if (!d.findMaterialByName(name.c_str())) break;
        }
        copy->setName(name.c_str());
    }
    return copy->id();
}

void VaModel::moveSubtreeTo(VaModel& d, int bodyIndex, bool bake)
{
    VaBody* b = body(bodyIndex);
    if (!b || !b->parent() || &d == this) return;
    std::set<int> ids, materialIds;
    int largest = -1;
    b->collectSubtree(ids, largest, materialIds);
    for (int id : ids) {
        if (id < d.bodyArray.count() && d.bodyArray[id]) {
            VtGlobalErrorF("Body %d cannot be moved: its id is taken in the destination model.", id);
            return;
        }
    }
    if (bake) {
        VtCoordSystem product(1.0f);
        b->accumulateGlobalTransform(product);
        b->transform = product;
    }
    if (!d.body(0)) d.addReferenceBody();
    VaBody* r = d.body(0);
    if (largest >= d.bodyArray.count()) {
        int old = d.bodyArray.count();
        d.bodyArray.setLength(largest + 1);
        for (int i = old; i <= largest; ++i) d.bodyArray[i] = nullptr;
    }
    moveBodySlots(d.bodyArray, b);
    b->parent()->removeChild(b);
    b->setParentId(0);
    b->setParent(r);
    r->addChild(b);
    moveElementsOfBodies(d, ids);
    std::map<int, int> remap;
    bool missing = false;
    for (int mid : materialIds) {
        const VaMaterial* m = findMaterialById(mid);
        if (!m) {
            missing = true;
            continue;
        }
        remap[mid] = carryMaterial(*m, d);
    }
    if (missing) VtGlobalWarning("A moved body uses a material that does not exist; its id was kept.");
    b->remapMaterialIds(remap);
    if (b->removeOuterFlex2Effects(ids))
        VtGlobalWarning("Removed invalid vertex effects that were flexing to bodies that do not exist.");
}
