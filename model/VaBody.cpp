/*
 * Keeps the tree of bodies of a model: ids, links, transforms, text records and the lists of
 * geometry each body carries. A body stores both a pointer to its parent and the parent's id, so a
 * changed id has to be pushed to the children and to the elements. Element lists keep their
 * storage size apart from the count in use, and slots past the count are null, which is why walks
 * over the entries test for null. A hierarchy is made by copying bodies without links and then
 * joining them, each parent id serving as an index into the array. Bodies only borrow their
 * children and elements; the hierarchy alone deletes the bodies it holds.
 */
#include "model/VaBody.h"

#include "model/VaBone.h"
#include "model/VaFlexiblePolygon.h"
#include "model/VaLegacyText.h"
#include "model/VaLine.h"
#include "model/VaPolygon.h"
#include "model/VaTMesh.h"
#include "toolkit/VtMessage.h"

#include <algorithm>
#include <new>

// ---------------------------------------------------------------- VaBodyObj

VaBodyObj::VaBodyObj()
    : typeTag(0x98AB12), bodyId(-1), parentBodyId(-1), transform(1.0f), bodyScale(1.0f), parentBody(nullptr)
{
}

// Parent and children of the source belong to another tree, so the copy starts unlinked.
// VaCopyBodyHierarchy rebuilds the links from the copied parent ids.
VaBodyObj::VaBodyObj(const VaBodyObj& other)
    : VaGenericBody(), typeTag(0x98AB12), bodyId(other.bodyId), parentBodyId(other.parentBodyId),
      bodyName(other.bodyName), transform(other.transform), bodyScale(other.bodyScale), parentBody(nullptr)
{
}

VaBodyObj::~VaBodyObj() { reset(); }

// Puts back the constructor's values but leaves the name and the child array alone. It touches no
// other body, so the destructor can run it in whatever order bodies are deleted.
void VaBodyObj::reset()
{
    bodyId = -1;
    parentBodyId = -1;
    parentBody = nullptr;
    transform.setIdentity(1.0f);
    bodyScale = 1.0f;
}

void VaBodyObj::setId(int id)
{
    bodyId = id;
    for (int i = 0; i < childArray.count(); ++i)
        if (childArray[i]) childArray[i]->parentBodyId = id;
}

// Takes out the first match only and does nothing when c is not a child. The child keeps its own
// parent pointer and parent id, so a caller moving it must set those.
void VaBodyObj::removeChild(VaBodyObj* c)
{
    for (int i = 0; i < childArray.count(); ++i) {
        if (childArray[i] != c) continue;
        childArray.remove(i);
        return;
    }
}

bool VaBodyObj::isDescendantOf(const VaBodyObj* a) const
{
    // Body 0 is the root and descends from nothing; a body is not its own descendant either. The
    // argument must not be null, as its id is read next.
    if (bodyId == 0 || a == this) return false;
    // Every other body counts as below body 0, so this answer needs no links and also holds for a
    // body not yet joined to a tree.
    if (a->id() == 0) return true;
    // Bounded walk: a malformed tree cannot make it loop.
    const VaBodyObj* b = this;
    for (int steps = 0; b && steps < 1000000; ++steps) {
        // The ancestor sought is not body 0 here, so reaching the root ends the search.
        if (b->id() == 0) return false;
        if (b == a) return true;
        b = b->parentBody;
    }
    return false;
}

// Target keeps its own scale, parent pointer and children. Setting the id through setId also
// writes it as parent id into the children target already has.
void VaBodyObj::copyTo(VaBodyObj& target) const
{
    target.parentBodyId = parentId();
    target.setId(id());
    target.bodyName = name();
    transformation(target.transform);
}

