/*
 * Checks reading points from text, singly and as lists, and writing them back out. A failure
 * leaves its reason on the message stack passed in, or on the global vtMessages when none is
 * passed, while the component name goes to the global one. The fixture therefore empties that
 * global stack around each test.
 */
#include "geometry/VtPointParse.h"

#include "toolkit/VtMessage.h"
#include "toolkit/VtTagWriter.h"
#include "toolkit/tests/support/ToolkitTestText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using toolkit_test::messages;
using toolkit_test::str;

class PointParse : public ::testing::Test {
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override { vtMessages.clear(); }
};

TEST_F(PointParse, Table)
{
    // On success the text is consumed up to the rest after the third number. On failure the point
    // keeps its old value and the text loses no more than its leading blanks, so a caller can try
    // another reading.
    struct Row {
        const char* text;
        bool ok;
        VtPoint point;
        const char* rest;
        const char* local;   // on the given stack
        const char* global;  // on vtMessages
    } rows[] = {
        {"  1 2.5 -3e1 tail", true, {1, 2.5f, -30}, " tail", "", ""},
        {"1,2,3", false, {9, 9, 9}, "1,2,3", "Invalid floating point value.", "Invalid Y component"},
        {" 1 2", false, {9, 9, 9}, "1 2", "No value given.", "Invalid Z component"},
        {"", false, {9, 9, 9}, "", "No value given.", "Invalid X component"},
        {"1 inf 3", false, {9, 9, 9}, "1 inf 3", "Invalid floating point value.", "Invalid Y component"},
        {"1 2 1e39", false, {9, 9, 9}, "1 2 1e39", "Invalid floating point value.", "Invalid Z component"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // The fixture clears once per test, not per row; without this, messages of earlier rows
        // would pile up.
        vtMessages.clear();
        VtMessageStack stack;
        VtStr text(r.text);
        VtPoint p(9, 9, 9);
        EXPECT_EQ(VtParsePoint(text, &p, &stack), r.ok);
        EXPECT_EQ(p, r.point);
        EXPECT_EQ(str(text), r.rest);
        EXPECT_EQ(messages(stack), r.local);
        EXPECT_EQ(messages(vtMessages), r.global);
    }
}

TEST_F(PointParse, Lists)
{
    VtList<VtPoint*> list;
    VtStr text(" 1 2 3\n4 5 6  ");
    EXPECT_TRUE(VtParsePointList(text, list));
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(**list[1], VtPoint(4, 5, 6));
    text = "7 8 9 x";
    EXPECT_FALSE(VtParsePointList(text, list));
    // Points read before the bad value stay in the list: 2 from the first call plus 7 8 9.
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(messages(vtMessages), "Invalid X component / Invalid floating point value.");
    // The list holds pointers, and the test has to free the points along with it.
    list.deleteAllWithObjects();
}

TEST_F(PointParse, WritePointReadsBack)
{
    std::ostringstream out;
    VtTagWriter w(out, 1);
    VtWritePoint(w, VtStr("pos"), VtPoint(1.5f, -2, 0.25f));
    EXPECT_EQ(out.str(), "  pos: 1.5 -2 0.25\n");
    // Skips the seven characters of indent, tag, colon and space.
    VtStr value(out.str().substr(7).c_str());
    VtPoint p;
    EXPECT_TRUE(VtParsePoint(value, &p));
    EXPECT_EQ(p, VtPoint(1.5f, -2, 0.25f));
}

}  // namespace
