// Animations as objects: the frame-number map, the per-body table, the
// body-map handles, the tree of child animations with their drawables,
// copying and destruction order.
#include "drawable/VagAnim.h"

#include "drawable/tests/support/DrawableTestModel.h"
#include "motion/VaFrame.h"
#include "motion/VaMotion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Makes a motion whose frames have the given ids in the given order; duplicates and ids below 1
// are let through on purpose. The caller owns the motion and passes a plain pointer to the
// animation, so it must keep the motion alive.
std::unique_ptr<VaMotion> motionWithIds(const std::vector<int>& ids, int numVariables = 2)
{
    std::unique_ptr<VaMotion> m(new VaMotion());
    m->setNumVariables(numVariables);
    for (int id : ids) m->appendFrame(VaFrame(id, numVariables));
    return m;
}

// Reference body 0 with bodies 1..5 below it, body 4 under 1.
struct Model {
    VagModel model;
    Model()
    {
        // Gives six bodies, 0 to 5, which is where the record counts of 6 in the tests come from.
        model.initDefaults();
        for (int id : {1, 2, 3, 5}) model.addChildBody(model.body(0), id);
        model.addChildBody(model.body(1), 4);
    }
};

// Counts attaching and detaching and then calls the base class, so the links are made and cut as
// usual.
class CountingDrawable : public VagDrawable {
public:
    void draw(int) override {}
    void attach(VagAnim* a, VagBody* b) override
    {
        ++attaches;
        VagDrawable::attach(a, b);
    }
    void detach() override
    {
        ++detaches;
        VagDrawable::detach();
    }
    int attaches = 0;
    int detaches = 0;
};

// Notes the removals reported to the root of a tree, in order and with repeats. The order lets
// tests tell a removal from a move, which is not reported.
class RecordingRoot : public VagAnim {
public:
    void childRemoved(VagAnim* child) override { removed.push_back(child); }
    std::vector<VagAnim*> removed;
};

TEST(Anim, Defaults)
{
    VagAnim a;
    EXPECT_EQ(a.marker, 0x987654u);
    EXPECT_STREQ(a.name.c_str(), "Animation");
    EXPECT_EQ(a.frame(), 0);
    EXPECT_EQ(a.firstFrameNumber(), 1);
    EXPECT_EQ(a.frameRate(), -1.0f);
    EXPECT_EQ(a.attachedBodyId, -1);
    EXPECT_EQ(a.orientationMode, 2);
    // The animation's own style and a body record's style start out differing at index 4 alone,
    // which is off here and on in the record.
    const bool own[8] = {false, false, true, false, false, false, true, false};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a.style.switches[i], own[i]) << i;
    const unsigned char sw[8] = {1, 0, 1, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a.switches[i], sw[i]) << i;
    VagAnimBodyData_t r;
    const bool body[8] = {false, false, true, false, true, false, true, false};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r.style.switches[i], body[i]) << i;
    EXPECT_FLOAT_EQ(r.style.value, 0.5f);
    EXPECT_TRUE(a.isPickable());
    // Without a motion both ends of the frame range are -1.
    EXPECT_EQ(a.lastFrame(), -1);
    EXPECT_EQ(a.firstFrame(), -1);
}

