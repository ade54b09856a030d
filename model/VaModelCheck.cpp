// Consistency and equality of whole models, for tests and debugging.
#include "model/VaModel.h"

#include <algorithm>

// Checks a whole model against itself and compares two models, stopping at the first fault.
// VaModelIsConsistent walks the body slots first and then runs checkKind over the element lists,
// which relies on slots and ids already agreeing. VaModelEqual goes from bodies to materials,
// lights and elements, using sameList for vectors and sameVtList for linked lists. A failed test
// returns through fail, which puts the text in *why when the caller gave one and yields false. On
// success *why is left untouched, so it has meaning only after a false result.
static bool fail(VtStr* why, const VtStr& text)
{
    if (why) *why = text;
    return false;
}

// Each element of the model list is in its body's list exactly once, and
// each body's list holds only elements of the model list carrying its id.
template <class T>
static bool checkKind(const VaModel& m, const std::vector<T*>& list, const std::vector<T*>& (VaBody::*bodyList)() const,
                      const char* kind, VtStr* why)
{
    // From the model to the bodies: std::count must give exactly 1, so an element entered twice in
    // its body's list fails just as a missing one does.
    for (const T* e : list) {
        if (!e) return fail(why, VtStr(kind) + ": null entry in the model list");
        const VaBody* b = m.body(e->bodyId);
        VtStr id;
        id.format(" (body id %d)", e->bodyId);
        if (!b) return fail(why, VtStr(kind) + ": element names no body" + id);
        const std::vector<T*>& bl = (b->*bodyList)();
        if (std::count(bl.begin(), bl.end(), e) != 1)
            return fail(why, VtStr(kind) + ": element not once in its body's list" + id);
    }
    // From the bodies back to the model, which catches pointers left behind in a body after the
    // model's list dropped them. Both directions search linearly, so the cost grows with the
    // square of the element count.
    for (int i = 0; i < m.bodyArray.count(); ++i) {
        const VaBody* b = m.bodyArray[i];
        if (!b) continue;
        for (const T* e : (b->*bodyList)()) {
            if (!e || e->bodyId != i) return fail(why, VtStr(kind) + ": body list holds a foreign element");
            if (std::find(list.begin(), list.end(), e) == list.end())
                return fail(why, VtStr(kind) + ": body list holds an element the model does not own");
        }
    }
    return true;
}

// Empty slots are legal and skipped. Muscles, materials, lights and slider groups are not
// examined.
bool VaModelIsConsistent(const VaModel& m, VtStr* why)
{
    int n = m.bodyArray.count();
    for (int i = 0; i < n; ++i) {
        const VaBody* b = m.bodyArray[i];
        if (!b) continue;
        VtStr at;
        at.format("body in slot %d", i);
        if (b->id() != i) return fail(why, at + " has another id");
        // The reference body in slot 0 is the root, so it must have no parent and the link checks
        // below do not apply to it.
        if (i == 0) {
            if (b->parent()) return fail(why, at + " (reference) has a parent");
            continue;
        }
        // The link is tested both ways: the parent pointer must be the body found under parentId,
        // and that parent must list this body once.
        const VaBody* p = b->parent();
        if (!p || p != m.body(b->parentId())) return fail(why, at + " is not linked to its parent");
        int seen = 0;
        // The comparison adds 1 per match, so a body linked twice gives 2 and fails as well.
        for (int k = 0; k < p->numChildren(); ++k) seen += p->childBody(k) == b;
        if (seen != 1) return fail(why, at + " is not once among its parent's children");
    }
    return checkKind(m, m.polygonList, &VaBody::polygons, "polygon", why) &&
           checkKind(m, m.texturedPolygonList, &VaBody::texturedPolygons, "textured polygon", why) &&
           checkKind(m, m.flexiblePolygonList, &VaBody::flexiblePolygons, "flexible polygon", why) &&
           checkKind(m, m.tmeshList, &VaBody::triangleMeshes, "triangle mesh", why) &&
           checkKind(m, m.texturedTMeshList, &VaBody::texturedTriangleMeshes, "textured triangle mesh", why) &&
           checkKind(m, m.lineList, &VaBody::lines, "line", why) && checkKind(m, m.boneList, &VaBody::bones, "bone", why);
}