// Starts at the name line, so the caller must already have consumed the X line that write puts
// first. On an error the fields read up to then keep their new values.
void VaBodyObj::read(std::istream& is)
{
    VtStr line;
    line.readLine(is);
    if (line.isNull()) {
        VtGlobalError("Unable to read name.");
        return;
    }
    line.trimLeft();
    line.trimRight();
    bodyName = line;
    if (!(is >> bodyId)) {
        VtGlobalError("Unable to read id.");
        return;
    }
    // The first skip ends the id line, the second passes over the parent's name. The name is not
    // needed because the parent is found by its id.
    VaSkipLine(is);
    VaSkipLine(is);
    if (!(is >> parentBodyId)) {
        VtGlobalError("Unable to read parent id.");
        return;
    }
    // The record holds three numbers for each of the four rows. Setting the identity first gives
    // the fourth column its proper values.
    transform.setIdentity(1.0f);
    for (int r = 0; r < 4; ++r) {
        if (!VaReadFloats(is, transform.m[r], 3)) {
            VtGlobalError("Unable to read matrix.");
            return;
        }
    }
}

// Writes the record in the line order read expects, after the leading X line.
void VaBodyObj::write(std::ostream& os) const
{
    os << "   X\n";
    os << " " << (bodyName.isNull() ? "" : bodyName.c_str()) << "\n";
    os << " " << bodyId << "\n";
    if (os.fail()) return VtGlobalError("Unable to write name and id.");
    // A linked parent supplies its current name and id. Without one a placeholder takes the name
    // line, so the record keeps the same number of lines, and the stored parent id is written.
    if (parentBody) {
        os << " " << (parentBody->name().isNull() ? "" : parentBody->name().c_str()) << "\n";
        if (os.fail()) return VtGlobalError("Unable to write parent name.");
        os << " " << parentBody->id() << "\n";
        if (os.fail()) return VtGlobalError("Unable to write parent id.");
    } else {
        os << " <NOT_YET_ASSIGNED>\n";
        os << " " << parentBodyId << "\n";
    }
    os.setf(std::ios::fixed, std::ios::floatfield);
    std::streamsize old = os.precision(6);
    static const char* rowErrors[4] = {"Unable to write transformation row 1.", "Unable to write transformation row 2.",
                                       "Unable to write transformation row 3.", "Unable to write transformation row 4."};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) os << "  " << transform.m[r][c];
        os << "\n";
        if (os.fail()) {
            // The stream belongs to the caller, so the early exit has to restore the precision as
            // well.
            os.precision(old);
            return VtGlobalError(rowErrors[r]);
        }
    }
    os.precision(old);
}

void VaBodyObj::print(std::ostream& os) const
{
    os << "---\nName:\t" << (bodyName.isNull() ? "NULL" : bodyName.c_str()) << "\n";
    os << "Id:\t" << bodyId << "\n";
    os << "Parent Id:\t" << parentBodyId << "\n";
    os << "Parent Name:\t";
    if (parentBody) os << (parentBody->name().isNull() ? "NULL" : parentBody->name().c_str()) << "\n";
    else os << "[parent unassigned]\n";
    os << "Num Children:\t" << childArray.count() << "\n";
    for (int i = 0; i < childArray.count(); ++i) {
        const VtStr& n = childArray[i]->name();
        os << (i ? "," : "") << (n.isNull() ? "NULL" : n.c_str());
    }
    os << "\n";
    VtCoordSystemPrint(transform, os);
    os << "\n";
}

// ---------------------------------------------------------------- VaBody lists

template <class T>
static void listAdd(VaBodyList<T>& l, T* e, int growth)
{
    // Grows by a fixed step when full and fills the new slots with null. With a step of 100 the
    // first element makes 100 slots with count 1, and the 101st makes 200.
    if (l.count >= int(l.entries.size())) l.entries.resize(l.entries.size() + size_t(growth), nullptr);
    l.entries[size_t(l.count++)] = e;
}

template <class T>
static void listAddAll(VaBodyList<T>& l, const std::vector<T*>& v, int growth)
{
    if (v.empty()) return;
    size_t need = size_t(l.count) + v.size();
    if (l.entries.size() < need) {
        size_t missing = need - l.entries.size();
        // Rounds the missing room up to whole steps. With 100 slots, 90 in use and 130 to add, 220
        // are needed, 120 are missing, and two steps of 100 give 300 slots.
        size_t steps = (missing + size_t(growth) - 1) / size_t(growth);
        l.entries.resize(l.entries.size() + steps * size_t(growth), nullptr);
    }
    for (size_t i = 0; i < v.size(); ++i) l.entries[size_t(l.count) + i] = v[i];
    l.count += int(v.size());
}

