// Bodies: list growth and removal, descent, hierarchies and record 'X'.
#include "model/VaBody.h"
#include "model/VaPolygon.h"

#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

// Gives an empty string when there is no top message, so comparisons need no null test.
std::string topText() { return vtMessages.top() ? vtMessages.top()->text().c_str() : ""; }

class BodyTest : public ::testing::Test {
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override
    {
        vtMessages.clear();
        // The test's local bodies are gone by now, so none is left pointing at a freed polygon.
        for (VaPolygon* p : owned) delete p;
    }
    std::vector<VaPolygon*> polygons(int n, int vertices = 3)
    {
        std::vector<VaPolygon*> v;
        for (int i = 0; i < n; ++i) {
            VaPolygon* p = new VaPolygon;
            p->vertices().setLength(vertices);
            owned.push_back(p);
            v.push_back(p);
        }
        return v;
    }
    std::vector<VaPolygon*> owned;
};

TEST_F(BodyTest, ListGrowthInBlocks)
{
    VaBody b;
    std::vector<size_t> sizes;
    for (VaPolygon* p : polygons(250)) {
        b.addPolygon(p);
        // Notes the list size each time it changes. The size counts free slots as well, while
        // numPolygons counts only those in use.
        if (sizes.empty() || sizes.back() != b.polygons().size()) sizes.push_back(b.polygons().size());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{100, 200, 300}));
    b.trimLists();
    EXPECT_EQ(b.polygons().size(), 250u);

    VaBody c;
    for (VaPolygon* p : polygons(90)) c.addPolygon(p);
    c.addPolygons(polygons(130));
    // 90 polygons sit in 100 slots; 130 more make 220, which takes the list to the next hundred,
    // 300.
    EXPECT_EQ(c.polygons().size(), 300u);
    EXPECT_EQ(c.numPolygons(), 220);
    c.addPolygons({});
    EXPECT_EQ(c.polygons().size(), 300u);
}

// Adding to a trimmed list leaves what adding then trimming leaves: every
// list of the body trimmed, whichever list held room, and the element last.
TEST_F(BodyTest, AddingTrimmedEqualsAddingThenTrimming)
{
    for (int roomIn : {0, 1, 2}) {  // none, the polygon list, the textured list
        VaBody added, trimmed;
        std::vector<VaPolygon*> p = polygons(5);
        // Both bodies get the same start, with spare room in no list or in just one, so any
        // difference later comes from the way of adding.
        for (VaBody* b : {&added, &trimmed}) {
            b->setPolygons({p[0], p[1]});
            if (roomIn == 1) b->addPolygon(p[2]);
            if (roomIn == 2) b->addTexturedPolygon(nullptr);
        }
        added.addPolygon(p[3]);
        added.trimLists();
        trimmed.addPolygonTrimmed(p[3]);
        EXPECT_TRUE(trimmed.listsTrimmed()) << roomIn;
        EXPECT_EQ(trimmed.polygons(), added.polygons()) << roomIn;
        EXPECT_EQ(trimmed.numPolygons(), added.numPolygons()) << roomIn;
        EXPECT_EQ(trimmed.texturedPolygons(), added.texturedPolygons()) << roomIn;
        EXPECT_EQ(trimmed.numTexturedPolygons(), added.numTexturedPolygons()) << roomIn;
        added.addTexturedPolygon(nullptr);
        added.trimLists();
        trimmed.addTexturedPolygonTrimmed(nullptr);
        EXPECT_EQ(trimmed.texturedPolygons(), added.texturedPolygons()) << roomIn;
        EXPECT_EQ(trimmed.numTexturedPolygons(), added.numTexturedPolygons()) << roomIn;
    }
}

TEST_F(BodyTest, RemovalAndDegenerates)
{
    std::vector<VaPolygon*> p = polygons(3);
    VaBody b;
    b.setPolygons(p);
    // The last entry fills the gap: {p0, p1, p2} becomes {p2, p1}. Index 1 is then the last one,
    // so the next call only shortens the list.
    b.removePolygonAt(0);
    EXPECT_EQ(b.polygons(), (std::vector<VaPolygon*>{p[2], p[1]}));
    b.removePolygonAt(1);
    EXPECT_EQ(b.polygons(), (std::vector<VaPolygon*>{p[2]}));
    b.removePolygon(p[2]);
    EXPECT_EQ(b.numPolygons(), 0);

    std::vector<VaPolygon*> q = polygons(3);
    q[1]->vertices().setLength(2);
    q[2]->vertices().setLength(4);
    b.setPolygons(q);
    // q[1] has two vertices and goes; the polygons with three and four stay.
    b.removeDegeneratePolygons();
    EXPECT_EQ(b.polygons(), (std::vector<VaPolygon*>{q[0], q[2]}));
    EXPECT_EQ(b.numPolygons(), 2);
    b.setId(9);
    EXPECT_EQ(q[0]->bodyId, 9);
    EXPECT_TRUE(b.hasGeometry());
}