TEST(Anim, FrameMapTable)
{
    struct Case {
        std::vector<int> ids;
        // Entry i stands for frame number i + 1 and holds the index of the latest frame at or
        // before it, or -1 before the first. Ids 2 and 5 give -1 for number 1, 0 for 2 to 4, and 1
        // for 5. Of two equal ids the later index wins.
        std::vector<int> map;
        int last, first;
        std::vector<int> exact;  // frame numbers that must be found exactly
    } cases[] = {
        {{2, 5}, {-1, 0, 0, 0, 1}, 5, 2, {2, 5}},
        {{}, {}, -1, -1, {}},
        {{1}, {0}, 1, 1, {1}},
        {{1, 5, 9}, {0, 0, 0, 0, 1, 1, 1, 1, 2}, 9, 1, {1, 5, 9}},
        {{3, 3}, {-1, -1, 1}, 3, 3, {3}},
        {{0, 2}, {-1, 1}, 2, 2, {2}},  // an id below 1 has no entry
        {{-4, 0}, {}, -1, -1, {}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<VaMotion> m = motionWithIds(c.ids);
        VagAnim a;
        a.setMotion(m.get());
        SCOPED_TRACE(testing::PrintToString(c.ids));
        EXPECT_EQ(a.frameIndex(), c.map);
        EXPECT_EQ(a.lastFrame(), c.last);
        EXPECT_EQ(a.firstFrame(), c.first);
        // Runs past both ends of the map. Between keys the map still names the earlier frame, but
        // frameData answers null: with ids 2 and 5, number 3 maps to index 0, whose id is 2.
        for (int n = -2; n <= 12; ++n) {
            const VaFrame* f = a.frameData(n);
            const bool keyed = std::find(c.exact.begin(), c.exact.end(), n) != c.exact.end();
            EXPECT_EQ(f != nullptr, keyed) << n;
            if (f) {
                EXPECT_EQ(f->id(), n);
            }
        }
    }
}

TEST(Anim, FourArgumentConstructorNeedsIndexRebuild)
{
    Model m;
    std::unique_ptr<VaMotion> motion = motionWithIds({1, 2});
    VaConvertMotionMapping mapping{VaMapping()};
    // This constructor fills the body table and the map handles but leaves the frame index empty,
    // so the motion has no last frame until rebuildFrameIndex is called.
    VagAnim a(&m.model, &mapping, motion.get(), 77);
    EXPECT_EQ(a.clientData(), 77u);
    EXPECT_EQ(a.lastFrame(), -1);
    EXPECT_EQ(a.bodyRecords().size(), 6u);
    EXPECT_EQ(a.numBodyMapHandles(), 1);  // an empty mapping gives one empty handle
    a.rebuildFrameIndex();
    EXPECT_EQ(a.lastFrame(), 2);
}

TEST(Anim, BodyTableAndHandles)
{
    Model m;
    VagAnim a;
    a.setModel(&m.model);
    ASSERT_EQ(a.bodyRecords().size(), 6u);
    for (int id = 0; id <= 5; ++id) {
        ASSERT_NE(a.bodyData(id), nullptr);
        EXPECT_EQ(a.bodyData(id)->bodyId, id);
    }
    // Ids past either end of the table answer null.
    EXPECT_EQ(a.bodyData(6), nullptr);
    EXPECT_EQ(a.bodyData(-1), nullptr);
    a.enableBody(99);  // refused quietly
    a.setModel(nullptr);
    EXPECT_TRUE(a.bodyRecords().empty());
    EXPECT_TRUE(a.bodyIndex().empty());

    VaMapping base;
    base.addBodyMap(new VaUnlockedBodyMap(3));
    base.addBodyMap(new VaUnlockedBodyMap(7));
    VaConvertMotionMapping mapping(base);
    a.setMapping(&mapping);
    // Handles are indexed by body id, so the largest id 7 needs eight places, and the ids between
    // without a map hold null.
    EXPECT_EQ(a.numBodyMapHandles(), 8);
    for (int id = 0; id < 8; ++id) EXPECT_EQ(a.bodyMapHandle(id) != nullptr, id == 3 || id == 7) << id;
    a.setMapping(nullptr);
    EXPECT_EQ(a.numBodyMapHandles(), 0);
}

TEST(Anim, TreeLinks)
{
    Model m;
    RecordingRoot root;
    root.setModel(&m.model);
    VagAnim a, b, c;
    CountingDrawable d;
    root.addDrawable(&d);
    EXPECT_EQ(d.attachedAnimation, &root);

    // A child's frame is the parent's frame less its own offset: 10 - 4 gives 6 for b, and 10 - 12
    // gives -2 for c. The offsets are set before adding, because adding works out the frame.
    root.setFrame(10);
    b.setFrameOffset(4);
    c.setFrameOffset(12);
    ASSERT_TRUE(root.addChild(&a));
    ASSERT_TRUE(root.insertChild(&b, 0));
    EXPECT_EQ(b.frame(), 6);
    EXPECT_EQ((std::vector<VagAnim*>{&b, &a}), root.children());
    ASSERT_TRUE(root.addChildAtBody(5, &c));
    EXPECT_EQ(c.frame(), -2);  // adding does not clamp
    EXPECT_EQ(c.attachedBodyId, 5);
    EXPECT_EQ(c.parentBody(), m.model.body(5));
    EXPECT_EQ(root.childAnimationsAt(5), std::vector<VagAnim*>{&c});
    EXPECT_EQ(root.bodyData(5)->drawables, std::vector<VagDrawable*>{&c});
    // Drawables stay in the order they were added, so b comes last here although it was inserted
    // first among the children. The animation c hangs on body 5 and is listed there instead.
    EXPECT_EQ((std::vector<VagDrawable*>{&d, &a, &b}), root.sceneDrawables());

    // Refusals: a cycle, itself, an unknown body, a bad position.
    EXPECT_FALSE(a.addChild(&root));
    EXPECT_FALSE(root.addChild(&root));
    // The animation a is already a child of root; asking for an unknown body is refused all the
    // same.
    EXPECT_FALSE(root.addChild(&a, -1, 42));
    VagAnim e;
    EXPECT_FALSE(root.addChild(&e, 7, -1));
    EXPECT_FALSE(e.moveChild(&root, -1, 0));  // no parent
    EXPECT_EQ(e.parentAnimation(), nullptr);

    // Taking c out clears its parent and attachment and its entries in both lists of body 5, and
    // reports it to the root.
    root.removeChildAtBody(5, &c);
    EXPECT_EQ(root.removed, std::vector<VagAnim*>{&c});
    EXPECT_TRUE(root.childAnimationsAt(5).empty());
    EXPECT_TRUE(root.bodyData(5)->drawables.empty());
    EXPECT_EQ(c.attachedAnimation, nullptr);
    EXPECT_EQ(c.parentAnimation(), nullptr);

    // A move: no childRemoved; a body-hung move into the second animation.
    ASSERT_TRUE(a.addChild(&c));
    ASSERT_TRUE(c.moveChild(&b, -1, 0));
    EXPECT_EQ(root.removed.size(), 1u);
    EXPECT_TRUE(a.children().empty());
    EXPECT_EQ(b.children(), std::vector<VagAnim*>{&c});
    EXPECT_EQ(c.attachedAnimation, &b);

    // Removals deep in the tree climb to the root.
    b.removeChild(&c);
    // The root is told although c was a child of b and not its own; the second entry comes from
    // this removal, as the move before added none.
    EXPECT_EQ((std::vector<VagAnim*>{&c, &c}), root.removed);

    std::vector<VagAnim*> all;
    ASSERT_TRUE(b.addChild(&c));
    // Each child is followed by its own descendants before the next child, so c stands between b
    // and a.
    root.collectDescendants(all);
    EXPECT_EQ((std::vector<VagAnim*>{&b, &c, &a}), all);

    // Re-adding a child elsewhere takes it out of its old tree first.
    ASSERT_TRUE(a.addChild(&c));
    EXPECT_TRUE(b.children().empty());
    EXPECT_EQ(c.parentAnimation(), &a);

    EXPECT_EQ(root.removeDrawable(&e), nullptr);
    EXPECT_EQ(root.removeDrawable(&d), &d);
    EXPECT_EQ(d.detaches, 1);
    // Removing a drawable that is no longer listed answers null and does not detach it a second
    // time.
    EXPECT_EQ(root.removeDrawable(&d), nullptr);
    EXPECT_EQ(d.detaches, 1);
}

TEST(Anim, SwitchOneHandedDown)
{
    VagAnim root, child, grandchild;
    root.switches[0] = 7;
    // The grandchild is linked before its parent joins the root, so the value 7 has to travel down
    // two levels in a single addChild.
    child.addChild(&grandchild);
    root.addChild(&child);
    EXPECT_EQ(child.switches[0], 7);
    EXPECT_EQ(grandchild.switches[0], 7);
}

TEST(Anim, ChangeBodyIdKeepsTheRecord)
{
    Model m;
    VagAnim a;
    a.setModel(&m.model);
    CountingDrawable d, bd;
    VagAnim child;
    ASSERT_TRUE(a.addBodyDrawable(4, &d));
    ASSERT_TRUE(a.addBodyBoneDrawable(4, &bd));
    ASSERT_TRUE(a.addChildAtBody(4, &child));
    VagAnimBodyData_t* r = a.bodyData(4);
    r->enabled = true;
    r->selected = true;
    r->selectionOrder = 3;
    r->style.drawMode = 2;
    ASSERT_TRUE(a.changeBodyId(4, 9));
    EXPECT_EQ(a.bodyData(4), nullptr);
    // Looked up again under the new id, since the pointer taken before the change was for the old
    // table entry.
    r = a.bodyData(9);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->enabled);
    EXPECT_TRUE(r->selected);
    EXPECT_EQ(r->selectionOrder, 3u);
    EXPECT_EQ(r->style.drawMode, 2);
    // The drawables keep their order, and the child animation hung on the body moves along with
    // them, as do the ids stored in the drawables.
    EXPECT_EQ((std::vector<VagDrawable*>{&d, &child}), r->drawables);
    EXPECT_EQ(r->boneDrawables, std::vector<VagDrawable*>{&bd});
    EXPECT_EQ(d.attachedBodyId, 9);
    EXPECT_EQ(bd.attachedBodyId, 9);
    EXPECT_EQ(child.attachedBodyId, 9);
    EXPECT_EQ(child.attachedBody(), m.model.body(9));

    // Removing a body keeps the others' records.
    a.bodyData(2)->showAxes = true;
    ASSERT_TRUE(a.removeBody(3));
    EXPECT_EQ(a.bodyData(3), nullptr);
    EXPECT_TRUE(a.bodyData(2)->showAxes);
    a.removeChildAtBody(9, &child);
}

