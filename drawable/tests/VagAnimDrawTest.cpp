// Drawing an animation: the pass decision, texture frames, the queries and
// the alpha override on the CPU; and in an off-screen context a square
// driven by a motion, body-hung children, the passes, highlighting and the
// balance of the matrix stacks and the picker's list.
#include "drawable/VagAnim.h"

#include "drawable/VagPicker.h"
#include "drawable/tests/support/GlowingSquare.h"
#include "drawing/VgGL.h"
#include "drawing/VgTexture.h"
#include "model/VaModelData.h"
#include "motion/VaFrame.h"
#include "motion/VaMotion.h"
#include "testing/GLContext.h"
#include "toolkit/VtMessage.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One body "square" (id 1): a square of the half size at z = 0 in one
// emission-only material.
std::unique_ptr<VagModel> squareModel(float half, float r, float g, float b)
{
    VaModelData data = drawable_test::glowingSquareData("glow", half, r, g, b);
    std::unique_ptr<VagModel> model(new VagModel);
    model->loadFromModelData(data);
    return model;
}

// Records its draws as id * 10 + the push argument, and what it saw of
// the body it hangs on.
struct Probe : VagDrawable {
    std::vector<int>* log = nullptr;
    int id = 0;
    bool pick = false;
    bool sawOutline = false;
    std::uint32_t sawColor = 0;
    Probe(std::vector<int>* l, int i, const char* n = nullptr) : log(l), id(i)
    {
        if (n) name = n;
    }
    void draw(int push) override
    {
        // One number per call: id 2 drawn with push 1 gives 21, id 4 without a push gives 40. This
        // stays readable while push is a single digit.
        if (log) log->push_back(id * 10 + push);
        // Null when the probe does not hang on a body. The two fields then keep what an earlier
        // draw wrote, so a test that draws more than once has to reset them itself.
        if (VagBody* b = attachedBody()) {
            sawOutline = b->outline;
            sawColor = b->outlineColor;
        }
    }
    bool isPickable() const override { return pick; }
};

