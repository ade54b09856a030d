// Draw styles, bone colours, enabled bodies and the selection of an
// animation; only the compiling of the bone colours needs an OpenGL context.
#include "drawable/VagAnim.h"

#include "model/VaMaterial.h"
#include "motion/VaMapping.h"
#include "testing/GLContext.h"
#include "toolkit/VtMessage.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Builds the map of one body from its transforms, in the order given. An empty list gives a map
// without transforms, which FilteredBodies uses for a body that is mapped but not driven.
VaUnlockedBodyMap* bodyMap(int id, std::vector<VaUnlockedTransform*> transforms)
{
    VaUnlockedBodyMap* map = new VaUnlockedBodyMap(id);
    for (VaUnlockedTransform* t : transforms) map->append(t);
    return map;
}

// 0 -> 1 -> {2, 3 -> 6}, 0 -> 4 -> 5; named "b<id>".
struct Tree {
    VagModel model;
    Tree()
    {
        // Has to come first: it provides body 0, under which the others are hung.
        model.initDefaults();
        VagBody* b1 = model.addChildBody(model.body(0), 1);
        model.addChildBody(b1, 2);
        VagBody* b3 = model.addChildBody(b1, 3);
        model.addChildBody(b3, 6);
        VagBody* b4 = model.addChildBody(model.body(0), 4);
        model.addChildBody(b4, 5);
        for (VagBody* b : model.bodies)
            if (b) b->bodyName = VtStr(("b" + std::to_string(b->id())).c_str());
    }
};

// Keeps the order of the list, so comparing with the result also checks the order in which bodies
// were collected.
std::vector<int> ids(const VtList<VagBody*>& list)
{
    std::vector<int> out;
    VtListReadIterator<VagBody*> it(list);
    while (!it.atEnd()) out.push_back((*it.next())->id());
    return out;
}

// Answers -1 when there is no diffuse attribute. Colour parts run from 0 to 1, so a missing
// attribute cannot pass for black.
float diffuseRed(const VagMaterial* m)
{
    const Va_MatAttr* a = m->findAttr(VaMatDiffuseKind);
    return a ? static_cast<const Va_MatRGBAttr*>(a)->r : -1;
}

TEST(AnimStyle, PaletteIsMadeOnceAndReused)
{
    VagAnim::BoneColorParams p;
    EXPECT_FALSE(p.hasPalette());
    EXPECT_EQ(p.palette(), nullptr);
    // The single material exists from the start and is black, while the palette has to be created
    // first.
    ASSERT_NE(p.single, nullptr);
    EXPECT_FLOAT_EQ(diffuseRed(p.single.get()), 0);
    p.createPalette();
    ASSERT_EQ(p.materials.count(), 8);
    // Written as 0 to 255 and divided by 255 in the comparison, so 206 is expected as about 0.808.
    const float expectedRed[8] = {0, 86, 172, 206, 112, 143, 79, 74};
    const float expectedBlue[8] = {159, 127, 74, 73, 190, 160, 250, 98};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(diffuseRed(p.materials[i]), expectedRed[i] / 255, 1e-6f) << i;
        const auto* d = static_cast<const Va_MatRGBAttr*>(p.materials[i]->findAttr(VaMatDiffuseKind));
        EXPECT_NEAR(d->b, expectedBlue[i] / 255, 1e-6f) << i;
    }
    // Again: the same eight materials with their colours set anew (the
    // sanitizer build would report the first eight otherwise).
    std::vector<VagMaterial*> before(p.materials.begin(), p.materials.end());
    // Emptying one material shows that the second call fills it again. The count of one attribute
    // at the end shows that colours are replaced and not piled up.
    p.materials[3]->clearAttributes();
    p.createPalette();
    ASSERT_EQ(p.materials.count(), 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p.materials[i], before[size_t(i)]);
    EXPECT_NEAR(diffuseRed(p.materials[3]), 206.0f / 255, 1e-6f);
    EXPECT_EQ(p.materials[3]->attributes.count(), 1);
}