// Replaces the list with exactly v, leaving no spare room. The elements listed before are dropped,
// not deleted.
template <class T>
static void listSet(VaBodyList<T>& l, const std::vector<T*>& v)
{
    l.entries = v;
    l.count = int(v.size());
}

template <class T>
static void listClear(VaBodyList<T>& l)
{
    // Swapping with an empty temporary gives the storage back, which clear() would not do. The
    // elements pointed to are left alone.
    std::vector<T*>().swap(l.entries);
    l.count = 0;
}

template <class T>
static void listTrim(VaBodyList<T>& l)
{
    // Cuts off the null slots past the count, so that the size of the entries equals the count.
    l.entries.resize(size_t(l.count), nullptr);
}

template <class T>
static bool listTrimmed(const VaBodyList<T>& l)
{
    return l.entries.size() == size_t(l.count);
}

// Trimming then appending leaves what adding then trimming leaves, whatever
// the room past the count held.
template <class T>
static void listAddTrimmed(VaBody& b, VaBodyList<T>& l, T* e)
{
    // With spare slots left, push_back would place e behind the nulls, at an index the count does
    // not reach. All lists are trimmed, not just this one, because the caller is promised the
    // state trimLists leaves.
    if (!b.listsTrimmed()) b.trimLists();
    l.entries.push_back(e);
    ++l.count;
}

// Fills the gap with the last slot instead of shifting, so order is not kept: in a trimmed list
// [A, B, C], removing index 0 leaves [C, B] with count 2. An index out of range is ignored.
template <class T>
static void listRemoveAt(VaBodyList<T>& l, int i)
{
    int n = int(l.entries.size());
    if (i < 0 || i >= n) return;
    if (i < n - 1) l.entries[size_t(i)] = l.entries[size_t(n - 1)];
    l.entries.pop_back();
    l.count = int(l.entries.size());
}

// Removes the first match only. It must return at once, since the removal changes the size the
// loop runs over.
template <class T>
static void listRemove(VaBodyList<T>& l, T* p)
{
    for (size_t i = 0; i < l.entries.size(); ++i)
        if (l.entries[i] == p) return listRemoveAt(l, int(i));
}

// Drops the pointers without deleting what they point to. The base destructor then runs reset.
VaBody::~VaBody()
{
    childArray.clear();
    listClear(polygonList);
    listClear(flexiblePolygonList);
    listClear(texturedPolygonList);
    listClear(tmeshList);
    listClear(texturedTMeshList);
    listClear(lineList);
    listClear(boneList);
}

// The result is raw memory with no body in it: the caller has to construct one there with
// placement new. A failed allocation throws instead of returning null.
void* VaBody::allocate(std::size_t bytes) { return ::operator new(bytes); }

VtDArray<VaBody*> VaBody::children() const
{
    VtDArray<VaBody*> out(childArray.count());
    for (int i = 0; i < childArray.count(); ++i) out[i] = static_cast<VaBody*>(childArray[i]);
    return out;
}

// Hides the base setId and does not override it, since that one is not virtual. It must therefore
// be called on a VaBody; through a VaBodyObj reference only the children would follow the new id.
void VaBody::setId(int id)
{
    VaBodyObj::setId(id);
    for (VaBone* b : boneList.entries) if (b) b->bodyId = id;
    for (VaPolygon* p : polygonList.entries) if (p) p->bodyId = id;
    for (VaFlexiblePolygon* p : flexiblePolygonList.entries) if (p) p->bodyId = id;
    for (VaTexturedPolygon* p : texturedPolygonList.entries) if (p) p->bodyId = id;
    for (VaTMesh* m : tmeshList.entries) if (m) m->setBodyId(id);
    for (VaTexturedTMesh* m : texturedTMeshList.entries) if (m) m->setBodyId(id);
    for (VaLine* l : lineList.entries) if (l) l->bodyId = id;
}

