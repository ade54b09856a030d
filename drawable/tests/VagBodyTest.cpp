// Drawable bodies: defaults, tree, transforms, box, element lists and
// maintenance, without an OpenGL context.
#include "drawable/VagModel.h"

#include "drawable/tests/support/DrawableTestModel.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {

using drawable_test::translation;

// Reference, 1 below it, 2 and 3 below 1, 4 below 2.
struct Tree {
    VagModel model;
    // initDefaults has to run first because it supplies body 0, and each parent has to be added
    // before its children because addChildBody is handed the parent found by its id.
    Tree()
    {
        model.initDefaults();
        model.addChildBody(model.body(0), 1);
        model.addChildBody(model.body(1), 2);
        model.addChildBody(model.body(1), 3);
        model.addChildBody(model.body(2), 4);
    }
    VagBody* b(int id) { return model.body(id); }
};

TEST(VagBody, Defaults)
{
    // This body belongs to no model, so both ids are -1. The box starts out not valid, with
    // FLT_MAX in its first entry, so it describes no extent until something is added to the body.
    VagBody b;
    EXPECT_EQ(b.id(), -1);
    EXPECT_EQ(b.parentId(), -1);
    EXPECT_FLOAT_EQ(b.scale(), 1);
    EXPECT_TRUE(b.pickable);
    EXPECT_FALSE(b.boxValid);
    EXPECT_EQ(b.box[0], FLT_MAX);
    EXPECT_FLOAT_EQ(b.restWorld.m[0][0], 1);
    EXPECT_FLOAT_EQ(b.world.m[3][3], 1);
    EXPECT_EQ(b.outlineColor, 0x00ffffffu);
    EXPECT_FLOAT_EQ(b.boundingRadius(), 0);
    EXPECT_EQ(b.componentKind, 3);
}

TEST(VagBody, TreeQueries)
{
    Tree t;
    EXPECT_FALSE(t.b(1)->isDescendantOf(t.b(0)));  // never the reference body
    EXPECT_TRUE(t.b(4)->isDescendantOf(t.b(1)));
    EXPECT_FALSE(t.b(3)->isDescendantOf(t.b(2)));
    // The chain of body 4 is 0, 1, 2, 4 and that of body 3 is 0, 1, 3, so the last body they share
    // is 1.
    EXPECT_EQ(VagBody::commonAncestor(t.b(4), t.b(3)), t.b(1));
    EXPECT_EQ(VagBody::commonAncestor(t.b(4), nullptr), nullptr);
    VagBody loose;  // a broken tree: the walks stop
    // The loose body has an id but no parent, so its walk upwards never meets the chain of body 4.
    // The answer is then null, not the reference body.
    loose.bodyId = 9;
    EXPECT_EQ(VagBody::commonAncestor(t.b(4), &loose), nullptr);
    std::vector<VagBody*> chain;
    // The chain runs from the reference body down to the body itself, which is included. The same
    // vector is passed again for body 4 and must come back without the first result in it, so a
    // call replaces the contents instead of appending.
    t.b(0)->ancestorChain(chain);
    EXPECT_EQ(chain, (std::vector<VagBody*>{t.b(0)}));
    t.b(4)->ancestorChain(chain);
    EXPECT_EQ(chain, (std::vector<VagBody*>{t.b(0), t.b(1), t.b(2), t.b(4)}));
    t.b(1)->storedParentId = 77;
    EXPECT_EQ(t.b(1)->parentId(), 0);  // the parent pointer wins
}

