/*
 * Checks the tag tree: editing it through dotted paths, writing it as text and reading that text
 * back. Most tests build a tree with setValue, add or setSubtree and compare it with the exact
 * text that writeChildren gives, or with a second tree through ==. The helpers written and parsed
 * are the two directions of that round trip. No message stack is passed to read, so its errors are
 * looked up in the global vtMessages, which the fixture clears around each test.
 */
#include "toolkit/VtTagTree.h"

#include "toolkit/VtMessage.h"
#include "toolkit/VtTagWriter.h"
#include "toolkit/tests/support/ToolkitTestText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using toolkit_test::str;

// Writes only what is below the given node, so a root without a name adds no line of its own.
std::string written(const VtTagTree& tree, const VtStr* indent = nullptr)
{
    std::ostringstream out;
    tree.writeChildren(out, indent);
    return out.str();
}

// An error does not show in the return value: the tree holds what was read up to then and the
// message is in vtMessages.
VtTagTree parsed(const std::string& text)
{
    VtTagTree tree;
    std::istringstream in(text);
    tree.read(in);
    return tree;
}

class TagTree : public ::testing::Test {
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override { vtMessages.clear(); }
};

TEST_F(TagTree, SmallTreeRoundTripsByteForByte)
{
    VtTagTree root;
    root.setValue(VtStr("A"), VtStr("1"));
    // A dot in the path separates levels: B is created as a block and C holds the value.
    root.setValue(VtStr("B.C"), VtStr("2"));
    EXPECT_EQ(root.magic, VtTagTree::kMagic);
    EXPECT_TRUE(root.name.isNull());
    const std::string text = "A: 1\nB {\n  C: 2\n}\n";
    EXPECT_EQ(written(root), text);
    VtTagTree back = parsed(text);
    EXPECT_TRUE(back == root);
    EXPECT_EQ(written(back), text);
    EXPECT_FALSE(vtMessages.hasMessages());
}

TEST_F(TagTree, LargerTreeRoundTrips)
{
    VtTagTree root;
    root.setValue(VtStr("header.name"), VtStr("scene one"));
    root.setValue(VtStr("header.note"), VtStr("first line\nsecond line"));
    root.setValue(VtStr("joint.pos"), VtStr("1 2 3"));
    // Unlike setValue, add appends a new node even though a joint exists. The leaf is thus the
    // second joint, and the path joint3 below refers to the one after it.
    root.add(VtStr("joint"))->value = "leaf";
    root.setValue(VtStr("joint3.pos"), VtStr("7 8 9"));  // creates the second and third joint
    root.setValue(VtStr("path"), VtStr("c:\\dir\\"));
    root.setValue(VtStr("quoted"), VtStr("say \"x\" # not a comment"));
    std::string text = written(root);
    // Two values need help to survive the reader. A newline is written as a backslash and a
    // newline, which reads back as a continuation. A value that ends in a backslash gets a blank
    // behind it, since the next line would otherwise be joined to it; the reader trims that blank
    // again. A '#' inside a value needs nothing.
    EXPECT_EQ(text,
              "header {\n  name: scene one\n  note: first line\\\nsecond line\n}\n"
              "joint {\n  pos: 1 2 3\n}\njoint: leaf\njoint {\n  pos: 7 8 9\n}\n"
              "path: c:\\dir\\ \nquoted: say \"x\" # not a comment\n");
    VtTagTree back = parsed(text);
    EXPECT_TRUE(back == root);
    EXPECT_EQ(str(back.find(VtStr("path"))->value), "c:\\dir\\");
    EXPECT_EQ(written(back), text);
    // Indentation of writeChildren and write is length(indent) / 2 levels.
    VtStr indent("     ");
    // The indent has 5 characters, 5 / 2 = 2 levels, and a level is written as two blanks, which
    // gives four. writeChildren starts with the children, while write below puts the node's own
    // line at that depth.
    EXPECT_EQ(written(*root.find(VtStr("joint3")), &indent), "    pos: 7 8 9\n");
    std::ostringstream node;
    root.find(VtStr("joint"))->write(node, &indent);
    EXPECT_EQ(node.str(), "    joint {\n      pos: 1 2 3\n    }\n");
}