// Bones do not count as geometry, so a body with nothing but bones gives false. The counts are
// tested, not the entries, because a list may hold spare slots.
bool VaBody::hasGeometry() const
{
    return polygonList.count || flexiblePolygonList.count || texturedPolygonList.count || tmeshList.count ||
           texturedTMeshList.count || lineList.count;
}

void VaBody::addPolygon(VaPolygon* p) { listAdd(polygonList, p, 100); }
void VaBody::addPolygonTrimmed(VaPolygon* p)
{
    listAddTrimmed(*this, polygonList, p);
}
void VaBody::addPolygons(const std::vector<VaPolygon*>& v) { listAddAll(polygonList, v, 100); }
void VaBody::setPolygons(const std::vector<VaPolygon*>& v) { listSet(polygonList, v); }
void VaBody::clearPolygons() { listClear(polygonList); }
void VaBody::removePolygonAt(int i) { listRemoveAt(polygonList, i); }
void VaBody::removePolygon(VaPolygon* p) { listRemove(polygonList, p); }
void VaBody::addTexturedPolygon(VaTexturedPolygon* p) { listAdd(texturedPolygonList, p, 50); }
void VaBody::addTexturedPolygonTrimmed(VaTexturedPolygon* p)
{
    listAddTrimmed(*this, texturedPolygonList, p);
}
void VaBody::addTexturedPolygons(const std::vector<VaTexturedPolygon*>& v) { listAddAll(texturedPolygonList, v, 50); }
void VaBody::setTexturedPolygons(const std::vector<VaTexturedPolygon*>& v) { listSet(texturedPolygonList, v); }
void VaBody::clearTexturedPolygons() { listClear(texturedPolygonList); }
void VaBody::removeTexturedPolygonAt(int i) { listRemoveAt(texturedPolygonList, i); }
void VaBody::removeTexturedPolygon(VaTexturedPolygon* p) { listRemove(texturedPolygonList, p); }
void VaBody::addFlexiblePolygon(VaFlexiblePolygon* p) { listAdd(flexiblePolygonList, p, 50); }
void VaBody::setFlexiblePolygons(const std::vector<VaFlexiblePolygon*>& v) { listSet(flexiblePolygonList, v); }
void VaBody::clearFlexiblePolygons() { listClear(flexiblePolygonList); }
void VaBody::addTMesh(VaTMesh* m) { listAdd(tmeshList, m, 100); }
void VaBody::addTMeshes(const std::vector<VaTMesh*>& v) { listAddAll(tmeshList, v, 100); }
void VaBody::setTMeshes(const std::vector<VaTMesh*>& v) { listSet(tmeshList, v); }
void VaBody::clearTMeshes() { listClear(tmeshList); }
void VaBody::addTexturedTMesh(VaTexturedTMesh* m) { listAdd(texturedTMeshList, m, 100); }
void VaBody::addTexturedTMeshes(const std::vector<VaTexturedTMesh*>& v) { listAddAll(texturedTMeshList, v, 100); }
void VaBody::setTexturedTMeshes(const std::vector<VaTexturedTMesh*>& v) { listSet(texturedTMeshList, v); }
void VaBody::clearTexturedTMeshes() { listClear(texturedTMeshList); }
void VaBody::addLine(VaLine* l) { listAdd(lineList, l, 100); }
void VaBody::clearLines() { listClear(lineList); }
// A step of 1 makes room for just this bone, so a trimmed bone list stays trimmed.
void VaBody::addBone(VaBone* b) { listAdd(boneList, b, 1); }
void VaBody::clearBones() { listClear(boneList); }

// Callers that take the entries directly can rely on their size after this: polygons().size() then
// equals numPolygons().
void VaBody::trimLists()
{
    listTrim(boneList);
    listTrim(polygonList);
    listTrim(texturedPolygonList);
    listTrim(flexiblePolygonList);
    listTrim(tmeshList);
    listTrim(texturedTMeshList);
    listTrim(lineList);
}