using drawable_test::expectMatrix;

TEST(Anim, ComposeTransform)
{
    Model m;
    VagAnim a;
    a.setModel(&m.model);
    VagBody* body = m.model.body(2);
    // The body is turned by 90 degrees about Z and also moved. The expected result is a pure turn
    // by -90, so the translation must leave no trace.
    body->world = VtCoordSystem(1.0f);
    VtCoordSystemPreRotateZ(body->world, float(M_PI / 2));
    VtCoordSystemSetTranslation(body->world, VtPoint(4, 5, 6));
    CountingDrawable d;
    ASSERT_TRUE(a.addBodyDrawable(2, &d));
    VtCoordSystem out;
    d.composeTransform(out);
    VtCoordSystem expected(1.0f);
    VtCoordSystemPreRotateZ(expected, float(-M_PI / 2));
    expectMatrix(out, expected);

    // With the body as its own reference the two rotations cancel, which leaves the identity.
    d.setReferenceBody(body);
    d.composeTransform(out);
    expectMatrix(out, VtCoordSystem(1.0f));

    // Mode 1: the reference body's own animated rotation is undone as well.
    VaMapping base;
    VaUnlockedBodyMap* map = new VaUnlockedBodyMap(2);
    map->append(new VaRotation(VtZAxis, 1));
    base.addBodyMap(map);
    VaConvertMotionMapping mapping(base);
    a.setMapping(&mapping);
    std::unique_ptr<VaMotion> motion = motionWithIds({1}, 1);
    // Variable 1 is the one the rotation about Z in the mapping reads, so at frame 1 the body's
    // animated turn is 90 degrees.
    motion->frameAt(0)->setValue(1, float(M_PI / 2));
    a.setMotion(motion.get());
    a.setFrame(1);
    d.orientationMode = 1;
    d.composeTransform(out);
    // The body's world rotation cancels against the reference as before, and undoing the animated
    // 90 degrees leaves -90, the same matrix as in the first case.
    expectMatrix(out, expected);

    // Hung on the animation itself, the reference body's rotation alone.
    a.removeBodyDrawable(2, &d);
    a.addDrawable(&d);
    d.orientationMode = 2;
    // There is no own body to undo now, so the reference body's turn comes through unchanged as
    // +90 degrees.
    d.composeTransform(out);
    VtCoordSystem turn(1.0f);
    VtCoordSystemPreRotateZ(turn, float(M_PI / 2));
    expectMatrix(out, turn);
}