TEST(VagBody, Transforms)
{
    Tree t;
    // The scale acts before the rest translation: the point at x = 1 becomes 1 * 2 + 1 = 3. The
    // other order would give (1 + 1) * 2 = 4.
    t.b(1)->bodyScale = 2;
    t.b(1)->setRestTransform(translation(1, 0, 0));
    VtCoordSystem c;
    t.b(1)->composeToRoot(c);
    VtPoint p(1, 0, 0);
    VtCoordSystemTransformPointInPlace(p, c);
    EXPECT_FLOAT_EQ(p.x, 3);

    // The updates go from the root down, since the world transform expected for body 2 includes
    // the scale and translation of its parent, body 1.
    t.b(0)->updateWorldTransform(VtCoordSystem(1.0f));
    t.b(1)->updateWorldTransform(VtCoordSystem(1.0f));
    t.b(2)->setRestTransform(translation(0, 5, 0));
    t.b(2)->updateWorldTransform(translation(0, 0, 1));
    VtPoint q(0, 0, 0);
    VtCoordSystemTransformPointInPlace(q, t.b(2)->world);
    // frame move, rest placement, then the parent's scale and translation
    EXPECT_FLOAT_EQ(q.x, 1);
    // The origin is first moved to (0, 0, 1) by the frame and to (0, 5, 1) by the rest placement.
    // The parent then doubles it to (0, 10, 2) and shifts it to (1, 10, 2).
    EXPECT_FLOAT_EQ(q.y, 10);
    EXPECT_FLOAT_EQ(q.z, 2);

    // Body 3 has had no rest transform set, so the applied translation shows up unchanged. Row 3
    // of the matrix holds the translation, and m[3][2] is its z part.
    t.b(3)->applyTransform(translation(0, 0, 4));
    EXPECT_FLOAT_EQ(t.b(3)->restTransform.m[3][2], 4);
}

TEST(VagBody, BoxQueriesAndValidity)
{
    Tree t;
    VagBody* b = t.b(1);
    auto* v1 = new VagVertex(VtPoint(-1, 0, 0));
    auto* v2 = new VagVertex(VtPoint(2, 1, 5));
    auto* v3 = new VagVertex(VtPoint(0, 1, 0));
    // The vertices and the element are handed over as raw pointers, and the test does not delete
    // them afterwards.
    b->vertices = {v1, v2, v3};
    auto* p = new VagTexturedPolygon;
    p->setVertices({v1, v2, v3});
    p->setTextureCoords({VaTextureCoords(0, 0), VaTextureCoords(1, 0), VaTextureCoords(0, 1)});
    VaMaterial vm;
    VagMaterial m(vm);
    p->material = &m;
    b->addElement(p);
    // The vertices span 3 in x (-1 to 2), 1 in y and 5 in z, so the longest side of the box is 5.
    EXPECT_FLOAT_EQ(b->largestExtent(), 5);
    EXPECT_FLOAT_EQ(b->boundingRadius(), 5);
    EXPECT_TRUE(t.model.isValid());
    p->coords[2].typeTag = 1;  // a broken tag fails the check
    EXPECT_FALSE(t.model.isValid());
    // The tag is set again before the material is cleared, so that the null material is what the
    // second failure comes from.
    p->coords[2].typeTag = 0x97819;
    p->material = nullptr;  // so does an element without a material
    EXPECT_FALSE(t.model.isValid());
}

// Each row puts one element into a new body, so the list sizes speak for that element alone.
// Between them the rows cover a missing material, an alpha override and a translucent texture.
TEST(VagBody, SplitTable)
{
    VaMaterial plain;
    VagMaterial opaque(plain), overridden(plain), clear(plain), textured(plain);
    overridden.setAlphaOverride(0.5f);
    clear.setAlphaOverride(0);
    textured.textureTranslucent = true;
    // textureTranslucent is a plain field and assigning it recomputes nothing, so
    // updateTransparent has to follow.
    textured.updateTransparent();
    struct Row {
        VagMaterial* material;
        bool translucentFlag;
        int list;  // 0 opaque, 1 transparent, 2 neither
    };
    // An alpha override of 0.5 is enough by itself to make an element transparent, while an
    // override of 0 keeps it out of both lists. A translucent texture counts only together with
    // the element's own translucent flag, as the last two rows show. An element without a material
    // goes with the opaque ones.
    const Row rows[] = {{nullptr, false, 0}, {&opaque, false, 0},    {&overridden, false, 1},
                        {&clear, false, 2},  {&textured, true, 1},  {&textured, false, 0}};
    for (const Row& r : rows) {
        VagBody b;
        auto* e = new VagTexturedPolygon;
        e->material = r.material;
        e->translucent = r.translucentFlag;
        b.addElement(e);
        b.refreshTransparencyLists();
        EXPECT_EQ(b.opaqueList.size(), r.list == 0 ? 1u : 0u);
        EXPECT_EQ(b.transparentList.size(), r.list == 1 ? 1u : 0u);
        // No refresh is called after this, so setting the colour must split the lists again by
        // itself. Even the element that was in neither list ends up in the opaque one.
        b.setBoneColor(0xff);  // a flat-coloured body is all opaque
        EXPECT_EQ(b.opaqueList.size(), 1u);
    }
    overridden.setAlphaOverride(1);  // an override of 1 beats a translucent texture
    overridden.textureTranslucent = true;
    EXPECT_FALSE(overridden.isTransparent());
}