bool VaBody::listsTrimmed() const
{
    return listTrimmed(boneList) && listTrimmed(polygonList) && listTrimmed(texturedPolygonList) &&
           listTrimmed(flexiblePolygonList) && listTrimmed(tmeshList) && listTrimmed(texturedTMeshList) &&
           listTrimmed(lineList);
}

// Keeps the elements with at least three vertices in their old order. The others leave the list
// but are not deleted.
template <class T>
static void dropDegenerate(VaBodyList<T>& l)
{
    std::vector<T*> kept;
    for (T* p : l.entries)
        if (!p || p->vertices().count() >= 3) kept.push_back(p);
    l.entries.swap(kept);
    l.count = int(l.entries.size());
}

void VaBody::removeDegeneratePolygons() { dropDegenerate(polygonList); }
void VaBody::removeDegenerateTexturedPolygons() { dropDegenerate(texturedPolygonList); }

// Hands f a reference to the vertex itself, so f may change it or keep its address. A const list
// fixes only the pointers, not the elements behind them.
template <class T, class F>
static void eachVertex(const std::vector<T*>& list, F f)
{
    for (T* e : list)
        if (e)
            for (int i = 0; i < e->vertices().count(); ++i) f(e->vertices()[i]);
}

// Looks at the vertices of polygons and meshes of this body alone. Flexible polygons and lines are
// not searched, nor are child bodies.
void VaBody::collectFlex2BodyIds(VtList<int>& ids) const
{
    auto f = [&](VaVertex& v) { v.collectFlex2BodyIds(ids); };
    eachVertex(polygonList.entries, f);
    eachVertex(texturedPolygonList.entries, f);
    eachVertex(tmeshList.entries, f);
    eachVertex(texturedTMeshList.entries, f);
}

// Covers the same four element kinds as collectFlex2BodyIds and does not go down to the children,
// so renaming throughout a tree takes a call on each body.
void VaBody::changeEffectBodyIds(int oldId, int newId)
{
    for (VaPolygon* p : polygonList.entries) if (p) p->changeEffectBodyIds(oldId, newId);
    for (VaTexturedPolygon* p : texturedPolygonList.entries) if (p) p->changeEffectBodyIds(oldId, newId);
    for (VaTMesh* m : tmeshList.entries) if (m) m->changeEffectBodyIds(oldId, newId);
    for (VaTexturedTMesh* m : texturedTMeshList.entries) if (m) m->changeEffectBodyIds(oldId, newId);
}

// Appends to out without clearing it. The pointers lead into the elements and hold only while
// those keep their vertices in place.
void VaBody::collectVertices(std::vector<VaVertex*>& out)
{
    auto f = [&](VaVertex& v) { out.push_back(&v); };
    eachVertex(polygonList.entries, f);
    eachVertex(texturedPolygonList.entries, f);
    eachVertex(tmeshList.entries, f);
    eachVertex(texturedTMeshList.entries, f);
}

// Inserts the material ids of a list's elements; runs of one id (the
// elements of one mesh) cost one insertion.
template <class T>
static void insertMaterialIds(const std::vector<T*>& list, std::set<int>& materialIds)
{
    // The flag is needed because 0 may be a real id and would otherwise look like a repeat of the
    // initial value. Ids 0, 0, 3, 3, 0 cost three insertions, and the set absorbs the second 0.
    bool any = false;
    int last = 0;
    for (const T* e : list) {
        if (!e || (any && e->materialId == last)) continue;
        materialIds.insert(e->materialId);
        any = true;
        last = e->materialId;
    }
}

// Adds to what the caller passes in: the sets are not cleared, and largestId must hold a starting
// value such as -1. The recursion follows the child links with no step limit, so these must form a
// tree.
void VaBody::collectSubtree(std::set<int>& ids, int& largestId, std::set<int>& materialIds) const
{
    ids.insert(bodyId);
    if (bodyId > largestId) largestId = bodyId;
    insertMaterialIds(polygonList.entries, materialIds);
    insertMaterialIds(boneList.entries, materialIds);
    insertMaterialIds(texturedPolygonList.entries, materialIds);
    insertMaterialIds(tmeshList.entries, materialIds);
    insertMaterialIds(texturedTMeshList.entries, materialIds);
    for (int i = 0; i < childArray.count(); ++i)
        if (childArray[i]) childBody(i)->collectSubtree(ids, largestId, materialIds);
}