// Order matters: entry i is compared with entry i, and the same elements in another order count as
// different.
template <class T, class Eq>
static bool sameList(const std::vector<T*>& a, const std::vector<T*>& b, Eq eq, const char* kind, VtStr* why)
{
    if (a.size() != b.size()) return fail(why, VtStr(kind) + " counts differ");
    for (size_t i = 0; i < a.size(); ++i) {
        // A null entry equals only another null; this must be settled before eq dereferences both.
        if (!a[i] || !b[i]) {
            if (a[i] != b[i]) return fail(why, VtStr(kind) + " differ");
            continue;
        }
        if (!eq(*a[i], *b[i])) {
            VtStr t;
            t.format("%s %d differs", kind, int(i));
            return fail(why, t);
        }
    }
    return true;
}

// Unlike sameList this dereferences entries without a null test, so the lists must hold no null
// pointers.
template <class T, class Eq>
static bool sameVtList(const VtList<T*>& a, const VtList<T*>& b, Eq eq, const char* kind, VtStr* why)
{
    if (a.count() != b.count()) return fail(why, VtStr(kind) + " counts differ");
    // The iterators advance together; the equal counts checked above keep ib from running past its
    // end while only ia is tested.
    VtListReadIterator<T*> ia(a), ib(b);
    while (!ia.atEnd())
        if (!eq(**ia.next(), **ib.next())) return fail(why, VtStr(kind) + " differ");
    return true;
}

// Matrix entries are compared exactly, without a tolerance, so rounding in a transformation makes
// the bodies differ.
static bool sameBody(const VaBody& a, const VaBody& b)
{
    if (a.id() != b.id() || a.parentId() != b.parentId() || a.name() != b.name()) return false;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (a.transform.m[r][c] != b.transform.m[r][c]) return false;
    return true;
}

// Units, file version, combineVertexNormals and slider groups are not compared, so models that
// differ in those alone still count as equal.
bool VaModelEqual(const VaModel& a, const VaModel& b, VtStr* why)
{
    if (a.bodyArray.count() != b.bodyArray.count()) return fail(why, "body counts differ");
    for (int i = 0; i < a.bodyArray.count(); ++i) {
        const VaBody* x = a.bodyArray[i];
        const VaBody* y = b.bodyArray[i];
        if (!x || !y) {
            // At least one of the two is null here, so unequal pointers mean that one model has a
            // body in this slot and the other has none.
            if (x != y) return fail(why, "body slots differ");
            continue;
        }
        if (!sameBody(*x, *y)) {
            VtStr t;
            t.format("body %d differs", i);
            return fail(why, t);
        }
    }
    return sameVtList(a.materialList, b.materialList, VaMaterialEqual, "materials", why) &&
           sameVtList(a.lightList, b.lightList,
                      [](const VaLight& x, const VaLight& y) {
                          return x.id == y.id && x.on == y.on && VaLightAttrListEqual(x.attributes, y.attributes);
                      },
                      "lights", why) &&
           sameVtList(a.lightingModelList, b.lightingModelList,
                      [](const VaLightingModel& x, const VaLightingModel& y) {
                          return x.id == y.id && x.on == y.on && VaLightAttrListEqual(x.attributes, y.attributes);
                      },
                      "lighting models", why) &&
           sameList(a.polygonList, b.polygonList, VaPolygonEqual, "polygon", why) &&
           sameList(a.texturedPolygonList, b.texturedPolygonList, VaTexturedPolygonEqual, "textured polygon", why) &&
           sameList(a.flexiblePolygonList, b.flexiblePolygonList, VaFlexiblePolygonEqual, "flexible polygon", why) &&
           sameList(a.tmeshList, b.tmeshList, VaTMeshEqual, "triangle mesh", why) &&
           sameList(a.texturedTMeshList, b.texturedTMeshList, VaTexturedTMeshEqual, "textured triangle mesh", why) &&
           sameList(a.lineList, b.lineList, VaLineEqual, "line", why) &&
           sameList(a.boneList, b.boneList, VaBoneEqual, "bone", why) &&
           sameList(a.muscleList, b.muscleList, VaMuscleEqual, "muscle", why);
}