TEST(Anim, CopyAndAssign)
{
    Model m;
    std::unique_ptr<VaMotion> motion = motionWithIds({1, 3});
    VagAnim parent, source;
    parent.setModel(&m.model);
    parent.addChildAtBody(2, &source);
    source.setModel(&m.model);
    source.setMotion(motion.get());
    source.setFrame(3);
    source.holdMode = 1;
    source.alphaValue = 0.25f;
    VagAnim child;
    source.addChild(&child);

    // The copy takes over model, motion and settings and remembers the parent, but starts at frame
    // 0 with no children and no frame index.
    VagAnim copy(source);
    EXPECT_EQ(copy.parentAnimation(), &parent);
    EXPECT_EQ(parent.children().size(), 1u);  // not entered in the parent's lists
    EXPECT_EQ(copy.model(), &m.model);
    EXPECT_EQ(copy.motion(), motion.get());
    EXPECT_EQ(copy.bodyRecords().size(), 6u);
    EXPECT_TRUE(copy.children().empty());
    EXPECT_TRUE(copy.frameIndex().empty());
    EXPECT_EQ(copy.frame(), 0);
    EXPECT_EQ(copy.holdMode, 1);
    EXPECT_EQ(copy.alphaValue, 0.25f);

    VagAnim assigned;
    assigned.switches[2] = 9;
    // Assignment differs from copying: it brings the frame and a usable frame index but no parent.
    // The 9 set before shows which switches keep the target's value.
    assigned = source;
    EXPECT_EQ(assigned.frame(), 3);
    EXPECT_EQ(assigned.switches[2], 9);  // switches 3 and 4 are not copied
    EXPECT_EQ(assigned.lastFrame(), 3);
    EXPECT_EQ(assigned.parentAnimation(), nullptr);
    EXPECT_TRUE(assigned.children().empty());
    // Assigning to itself must not empty the frame index while reading from it.
    assigned = assigned;
    EXPECT_EQ(assigned.lastFrame(), 3);
    source.removeChild(&child);
    parent.removeChildAtBody(2, &source);
}