TEST(VagAnimDraw, ModelDrawDecision)
{
    struct Row {
        bool allEnabled, enabledPass, anySelected, bodyChildren, layerMatches;
        // 2 draws the model, 1 goes through the children hung under bodies without the model, 0
        // does neither. With every body enabled, nothing selected and no body children, a matching
        // layer still gives 0 in the ordinary pass, because the enabled pass takes the model.
        int expected;
    } rows[] = {
        // Not every body enabled: the layer decides, else body children.
        {false, false, false, false, true, 2}, {false, false, false, false, false, 0},
        {false, false, false, true, false, 1}, {false, true, false, false, true, 2},
        // All enabled with a selection, or in the enabled pass: the same.
        {true, false, true, false, true, 2},   {true, false, true, true, false, 1},
        {true, true, false, false, true, 2},   {true, true, false, true, false, 1},
        {true, true, false, false, false, 0},
        // All enabled, ordinary pass, nothing selected: only for children
        // hung under bodies, and then the model exactly when the layer matches.
        {true, false, false, false, true, 0},  {true, false, false, true, true, 2},
        {true, false, false, true, false, 1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(VagModelDrawDecision(r.allEnabled, r.enabledPass, r.anySelected, r.bodyChildren, r.layerMatches),
                  r.expected)
            << r.allEnabled << r.enabledPass << r.anySelected << r.bodyChildren << r.layerMatches;
}

TEST(VagAnimDraw, TextureFrameIndex)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The value is a frame number counted from 1: 2.7 is cut to 2 and gives index 1, and 0.9 is
    // held at 0. The top index is 4 - 1 = 3. 3e9 does not fit an int, so it has to be limited
    // before the conversion, and NaN, which fails every ordered comparison, still has to end at 0.
    struct Row {
        float value;
        int expected;
    } rows[] = {{-1, 0}, {0, 0}, {0.9f, 0}, {1, 0}, {2.7f, 1}, {4, 3}, {100, 3}, {nan, 0}, {inf, 3}, {-inf, 0},
                {3e9f, 3}};
    for (const Row& r : rows) EXPECT_EQ(VagTextureFrameIndex(r.value, 4), r.expected) << r.value;
    EXPECT_EQ(VagTextureFrameIndex(5, 0), 0);
}

TEST(VagAnimDraw, PrintDrawables)
{
    VagAnim anim;
    std::ostringstream none;
    anim.printDrawables(none);
    EXPECT_EQ(none.str(), "  There are no drawables on this animation.\n");
    Probe a(nullptr, 1, "first"), b(nullptr, 2, "second"), unnamed(nullptr, 3);
    // Hiding does not take a drawable off the printed list, and one without a name still gets its
    // own line with nothing after the indent.
    b.hidden = true;
    anim.addDrawable(&a);
    anim.addDrawable(&b);
    anim.addDrawable(&unnamed);
    std::ostringstream two;
    anim.printDrawables(two);
    EXPECT_EQ(two.str(), "  The list of drawables on this animation are:\n    first\n    second\n    \n");
    // The probes were declared after the animation and are destroyed before it, so they are taken
    // off while the pointers in its list are still good.
    anim.removeDrawable(&a);
    anim.removeDrawable(&b);
    anim.removeDrawable(&unnamed);
}

TEST(VagAnimDraw, TreeQueries)
{
    std::unique_ptr<VagModel> model = squareModel(0.5f, 1, 0, 0);
    // The tree is root with plain as an ordinary child and hung on body 1, and grandchild under
    // plain. The model is declared first, so it outlives the animations that point to it.
    VagAnim root, plain, hung, grandchild;
    EXPECT_TRUE(root.treeIsEmpty());
    EXPECT_EQ(root.indexInParent(), -1);
    root.setModel(model.get());
    ASSERT_TRUE(root.addChild(&plain));
    ASSERT_TRUE(root.addChildAtBody(1, &hung));
    ASSERT_TRUE(plain.addChild(&grandchild));
    EXPECT_EQ(plain.indexInParent(), 0);
    EXPECT_EQ(hung.indexInParent(), 1);
    {
        // A copy carries the parent link without being listed there.
        VagAnim copy(plain);
        EXPECT_EQ(copy.parentAnimation(), &root);
        EXPECT_EQ(copy.indexInParent(), -1);
    }
    EXPECT_TRUE(grandchild.isDescendantOf(&root));
    EXPECT_TRUE(grandchild.isDescendantOf(&plain));
    EXPECT_FALSE(grandchild.isDescendantOf(&grandchild));
    EXPECT_FALSE(root.isDescendantOf(&plain));
    EXPECT_EQ(root.childCount(false), 2);
    EXPECT_EQ(root.childCount(true), 3);
    EXPECT_TRUE(root.hasChildAtBody());
    EXPECT_FALSE(plain.hasChildAtBody());
    EXPECT_EQ(root.bodyChildCount(), 1);
    EXPECT_TRUE(root.hasBodyChildren());
    EXPECT_TRUE(root.hasBodyDrawables());  // the hung child is one of the body's drawables
    EXPECT_TRUE(root.bodyHasDrawable(1, &hung));
    EXPECT_FALSE(root.bodyHasDrawable(0, &hung));
    EXPECT_FALSE(root.bodyHasDrawable(77, &hung));
    EXPECT_TRUE(root.hasDrawable(&plain));
    // A body-hung child is listed with its body, not among the animation's own drawables, although
    // both kinds count as children.
    EXPECT_FALSE(root.hasDrawable(&hung));
    Probe extra(nullptr, 1);
    root.addExtraDrawable(&extra);
    EXPECT_TRUE(root.hasExtraDrawable(&extra));
    EXPECT_TRUE(root.treeHasTransparentContent());  // the extra drawable counts
    root.removeExtraDrawable(&extra);
    EXPECT_FALSE(root.treeHasTransparentContent());

    // The tree queries look downwards: root answers for itself and what hangs below, while plain
    // does not see the model its parent holds.
    EXPECT_TRUE(root.treeHasElements());
    EXPECT_FALSE(plain.treeHasElements());
    EXPECT_TRUE(root.treeContainsBody(model->body(1)));
    EXPECT_FALSE(plain.treeContainsBody(model->body(1)));
    EXPECT_FALSE(root.treeIsComplete());
    EXPECT_FALSE(root.treeIsEmpty());
    EXPECT_TRUE(plain.treeIsEmpty());
    grandchild.setClientData(5);
    EXPECT_FALSE(plain.treeIsEmpty());
    EXPECT_FALSE(root.treeHasLayer());
    // Switch 6 marks a layer animation and switch 5 below a deferred one. Root finds the mark on
    // an ordinary grandchild as well as on a body-hung child; hung does not see grandchild's,
    // which is in another branch.
    grandchild.switches[6] = 1;
    EXPECT_TRUE(root.treeHasLayer());
    EXPECT_FALSE(hung.treeHasLayer());
    hung.switches[5] = 1;
    EXPECT_TRUE(root.treeHasDeferred());
    EXPECT_TRUE(root.treeMaterialsValid(true));

    plain.removeChild(&grandchild);
    root.removeChild(&plain);
    root.removeChildAtBody(1, &hung);
}

TEST(VagAnimDraw, AlphaOverride)
{
    std::unique_ptr<VagModel> model = squareModel(0.5f, 1, 0, 0);
    std::unique_ptr<VagModel> childModel = squareModel(0.1f, 0, 1, 0);
    VagAnim root, child, grandchild;
    root.setModel(model.get());
    child.setModel(childModel.get());
    root.addChild(&child);
    child.addChild(&grandchild);
    EXPECT_FALSE(root.hasAlphaOverride(true));

    root.setAlpha(false, true, 0.25f);
    EXPECT_EQ(root.alpha(), 0.25f);
    EXPECT_EQ(child.alpha(), 0.25f);
    EXPECT_EQ(grandchild.alpha(), 0.25f);
    EXPECT_TRUE(root.hasAlphaOverride(false));
    EXPECT_TRUE(child.hasAlphaOverride(false));
    // The override is a value of its own, with a flag that says whether the material's own alpha
    // counts. Clearing has to set the flag back.
    EXPECT_FALSE(model->materials[0]->useOwnAlpha);
    EXPECT_EQ(model->materials[0]->alphaOverride, 0.25f);
    EXPECT_TRUE(model->hasTransparentGeometry());  // re-sorted into the transparent lists
    VagAnim::BoneColorParams* params = root.boneColorParams();
    ASSERT_NE(params, nullptr);
    ASSERT_NE(params->single, nullptr);
    EXPECT_FALSE(params->single->useOwnAlpha);

    // Clearing takes back everything setting gave, the bone colours too.
    root.clearAlpha(false, true);
    EXPECT_FALSE(root.hasAlphaOverride(true));
    // params was fetched before the clear and is read again after it, so clearing must reset these
    // materials in place rather than replace the set.
    EXPECT_TRUE(params->single->useOwnAlpha);
    for (int i = 0; i < params->materials.count(); ++i) EXPECT_TRUE(params->materials[i]->useOwnAlpha);
    EXPECT_FALSE(root.hasAlpha());
    EXPECT_FALSE(child.hasAlpha());
    EXPECT_FALSE(model->hasTransparentGeometry());

    // Descendants take a stored alpha; the animation's own stays.
    root.setDescendantsAlpha(0.5f);
    EXPECT_FALSE(root.hasAlpha());
    EXPECT_EQ(grandchild.alpha(), 0.5f);
    child.reapplyAlpha(false, false);
    // The stored alpha becomes an override on child's materials here. Root has none of its own, so
    // it answers false for itself and true when asked about the tree.
    EXPECT_TRUE(child.hasAlphaOverride(false));
    EXPECT_FALSE(root.hasAlphaOverride(false));
    EXPECT_TRUE(root.hasAlphaOverride(true));
    root.clearAlpha(false, true);
    EXPECT_FALSE(root.hasAlphaOverride(true));

    child.removeChild(&grandchild);
    root.removeChild(&child);
}

// --- with an OpenGL context -----------------------------------------------------------

class VagAnimDrawGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        FENWIX_REQUIRE_GL(gl, 64, 64);
        glViewport(0, 0, 64, 64);
        VgSetMatrixMode(VgProjectionMode);
        VgLoadIdentity();
        // Two units span 64 pixels, so one unit is 32 pixels. x = 0 falls between pixels 31 and
        // 32, at index 31.5, and x = 0.5 lies 16 pixels further, at 47.5; the position checks rest
        // on these numbers.
        VgSetOrtho(-1, 1, -1, 1, -1, 1);
        VgSetMatrixMode(VgModelViewMode);
        VgLoadIdentity();
        glDisable(GL_LIGHTING);
        float black[4] = {0, 0, 0, 1};
        // Without global ambient light a lit emission-only material shows just its emission, which
        // keeps the colours at the extremes that the pixel count looks for.
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
        clear();
    }
    void TearDown() override
    {
        // This runs even when an assertion ends a test early, and before the context member is
        // destroyed, so the material is released with the context still there and the highlight
        // mode does not leak into the next test.
        VagReleaseCurrentMaterial();
        vtMessages.clear();
        vagHighlightMode = 0;
    }
    static void clear()
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    fenwix_test::GLContext gl;
};