TEST(AnimStyle, PaletteAndSingleMaterialModes)
{
    struct Row {
        // The first two members are the inputs, the other three the expected answers. With both
        // inputs set the palette wins, so singleMaterial() then answers null.
        bool paletteMode, single;
        bool palette, singleMaterial, neither;
    };
    const Row rows[] = {
        {false, false, false, false, true},
        {true, false, true, false, false},
        {false, true, false, true, false},
        {true, true, true, false, false},
    };
    for (const Row& r : rows) {
        VagAnim::BoneColorParams p;
        p.createPalette();
        p.paletteMode = r.paletteMode;
        p.useSingleMaterial = r.single;
        EXPECT_EQ(p.palette() != nullptr, r.palette);
        EXPECT_EQ(p.singleMaterial() != nullptr, r.singleMaterial);
        EXPECT_EQ(p.inNeitherMode(), r.neither);
    }
}

// Walks down the order of precedence by taking away the stronger source at each step, with the
// same parameters and style throughout, so each step must also overwrite the tint left by the one
// before.
TEST(AnimStyle, StyleTintPrecedence)
{
    VagAnim::BoneColorParams p;
    p.createPalette();
    VagAnimDrawStyle s;
    // The style's value arrives as the tint weight of the palette materials.
    s.value = 0.25f;
    VagMaterial boneMaterial;
    boneMaterial.addDiffuseAttr()->setColor(0.5f, 0.25f, 1);
    s.boneMaterial = &boneMaterial;

    // The single material's colour comes first, whatever the palette mode.
    p.useSingleMaterial = true;
    p.paletteMode = true;
    // Colours are packed with red in the lowest byte, so 0x0000FF gives red 1 and blue 0. The
    // colour goes into the single material even while the palette mode is on.
    p.setColour(0x0000FF);  // red
    EXPECT_TRUE(p.applyStyleTint(s));
    EXPECT_FLOAT_EQ(p.materials[0]->tintColor.r, 1);
    EXPECT_FLOAT_EQ(p.materials[0]->tintColor.b, 0);
    EXPECT_FLOAT_EQ(p.materials[0]->tintWeight, 0.25f);
    EXPECT_FLOAT_EQ(diffuseRed(p.single.get()), 1);

    // Then the style's bone material.
    p.useSingleMaterial = false;
    EXPECT_TRUE(p.applyStyleTint(s));
    EXPECT_FLOAT_EQ(p.materials[7]->tintColor.g, 0.25f);
    EXPECT_FLOAT_EQ(p.materials[7]->tintColor.b, 1);

    // Else the tint is cleared; it answers true while no display list exists.
    s.boneMaterial = nullptr;
    EXPECT_TRUE(p.applyStyleTint(s));
    EXPECT_FLOAT_EQ(p.materials[2]->tintWeight, 0);
}

TEST(AnimStyle, BoneColourChangesWaitForTheNextDraw)
{
    Tree t;
    VagAnim a;
    a.setModel(&t.model);
    ASSERT_NE(a.boneColorParams(), nullptr);
    EXPECT_TRUE(a.boneColorParams()->hasPalette());  // made when the model came
    // Cleared by hand because no draw runs here to do it; otherwise the expectation below could
    // pass on a flag left from setting the model.
    a.boneColorsChanged = false;
    a.setBoneColour(0x00FF00);
    EXPECT_TRUE(a.boneColorsChanged);
    // Setting a colour marks it as changed but compiles nothing, which is why this test can do
    // without an OpenGL context.
    EXPECT_FALSE(a.anyBoneColorCompiled());
    a.setPaletteMode(true);
    EXPECT_TRUE(a.paletteMode());
}

