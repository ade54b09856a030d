// Render data built from a body's elements, without an OpenGL context.
#include "drawable/VagBody.h"
#include "drawable/VagMaterial.h"
#include "drawable/VagRenderElement.h"
#include "drawable/VagSliderGroup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Builds small bodies in memory and checks the render data derived from them: which elements come
// out, in what order, and which render vertices their indices name. The fixture's helpers add
// vertices and polygons to the body, and rebuild() turns the lists into arrays, elements and
// deformable entries. In the ordinary path a polygon corner yields a smooth and a flat render
// vertex, shared where their keys match, so the expected numbers follow from the order in which
// corners are first met. A body whose vertices are all suitably blended takes another path, with
// body vertices first and unshared flat corners after them.
struct Fixture {
    VagBody body;
    VagMaterial a, b;
    VagRenderDataRefresh refresh;

    VagVertex* vertex(float x, float y, float z)
    {
        auto* v = new VagVertex(VtPoint(x, y, z));
        // A vertex's index in the body is the number of vertices added before it; the animated
        // geometry test relies on this.
        body.vertices.push_back(v);
        return v;
    }
    VagPolygon* polygon(const std::vector<VagVertex*>& v, VagMaterial* m)
    {
        auto* p = new VagPolygon;
        p->setVertices(v);
        p->material = m;
        body.addElement(p);
        // The polygon goes into the element list and the opaque list; the order of these calls is
        // the drawing order that the run tests depend on.
        body.opaqueList.push_back(p);
        return p;
    }
    VagTexturedPolygon* textured(const std::vector<VagVertex*>& v, const std::vector<VaTextureCoords>& c,
                                 VagMaterial* m)
    {
        auto* p = new VagTexturedPolygon;
        p->setVertices(v);
        p->setTextureCoords(c);
        p->material = m;
        body.addElement(p);
        body.opaqueList.push_back(p);
        return p;
    }
    // A unit square at x offset dx in the z = 0 plane.
    VagPolygon* square(float dx, VagMaterial* m)
    {
        // The corners run counterclockwise seen from +z, so the face normal is +z.
        return polygon({vertex(dx, 0, 0), vertex(dx + 1, 0, 0), vertex(dx + 1, 1, 0), vertex(dx, 1, 0)}, m);
    }
    VagBodyRenderData& rebuild()
    {
        body.rebuildRenderData(refresh);
        // Tests hold this reference across later rebuilds, so a rebuild has to refill the same
        // object instead of replacing it.
        return *body.renderData;
    }
};

VaTextureCoords coords(float s, float t)
{
    VaTextureCoords c;
    c.s = s;
    c.t = t;
    return c;
}

std::vector<std::uint32_t> indices(const VagTriangleIndexList& list)
{
    // Copies the first "used" entries, the filled part of the array.
    return std::vector<std::uint32_t>(list.indices.get(), list.indices.get() + list.used);
}

VagPolyGroupRenderElement* group(VagBodyRenderData& d, size_t i)
{
    // EXPECT_LT does not stop the test, so callers assert the element count first. The cast gives
    // null for an element that is no polygon group; textured groups pass it.
    EXPECT_LT(i, d.elements.size());
    return dynamic_cast<VagPolyGroupRenderElement*>(d.elements[i].get());
}

}  // namespace

TEST(VagRenderElement, QuadAndPentagonGiveFiveFanTriangles)
{
    // A fan of n corners gives n - 2 triangles: 2 for the square and 3 for the pentagon, joined in
    // one group by their common material.
    Fixture f;
    f.square(0, &f.a);
    f.polygon({f.vertex(5, 0, 0), f.vertex(6, 0, 0), f.vertex(7, 1, 0), f.vertex(6, 2, 0), f.vertex(5, 1, 0)}, &f.a);
    VagBodyRenderData& d = f.rebuild();
    ASSERT_EQ(d.elements.size(), 1u);
    VagPolyGroupRenderElement* g = group(d, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->kind, VagPolyGroupRenderKind);
    EXPECT_EQ(g->material(), &f.a);
    EXPECT_EQ(g->smooth.triangleCount, 5);
    // Vertex normals are zero here and face normals +z: every corner has a
    // smooth then a flat render vertex, in order of first occurrence.
    EXPECT_EQ(indices(g->smooth), (std::vector<std::uint32_t>{0, 2, 4, 0, 4, 6, 8, 10, 12, 8, 12, 14, 8, 14, 16}));
    EXPECT_EQ(indices(g->flat), (std::vector<std::uint32_t>{1, 3, 5, 1, 5, 7, 9, 11, 13, 9, 13, 15, 9, 15, 17}));
    // 9 corners times 2 make 18 render vertices. Two texture floats are kept for each even though
    // nothing here is textured, hence 36.
    ASSERT_EQ(d.arrays.count(), 18);
    EXPECT_EQ(d.arrays.texCoords.count(), 36);
    const float* p = d.arrays.positions.data();
    const float* n = d.arrays.normals.data();
    EXPECT_EQ(p[3 * 14], 6);   // pentagon corner 3 (6, 2, 0), smooth
    EXPECT_EQ(p[3 * 15 + 1], 2);  // and its flat twin
    // The smooth vertex keeps the vertex's own normal, still zero, while the flat twin takes the
    // normal of the face.
    EXPECT_EQ(n[3 * 14 + 2], 0);
    EXPECT_FLOAT_EQ(n[3 * 15 + 2], 1);
    EXPECT_TRUE(d.deformable.empty());
    EXPECT_FALSE(g->isTextured());
    EXPECT_TRUE(g->isIndexed());
}

