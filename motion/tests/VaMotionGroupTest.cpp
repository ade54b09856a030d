// Motion groups: deep copies, ownership of the child handles, and
// assignment from a group's own subtree.
#include "motion/VaMotionGroup.h"

#include "motion/VaMotion.h"

#include <gtest/gtest.h>

namespace {

VaMotion motionOf(int frames) { return VaMotion(1, frames); }

// root -> child -> grandchild, each with a motion of 1, 2, 3 frames.
VaMotionGroup deepTree()
{
    VaMotionGroup root;
    root.setMotion(motionOf(1));
    root.children.setLength(1);
    root.children[0]->setMotion(motionOf(2));
    root.children[0]->children.setLength(1);
    root.children[0]->children[0]->setMotion(motionOf(3));
    return root;
}

TEST(MotionGroupTest, DeepCopiesAreIndependent)
{
    int live = VaMotionGroup::liveCount();
    {
        VaMotionGroup source = deepTree();
        VaMotionGroup copy(source);
        VaMotionGroup* grandchild = copy.children[0]->children[0].get();
        ASSERT_NE(nullptr, grandchild->motion);
        EXPECT_EQ(3, grandchild->motion->numFrames());
        EXPECT_NE(source.children[0]->children[0]->motion, grandchild->motion);
        grandchild->deleteMotion();
        EXPECT_NE(nullptr, source.children[0]->children[0]->motion);

        // Assigning a group without a motion clears the target's motion.
        VaMotionGroup empty;
        copy = empty;
        EXPECT_EQ(nullptr, copy.motion);
        EXPECT_EQ(0, copy.children.count());

        source.setMotion(motionOf(4));
        source.setMotion(*source.motion);
        EXPECT_EQ(4, source.motion->numFrames());
        empty.deleteMotion();
        EXPECT_EQ(nullptr, empty.motion);
    }
    EXPECT_EQ(live, VaMotionGroup::liveCount()) << "every group released";
}

TEST(MotionGroupTest, ShrinkingAndReusingChildren)
{
    VaMotionGroup parent;
    parent.children.setLength(5);
    for (int i = 0; i < 5; ++i) {
        parent.children[i]->setMotion(motionOf(i + 1));
        parent.children[i]->children.setLength(1);  // a subtree of two groups
    }
    int live = VaMotionGroup::liveCount();
    parent.children.setCount(2);
    EXPECT_EQ(live - 6, VaMotionGroup::liveCount()) << "three subtrees of two groups destroyed";

    // Assignment clears first, then rebuilds from the other group.
    VaMotionGroup three;
    three.children.setLength(3);
    three.children[2]->setMotion(motionOf(9));
    parent = three;
    ASSERT_EQ(3, parent.children.count());
    EXPECT_EQ(9, parent.children[2]->motion->numFrames());

    // assignCleared on a group with children reuses the handles by
    // position: a shrink keeps the first ones.
    VaMotionGroup one;
    one.children.setLength(1);
    one.children[0]->setMotion(motionOf(6));
    VaMotionGroup* first = parent.children[0].get();
    parent.deleteMotion();
    parent.assignCleared(one);
    ASSERT_EQ(1, parent.children.count());
    EXPECT_EQ(first, parent.children[0].get());
    EXPECT_EQ(6, parent.children[0]->motion->numFrames());
    parent.clear();
    EXPECT_EQ(0, parent.children.count());
}

TEST(MotionGroupTest, AssignmentFromOwnSubtree)
{
    int live = VaMotionGroup::liveCount();
    {
        VaMotionGroupRef ref(deepTree());
        ref = *ref;  // the held group itself
        ASSERT_EQ(1, ref->children.count());
        EXPECT_EQ(1, ref->motion->numFrames());

        ref = *ref->children[0];  // a child of the held group
        EXPECT_EQ(2, ref->motion->numFrames());
        ASSERT_EQ(1, ref->children.count());
        EXPECT_EQ(3, ref->children[0]->motion->numFrames());

        VaMotionGroupRef other(deepTree());
        VaMotionGroup* held = other.get();
        other = other->children[0];  // a handle inside the held group
        EXPECT_EQ(held, other.get()) << "the held group object stays";
        EXPECT_EQ(2, other->motion->numFrames());
        other = other;

        // A group assigned from its own grandchild.
        VaMotionGroup tree = deepTree();
        tree = *tree.children[0]->children[0];
        EXPECT_EQ(3, tree.motion->numFrames());
        EXPECT_EQ(0, tree.children.count());

        VaMotionGroupRef copy(ref);
        copy->deleteMotion();
        EXPECT_NE(nullptr, ref->motion);
    }
    EXPECT_EQ(live, VaMotionGroup::liveCount());
}

}  // namespace