TEST(AnimStyle, BoneColourIsCompiledByTheNextDrawOnly)
{
    fenwix_test::GLContext gl;
    FENWIX_REQUIRE_GL(gl, 16, 16);
    Tree t;
    VagAnim a;
    a.setModel(&t.model);
    // The first draw compiles the bone colours: it clears the changed flag and gives the single
    // material a display list.
    a.draw(0);
    EXPECT_FALSE(a.boneColorsChanged);
    EXPECT_TRUE(a.anyBoneColorCompiled());
    VagMaterial* single = a.boneColorParams()->single.get();
    ASSERT_GT(single->displayList, 0);
    a.setBoneColour(0x00FF00);  // green
    EXPECT_TRUE(a.boneColorsChanged);
    // Not compiled yet: the list still holds black.
    float diffuse[4];
    // Applying the material and reading the state back from OpenGL shows which colour the list
    // holds, whatever colour the material object has by now.
    single->apply();
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    EXPECT_FLOAT_EQ(diffuse[1], 0);
    a.draw(0);
    EXPECT_FALSE(a.boneColorsChanged);
    single->apply();
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    EXPECT_FLOAT_EQ(diffuse[0], 0);
    EXPECT_FLOAT_EQ(diffuse[1], 1);
    // Drops the compiled lists while the context still exists. The material itself stays, with its
    // list number back at 0.
    a.undefineBoneColors();
    EXPECT_FALSE(a.anyBoneColorCompiled());
    EXPECT_EQ(single->displayList, 0);
    VagReleaseCurrentMaterial();
}

TEST(AnimStyle, CastsShadowTable)
{
    Tree t;
    VagAnim a(&t.model, nullptr, nullptr, 0);
    struct Row {
        // With recordSwitches off, the animation's cast and wire switches decide; with it on, the
        // body record's own take over. In the fourth row the record asks for a shadow but is not
        // consulted, so the answer is false.
        bool deferred, enabled, recordSwitches, castRecord, wireRecord, castAnim, wireAnim;
        bool expected;
    };
    const Row rows[] = {
        {false, false, false, false, false, true, false, true},
        {false, false, false, false, false, true, true, false},   // wire overlay
        {false, false, false, true, false, false, false, false},  // the record's are not set
        {false, false, true, true, false, false, false, true},
        {false, false, true, false, false, true, false, false},
        {false, true, false, false, false, true, false, false},   // enabled
        {true, false, false, false, false, true, false, false},   // deferred
    };
    // The same animation serves all rows, so every input is written again in each round and
    // nothing carries over.
    for (const Row& r : rows) {
        a.switches[5] = r.deferred;
        a.style.switches[6] = r.castAnim;
        a.style.switches[1] = r.wireAnim;
        VagAnimBodyData_t* d = a.bodyData(2);
        d->enabled = r.enabled;
        d->style.switches[0] = r.recordSwitches;
        d->style.switches[6] = r.castRecord;
        d->style.switches[1] = r.wireRecord;
        EXPECT_EQ(a.castsShadow(2), r.expected) << &r - rows;
    }
    // A body id without a record answers false.
    EXPECT_FALSE(a.castsShadow(99));
}

TEST(AnimStyle, FilteredBodies)
{
    Tree t;
    VaMapping base;
    // Bodies 1, 3 and 5 have transforms: one translation, three translations and three rotations.
    // Body 6 has an empty map, and 2 and 4 have none.
    base.addBodyMap(bodyMap(1, {new VaTranslation(VtXAxis, 1)}));
    base.addBodyMap(bodyMap(3, {new VaTranslation(VtXAxis, 2), new VaTranslation(VtYAxis, 3),
                                new VaTranslation(VtZAxis, 4)}));
    base.addBodyMap(bodyMap(5, {new VaRotation(VtXAxis, 5), new VaRotation(VtYAxis, 6), new VaRotation(VtZAxis, 7)}));
    base.addBodyMap(bodyMap(6, {}));
    VaConvertMotionMapping mapping(base);
    VagAnim a(&t.model, &mapping, nullptr, 0);
    a.enableBody(1);
    struct Row {
        VagBodyFilter filter;
        std::vector<int> expected;
    };
    // The arguments follow the order first level, animated, free translations, free rotations,
    // skip enabled, which is how the rows below are to be read.
    auto f = [](bool first, bool animated, bool translations, bool rotations, bool skipEnabled) {
        VagBodyFilter r;
        r.firstLevelOnly = first;
        r.animatedOnly = animated;
        r.allTranslationsFree = translations;
        r.allRotationsFree = rotations;
        r.skipEnabled = skipEnabled;
        return r;
    };
    // The walk starts at the children of body 0. A body that passes is listed and its subtree left
    // alone, so body 3 is missing from {1, 5} although it is driven; below a body that fails the
    // search goes on, which is how 5 is found under 4.
    const Row rows[] = {
        {f(false, false, false, false, false), {1, 4}},
        {f(true, true, false, false, false), {1}},  // never below the first level
        {f(false, true, false, false, false), {1, 5}},
        {f(false, false, true, false, false), {3}},
        {f(false, false, false, true, false), {5}},
        // Body 1 is enabled and passes: refused with its subtree.
        {f(false, true, false, false, true), {5}},
        // Enabled body 1 fails the mapping test: its children are looked at.
        {f(false, false, true, false, true), {3}},
        {f(false, false, false, false, true), {4}},  // enabled body 1 hides its subtree
    };
    for (const Row& r : rows) {
        VtList<VagBody*> bodies;
        VtList<VagAnim*> anims;
        a.collectFilteredBodies(bodies, anims, r.filter, false);
        EXPECT_EQ(ids(bodies), r.expected) << &r - rows;
        // The two lists run in parallel, one animation entry for each body.
        EXPECT_EQ(anims.count(), bodies.count());
    }
    // Driven means having at least one transform: body 6 with its empty map does not count, nor
    // does body 2 without a map.
    EXPECT_TRUE(a.isBodyDriven(t.model.body(1)));
    EXPECT_FALSE(a.isBodyDriven(t.model.body(6)));
    EXPECT_FALSE(a.isBodyDriven(t.model.body(2)));
}