namespace {

// Whether a body id is in a set, the answers for the few ids a model's
// effects name kept.
class IdMembership {
public:
    // Keeps a reference, so the set must outlive this object. It must not change meanwhile either,
    // as answers already stored would go stale.
    explicit IdMembership(const std::set<int>& ids) : ids(ids) {}
    bool contains(int id)
    {
        // Negative ids cannot index the table, and the upper limit keeps it to 4096 bytes. Ids
        // outside the range go to the set each time.
        if (id >= 0 && id < 4096) {
            // Asking for id 5 first makes six slots, all 0 for not asked; slot 5 then becomes 1 or
            // 2 and later calls skip the set.
            if (size_t(id) >= known.size()) known.resize(size_t(id) + 1, 0);
            unsigned char& k = known[size_t(id)];
            if (k == 0) k = ids.count(id) ? 1 : 2;
            return k == 1;
        }
        return ids.count(id) != 0;
    }

private:
    const std::set<int>& ids;
    std::vector<unsigned char> known;  // 0 not asked, 1 in, 2 out
};

}  // namespace

// Removes and deletes the flex2 effects of v toward bodies outside ids. The
// list is read first: a vertex keeps sharing its effects unless it loses one.
static bool stripOuterEffects(VaVertex& v, IdMembership& ids)
{
    auto outer = [&](const Va_VertexEffect* e) {
        // The kind is tested first because the cast is valid only for a flex2 effect.
        return e && e->kind == VaFlex2EffectKind && !ids.contains(static_cast<const VaVertexFlex2Effect*>(e)->bodyId);
    };
    // The const reference selects the const begin and end, so this check only reads.
    const VaVertexEffects& read = v.effects;
    if (std::none_of(read.begin(), read.end(), outer)) return false;
    // Runs backwards so that a removal does not shift entries still to be visited.
    for (int i = v.effects.count() - 1; i >= 0; --i) {
        Va_VertexEffect* e = v.effects[i];
        if (!outer(e)) continue;
        // Taken out of the vertex before the delete, so the list is not left holding a dead
        // pointer.
        v.removeEffect(e);
        delete e;
    }
    return true;
}

static bool removeOuterEffectsBelow(VaBody& body, IdMembership& ids)
{
    bool removed = false;
    auto f = [&](VaVertex& v) {
        // The call stands left of the || on purpose: the other way round, the first success would
        // stop the later vertices from being stripped.
        if (v.effects.count() > 0) removed = stripOuterEffects(v, ids) || removed;
    };
    eachVertex(body.polygons(), f);
    eachVertex(body.texturedPolygons(), f);
    eachVertex(body.triangleMeshes(), f);
    eachVertex(body.texturedTriangleMeshes(), f);
    for (int i = 0; i < body.numChildren(); ++i)
        if (body.childArray[i]) removed = removeOuterEffectsBelow(*body.childBody(i), ids) || removed;
    return removed;
}

// Works on this body and everything below it, and tells whether an effect was removed. With ids
// {1, 2} an effect toward body 5 is deleted and one toward body 2 stays.
bool VaBody::removeOuterFlex2Effects(const std::set<int>& ids)
{
    IdMembership membership(ids);
    return removeOuterEffectsBelow(*this, membership);
}

// An id absent from the map stands for itself, so callers need to list only the ids that change.
static int mapped(const std::map<int, int>& map, int id)
{
    auto it = map.find(id);
    return it == map.end() ? id : it->second;
}

// Maps the material ids of a list's elements, one lookup per run of one id.
template <class T>
static void remapList(std::vector<T*>& list, const std::map<int, int>& map)
{
    // Compares with the id before mapping, so each list entry is mapped once and swaps work: with
    // 1 to 2 and 2 to 1, ids 1, 1, 2 become 2, 2, 1. An element listed twice would be mapped
    // twice.
    bool any = false;
    int from = 0, to = 0;
    for (T* e : list) {
        if (!e) continue;
        if (!any || e->materialId != from) {
            any = true;
            from = e->materialId;
            to = mapped(map, from);
        }
        e->materialId = to;
    }
}

