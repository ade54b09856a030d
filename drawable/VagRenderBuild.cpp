// Building a body's render data from its element lists.
#include "drawable/VagBody.h"
#include "drawable/VagRenderElement.h"
#include "drawable/VagSliderGroup.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <unordered_map>

namespace {

// Keys compare floats by bit pattern, which gives a strict order even for NaN. Values that differ
// only in bits, such as 0 and -0, count as different and get separate render vertices.
std::uint32_t floatBits(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

VagRenderVertexKey makeKey(const VagVertex* v, const void* owner, int k, float s, float t)
{
    VagRenderVertexKey key;
    key.vertex = v;
    key.owner = owner;
    key.position = k;
    key.bits[0] = floatBits(s);
    key.bits[1] = floatBits(t);
    return key;
}

// The normal is part of the key, so corners of one vertex share a render vertex only when texture
// coordinates and normal both agree. A smooth corner and a flat corner with equal normals
// therefore share one too.
VagRenderVertexKey staticKey(const VagVertex* v, float s, float t, const VtPoint& n)
{
    VagRenderVertexKey key = makeKey(v, nullptr, 0, s, t);
    key.bits[2] = floatBits(n.x);
    key.bits[3] = floatBits(n.y);
    key.bits[4] = floatBits(n.z);
    return key;
}

// Untextured elements, and corners beyond the end of a short coordinate list, get (0, 0). The type
// tag must match the real class, since it alone decides the cast.
void cornerCoords(const Vag_BodyElement* e, int j, float& s, float& t)
{
    s = t = 0;
    const std::vector<VaTextureCoords>* coords = nullptr;
    if (e->type == VagTexturedPolygonType) coords = &static_cast<const VagTexturedPolygon*>(e)->coords;
    if (e->type == VagTexturedTMeshType) coords = &static_cast<const VagTexturedTMesh*>(e)->coords;
    if (coords && j < int(coords->size())) {
        s = (*coords)[size_t(j)].s;
        t = (*coords)[size_t(j)].t;
    }
}

bool isPolygon(const Vag_BodyElement* e)
{
    return e->type == VagPolygonType || e->type == VagTexturedPolygonType;
}

bool isMesh(const Vag_BodyElement* e)
{
    return e->type == VagTMeshType || e->type == VagTexturedTMeshType;
}

// The smooth and flat indices of every corner of a polygon.
void polygonIndices(VagRenderVertexKeys& keys, VagPolygon* p, std::vector<std::uint32_t>& smooth,
                    std::vector<std::uint32_t>& flat, bool insert)
{
    // Smooth and flat gain one index per corner in step, so the same corner counts can later split
    // both lists into triangles.
    for (int j = 0; j < p->numVertices(); ++j) {
        float s, t;
        cornerCoords(p, j, s, t);
        smooth.push_back(std::uint32_t(keys.smoothIndex(p->verts[size_t(j)], s, t, insert)));
        flat.push_back(std::uint32_t(keys.polygonFlatIndex(p, j, s, t, insert)));
    }
}

// A pending run of polygons of one material (and translucent flag).
struct PolygonRun {
    bool textured;
    std::vector<Vag_BodyElement*> polygons;
    VagMaterial* keyMaterial = nullptr;
    int keyTranslucent = 0;

    // A null keyMaterial marks a run that has not fixed its material yet. The translucent flag
    // splits only textured runs; for plain polygons translucentOf gives 0 anyway.
    bool accepts(Vag_BodyElement* e, int translucent) const
    {
        if (!keyMaterial) return true;
        return keyMaterial == e->material && (!textured || keyTranslucent == translucent);
    }
};

int translucentOf(const Vag_BodyElement* e)
{
    return e->type == VagTexturedPolygonType ? static_cast<const VagTexturedPolygon*>(e)->translucent : 0;
}

}  // namespace

bool VagRenderVertexKey::operator<(const VagRenderVertexKey& o) const
{
    // The pointers are compared as integers because < on pointers to unrelated objects has no
    // guaranteed order, and the sets need a consistent one.
    auto a = std::make_tuple(reinterpret_cast<std::uintptr_t>(vertex), reinterpret_cast<std::uintptr_t>(owner),
                             position, bits[0], bits[1], bits[2], bits[3], bits[4]);
    auto b = std::make_tuple(reinterpret_cast<std::uintptr_t>(o.vertex), reinterpret_cast<std::uintptr_t>(o.owner),
                             o.position, o.bits[0], o.bits[1], o.bits[2], o.bits[3], o.bits[4]);
    return a < b;
}

// A position without a stored face normal gets a default VtPoint instead of a read past the end.
VtPoint VagMeshFlatNormal(const VagTMesh* mesh, int k)
{
    if (k >= 0 && k < int(mesh->faceNormals.size())) return mesh->faceNormals[size_t(k)];
    return VtPoint();
}

// ---------------------------------------------------------------- keys

int VagRenderVertexKeys::lookup(int set, const VagRenderVertexKey& key, bool insert)
{
    // The counter is shared by the four sets, so an index is unique across all of them and can
    // address one common vertex array. With insert false the sets stay unchanged and an unknown
    // key answers -1.
    auto it = sets[set].find(key);
    if (it != sets[set].end()) return it->second;
    if (!insert) return -1;
    sets[set].emplace(key, counter);
    return counter++;
}

int VagRenderVertexKeys::smoothIndex(VagVertex* v, float s, float t, bool insert)
{
    // The normal of a vertex with effects can change later, so its key leaves the normal out and
    // the entry is refreshed from the vertex. Without effects the current normal is fixed into the
    // key.
    if (v->hasEffects()) return lookup(VagSmoothKeys, makeKey(v, nullptr, 0, s, t), insert);
    return lookup(VagStaticKeys, staticKey(v, s, t, v->normal), insert);
}

int VagRenderVertexKeys::polygonFlatIndex(VagPolygon* p, int j, float s, float t, bool insert)
{
    VagVertex* v = p->verts[size_t(j)];
    // With vertex effects the face normal can move, so the polygon itself becomes the owner in the
    // key and corners of different polygons stay apart even when their normals happen to agree
    // now.
    if (p->hasVertexEffects()) return lookup(VagPolygonFlatKeys, makeKey(v, p, 0, s, t), insert);
    return lookup(VagStaticKeys, staticKey(v, s, t, p->faceNormal), insert);
}

int VagRenderVertexKeys::meshFlatIndex(VagTMesh* m, int k, float s, float t, bool insert)
{
    VagVertex* v = m->verts[size_t(k)];
    // Position k belongs to the key because a mesh has a flat normal per position: a vertex used
    // at positions 2 and 5 needs two entries.
    if (m->hasVertexEffects()) return lookup(VagMeshFlatKeys, makeKey(v, m, k, s, t), insert);
    return lookup(VagStaticKeys, staticKey(v, s, t, VagMeshFlatNormal(m, k)), insert);
}

void VagRenderVertexKeys::collectMesh(VagTMesh* mesh)
{
    for (int k = 0; k < mesh->numVertices(); ++k) {
        float s, t;
        cornerCoords(mesh, k, s, t);
        smoothIndex(mesh->verts[size_t(k)], s, t, true);
        meshFlatIndex(mesh, k, s, t, true);
    }
}

void VagRenderVertexKeys::collect(int count, const std::vector<Vag_BodyElement*>& elements)
{
    // The two index lists are filled only because polygonIndices needs somewhere to write; what
    // counts here is that the keys are inserted. groupRenderElements looks the same indices up
    // again later.
    std::vector<std::uint32_t> smooth, flat;
    for (int i = 0; i < count && i < int(elements.size()); ++i) {
        Vag_BodyElement* e = elements[size_t(i)];
        if (!e) continue;
        if (isPolygon(e)) polygonIndices(*this, static_cast<VagPolygon*>(e), smooth, flat, true);
        else if (isMesh(e)) collectMesh(static_cast<VagTMesh*>(e));
    }
}

int VagRenderVertexKeys::total() const
{
    // An index is handed out only when a key enters a set, so the sizes add up to the number of
    // render vertices needed.
    return int(sets[0].size() + sets[1].size() + sets[2].size() + sets[3].size());
}

// ---------------------------------------------------------------- lists

void VagDeformableVertexLists::clear()
{
    smooth.clear();
    polygonFlat.clear();
    meshFlat.clear();
}

void VagDeformableVertexLists::fill(VagBodyVertexArrays& arrays, const VagRenderVertexKeys& keys)
{
    // The arrays must already be sized to keys.total(), as the indices in the keys are used
    // directly as array positions. The lists are appended to, not replaced, so they have to be
    // cleared before a second fill.
    for (int set = 0; set < 4; ++set) {
        for (const auto& kv : keys.sets[set]) {
            const VagRenderVertexKey& key = kv.first;
            const int i = kv.second;
            VagVertex* v = const_cast<VagVertex*>(key.vertex);
            arrays.setPosition(i, *v);
            // The coordinates are turned back from the bits makeKey stored, in the same order: s
            // first, then t.
            float st[2];
            std::memcpy(st, key.bits, sizeof st);
            arrays.texCoords[2 * i] = st[0];
            arrays.texCoords[2 * i + 1] = st[1];
            // Static entries take their normal from words 2 to 4 of the key and join no list, so
            // refresh never visits them. The other three kinds are recorded with what is needed to
            // fetch position and normal again.
            if (set == VagStaticKeys) {
                float n[3];
                std::memcpy(n, key.bits + 2, sizeof n);
                arrays.setNormal(i, VtPoint(n[0], n[1], n[2]));
            } else if (set == VagSmoothKeys) {
                arrays.setNormal(i, v->normal);
                smooth.push_back({i, v});
            } else if (set == VagPolygonFlatKeys) {
                auto* p = static_cast<VagPolygon*>(const_cast<void*>(key.owner));
                arrays.setNormal(i, p->faceNormal);
                polygonFlat.push_back({i, v, p});
            } else {
                auto* m = static_cast<VagTMesh*>(const_cast<void*>(key.owner));
                arrays.setNormal(i, VagMeshFlatNormal(m, key.position));
                meshFlat.push_back({i, v, m, key.position});
            }
        }
    }
}

// Only positions and normals are rewritten; texture coordinates keep the values from fill. Vertex
// and face normals must be up to date beforehand, since they are copied and not computed here.
void VagDeformableVertexLists::refresh(VagBodyVertexArrays& arrays) const
{
    arrays.refreshSmoothEntries(*this);
    arrays.refreshFlatEntries(*this);
}

void VagBodyVertexArrays::refreshSmoothEntries(const VagDeformableVertexLists& lists)
{
    for (const auto& e : lists.smooth) {
        setPosition(e.index, *e.vertex);
        setNormal(e.index, e.vertex->normal);
    }
}

// The lists hold raw pointers to vertices, polygons and meshes, so they must be cleared before
// those elements are deleted.
void VagBodyVertexArrays::refreshFlatEntries(const VagDeformableVertexLists& lists)
{
    for (const auto& e : lists.polygonFlat) {
        setPosition(e.index, *e.vertex);
        setNormal(e.index, static_cast<VagPolygon*>(e.polygon)->faceNormal);
    }
    for (const auto& e : lists.meshFlat) {
        setPosition(e.index, *e.vertex);
        setNormal(e.index, VagMeshFlatNormal(e.mesh, e.position));
    }
}

// ---------------------------------------------------------------- fans

std::vector<std::uint32_t> VagTriangulateFans(const std::vector<int>& counts,
                                              const std::vector<std::uint32_t>& indices,
                                              std::vector<int>* polygonOf)
{
    // Each polygon becomes a fan around its first corner: a count of 4 with indices 7, 8, 9, 10
    // gives the triangles 7 8 9 and 7 9 10. A polygon of c corners yields c - 2 triangles.
    std::vector<std::uint32_t> out;
    size_t start = 0;
    for (size_t p = 0; p < counts.size(); ++p) {
        const int c = counts[p];
        // Corner indices missing at the end give no triangles.
        const bool complete = c >= 3 && start + size_t(c) <= indices.size();
        for (int k = 1; complete && k + 1 < c; ++k) {
            out.push_back(indices[start]);
            out.push_back(indices[start + size_t(k)]);
            out.push_back(indices[start + size_t(k) + 1]);
            // One entry per triangle, not per corner, so a position j in the result belongs to
            // polygonOf[j / 3].
            if (polygonOf) polygonOf->push_back(int(p));
        }
        // Polygons that give no triangles still use up their corners, which keeps the start right
        // for the next one; a negative count moves nothing.
        start += size_t(std::max(c, 0));
    }
    return out;
}

void VagPolyGroupRenderElement::build(const std::vector<Vag_BodyElement*>& polygons,
                                      const std::vector<std::uint32_t>& smoothIndices,
                                      const std::vector<std::uint32_t>& flatIndices)
{
    std::vector<int> counts;
    for (Vag_BodyElement* e : polygons) counts.push_back(static_cast<VagPolygon*>(e)->numVertices());
    // Both lists are cut with the same counts, so triangle i is the same piece of the same polygon
    // in each, and one triangle count serves both.
    const std::vector<std::uint32_t> s = VagTriangulateFans(counts, smoothIndices, nullptr);
    const std::vector<std::uint32_t> f = VagTriangulateFans(counts, flatIndices, nullptr);
    const int triangles = int(s.size() / 3);
    smooth.allocate(triangles);
    flat.allocate(triangles);
    for (int i = 0; i < triangles; ++i) {
        smooth.append(s[size_t(3 * i)], s[size_t(3 * i + 1)], s[size_t(3 * i + 2)]);
        flat.append(f[size_t(3 * i)], f[size_t(3 * i + 1)], f[size_t(3 * i + 2)]);
    }
    // The first polygon speaks for the group, which relies on the caller passing polygons of one
    // material.
    groupMaterial = polygons.empty() ? nullptr : polygons.front()->material;
}

// ---------------------------------------------------------------- animated geometry

bool VagCollectGeometryChannels(const std::vector<VagVertex*>& vertices, VagAnimatedGeometryChannels& out)
{
    // The vertices qualify only if each has exactly three blend effects, along x, y and z in that
    // order, all in one slider group and on consecutive sliders. Sliders 6, 7 and 8 make the
    // vertex's channel 6. On false, out may be partly filled and must not be used.
    static const VtPoint unit[3] = {VtPoint(1, 0, 0), VtPoint(0, 1, 0), VtPoint(0, 0, 1)};
    out.channels.clear();
    out.group = nullptr;
    for (VagVertex* v : vertices) {
        if (!v || v->effects.size() != 3) return false;
        int first = -1;
        for (int i = 0; i < 3; ++i) {
            Vag_VertexEffect* e = v->effects[size_t(i)];
            if (e->kind != VaBlendEffectKind) return false;
            auto* b = static_cast<VagVertexBlendEffect*>(e);
            if (b->offset.x != unit[i].x || b->offset.y != unit[i].y || b->offset.z != unit[i].z) return false;
            if (!b->group || (out.group && b->group != out.group)) return false;
            out.group = b->group;
            if (i == 0) first = b->sliderIndex;
            if (first < 0 || b->sliderIndex != first + i) return false;
        }
        out.channels.add(first);
    }
    // An empty vertex list passes the loop without a check, so it is refused here, where no group
    // was found.
    return !vertices.empty();
}

// The caller sets arrays and vertices first. An unknown corner vertex ends the build before the
// arrays are changed.
bool VagAnimatedGeoRenderElement::build(const std::vector<Vag_BodyElement*>& polygons)
{
    std::unordered_map<const VagVertex*, int> where;
    for (size_t i = 0; i < vertices->size(); ++i) where.emplace((*vertices)[i], int(i));
    std::vector<int> counts;
    std::vector<std::uint32_t> corners;
    for (Vag_BodyElement* e : polygons) {
        auto* p = static_cast<VagPolygon*>(e);
        counts.push_back(p->numVertices());
        for (VagVertex* v : p->verts) {
            auto it = where.find(v);
            if (it == where.end()) return false;
            corners.push_back(std::uint32_t(it->second));
        }
    }
    std::vector<int> polygonOf;
    const std::vector<std::uint32_t> fans = VagTriangulateFans(counts, corners, &polygonOf);
    const int n = int(vertices->size());
    const int triangles = int(fans.size() / 3);
    // The first n entries serve smooth drawing, and after them comes one entry per triangle corner
    // for flat drawing. Four vertices and one quad give 2 triangles, so 4 + 6 = 10 entries or 30
    // floats, with firstFlat at 4.
    arrays->positions.setLength(3 * (n + 3 * triangles));
    arrays->normals.setLength(3 * (n + 3 * triangles));
    if (arrays->texCoords.count()) arrays->texCoords.clear();
    for (int i = 0; i < n; ++i) {
        arrays->setPosition(i, *(*vertices)[size_t(i)]);
        arrays->setNormal(i, (*vertices)[size_t(i)]->normal);
    }
    smooth.allocate(triangles);
    for (int i = 0; i < triangles; ++i) smooth.append(fans[size_t(3 * i)], fans[size_t(3 * i + 1)], fans[size_t(3 * i + 2)]);
    firstFlat = n;
    flatVertices.clear();
    for (size_t j = 0; j < fans.size(); ++j) {
        const int v = int(fans[j]);
        // Remembers which vertex each flat entry repeats. Repeating it is needed because faces
        // meeting at a vertex each bring their own normal.
        flatVertices.add(v);
        arrays->setPosition(n + int(j), *(*vertices)[size_t(v)]);
        arrays->setNormal(n + int(j), static_cast<VagPolygon*>(polygons[size_t(polygonOf[j / 3])])->faceNormal);
    }
    flatDisabled = false;
    return true;
}

// ---------------------------------------------------------------- the body

void VagBodyRenderDataDelete::operator()(VagBodyRenderData* data) const
{
    delete data;
}

VagBodyRenderData& VagBody::renderDataRecord()
{
    if (!renderData) renderData.reset(new VagBodyRenderData);
    return *renderData;
}

// Has to come before a rebuild, because the builders append to the elements and to the deformable
// lists. The record itself stays, so its address does not change.
void VagBody::resetRenderData()
{
    VagBodyRenderData& d = renderDataRecord();
    d.arrays.clear();
    d.elements.clear();
    d.deformable.clear();
    d.channels.reset();
}

bool VagBody::buildAnimatedGeometry()
{
    VagBodyRenderData& d = renderDataRecord();
    std::vector<Vag_BodyElement*> polygons;
    auto channels = std::make_unique<VagAnimatedGeometryChannels>();
    VagMaterial* common = nullptr;
    // Every vertex must have effects and nothing may be transparent. The channel check stands
    // last, so the vertices are walked only when the cheaper tests have passed.
    bool ok = elementCount > 0 && effectVertices.size() == vertices.size() && transparentList.empty() &&
              VagCollectGeometryChannels(vertices, *channels);
    if (ok) common = singleMaterialPolygons(opaqueList, polygons);
    if (!ok || !common) {
        d.channels.reset();
        return false;
    }
    auto element = std::make_unique<VagAnimatedGeoRenderElement>();
    element->groupMaterial = common;
    // The element points into this record's arrays and at the body's vertex list instead of
    // holding copies, so both must outlive it.
    element->arrays = &d.arrays;
    element->vertices = &vertices;
    if (!element->build(polygons)) {
        d.arrays.clear();
        d.channels.reset();
        return false;
    }
    d.elements.push_back(std::move(element));
    // The channels are stored only once the element is in place; each failing path resets them and
    // adds no element.
    d.channels = std::move(channels);
    return true;
}

void VagBody::groupRenderElements(const std::vector<Vag_BodyElement*>& list, bool transparent,
                                  VagRenderVertexKeys& keys)
{
    VagBodyRenderData& d = renderDataRecord();
    // Plain and textured polygons collect in separate runs, and a mesh does not close either. The
    // list plain A, mesh, plain A, plain B yields the mesh, then a group of two for A, then one
    // for B.
    PolygonRun runs[2];
    runs[0].textured = false;
    runs[1].textured = true;
    auto emit = [&](PolygonRun& run) {
        if (run.polygons.empty()) return;
        std::vector<std::uint32_t> smooth, flat;
        // Insertion is off because the arrays are already sized and filled; a key added now would
        // have no entry in them.
        for (Vag_BodyElement* e : run.polygons) polygonIndices(keys, static_cast<VagPolygon*>(e), smooth, flat, false);
        std::unique_ptr<VagPolyGroupRenderElement> g;
        if (run.textured) g = std::make_unique<VagTPolyGroupRenderElement>(transparent);
        else g = std::make_unique<VagPolyGroupRenderElement>(transparent);
        g->build(run.polygons, smooth, flat);
        d.elements.push_back(std::move(g));
        run.polygons.clear();
        run.keyMaterial = nullptr;
        run.keyTranslucent = 0;
    };
    for (Vag_BodyElement* e : list) {
        if (!e) continue;
        if (isMesh(e)) {
            auto* mesh = static_cast<VagTMesh*>(e);
            VtDArray<unsigned int> smooth, flat;
            for (int k = 0; k < mesh->numVertices(); ++k) {
                float s, t;
                cornerCoords(mesh, k, s, t);
                smooth.add(unsigned(keys.smoothIndex(mesh->verts[size_t(k)], s, t, false)));
                flat.add(unsigned(keys.meshFlatIndex(mesh, k, s, t, false)));
            }
            auto r = std::make_unique<VagTMeshRenderElement>(e, transparent);
            r->setIndices(smooth, flat);
            d.elements.push_back(std::move(r));
        } else if (isPolygon(e)) {
            PolygonRun& run = runs[e->type == VagTexturedPolygonType ? 1 : 0];
            const int translucent = translucentOf(e);
            // The pending run is closed before the new polygon joins, as its group takes a single
            // material from its front polygon.
            if (!run.accepts(e, translucent)) emit(run);
            run.polygons.push_back(e);
            run.keyMaterial = e->material;
            run.keyTranslucent = translucent;
        } else {
            d.elements.push_back(std::make_unique<VagBasicRenderElement>(e, transparent));
        }
    }
    // Whatever is still pending goes out now; without these two calls the last run of each kind
    // would be lost.
    emit(runs[0]);
    emit(runs[1]);
}

void VagBody::buildRenderData()
{
    VagBodyRenderData& d = renderDataRecord();
    VagRenderVertexKeys keys;
    // Order matters: the keys fix the number of vertices, the arrays are sized and filled from
    // them, and only then do the lists look their indices up in the same keys.
    keys.collect(elementCount, elements);
    const int n = keys.total();
    // Without polygons or meshes there is nothing to fill, but the grouping still runs, since
    // other element types get their render elements there.
    if (n > 0) {
        d.arrays.resize(n);
        d.deformable.fill(d.arrays, keys);
    }
    groupRenderElements(opaqueList, false, keys);
    groupRenderElements(transparentList, true, keys);
}