struct Centroid {
    int count = 0;
    float x = 0, y = 0;
};

// Pixels whose channel c is bright and the others dark.
Centroid centroidOf(int c)
{
    glFinish();
    std::vector<unsigned char> pixels(64 * 64 * 4);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    Centroid out;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const unsigned char* p = &pixels[size_t(4 * (y * 64 + x))];
            // The two thresholds leave a wide gap, so the black background, half-blended edges and
            // the other square's colour do not count. Alpha, the fourth byte, is not looked at.
            bool match = p[c] > 200;
            for (int k = 0; k < 3; ++k)
                if (k != c) match = match && p[k] < 50;
            if (!match) continue;
            ++out.count;
            // Sums of pixel indices, with y counted from the bottom row. With no match the average
            // stays 0, which lies far from the positions the tests expect.
            out.x += float(x);
            out.y += float(y);
        }
    if (out.count) {
        out.x /= float(out.count);
        out.y /= float(out.count);
    }
    return out;
}

enum { Red = 0, Green = 1 };

// A red square whose body moves along x by variable 1: 0 at frame 1, 0.5
// at frame 10.
struct DrivenSquare {
    // Members are destroyed in reverse order, so the animation goes before the motion, mapping and
    // model it points to.
    std::unique_ptr<VagModel> model = squareModel(0.25f, 1, 0, 0);
    VaMapping base;
    std::unique_ptr<VaConvertMotionMapping> mapping;
    VaMotion motion;
    VagAnim anim;
    DrivenSquare()
    {
        VaUnlockedBodyMap* map = new VaUnlockedBodyMap(1);
        map->append(new VaTranslation(VtXAxis, 1));
        base.addBodyMap(map);
        base.setNumVariables(1);
        mapping.reset(new VaConvertMotionMapping(base));
        motion.setNumVariables(1);
        motion.appendFrame(VaFrame(1, 1));
        motion.appendFrame(VaFrame(10, 1));
        // frameAt counts from 0 while variables count from 1: this is the second key, frame 10.
        // Frame 1 keeps its value 0.
        motion.frameAt(1)->setValue(1, 0.5f);
        anim.setModel(model.get());
        anim.setMapping(mapping.get());
        anim.setMotion(&motion);
        anim.compileDisplayLists(true);
    }
    // Runs at the end of the test body, before TearDown, so the context that holds the lists is
    // still alive.
    ~DrivenSquare() { anim.deleteDisplayLists(true); }
};