TEST(VagBody, MaterialsGroupingAndRefresh)
{
    VaMaterial plain;
    VagMaterial a(plain), b(plain), c(plain);
    VagBody body;
    // Each material is used twice, so this is a tie. The expected winner is a, the material of the
    // first element.
    for (VagMaterial* m : {&a, &b, &b, &a}) {
        auto* e = new VagPolygon;
        e->material = m;
        body.addElement(e);
    }
    body.updateMainMaterial();
    EXPECT_EQ(body.mainMaterial, &a);

    VagBody g;
    for (VagMaterial* m : {&a, &b, &a, &c, &b}) {
        auto* e = new VagPolygon;
        e->material = m;
        g.addElement(e);
    }
    VagRenderDataRefresh refresh;
    // While deferral is on, requests are noted without rebuilding anything. Both calls below name
    // the same body, so switching deferral off rebuilds it once.
    refresh.setDeferred(true);
    g.groupElementsByMaterial(refresh);
    g.refreshGeometry(refresh);
    EXPECT_EQ(refresh.refreshCount(&g), 0);
    refresh.setDeferred(false);
    EXPECT_EQ(refresh.refreshCount(&g), 1);  // two requests, one rebuild
    std::vector<VagMaterial*> order;
    // The loop is bounded by elementCount and not by elements.size(), because the vector may have
    // empty slots past the count.
    for (int i = 0; i < g.elementCount; ++i) order.push_back(g.elements[size_t(i)]->material);
    // The groups come in the order in which each material first appeared: a at index 0, b at 1, c
    // at 3.
    EXPECT_EQ(order, (std::vector<VagMaterial*>{&a, &a, &b, &b, &c}));
}

TEST(VagBody, FreshTransparencyUpdateSplitsTheLists)
{
    VaMaterial plain;
    VagMaterial see(plain);
    see.setAlphaOverride(0.5f);
    Tree t;
    auto* e = new VagPolygon;
    e->material = &see;
    // Body 4 lies two levels below body 1, so the flag checked on body 1 has to travel up through
    // body 2.
    t.b(4)->addElement(e);
    // Without a refresh record the lists are left as they are.
    t.b(1)->updateTransparency(nullptr);
    EXPECT_TRUE(t.b(4)->transparentList.empty());
    EXPECT_FALSE(t.b(1)->subtreeHasTransparency);
    t.b(1)->updateTransparencyFresh();
    EXPECT_EQ(t.b(4)->transparentList.size(), 1u);
    EXPECT_TRUE(t.b(1)->subtreeHasTransparency);
    // Body 3 is a child of body 1 without elements. The flag describes a body's own subtree and
    // does not spread from a parent to its other children.
    EXPECT_FALSE(t.b(3)->subtreeHasTransparency);
}