TEST(AnimStyle, SelectionOrderAndCurrentBody)
{
    Tree t;
    VagAnim a(&t.model, nullptr, nullptr, 0);
    // Both outputs start with junk to show that lastSelected overwrites them even when nothing is
    // selected. The made-up pointer is compared but not dereferenced.
    VagBody* body = reinterpret_cast<VagBody*>(1);
    std::uint64_t order = 99;
    a.lastSelected(body, order);
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(order, 0u);
    a.selectBody(3);
    a.selectBody(5);
    a.lastSelected(body, order);
    EXPECT_EQ(body, t.model.body(5));
    EXPECT_EQ(order, a.bodyData(5)->selectionOrder);
    // A later selection gets a larger number; 0 is what a deselected body has.
    EXPECT_GT(a.bodyData(5)->selectionOrder, a.bodyData(3)->selectionOrder);
    EXPECT_EQ(a.selectedCount(), 2);
    EXPECT_EQ(a.selectBody(42), nullptr);

    // There is one current body at a time, so making 5 current takes the mark from 3.
    a.setCurrentBody(3);
    a.setCurrentBody(5);
    EXPECT_FALSE(a.isCurrent(3));
    EXPECT_TRUE(a.isCurrent(5));
    EXPECT_EQ(a.currentSelectedBody(), t.model.body(5));
    // Deselecting the current body also ends the current selection, and the last selected body
    // falls back to 3, which is still selected.
    a.deselectBody(5);
    EXPECT_FALSE(a.isSelected(5));
    EXPECT_EQ(a.bodyData(5)->selectionOrder, 0u);
    EXPECT_FALSE(a.hasCurrentSelection());
    a.lastSelected(body, order);
    EXPECT_EQ(body, t.model.body(3));
}

TEST(AnimStyle, DeselectRestoresTheUnselectedColouring)
{
    Tree t;
    VagAnim a(&t.model, nullptr, nullptr, 0);
    VagBody* b = t.model.body(2);
    // The order of precedence is the record's colour, then the animation's bone material, then the
    // body's own materials. The test removes the stronger source at each step.
    VagMaterial m;
    // The record's colour wins over the animation's material.
    a.style.boneMaterial = &m;
    a.bodyData(2)->style.colorUnset = false;
    a.bodyData(2)->style.boneColor = 0x123456;
    a.selectBody(2);
    a.deselectBody(2);
    EXPECT_FALSE(b->useMaterials);
    EXPECT_EQ(b->flatColor, 0x123456u);
    // Without colours the material; without either the body's own ones.
    a.bodyData(2)->style.colorUnset = true;
    // The body is already deselected here. The call still works out the colouring afresh, and the
    // rest of the test relies on that.
    a.deselectBody(2);
    EXPECT_EQ(b->materialOverride, &m);
    a.style.boneMaterial = nullptr;
    a.deselectBody(2);
    EXPECT_TRUE(b->useMaterials);
    EXPECT_EQ(b->materialOverride, nullptr);
}