TEST_F(VagAnimDrawGL, ASquareFollowsItsMotion)
{
    DrivenSquare s;
    s.anim.drawAtFrame(1, 1);
    const Centroid at1 = centroidOf(Red);
    ASSERT_GT(at1.count, 0);
    // A half size of 0.25 is 8 pixels, so the square covers pixels 24 to 39, with the mean 31.5.
    EXPECT_NEAR(at1.x, 31.5f, 0.6f);
    EXPECT_NEAR(at1.y, 31.5f, 0.6f);

    clear();
    s.anim.setFrame(10);
    s.anim.draw(1);
    const Centroid at10 = centroidOf(Red);
    ASSERT_GT(at10.count, 0);
    EXPECT_NEAR(at10.x - at1.x, 16, 0.6f);  // 0.5 of the 2 units across 64 pixels
    EXPECT_NEAR(at10.y, at1.y, 0.1f);
    EXPECT_NEAR(at10.count, at1.count, 2);

    // Between the keys with hold mode 0 there is no frame: nothing is drawn.
    clear();
    s.anim.holdMode = 0;
    s.anim.drawAtFrame(1, 5);
    EXPECT_EQ(centroidOf(Red).count, 0);
    // Holding the previous key draws frame 1's pose.
    clear();
    s.anim.holdMode = 2;
    s.anim.drawAtFrame(1, 5);
    EXPECT_NEAR(centroidOf(Red).x, at1.x, 0.1f);
    EXPECT_FALSE(VgHasGLError());
}

TEST_F(VagAnimDrawGL, EachDrawStyleShowsTheSquare)
{
    DrivenSquare s;
    s.anim.setFrame(1);
    struct Row {
        const char* name;
        int drawMode;
        bool wire;
        bool geometry;
        bool visible;
    } rows[] = {
        {"the model's own drawing", 0, false, true, true},
        {"flat", 1, false, true, true},
        {"box display", 2, false, true, true},
        {"wire overlay", 0, true, true, true},
        {"no geometry", 0, false, false, false},
    };
    // Each row writes the draw mode, the wire flag and the geometry switch, so no setting carries
    // over from the row before.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        clear();
        s.anim.style.drawMode = r.drawMode;
        s.anim.style.switches[1] = r.wire;
        s.anim.switches[2] = r.geometry ? 1 : 0;
        s.anim.draw(1);
        const Centroid c = centroidOf(Red);
        if (!r.visible) {
            EXPECT_EQ(c.count, 0);
            continue;
        }
        ASSERT_GT(c.count, 0);
        EXPECT_NEAR(c.x, 31.5f, 0.6f);
        EXPECT_NEAR(c.y, 31.5f, 0.6f);
        // The square covers the middle, not the corners.
        unsigned char corner[4];
        // Pixel 2, 2 is well outside the 24 to 39 range, so a style that floods the view fails
        // here even though its centroid would also be 31.5.
        glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
        EXPECT_EQ(corner[0], 0);
    }
    EXPECT_FALSE(VgHasGLError());
}