TEST_F(BodyTest, DescentTable)
{
    // The chain is root, a, b, c, with other beside a. The checks cover a parent, a grandparent,
    // the body itself, its own child, a sibling branch and the root.
    VaBodyObj root, a, b, c, other;
    root.setId(0);
    a.setId(1);
    b.setId(2);
    c.setId(3);
    other.setId(4);
    a.setParent(&root);
    b.setParent(&a);
    c.setParent(&b);
    other.setParent(&root);
    EXPECT_TRUE(b.isDescendantOf(&a));
    EXPECT_TRUE(c.isDescendantOf(&a));
    EXPECT_TRUE(b.isDescendantOf(&root));
    EXPECT_FALSE(b.isDescendantOf(&b));
    EXPECT_FALSE(a.isDescendantOf(&b));
    EXPECT_FALSE(b.isDescendantOf(&other));
    EXPECT_FALSE(root.isDescendantOf(&a));
}

TEST_F(BodyTest, HierarchyErrors)
{
    struct Case {
        int parent;
        const char* message;
    } cases[] = {{9, "Could not find parent body 9 for child body 4."}, {-2, "Body 4 has an invalid parent id."}};
    for (const Case& c : cases) {
        vtMessages.clear();
        // Each body stands in the slot of its own id and unused slots stay null. Parent 9 lies
        // outside the six slots, while -2 is refused with a message of its own.
        VtDArray<VaBodyObj*> slots(6, nullptr);
        VaBodyObj root, b1, b4;
        root.setId(0);
        b1.setId(1);
        b1.setParentId(0);
        b4.setId(4);
        b4.setParentId(c.parent);
        slots[0] = &root;
        slots[1] = &b1;
        slots[4] = &b4;
        VaBodyHierarchy h(slots);
        EXPECT_EQ(topText(), c.message);
        EXPECT_EQ(h.bodies.count(), 0);
    }
    vtMessages.clear();
    // Slot 1 is left null: numBodies counts the two bodies, not the three slots, and bodies keeps
    // the slot numbering. Only parent ids are set here, so the links checked below come from
    // VaBodyHierarchy.
    VtDArray<VaBodyObj*> slots(3, nullptr);
    VaBodyObj root, b2;
    root.setId(0);
    b2.setId(2);
    b2.setParentId(0);
    slots[0] = &root;
    slots[2] = &b2;
    VaBodyHierarchy h(slots);
    EXPECT_EQ(h.numBodies, 2);
    EXPECT_EQ(h.bodies[2]->parent(), h.bodies[0]);
    EXPECT_EQ(h.bodies[0]->numChildren(), 1);
}

TEST_F(BodyTest, RecordXWriteAndRead)
{
    VaBodyObj torso, arm;
    torso.setId(1);
    torso.bodyName = "torso";
    arm.setId(3);
    arm.setParentId(1);
    arm.bodyName = "l_arm";
    // Row 3 is written as the last line of the record, here 0, 5.5, 0. The fourth column is not
    // written, so after a read m[3][3] must be 1 without having been in the input.
    arm.transform.m[3][1] = 5.5f;
    arm.setParent(&torso);
    std::ostringstream os;
    arm.write(os);
    EXPECT_EQ(os.str(), "   X\n l_arm\n 3\n torso\n 1\n  1.000000  0.000000  0.000000\n  0.000000  1.000000  0.000000\n"
                        "  0.000000  0.000000  1.000000\n  0.000000  5.500000  0.000000\n");
    std::ostringstream unlinked;
    torso.write(unlinked);
    EXPECT_NE(unlinked.str().find(" <NOT_YET_ASSIGNED>\n -1\n"), std::string::npos);

    // The input starts after the X line. Outer blanks of the name are dropped and inner ones kept,
    // and the parent is known afterwards by its id.
    std::istringstream in("   left arm  \n 3\n ignored parent name\n 1\n 1 0 0\n 0 1 0\n 0 0 1\n 0 5.5 0\n");
    VaBodyObj back;
    back.read(in);
    EXPECT_FALSE(vtMessages.hasMessages()) << topText();
    EXPECT_STREQ(back.name().c_str(), "left arm");
    EXPECT_EQ(back.id(), 3);
    EXPECT_EQ(back.parentId(), 1);
    EXPECT_FLOAT_EQ(back.transform.m[3][1], 5.5f);
    EXPECT_FLOAT_EQ(back.transform.m[3][3], 1.0f);

    // Input that is empty, has a bad id, has a bad parent id or breaks off inside the transform
    // must each leave an error on top.
    for (const char* bad : {"", "n\nx", "n\n1\np\nx", "n\n1\np\n0\n1 0 0\n0 1"}) {
        vtMessages.clear();
        std::istringstream b(bad);
        VaBodyObj x;
        x.read(b);
        EXPECT_TRUE(vtMessages.topIsError()) << bad;
    }
}

TEST_F(BodyTest, PrintAndCopy)
{
    VaBodyObj b;
    b.setId(2);
    b.bodyName = "b";
    std::ostringstream os;
    b.print(os);
    // rfind with position 0 tests whether the text starts with this string; output after it is not
    // checked.
    EXPECT_EQ(os.str().rfind("---\nName:\tb\nId:\t2\nParent Id:\t-1\nParent Name:\t[parent unassigned]\n"
                             "Num Children:\t0\n\n",
                             0),
              0u)
        << os.str();
    VaBodyObj target;
    b.copyTo(target);
    EXPECT_EQ(target.id(), 2);
    EXPECT_STREQ(target.name().c_str(), "b");
}

} // namespace