TEST(VagBody, BoneFromDataGrowsTheBox)
{
    VaMaterial plain;
    VagMaterial m(plain);
    VagBody b;
    VaMDBone data;
    data.first = VtPoint(0, 0, 0);
    data.second = VtPoint(0, 3, 0);
    VagBone* bone = b.addBoneFromData(data, &m);
    ASSERT_EQ(b.bones.size(), 1u);
    // The body holds the bone in a smart pointer, so the returned pointer is just a view of it and
    // must not be deleted by the caller.
    EXPECT_EQ(bone, b.bones[0].get());
    EXPECT_EQ(bone->material, &m);
    EXPECT_FALSE(bone->polygons.empty());  // display geometry built
    EXPECT_TRUE(b.boxValid);
    // A lower bound is enough here: the box must take in the end of the bone at y = 3 but may
    // reach further.
    EXPECT_GE(b.box[3], 3.0f);  // maxY reaches the bone's end
}

// Model records from drawable vertices: a mesh overwrites the records it
// is given (old effects go), and its corner flags come along.
TEST(VagBody, ElementVerticesAsModelRecords)
{
    VagVertex a(VtPoint(1, 2, 3)), b(VtPoint(4, 5, 6));
    a.addEffect(new VagVertexFlexEffect(0.25f));
    VagSliderGroupList groups;
    VtDArray<VaVertex> polygon;
    VagConvertElementVertices(polygon, {&a, &b}, 2, 2, 1, 1, nullptr, groups);
    ASSERT_EQ(polygon.count(), 2);
    EXPECT_EQ(polygon[1].y, 5);
    EXPECT_EQ(polygon[0].effects.count(), 1);

    // The mesh array starts with three records and is given two vertices, so the call must shorten
    // it as well as overwrite it.
    VtDArray<VaVertex> mesh(3);
    mesh[0].addEffect(new VaVertexFlexEffect(0.5f));
    // The vertices are passed in the order b, a. Record 0 therefore takes x = 4 from b, which has
    // no effects, and loses its old 0.5 effect. Record 1 receives the effect of a.
    VagConvertMeshVertices(mesh, {&b, &a}, 2, 2, 1, 1, nullptr, groups);
    ASSERT_EQ(mesh.count(), 2);
    EXPECT_EQ(mesh[0].x, 4);
    EXPECT_EQ(mesh[0].effects.count(), 0);
    EXPECT_EQ(mesh[1].effects.count(), 1);

    VagTMesh t;
    t.swapFlags = {0, 1, 0};
    VtDArray<int> flags;
    // The 7 is a leftover that must disappear. Appending to it would give four flags, not three.
    flags.add(7);
    VagCopyMeshCornerFlags(flags, t);
    ASSERT_EQ(flags.count(), 3);
    EXPECT_EQ(flags[1], 1);
}

TEST(VagBody, ElementMaintenance)
{
    VagBody b;
    // All 37 slots count as used, so adding an element has to grow the vector. It grows by 500
    // slots at once, 37 + 500 = 537, and the new element lands in slot 37.
    b.elements.resize(37, nullptr);
    b.elementCount = 37;
    b.addElement(new VagPolygon);
    EXPECT_EQ(b.elements.size(), 537u);
    b.elementCount = 0;  // the 37 were empty slots
    b.elements[0] = b.elements[37];
    b.elements[37] = nullptr;
    b.elementCount = 1;

    // This polygon lives on the stack and is in the opaque list but not among the elements.
    // removeElement then returns false, yet still drops it from the list, which would otherwise
    // keep a pointer to it.
    VagPolygon listed;
    b.opaqueList.push_back(&listed);
    EXPECT_FALSE(b.removeElement(&listed));
    EXPECT_TRUE(b.opaqueList.empty());

    std::vector<Vag_BodyElement*> list{b.elements[0]};
    int n = 1;
    // The same vector serves as the list to filter and as the elements to take out. The count is
    // passed in and out, and goes from 1 to 0.
    VagFilterElementList(list, n, list);
    EXPECT_EQ(n, 0);
}