TEST_F(VagAnimDrawGL, ABodyHungChildFollowsItsBody)
{
    DrivenSquare s;
    std::unique_ptr<VagModel> marker = squareModel(0.1f, 0, 1, 0);
    VagAnim child;
    child.setModel(marker.get());
    child.compileDisplayLists(false);
    ASSERT_TRUE(s.anim.addChildAtBody(1, &child));
    s.anim.setFrame(10);
    s.anim.draw(1);
    // The marker is centred on the square, so where it covers red pixels it does so evenly and
    // leaves red's centroid in place.
    const Centroid red = centroidOf(Red);
    const Centroid green = centroidOf(Green);
    ASSERT_GT(green.count, 0);
    EXPECT_NEAR(green.x, red.x, 0.6f);
    // 31.5 + 0.5 * 32 = 47.5: the child has no motion of its own and gets this shift from its
    // body.
    EXPECT_NEAR(green.x, 47.5f, 0.6f);

    // Deferred: the ordinary pass draws the children hung under bodies but
    // not the model; the deferred pass draws the model.
    clear();
    s.anim.switches[5] = 1;
    s.anim.draw(1);
    EXPECT_EQ(centroidOf(Red).count, 0);
    EXPECT_NEAR(centroidOf(Green).x, 47.5f, 0.6f);
    clear();
    s.anim.drawDeferredTree(s.anim.ownMatrix, true);
    EXPECT_NEAR(centroidOf(Red).x, 47.5f, 0.6f);
    s.anim.switches[5] = 0;

    // A layer animation's model is drawn by the layer pass only.
    clear();
    s.anim.switches[6] = 1;
    s.anim.draw(1);
    EXPECT_EQ(centroidOf(Red).count, 0);
    clear();
    s.anim.drawLayerTree(s.anim.ownMatrix, false, true);
    EXPECT_NEAR(centroidOf(Red).x, 47.5f, 0.6f);
    s.anim.switches[6] = 0;

    // A hidden child is left out.
    clear();
    child.hidden = true;
    s.anim.draw(1);
    EXPECT_EQ(centroidOf(Green).count, 0);
    child.hidden = false;

    // drawAtFrame moves the animation only, not its children.
    child.setFrame(3);
    s.anim.drawAtFrame(1, 1);
    EXPECT_EQ(s.anim.frame(), 1);
    EXPECT_EQ(child.frame(), 3);

    child.deleteDisplayLists(false);
    s.anim.removeChildAtBody(1, &child);
    EXPECT_FALSE(VgHasGLError());
}

TEST_F(VagAnimDrawGL, FrameValuesChooseTextureFrames)
{
    std::unique_ptr<VagModel> model = squareModel(0.25f, 1, 0, 0);
    std::unique_ptr<VgTexture> sequence = VgNewTexture(0);
    // release gives the frame up to the list as a plain pointer, while the sequence itself stays
    // owned by the test.
    for (int i = 0; i < 4; ++i) sequence->frames.append(VgNewTexture(0).release());
    VagMaterial* m = model->material(1);
    ASSERT_NE(m, nullptr);
    m->addTexture(sequence.get(), true);
    VaMapping base;
    base.setNumVariables(1);
    // Material first, then variable, both counted from 1. The entries to be skipped come after the
    // good one, so if either of the next two wrote a frame it would overwrite the right answer.
    base.addTextureIndexMap(1, 1);
    base.addTextureIndexMap(1, 0);  // names no variable: skipped
    base.addTextureIndexMap(1, 7);  // beyond the frame's values: skipped
    base.addTextureIndexMap(9, 1);  // no such material
    VaConvertMotionMapping mapping(base);
    VaMotion motion;
    motion.setNumVariables(1);
    // 2.7 is cut to frame 2, index 1; -3 and NaN go to 0; 100 is held at the last index, 3, and 4
    // is that last frame itself.
    const float values[] = {2.7f, -3, 100, std::numeric_limits<float>::quiet_NaN(), 4};
    const int expected[] = {1, 0, 3, 0, 3};
    for (int i = 0; i < 5; ++i) {
        motion.appendFrame(VaFrame(i + 1, 1));
        motion.frameAt(i)->setValue(1, values[i]);
    }
    VagAnim anim;
    anim.setModel(model.get());
    anim.setMapping(&mapping);
    anim.setMotion(&motion);
    anim.switches[2] = 0;  // no geometry: the textures are never bound
    for (int i = 0; i < 5; ++i) {
        // -5 is outside the range of indices, so a frame that the draw does not set cannot pass as
        // an expected 0.
        sequence->currentFrame = -5;
        anim.drawAtFrame(1, i + 1);
        EXPECT_EQ(sequence->currentFrame, expected[i]) << values[i];
    }
    // The sequence was declared after the model and is destroyed first, so the material must drop
    // its pointer now.
    m->clearTextures();
    EXPECT_FALSE(VgHasGLError());
}