TEST_F(TagTree, PathIndices)
{
    int index = -1;
    // A number at the end of a component counts from 1 and is returned counting from 0: joint12 is
    // the name joint with index 11. Without a number the first one is meant, so joint and joint1
    // are the same. A suffix of zeros is part of the name, and so is a component made of digits
    // only.
    struct Row {
        const char* component;
        const char* name;
        int index;
    } rows[] = {
        {"joint", "joint", 0}, {"joint1", "joint", 0}, {"joint2", "joint", 1}, {"joint12", "joint", 11},
        {"joint0", "joint0", 0}, {"joint00", "joint00", 0}, {"42", "42", 0}, {"a1b", "a1b", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.component);
        EXPECT_EQ(str(VtTagPathSplitIndex(VtStr(r.component), &index)), r.name);
        EXPECT_EQ(index, r.index);
    }
    EXPECT_EQ(str(VtTagPathParent(VtStr("a.b.c"))), "a.b");
    EXPECT_EQ(str(VtTagPathParent(VtStr("a"))), "");
    EXPECT_EQ(str(VtTagPathParent(VtStr(".a"))), "");

    VtTagTree root;
    root.add(VtStr("x"))->value = "1";
    EXPECT_EQ(root.find(VtStr("")), nullptr);
    EXPECT_EQ(root.find(VtStr()), nullptr);
    EXPECT_EQ(root.find(VtStr("x2")), nullptr);
    EXPECT_EQ(str(root.find(VtStr("x1"))->value), "1");
    // Only one x exists, so two more are created to make the third one real. The pointer refers to
    // the element inside root.children, not to a copy.
    VtTagTree* third = root.findOrCreate(VtStr("x3"));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(root.count(VtStr("x")), 3);
    EXPECT_EQ(third, &root.children[2]);
    EXPECT_EQ(root.findOrCreate(VtStr("x3")), third);

    root.add(VtStr("joint0"))->value = "zero";
    EXPECT_EQ(str(root.find(VtStr("joint0"))->value), "zero");
    // joint0 is a name of its own, so looking for joint does not find it.
    EXPECT_EQ(root.find(VtStr("joint")), nullptr);

    VtTagTree tree;
    VtTagTree* b1 = tree.add(VtStr("a.b"));
    // The value is set before the next add puts another node beside this one, and b1 is not used
    // afterwards.
    b1->value = "first";
    tree.add(VtStr("a.b"))->value = "second";
    EXPECT_EQ(tree.children.size(), 1u);
    // Both calls share the parent a; only the last component is repeated. count looks at that last
    // component beneath the first matching parent.
    EXPECT_EQ(tree.count(VtStr("a.b")), 2);
    EXPECT_EQ(str(tree.find(VtStr("a.b2"))->value), "second");
    EXPECT_EQ(tree.count(VtStr("missing.b")), 0);
    EXPECT_EQ(tree.count(VtStr("a.c")), 0);
    EXPECT_EQ(tree.count(VtStr("a")), 1);
}

TEST_F(TagTree, SetValueRemoveAndPrune)
{
    VtTagTree root;
    root.setValue(VtStr("a.b.c"), VtStr("1"));
    root.setValue(VtStr("a.d"), VtStr("2"));
    // Setting an empty value removes the node. Parents left without children go with it, up to the
    // first that still has some: a stays because of d.
    root.setValue(VtStr("a.b.c"), VtStr(""));
    EXPECT_EQ(root.find(VtStr("a.b")), nullptr);  // b was left without children
    ASSERT_NE(root.find(VtStr("a.d")), nullptr);
    root.remove(VtStr("a.d"));
    EXPECT_TRUE(root.children.empty());  // a went too

    // An empty value on a missing path leaves nothing behind.
    root.setValue(VtStr("x.y.z"), VtStr(""));
    EXPECT_TRUE(root.children.empty());

    // A different value drops the children; the same value keeps them.
    root.setValue(VtStr("n.k"), VtStr("1"));
    VtTagTree* n = root.find(VtStr("n"));
    // Assigning the field directly leaves the children alone; only setValue drops them.
    n->value = VtStr();
    root.setValue(VtStr("n"), VtStr("leaf"));
    EXPECT_TRUE(root.find(VtStr("n"))->children.empty());
    EXPECT_EQ(str(root.find(VtStr("n"))->value), "leaf");

    root.setValueFormat(VtStr("f"), "%d-%s", 7, "x");
    EXPECT_EQ(str(root.find(VtStr("f"))->value), "7-x");
    root.remove(VtStr("nothing.here"));
    // Removing a path that doesn't exist changes nothing, so n and f are still there.
    EXPECT_EQ(root.children.size(), 2u);
}