TEST(Anim, CopyOutlivesTheParent)
{
    Model m;
    std::unique_ptr<VagAnim> copy;
    {
        VagAnim parent, child;
        parent.setModel(&m.model);
        parent.addChildAtBody(3, &child);
        // The copy points to the parent without being in its lists, so removing the original child
        // does not touch the copy.
        copy.reset(new VagAnim(child));
        EXPECT_EQ(copy->parentAnimation(), &parent);
        parent.removeChildAtBody(3, &child);
        EXPECT_EQ(copy->parentAnimation(), &parent);  // the copy was never listed
    }
    // The parent's destruction clears this pointer as well, even though the copy was not among its
    // children.
    EXPECT_EQ(copy->parentAnimation(), nullptr);
    EXPECT_EQ(copy->parentBody(), nullptr);
    // Must do nothing harmful without a parent.
    copy->followParentFrame();
}

TEST(Anim, DestructionUnlinks)
{
    // The child and the drawable live outside the block, so the parent goes first and has to clear
    // their links. The model is declared before the parent and therefore still exists while the
    // parent is destroyed.
    std::unique_ptr<VagAnim> child(new VagAnim);
    CountingDrawable d;
    {
        Model m;
        VagAnim parent;
        parent.setModel(&m.model);
        parent.addChild(child.get());
        parent.addBodyDrawable(3, &d);
    }
    EXPECT_EQ(child->parentAnimation(), nullptr);
    EXPECT_EQ(child->attachedAnimation, nullptr);
    EXPECT_EQ(d.attachedAnimation, nullptr);
    EXPECT_EQ(d.attachedBody(), nullptr);
    // Both calls look to a parent, and with none left they must simply return.
    child->followParentFrame();
    child->childRemoved(nullptr);

    // Drawables and children that go first leave the lists.
    VagAnim parent;
    {
        // The opposite order: these two go while the parent lives, and their destruction has to
        // take them out of its lists, or it would keep dangling pointers.
        CountingDrawable gone;
        VagAnim goneChild;
        parent.addDrawable(&gone);
        parent.addChild(&goneChild);
    }
    EXPECT_TRUE(parent.sceneDrawables().empty());
    EXPECT_TRUE(parent.children().empty());
}

}  // namespace