TEST_F(VagAnimDrawGL, EnabledBodiesAndTheTransparentPass)
{
    DrivenSquare s;
    s.anim.setFrame(1);
    // A transparent pass over a model without transparency returns before
    // any state changes.
    s.anim.style.switches[4] = true;
    // The culling flag serves as the witness. It stays false when the transparent pass returns
    // early, and turns true once drawSceneOwn goes through with the same style.
    s.anim.backFaceCulling = false;
    s.anim.drawTransparentWith(s.anim.ownMatrix, true);
    EXPECT_FALSE(s.anim.backFaceCulling);
    s.anim.drawSceneOwn(true);
    EXPECT_TRUE(s.anim.backFaceCulling);
    s.anim.style.switches[4] = false;

    // Every body enabled, nothing selected: the ordinary pass leaves the
    // model out; the enabled tree draws it with back-face culling on.
    for (const VagAnimBodyData_t& r : s.anim.bodyRecords()) s.anim.enableBody(r.bodyId);
    s.anim.recomputeAllBodiesEnabled();
    ASSERT_TRUE(s.anim.allBodiesEnabled());
    clear();
    s.anim.draw(1);
    EXPECT_EQ(centroidOf(Red).count, 0);
    clear();
    s.anim.drawEnabledTree(true);
    EXPECT_GT(centroidOf(Red).count, 0);
    EXPECT_TRUE(s.anim.backFaceCulling);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    VgSetBackFaceCulling(false);
    EXPECT_FALSE(VgHasGLError());
}

TEST_F(VagAnimDrawGL, SelectedBodiesAreOutlined)
{
    DrivenSquare s;
    s.anim.setFrame(1);
    Probe probe(nullptr, 1);
    ASSERT_TRUE(s.anim.addBodyDrawable(1, &probe));
    s.anim.draw(1);
    EXPECT_FALSE(probe.sawOutline);
    VagAnimBodyData_t* r = s.anim.bodyData(1);
    r->selected = true;
    s.anim.draw(1);
    EXPECT_TRUE(probe.sawOutline);
    EXPECT_EQ(probe.sawColor, 0x00FFFFFFu);
    // Selected is still set, so the new colour shows that current wins over it.
    r->current = true;
    s.anim.draw(1);
    EXPECT_EQ(probe.sawColor, 0x0000FFFFu);
    // Not while picking.
    probe.sawOutline = false;
    // Without this the probe would be skipped during the pick, and the check below would pass on
    // the value just reset without showing how the body was drawn.
    probe.pick = true;
    vagPicker.beginPick(32, 32);
    s.anim.draw(1);
    vagPicker.endPick();
    EXPECT_FALSE(probe.sawOutline);

    // Highlight mode 1 draws the selected body in the highlight material
    // of its kind instead of outlining it.
    VagMaterial selected, current;
    selected.addEmissionAttr();
    current.addEmissionAttr();
    selected.compile();
    current.compile();
    vagHighlightMode = 1;
    vagSelectedHighlightMaterial = &selected;
    vagCurrentHighlightMaterial = &current;
    // The body is both selected and current here, so the current material is expected; dropping
    // current below leaves the selected one.
    s.anim.draw(1);
    EXPECT_FALSE(probe.sawOutline);
    EXPECT_EQ(s.model->body(1)->materialOverride, &current);
    r->current = false;
    s.anim.draw(1);
    EXPECT_EQ(s.model->body(1)->materialOverride, &selected);
    // Unselected, the body takes its own colouring back.
    r->selected = false;
    s.anim.draw(1);
    EXPECT_EQ(s.model->body(1)->materialOverride, nullptr);
    // These globals point to locals of this test, and TearDown resets the mode but not them.
    vagSelectedHighlightMaterial = vagCurrentHighlightMaterial = nullptr;
    s.anim.removeBodyDrawable(1, &probe);
    EXPECT_FALSE(VgHasGLError());
}