TEST(VagBody, UnusedVerticesKeepTheNormals)
{
    for (bool computed : {false, true}) {
        VagBody b;
        auto* v1 = new VagVertex(VtPoint(0, 0, 0));
        auto* v2 = new VagVertex(VtPoint(1, 0, 0));
        auto* v3 = new VagVertex(VtPoint(0, 1, 0));
        auto* unused = new VagVertex(VtPoint(5, 5, 5));
        unused->addEffect(new VagVertexFlexEffect(1));
        b.vertices = {v1, v2, v3, unused};
        auto* p = new VagPolygon;
        p->setVertices({v1, v2, v3});
        b.addElement(p);
        // This collects the vertices that carry effects, here the unused one. After the removal
        // effectVertices must be empty, or it would still point to a vertex the body no longer
        // has.
        b.rebuildEffectVertices();
        EXPECT_TRUE(b.flexiblyDeformed);
        if (computed) b.computeNormals();
        else v1->normal = VtPoint(0, 0.6f, 0.8f);
        b.removeUnusedVertices();
        EXPECT_EQ(b.vertices.size(), 3u);
        EXPECT_TRUE(b.effectVertices.empty());
        // The triangle lies in the xy plane and runs counterclockwise, so its computed normal is
        // +z. In the other pass a normal set by hand must survive the removal.
        if (computed) EXPECT_FLOAT_EQ(v1->normal.z, 1);
        else EXPECT_FLOAT_EQ(v1->normal.y, 0.6f);  // not used as a mark
    }
}

TEST(VagBody, TexturingAndSingleMaterialQueries)
{
    VaMaterial plain;
    VagMaterial a(plain), b(plain);
    VagBody body;
    auto* v1 = new VagVertex(VtPoint(0, 0, 0));
    auto* v2 = new VagVertex(VtPoint(1, 0, 0));
    auto* v3 = new VagVertex(VtPoint(0, 1, 0));
    body.vertices = {v1, v2, v3};
    auto* p = new VagPolygon;
    p->setVertices({v1, v2, v3});
    p->material = &a;
    body.addElement(p);
    // The copy takes over the corners and the material of p, so both polygons report material a
    // until q is given b.
    auto* q = new VagPolygon(*p, VagPolygonType);
    body.addElement(q);
    std::vector<Vag_BodyElement*> out;
    std::vector<Vag_BodyElement*> list{p, q};
    EXPECT_EQ(body.singleMaterialPolygons(list, out), &a);
    EXPECT_EQ(out.size(), 2u);
    q->material = &b;
    // out still holds two polygons from the call before. With mixed materials the call has to
    // empty it as well as return null.
    EXPECT_EQ(body.singleMaterialPolygons(list, out), nullptr);
    EXPECT_TRUE(out.empty());

    // The textured element takes the place of p in the body, so the test goes on with the returned
    // pointer. The three coordinates collected below are all from it, as q has none.
    Vag_BodyElement* t = body.makeElementTextured(0);
    ASSERT_EQ(t->type, VagTexturedPolygonType);
    EXPECT_EQ(static_cast<VagTexturedPolygon*>(t)->coords.size(), 3u);
    EXPECT_EQ(t->material, &a);
    std::vector<VaTextureCoords*> coords;
    body.collectTextureCoords(coords);
    EXPECT_EQ(coords.size(), 3u);
}

TEST(VagBody, AddFlexWeights)
{
    VagVertex v;
    v.addEffect(new VagVertexFlexEffect(0.25f));
    v.addEffect(new VagVertexFlex2Effect(0.75f, 4));
    VagBodyWeights w;
    VagAddFlexWeights(w, v, 2);
    // The flex weight is entered under the id passed in, 2, and the flex2 weight under the id
    // stored in the effect, 4.
    EXPECT_EQ(w, (VagBodyWeights{{2, 0.25f}, {4, 0.75f}}));
    VagAddFlexWeights(w, v, 2);
    // A second call adds to the entries already there, and the sum is not limited to 1: 0.75 +
    // 0.75 = 1.5.
    EXPECT_EQ(w, (VagBodyWeights{{2, 0.5f}, {4, 1.5f}}));
    VagBodyWeights z;
    VagAddFlexWeights(z, v, 0);
    // With the reference body's id 0 the flex weight is left out, while the flex2 weight for body
    // 4 is still recorded.
    EXPECT_EQ(z, (VagBodyWeights{{4, 0.75f}}));
}

}  // namespace