TEST_F(TagTree, SubtreesClearAndRemoveChild)
{
    VtTagTree source;
    source.setValue(VtStr("p"), VtStr("1"));
    source.setValue(VtStr("q.r"), VtStr("2"));
    VtTagTree root;
    root.setValue(VtStr("s"), VtStr("old"));
    // Takes over value and children but not the name: the node is still found as s, and its old
    // value gives way to the null value of source.
    root.setSubtree(VtStr("s"), source);
    VtTagTree* s = root.find(VtStr("s"));
    EXPECT_TRUE(s->value.isNull());
    EXPECT_EQ(s->children, source.children);
    VtTagTree leaf;
    leaf.value = "v";
    root.setSubtree(VtStr("s"), leaf);
    EXPECT_EQ(str(root.find(VtStr("s"))->value), "v");
    EXPECT_TRUE(root.find(VtStr("s"))->children.empty());
    // A subtree taken from the node's own children.
    root.setSubtree(VtStr("t"), source);
    // The source lies inside the node being replaced. Its content must be secured before the old
    // children are dropped, or r would be lost with them.
    root.setSubtree(VtStr("t"), *root.find(VtStr("t.q")));
    EXPECT_EQ(str(root.find(VtStr("t.r"))->value), "2");

    VtTagTree copy(root);
    EXPECT_TRUE(copy == root);
    // The copy is deep, so a change in it must not reach root.
    copy.find(VtStr("t.r"))->value = "3";
    EXPECT_FALSE(copy == root);

    VtTagTree named;
    named.name = "keep";
    named.setValue(VtStr("a"), VtStr("1"));
    named.value = "v";
    named.clear();
    EXPECT_EQ(str(named.name), "keep");
    EXPECT_TRUE(named.value.isNull());
    EXPECT_TRUE(named.children.empty());

    VtTagTree* stranger = &source;
    // The pointer is passed by reference. It is set to null only when the node was a child and got
    // removed; for any other node both pointer and tree stay as they are.
    root.removeChild(stranger);
    EXPECT_EQ(stranger, &source);
    EXPECT_EQ(root.children.size(), 2u);
    VtTagTree* child = root.find(VtStr("s"));
    root.removeChild(child);
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(root.children.size(), 1u);
}

TEST_F(TagTree, ReadSkipsEmptyItemsAndKeepsItemsBeforeAnError)
{
    // Items without content leave no node: an empty value, a block holding only a comment, and a
    // block whose only item is itself empty.
    VtTagTree tree = parsed("# c\nempty:\nblank {\n  # nothing\n}\nhollow {\n  e:\n}\nkept: 1\n");
    EXPECT_EQ(written(tree), "kept: 1\n");
    EXPECT_FALSE(vtMessages.hasMessages());

    // At the top level an error ends the read, so d is never reached.
    tree = parsed("a: 1\nb {\n  c: 2\n}\nbroken line\nd: 3\n");
    EXPECT_EQ(written(tree), "a: 1\nb {\n  c: 2\n}\n");
    ASSERT_NE(vtMessages.top(), nullptr);
    EXPECT_EQ(str(vtMessages.top()->text()), "No ':' or '{' following tag 'broken line'.");

    // An error inside a block ends that block; the items around it stay.
    vtMessages.clear();
    tree = parsed("a {\n  x: 1\n  bad\n  y: 2\n}\nb: 3\n");
    EXPECT_EQ(written(tree), "a {\n  x: 1\n}\nb: 3\n");
    EXPECT_EQ(str(vtMessages.top()->text()), "No ':' or '{' following tag 'bad'.");

    // Nesting beyond the limit is refused, not recursed into.
    vtMessages.clear();
    std::string deep;
    // Opens 50 blocks more than the limit allows. The refused part takes its value along, the
    // blocks around it end up empty and vanish, and reading goes on behind the outermost brace
    // with "after".
    for (int i = 0; i < VtTagTree::kMaxReadDepth + 50; ++i) deep += "n {\n";
    deep += "v: 1\n";
    for (int i = 0; i < VtTagTree::kMaxReadDepth + 50; ++i) deep += "}\n";
    tree = parsed(deep + "after: 1\n");
    EXPECT_EQ(written(tree), "after: 1\n");
    ASSERT_NE(vtMessages.top(), nullptr);
    EXPECT_EQ(str(vtMessages.top()->text()), "Blocks are nested deeper than 100 levels at tag 'n'.");

    // A value ending in a backslash followed by a blank is the value with
    // the backslash.
    vtMessages.clear();
    tree = parsed("v: a\\ \nlast: x");
    EXPECT_EQ(str(tree.find(VtStr("v"))->value), "a\\");
    EXPECT_EQ(str(tree.find(VtStr("last"))->value), "x");
    // A closing brace at the very end without a newline still counts.
    tree = parsed("b {\n  c: 1\n}");
    EXPECT_EQ(written(tree), "b {\n  c: 1\n}\n");
}

}  // namespace