TEST_F(VagAnimDrawGL, PickingAndSceneDrawables)
{
    DrivenSquare s;
    s.anim.setFrame(1);
    std::vector<int> log;
    Probe a(&log, 1), b(&log, 2), hidden(&log, 3), last(&log, 4);
    hidden.hidden = true;
    b.pick = true;
    s.anim.addDrawable(&a);
    s.anim.addDrawable(&b);
    s.anim.addDrawable(&hidden);
    s.anim.addDrawable(&last);
    s.anim.draw(1);
    // The last entry of the list is drawn without a push.
    EXPECT_EQ(log, (std::vector<int>{11, 21, 40}));
    log.clear();
    s.anim.drawWithoutDrawables(s.anim.ownMatrix, true);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(s.anim.drawDrawables);
    // During a pick only pickable drawables are drawn, and an animation
    // that is not pickable draws nothing.
    vagPicker.beginPick(32, 32);
    s.anim.draw(1);
    // b is not the last entry of the full list, so it keeps its push although it is the one
    // drawable drawn.
    EXPECT_EQ(log, (std::vector<int>{21}));
    log.clear();
    s.anim.pickable = false;
    s.anim.draw(1);
    EXPECT_TRUE(log.empty());
    vagPicker.endPick();
    // The animation is still not pickable; outside a pick that makes no difference.
    s.anim.draw(1);
    EXPECT_EQ(log, (std::vector<int>{11, 21, 40}));
    for (Probe* p : {&a, &b, &hidden, &last}) s.anim.removeDrawable(p);
    // Extra drawables belong to the transparent tree pass only.
    log.clear();
    Probe extra(&log, 5);
    s.anim.addExtraDrawable(&extra);
    s.anim.draw(1);
    EXPECT_TRUE(log.empty());
    s.anim.drawTransparentTree(true);
    EXPECT_EQ(log, (std::vector<int>{51}));
    s.anim.removeExtraDrawable(&extra);
    log.clear();
    s.anim.drawTransparentTree(true);
    EXPECT_TRUE(log.empty());
}

TEST_F(VagAnimDrawGL, BonePass)
{
    DrivenSquare s;
    s.anim.setFrame(10);
    VagAnim child;
    s.anim.addChild(&child);
    std::vector<int> log;
    Probe own(&log, 1), onBody(&log, 2), onChild(&log, 3);
    // The argument decides whether children are asked as well. A hidden drawable does not call for
    // the pass, so hiding onBody below turns the answer back to false.
    EXPECT_FALSE(s.anim.needsBonePass(true));
    ASSERT_TRUE(s.anim.addBodyBoneDrawable(1, &onBody));
    EXPECT_TRUE(s.anim.needsBonePass(false));
    onBody.hidden = true;
    EXPECT_FALSE(s.anim.needsBonePass(true));
    child.addBoneDrawable(&onChild);
    EXPECT_FALSE(s.anim.needsBonePass(false));
    EXPECT_TRUE(s.anim.needsBonePass(true));
    onBody.hidden = false;
    s.anim.addBoneDrawable(&own);

    // Children first, then the animation's own, then each body's, under
    // the body's world transform.
    struct WorldProbe : Probe {
        using Probe::Probe;
        // A value the body's x does not take, so a probe that was not drawn fails the position
        // check.
        float x = -1;
        void draw(int push) override
        {
            Probe::draw(push);
            VtCoordSystem m;
            VgGetModelViewMatrix(m);
            // In the row-vector layout row 3 holds the translation, so this is the body's world x:
            // 0.5 at frame 10.
            x = m.m[3][0];
        }
    } located(&log, 4);
    s.anim.addBodyBoneDrawable(1, &located);
    s.anim.drawBones(1);
    EXPECT_EQ(log, (std::vector<int>{31, 11, 21, 41}));
    EXPECT_NEAR(located.x, 0.5f, 1e-5f);
    // Between keys with hold mode 0 the bodies are left out.
    log.clear();
    // Frame 5 lies between the keys and gives no pose, so there is no transform to put the bodies'
    // drawables under. The child's and the animation's own need none and are still drawn.
    s.anim.setFrame(5);
    s.anim.drawBones(1);
    EXPECT_EQ(log, (std::vector<int>{31, 11}));

    s.anim.removeBoneDrawable(&own);
    s.anim.removeBodyBoneDrawable(1, &onBody);
    s.anim.removeBodyBoneDrawable(1, &located);
    child.removeBoneDrawable(&onChild);
    s.anim.removeChild(&child);
}