TEST(VagRenderElement, RunsFollowMaterials)
{
    struct Case {
        const char* name;
        std::vector<int> materials;  // 0 none, 1 a, 2 b, 3 a on a textured polygon
        std::vector<int> groupSizes;  // triangles per group
        std::vector<int> groupMaterials;
    };
    // Each polygon is one triangle, so group sizes count polygons. A run begun without a material
    // takes in a following A and stays without one, but a run of A is closed by a polygon that has
    // none. Textured and plain polygons run separately: in the last case both plain ones share a
    // group across the textured one.
    const std::vector<Case> cases = {
        {"A A B A", {1, 1, 2, 1}, {2, 1, 1}, {1, 2, 1}},
        {"none then A", {0, 1}, {2}, {0}},
        {"A then none", {1, 0, 0}, {1, 2}, {1, 0}},
        {"textured between plain", {1, 3, 1}, {2, 1}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Entry 3 repeats material a, so in the last case the split comes from the texture
        // coordinates and not from the material.
        VagMaterial* table[] = {nullptr, &f.a, &f.b, &f.a};
        float dx = 0;
        for (int m : c.materials) {
            std::vector<VagVertex*> v = {f.vertex(dx, 0, 0), f.vertex(dx + 1, 0, 0), f.vertex(dx, 1, 0)};
            if (m == 3) f.textured(v, {coords(0, 0), coords(1, 0), coords(0, 1)}, table[m]);
            else f.polygon(v, table[m]);
            // Keeps the triangles 1 apart, with vertices of their own, so no welding plays a part.
            dx += 2;
        }
        VagBodyRenderData& d = f.rebuild();
        ASSERT_EQ(d.elements.size(), c.groupSizes.size());
        for (size_t i = 0; i < d.elements.size(); ++i) {
            EXPECT_EQ(group(d, i)->smooth.triangleCount, c.groupSizes[i]);
            EXPECT_EQ(group(d, i)->material(), table[c.groupMaterials[i]]);
        }
        if (c.materials[1] == 3) {
            EXPECT_EQ(d.elements[1]->kind, VagTPolyGroupRenderKind);
        }
    }
}

TEST(VagRenderElement, WeldingByCoordinatesAndNormals)
{
    Fixture f;
    VagVertex* v0 = f.vertex(0, 0, 0);
    VagVertex* v1 = f.vertex(1, 0, 0);
    VagVertex* v2 = f.vertex(1, 1, 0);
    VagVertex* v3 = f.vertex(0, 1, 0);
    // Two coplanar triangles sharing v0 and v2: their flat corners weld.
    f.polygon({v0, v1, v2}, &f.a);
    f.polygon({v0, v2, v3}, &f.a);
    VagBodyRenderData& d = f.rebuild();
    EXPECT_EQ(d.arrays.count(), 8);  // 4 smooth + 4 flat render vertices
    // Pairs are numbered at first use: v0 gets 0 and 1, v1 2 and 3, v2 4 and 5. The second
    // triangle reuses those of v0 and v2 and adds 6 and 7 for v3.
    EXPECT_EQ(indices(group(d, 0)->flat), (std::vector<std::uint32_t>{1, 3, 5, 1, 5, 7}));

    // The same vertex with other texture coordinates is another render vertex.
    Fixture g;
    VagVertex* w0 = g.vertex(0, 0, 0);
    VagVertex* w1 = g.vertex(1, 0, 0);
    VagVertex* w2 = g.vertex(0, 1, 0);
    g.textured({w0, w1, w2}, {coords(0, 0), coords(1, 0), coords(0, 1)}, &g.a);
    // The order w0, w2, w1 turns this face to -z. w1 and w2 repeat their earlier coordinates and
    // differ from the first triangle in their flat normals alone; w0 also gets new coordinates.
    g.textured({w0, w2, w1}, {coords(0.5f, 0.5f), coords(0, 1), coords(1, 0)}, &g.a);
    VagBodyRenderData& e = g.rebuild();
    ASSERT_EQ(e.elements.size(), 1u);
    EXPECT_TRUE(e.elements[0]->isTextured());
    // Smooth keys: w0 twice (two coordinates), w1 and w2 once; flat keys: the
    // second triangle faces -z, so all six differ.
    EXPECT_EQ(e.arrays.count(), 4 + 6);
    const std::vector<std::uint32_t> s = indices(group(e, 0)->smooth);
    // Entries 0 and 3 are both w0 with different coordinates; entries 1 and 5 are both w1 with the
    // same ones.
    EXPECT_NE(s[0], s[3]);
    EXPECT_EQ(s[1], s[5]);
    EXPECT_FLOAT_EQ(e.arrays.texCoords[2 * int(s[3])], 0.5f);
}

TEST(VagRenderElement, DeformableVertexMakesItsPolygonFlatKeysDeformable)
{
    Fixture f;
    VagVertex* v0 = f.vertex(0, 0, 0);
    // One vertex with an effect is enough: moving it turns the face normal, which the flat entries
    // of all three corners carry.
    v0->addEffect(new VagVertexFlexEffect(0.5f));
    f.polygon({v0, f.vertex(1, 0, 0), f.vertex(0, 1, 0)}, &f.a);
    f.square(3, &f.a);
    VagBodyRenderData& d = f.rebuild();
    ASSERT_EQ(d.deformable.smooth.size(), 1u);
    EXPECT_EQ(d.deformable.smooth[0].index, 0);
    // Smooth entries depend on their own vertex, so one is listed; the flat ones of the triangle
    // make three. The static square adds nothing to either list.
    EXPECT_EQ(d.deformable.polygonFlat.size(), 3u);
    EXPECT_TRUE(d.deformable.meshFlat.empty());
    // The refresh follows the moved vertex; static entries keep their values.
    v0->setPosition(VtPoint(0, 0, 7));
    // Rewrites the listed entries in place, without a rebuild, so indices held by the elements
    // stay valid.
    d.deformable.refresh(d.arrays);
    EXPECT_EQ(d.arrays.positions[2], 7);
    EXPECT_EQ(d.arrays.positions[3 * 1 + 2], 7);  // its flat twin
    // The triangle takes render vertices 0 to 5, so 6 is the square's first corner, which must be
    // untouched.
    EXPECT_EQ(d.arrays.positions[3 * 6 + 2], 0);
}

TEST(VagRenderElement, MeshesAndOtherElementsDoNotCloseRuns)
{
    Fixture f;
    f.square(0, &f.a);
    auto* mesh = new VagTMesh;
    mesh->setVertices({f.vertex(0, 0, 5), f.vertex(1, 0, 5), f.vertex(0, 1, 5), f.vertex(1, 1, 5)}, {});
    mesh->material = &f.b;
    f.body.addElement(mesh);
    f.body.opaqueList.push_back(mesh);
    auto* line = new VagLine;
    line->verts = {f.body.vertices[0], f.body.vertices[1]};
    f.body.addElement(line);
    f.body.opaqueList.push_back(line);
    // The same material as the first square, with a mesh and a line in between: both squares must
    // end in one group of 2 + 2 triangles, emitted after the other two elements.
    f.square(3, &f.a);
    VagBodyRenderData& d = f.rebuild();
    ASSERT_EQ(d.elements.size(), 3u);
    EXPECT_EQ(d.elements[0]->kind, VagTMeshRenderKind);
    EXPECT_EQ(d.elements[1]->kind, VagBasicRenderKind);
    EXPECT_FALSE(d.elements[1]->isIndexed());
    EXPECT_FALSE(d.elements[1]->isTextured());
    EXPECT_EQ(group(d, 2)->smooth.triangleCount, 4);
    auto* m = static_cast<VagTMeshRenderElement*>(d.elements[0].get());
    EXPECT_EQ(m->count, 4);
    EXPECT_EQ(m->material(), &f.b);
    // The square's 8 render vertices come first; then the mesh's smooth and
    // flat ones alternate.
    EXPECT_EQ(m->smoothIndices[0], 8u);
    EXPECT_EQ(m->flatIndices[0], 9u);
    // The mesh occupies 8 to 15, smooth on even and flat on odd numbers, so its fourth smooth
    // vertex is 8 + 2 * 3 = 14.
    EXPECT_EQ(m->smoothIndices[3], 14u);
}

TEST(VagRenderElement, RebuildIsIdempotentAndFollowsEdits)
{
    Fixture f;
    VagVertex* v0 = f.vertex(0, 0, 0);
    // The effect gives the deformable lists entries; if a rebuild appended to them instead of
    // starting afresh, the size check below would catch it.
    v0->addEffect(new VagVertexFlexEffect(0.5f));
    f.polygon({v0, f.vertex(1, 0, 0), f.vertex(0, 1, 0)}, &f.a);
    VagBodyRenderData& d = f.rebuild();
    // A copy of the floats, since the rebuild writes to the same arrays.
    const std::vector<float> positions(d.arrays.positions.data(), d.arrays.positions.data() + d.arrays.positions.count());
    const size_t smooth = d.deformable.smooth.size();
    f.rebuild();
    EXPECT_EQ(std::vector<float>(d.arrays.positions.data(), d.arrays.positions.data() + d.arrays.positions.count()),
              positions);
    EXPECT_EQ(d.deformable.smooth.size(), smooth);
    EXPECT_EQ(d.elements.size(), 1u);
    f.square(4, &f.b);
    f.rebuild();
    EXPECT_EQ(d.elements.size(), 2u);
    // Three triangle corners and four square corners, two render vertices each: 6 + 8 = 14.
    EXPECT_EQ(d.arrays.count(), 6 + 8);
    EXPECT_EQ(f.body.numRenderRebuilds, 3);
}

TEST(VagRenderElement, NaNNormalsStillWeld)
{
    Fixture f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    VagVertex* v0 = f.vertex(0, 0, 0);
    // NaN compares unequal to itself, so a key lookup with plain float comparison would not find
    // v0 again and would add a new render vertex for each of its corners.
    v0->normal = VtPoint(nan, 0, 0);
    VagVertex* v1 = f.vertex(1, 0, 0);
    VagVertex* v2 = f.vertex(0, 1, 0);
    f.polygon({v0, v1, v2}, &f.a);
    f.polygon({v0, v2, f.vertex(-1, 0, 0)}, &f.a);
    VagBodyRenderData& d = f.rebuild();
    const std::vector<std::uint32_t> s = indices(group(d, 0)->smooth);
    EXPECT_EQ(s[0], s[3]);
    EXPECT_TRUE(std::isnan(d.arrays.normals[3 * int(s[0])]));
}

TEST(VagRenderElement, AnimatedGeometryAndItsFallbacks)
{
    // None is the body that qualifies for animated geometry; each other value breaks one condition
    // and must fall back to ordinary elements.
    enum Change { None, Textured, SecondMaterial, Transparent, NoBlend };
    for (Change change : {None, Textured, SecondMaterial, Transparent, NoBlend}) {
        SCOPED_TRACE(int(change));
        Fixture f;
        VagSliderGroup sliders;
        sliders.setSliders({{"a", 0}, {"b", 0}, {"c", 0}, {"d", 0}, {"e", 0}, {"f", 0}});
        const VtPoint unit[3] = {VtPoint(1, 0, 0), VtPoint(0, 1, 0), VtPoint(0, 0, 1)};
        std::vector<VagVertex*> v;
        for (int i = 0; i < 4; ++i) {
            VagVertex* x = f.vertex(float(i & 1), float(i >> 1), 0);
            for (int k = 0; k < 3; ++k) {
                auto* e = new VagVertexBlendEffect;
                e->offset = unit[k];
                e->group = &sliders;
                // Each vertex takes three consecutive sliders: 0 to 2 for even vertices, 3 to 5
                // for odd ones. That is why channels[1] is 3 below.
                e->sliderIndex = (i % 2) * 3 + k;
                // An offset that is not the unit vector of its axis, on a single vertex, rules out
                // the whole body.
                if (change == NoBlend && i == 3 && k == 2) e->offset = VtPoint(0, 0, 2);
                x->addEffect(e);
            }
            v.push_back(x);
        }
        // The vertices lie in rows, (0,0), (1,0), (0,1), (1,1), so going around the square takes
        // the order 0, 1, 3, 2.
        f.polygon({v[0], v[1], v[3], v[2]}, &f.a);
        // A polygon without a material joins the group of a and does not count as a second
        // material.
        f.polygon({v[0], v[1], v[3]}, nullptr);
        if (change == Textured) f.textured({v[0], v[1], v[2]}, {}, &f.a);
        if (change == SecondMaterial) f.polygon({v[0], v[1], v[2]}, &f.b);
        // The polygon is now in both lists; a transparent entry is enough for the fallback.
        if (change == Transparent) f.body.transparentList.push_back(f.body.opaqueList.back());
        f.body.rebuildEffectVertices();
        ASSERT_EQ(f.body.effectVertices.size(), 4u);
        VagBodyRenderData& d = f.rebuild();
        if (change != None) {
            EXPECT_EQ(d.channels, nullptr);
            for (const auto& e : d.elements) EXPECT_NE(e->kind, VagAnimatedGeoRenderKind);
            continue;
        }
        ASSERT_NE(d.channels, nullptr);
        EXPECT_EQ(d.channels->group, &sliders);
        EXPECT_EQ(d.channels->channels[1], 3);
        ASSERT_EQ(d.elements.size(), 1u);
        auto* g = static_cast<VagAnimatedGeoRenderElement*>(d.elements[0].get());
        EXPECT_EQ(g->kind, VagAnimatedGeoRenderKind);
        EXPECT_EQ(g->material(), &f.a);
        EXPECT_TRUE(d.deformable.empty());
        EXPECT_EQ(d.arrays.texCoords.count(), 0);
        // Smooth drawing uses the 4 body vertices directly; flat drawing has 3 triangles with 3
        // corners of their own, unwelded. That makes 13 positions.
        EXPECT_EQ(d.arrays.positions.count(), 3 * (4 + 9));
        EXPECT_EQ(indices(g->smooth), (std::vector<std::uint32_t>{0, 1, 3, 0, 3, 2, 0, 1, 3}));
        EXPECT_EQ(g->firstFlat, 4);
        EXPECT_FALSE(g->flatDisabled);
        ASSERT_EQ(g->flatVertices.count(), 9);
        // Flat corners name body vertices in triangle order 0, 1, 3, 0, 3, 2, 0, 1, 3, so corner 5
        // is vertex 2.
        EXPECT_EQ(g->flatVertices[5], 2);
        EXPECT_EQ(d.arrays.positions[3 * (4 + 5) + 1], 1);  // vertex 2 is (0, 1, 0)
        EXPECT_FLOAT_EQ(d.arrays.normals[3 * 4 + 2], 1);
        // Positions follow the vertices without a rebuild.
        v[3]->setPosition(VtPoint(2, 2, 2));
        d.arrays.copyPositions(f.body.vertices);
        // Moving a vertex takes both copies: the first fills the smooth part in body order, this
        // one the flat part from firstFlat on. Vertex 3 is flat corner 2, hence position 4 + 2
        // below.
        d.arrays.copyPositionsAt(g->firstFlat, g->flatVertices, f.body.vertices);
        EXPECT_EQ(d.arrays.positions[3 * 3], 2);
        EXPECT_EQ(d.arrays.positions[3 * (4 + 2)], 2);
    }
}

// Assignment duplicates both index arrays: the copy outlives a change or
// a rebuild of its source.
TEST(VagRenderElement, MeshElementAssignmentCopiesTheIndices)
{
    VagTMesh mesh;
    VagVertex v[4] = {VagVertex(VtPoint(0, 0, 0)), VagVertex(VtPoint(1, 0, 0)), VagVertex(VtPoint(0, 1, 0)),
                      VagVertex(VtPoint(1, 1, 0))};
    mesh.verts = {&v[0], &v[1], &v[2], &v[3]};
    VtDArray<unsigned int> smooth, flat;
    for (unsigned i = 0; i < 4; ++i) {
        smooth.add(i);
        flat.add(10 + i);
    }
    // The target starts with no mesh and not transparent, so the checks show that assignment
    // carries these over as well.
    VagTMeshRenderElement source(&mesh, true), copy(nullptr, false);
    source.setIndices(smooth, flat);
    copy = source;
    EXPECT_EQ(copy.mesh, &mesh);
    EXPECT_TRUE(copy.transparent);
    EXPECT_EQ(copy.kind, source.kind);
    ASSERT_EQ(copy.count, 4);
    EXPECT_NE(copy.smoothIndices.get(), source.smoothIndices.get());
    source.smoothIndices[2] = 99;
    source.flatIndices.reset();
    EXPECT_EQ(copy.smoothIndices[2], 2u);
    EXPECT_EQ(copy.flatIndices[3], 13u);
    // Self-assignment must not release the index arrays before they have been read.
    copy = copy;
    EXPECT_EQ(copy.flatIndices[3], 13u);
}