// Covers the same five lists as collectSubtree, so the ids gathered there are those changed here.
// Both leave out flexible polygons and lines.
void VaBody::remapMaterialIds(const std::map<int, int>& map)
{
    // Nothing changes when every id maps to itself (the common case).
    bool moves = false;
    for (const auto& entry : map) moves = moves || entry.first != entry.second;
    if (moves) {
        remapList(polygonList.entries, map);
        remapList(boneList.entries, map);
        remapList(texturedPolygonList.entries, map);
        remapList(tmeshList.entries, map);
        remapList(texturedTMeshList.entries, map);
    }
    for (int i = 0; i < childArray.count(); ++i)
        if (childArray[i]) childBody(i)->remapMaterialIds(map);
}

// Multiplies into product without resetting it, so the caller chooses the start, usually the
// identity. For a chain 3, 1, 0 the transforms of 3 and then 1 go in; that of body 0 is left out.
void VaBody::accumulateGlobalTransform(VtCoordSystem& product) const
{
    const VaBodyObj* b = this;
    for (int steps = 0; b && b->id() != 0 && steps < 1000000; ++steps) {
        VtCoordSystemMultiplyAffine(product, b->transform);
        b = b->parentBody;
    }
}

// ---------------------------------------------------------------- hierarchy

VaBodyHierarchy::VaBodyHierarchy(const VtArray<VaBodyObj*>& source) : numBodies(0)
{
    // When a parent cannot be found the constructor still completes but holds no bodies, which
    // shows as numBodies being 0.
    VaCopyBodyHierarchy(*this, source);
}

void VaBodyHierarchy::deleteAll()
{
    for (int i = 0; i < bodies.count(); ++i) delete bodies[i];
    bodies.clear();
    numBodies = 0;
}

// Slots may be null, so this can be less than the length of the array.
void VaBodyHierarchy::countBodies()
{
    numBodies = 0;
    for (int i = 0; i < bodies.count(); ++i)
        if (bodies[i]) ++numBodies;
}

// Source must not be the target's own array, because the target's bodies are deleted first. Null
// slots are kept so that every body stays at its index, which linking depends on. Only the plain
// body part is copied, even from a VaBody.
void VaCopyBodyHierarchy(VaBodyHierarchy& target, const VtArray<VaBodyObj*>& source)
{
    target.deleteAll();
    target.bodies.setLength(source.count());
    for (int i = 0; i < source.count(); ++i) target.bodies[i] = source[i] ? new VaBodyObj(*source[i]) : nullptr;
    target.countBodies();
    VaLinkBodyHierarchy(target);
}

// Slot 0 is the root and gets no parent. A body in slot 3 with parent id 1 becomes a child of the
// body in slot 1. Links are added without clearing old ones, so bodies must arrive unlinked and a
// second call would list children twice. One bad parent id empties the whole hierarchy.
void VaLinkBodyHierarchy(VaBodyHierarchy& h)
{
    int n = h.bodies.count();
    if (n < 2) return;
    for (int i = 1; i < n; ++i) {
        VaBodyObj* b = h.bodies[i];
        if (!b) continue;
        int p = b->parentId();
        if (p < 0) {
            // The message comes before deleteAll because it reads the id of a body about to be
            // deleted.
            VtGlobalErrorF("Body %d has an invalid parent id.", b->id());
            h.deleteAll();
            return;
        }
        // A body cannot be its own parent: the tree walks would not end.
        if (p >= n || p == i || !h.bodies[p]) {
            VtGlobalErrorF("Could not find parent body %d for child body %d.", p, b->id());
            h.deleteAll();
            return;
        }
        b->setParent(h.bodies[p]);
        h.bodies[p]->addChild(b);
    }
}

void VaPrintBodies(const VtArray<VaBodyObj*>& bodies, std::ostream& os)
{
    for (int i = 0; i < bodies.count(); ++i)
        if (bodies[i]) bodies[i]->print(os);
}