TEST_F(VagAnimDrawGL, EveryEntryPointBalancesTheStacks)
{
    DrivenSquare s;
    std::unique_ptr<VagModel> marker = squareModel(0.1f, 0, 1, 0);
    VagAnim hung, plain;
    hung.setModel(marker.get());
    plain.setModel(marker.get());
    hung.compileDisplayLists(false);
    s.anim.addChildAtBody(1, &hung);
    s.anim.addChild(&plain);
    std::vector<int> log;
    Probe scene(&log, 1), extra(&log, 2), bone(&log, 3);
    s.anim.addDrawable(&scene);
    s.anim.addExtraDrawable(&extra);
    s.anim.addBoneDrawable(&bone);
    s.anim.setFrame(10);
    // A copy taken before the loop gives ownMatrix its shifted value, so entry points that take a
    // matrix get a different one from those that use the animation's own.
    const VtCoordSystem m = s.anim.ownMatrix;
    struct Entry {
        const char* name;
        // Lambdas without captures convert to this pointer type, so calls with different
        // signatures fit one table. With the two flags below, the 15 entries make 60 runs.
        void (*call)(VagAnim&, const VtCoordSystem&);
    } entries[] = {
        {"draw", [](VagAnim& a, const VtCoordSystem&) { a.draw(1); }},
        {"drawAtFrame", [](VagAnim& a, const VtCoordSystem&) { a.drawAtFrame(1, 10); }},
        {"drawWith", [](VagAnim& a, const VtCoordSystem& m) { a.drawWith(m, true); }},
        {"drawFrame", [](VagAnim& a, const VtCoordSystem&) { a.drawFrame(true, 10); }},
        {"drawSceneWith", [](VagAnim& a, const VtCoordSystem& m) { a.drawSceneWith(m, true); }},
        {"drawTransparentWith", [](VagAnim& a, const VtCoordSystem& m) { a.drawTransparentWith(m, true); }},
        {"drawEnabledBodies", [](VagAnim& a, const VtCoordSystem& m) { a.drawEnabledBodies(m, true); }},
        {"drawLayerTree", [](VagAnim& a, const VtCoordSystem& m) { a.drawLayerTree(m, false, true); }},
        {"drawDeferredTree", [](VagAnim& a, const VtCoordSystem& m) { a.drawDeferredTree(m, true); }},
        {"drawEnabledTree", [](VagAnim& a, const VtCoordSystem&) { a.drawEnabledTree(true); }},
        {"drawTreeWithoutDrawables", [](VagAnim& a, const VtCoordSystem& m) { a.drawTreeWithoutDrawables(m, true); }},
        {"drawTransparentTree", [](VagAnim& a, const VtCoordSystem& m) { a.drawTransparentTree(m, true); }},
        {"drawBodyChildren", [](VagAnim& a, const VtCoordSystem&) { a.drawBodyChildren(); }},
        {"drawBones", [](VagAnim& a, const VtCoordSystem&) { a.drawBones(1); }},
        {"drawBonePass", [](VagAnim& a, const VtCoordSystem& m) { a.drawBonePass(m, true); }},
    };
    VtCoordSystem moved(1.0f);
    // With an identity matrix a forgotten pop could leave the modelview looking unchanged; the
    // shift of 0.1 makes it visible.
    VtCoordSystemSetTranslation(moved, VtPoint(0.1f, 0, 0));
    for (bool depthOffset : {false, true})
        for (bool enabled : {false, true})
            for (const Entry& e : entries) {
                SCOPED_TRACE(std::string(e.name) + (depthOffset ? " depth offset" : "") + (enabled ? " enabled" : ""));
                s.anim.switches[4] = depthOffset ? 1 : 0;
                s.anim.ownMatrix = moved;
                if (enabled) s.anim.enableBody(1);
                else s.anim.disableBody(1);
                VgSetMatrixMode(VgModelViewMode);
                VgLoadIdentity();
                // Depth catches a push without its pop; the matrices compared below catch a change
                // made at an unchanged depth. They are compared exactly, as a pop brings back the
                // saved values bit for bit.
                const int modelview = VgGetMatrixStackDepth(VgModelViewMode);
                const int projection = VgGetMatrixStackDepth(VgProjectionMode);
                VtCoordSystem before, after, projBefore, projAfter;
                VgGetModelViewMatrix(before);
                VgGetProjectionMatrix(projBefore);
                e.call(s.anim, m);
                VgGetModelViewMatrix(after);
                VgGetProjectionMatrix(projAfter);
                EXPECT_EQ(VgGetMatrixStackDepth(VgModelViewMode), modelview);
                EXPECT_EQ(VgGetMatrixStackDepth(VgProjectionMode), projection);
                // Matrix calls act on the current mode, so a caller that goes on to load or
                // multiply relies on modelview being selected again.
                EXPECT_EQ(VgGetMatrixMode(), int(VgModelViewMode));
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j) {
                        EXPECT_EQ(before.m[i][j], after.m[i][j]) << i << j;
                        EXPECT_EQ(projBefore.m[i][j], projAfter.m[i][j]) << i << j;
                    }
                // What a call puts on the picker's list has to be off again when it returns, also
                // when nothing is being picked.
                EXPECT_TRUE(vagPicker.drawing.empty());
                EXPECT_FALSE(VgHasGLError());
            }
    s.anim.switches[4] = 0;
    EXPECT_FALSE(VgHasGLError());
    s.anim.removeDrawable(&scene);
    s.anim.removeExtraDrawable(&extra);
    s.anim.removeBoneDrawable(&bone);
    s.anim.removeChildAtBody(1, &hung);
    s.anim.removeChild(&plain);
}

}  // namespace