TEST(AnimStyle, EnabledBodiesAndTheStaleFlag)
{
    Tree t;
    VagAnim a(&t.model, nullptr, nullptr, 0);
    VagAnim child(&t.model, nullptr, nullptr, 0);
    ASSERT_TRUE(a.addChild(&child));
    // enableBody changes the record and not the cached answer of allBodiesEnabled, so
    // recomputeAllEnabled has to follow. The calls ending in AndUpdate keep the answer current
    // themselves.
    for (const VagAnimBodyData_t& r : a.bodyRecords()) a.enableBody(r.bodyId);
    EXPECT_FALSE(a.allBodiesEnabled());  // plain enabling leaves it stale
    a.recomputeAllEnabled();
    EXPECT_TRUE(a.allBodiesEnabled());
    a.disableBodyAndUpdate(3);
    EXPECT_FALSE(a.allBodiesEnabled());
    EXPECT_FALSE(a.isBodyEnabled(3));
    // The tree has seven bodies, 0 to 6, and one of them was disabled.
    EXPECT_EQ(a.enabledCount(), 6);
    EXPECT_FALSE(child.anyBodyEnabled(false));
    EXPECT_TRUE(a.anyBodyEnabled(true));

    a.disableAllBodies(true);
    a.selectBody(4);
    a.enableSelectedBodies();
    EXPECT_EQ(a.enabledCount(), 1);
    // Body 4 was enabled just before and is left as it is, so enabling the others makes all seven
    // enabled.
    a.enableAllBodiesExcept(4);
    EXPECT_TRUE(a.allBodiesEnabled());
    child.enableBodyAndUpdate(1);
    // Seven in the parent and one in the child.
    EXPECT_EQ(a.treeEnabledCount(), 8);
    VtList<int> enabled;
    child.collectEnabledBodies(enabled);
    EXPECT_EQ(enabled.count(), 1);

    VtList<VagBody*> list;
    list.append(t.model.body(2));
    list.append(t.model.body(5));
    child.enableBodies(list);
    EXPECT_TRUE(child.isBodyEnabled(5));
    child.disableBodies(list);
    EXPECT_FALSE(child.isBodyEnabled(2));
    a.removeChild(&child);
}

TEST(AnimStyle, ShownBodies)
{
    Tree t;
    VagAnim a(&t.model, nullptr, nullptr, 0);
    VagAnim child(&t.model, nullptr, nullptr, 0);
    ASSERT_TRUE(a.addChild(&child));
    // Gives body 4 a bone, so that the switch for drawing bones has something to show there.
    t.model.body(4)->addBone(VagBone(VtPoint(0, 0, 0), VtPoint(1, 0, 0)));
    a.enableAllBodies(true);
    a.selectBody(2);
    a.selectBody(6);
    a.disableBody(4);
    child.selectBody(1);
    a.switches[3] = 1;  // draw bones: body 4 has bones and is not enabled
    VtList<VagBody*> bodies;
    VtList<VagAnim*> anims;
    // Bodies 2 and 6 are selected, but the name b6 takes 6 out. Body 4 comes in through its bone,
    // and body 1 from the child, whose bodies follow the parent's own.
    a.collectShownBodies(bodies, anims, true, {VtStr("b6")});
    EXPECT_EQ(ids(bodies), (std::vector<int>{2, 4, 1}));
    EXPECT_EQ(*anims[2], &child);
    // Hiding the child drops its body 1, and with no excluded names body 6 is listed again.
    child.hidden = true;
    VtList<VagBody*> again;
    VtList<VagAnim*> againAnims;
    a.collectShownBodies(again, againAnims, true, {});
    EXPECT_EQ(ids(again), (std::vector<int>{2, 4, 6}));
    a.removeChild(&child);
}

TEST(AnimStyle, SettersAndTheirReach)
{
    Tree t;
    VagAnim a(&t.model, nullptr, nullptr, 0);
    VagAnim child(&t.model, nullptr, nullptr, 0);
    ASSERT_TRUE(a.addChild(&child));
    // The second argument says whether child animations follow: with false the child keeps its own
    // switch, with true it takes the parent's value.
    a.setWireOverlay(true, false);
    EXPECT_TRUE(a.style.switches[1]);
    EXPECT_FALSE(child.style.switches[1]);
    a.setViewCulling(true, true);
    EXPECT_TRUE(child.style.switches[5]);
    a.setDrawBones(true, true);
    EXPECT_EQ(child.switches[3], 1);
    a.setAxesKind(false);  // always the whole tree
    EXPECT_EQ(child.switches[0], 0);
    a.setBodyGizmoScale(40);
    EXPECT_FLOAT_EQ(child.bodyGizmoScale, 40);
    a.setShowAxesAll(true);
    EXPECT_FALSE(child.showsAxes(t.model.body(0)));
    EXPECT_TRUE(child.showsAxes(t.model.body(5)));
    // Six of the seven bodies: showing the axes of all leaves out reference body 0.
    EXPECT_EQ(a.showAxesCount(), 6);

    // A body's style reaches its model subtree, not the child animations.
    VagAnimDrawStyle s;
    s.drawModeOverridden = true;
    s.drawMode = 2;
    s.colorUnset = false;
    EXPECT_EQ(a.setBodyDrawStyle(1, s, true), a.bodyData(1));
    // The style given to body 1 reaches 2, 3 and 6 below it. Body 4 is on another branch and keeps
    // mode 0.
    for (int id : {1, 2, 3, 6}) EXPECT_EQ(a.bodyDrawStyle(id)->drawMode, 2) << id;
    EXPECT_EQ(a.bodyDrawStyle(4)->drawMode, 0);
    EXPECT_EQ(child.bodyDrawStyle(2)->drawMode, 0);
    EXPECT_EQ(a.setBodyDrawStyle(42, s, true), nullptr);
    VagMaterial m;
    a.bodyData(3)->style.boneMaterial = &m;
    // Takes back the overriding draw mode and colour but leaves the bone material in place, which
    // forgetMaterial has to remove.
    a.clearBodyStyleOverrides(false);
    EXPECT_FALSE(a.bodyDrawStyle(3)->drawModeOverridden);
    EXPECT_TRUE(a.bodyDrawStyle(3)->colorUnset);
    EXPECT_EQ(a.bodyDrawStyle(3)->boneMaterial, &m);
    a.style.boneMaterial = &m;
    t.model.body(3)->setBoneMaterial(&m, false, false);
    // One call clears the pointer in three places: the body record's style, the animation's style
    // and the model body's override. The material is declared after the model and the animations,
    // so it is destroyed before them and must not stay referenced.
    a.forgetMaterial(&m, true);
    EXPECT_EQ(a.bodyDrawStyle(3)->boneMaterial, nullptr);
    EXPECT_EQ(a.style.boneMaterial, nullptr);
    EXPECT_EQ(t.model.body(3)->materialOverride, nullptr);
    a.removeChild(&child);
}

TEST(AnimStyle, UndeformedDrawingShowsTheRestPose)
{
    Tree t;
    VagAnim a(&t.model, nullptr, nullptr, 0);
    VagBody* b = t.model.body(2);
    auto* v = new VagVertex(VtPoint(1, 2, 3));
    b->vertices.push_back(v);
    // Keeps the rest position next to a pointer to the live vertex; that is the position restored
    // when deforming is switched off.
    b->effectVertices.push_back({VtPoint(1, 2, 3), VtPoint(0, 0, 1), v});
    // Stands for a deformed vertex: 9 differs from the rest value 1, so it is visible which of the
    // two is in place.
    v->x = 9;
    a.setDeformVertices(true, false);
    EXPECT_FLOAT_EQ(v->x, 9);  // on again changes nothing until the next pose
    a.setDeformVertices(false, false);
    EXPECT_FLOAT_EQ(v->x, 1);
    EXPECT_FALSE(a.style.switches[2]);
}

}  // namespace
