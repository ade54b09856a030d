// Vertices and their effects: the legacy vertex text, merging, body ids and
// copies.
#include "model/VaVertex.h"

#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

std::string topText() { return vtMessages.top() ? vtMessages.top()->text().c_str() : ""; }

std::string fixed(const VaVertex& v)
{
    std::ostringstream os;
    os.setf(std::ios::fixed, std::ios::floatfield);
    v.write(os);
    return os.str();
}

class VertexTest : public ::testing::Test {
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override { vtMessages.clear(); }
};

TEST_F(VertexTest, ReadWriteTable)
{
    struct Case {
        const char* text;
        int effects;
        int merged;
        const char* written;
    } cases[] = {
        {"1.5 2 3 -1", 0, 0, "1.500000   2.000000   3.000000   -1\n"},
        {"0 0 0 2 0.25 2 0.5 -1", 1, 1, "0.000000   0.000000   0.000000   2 0.750000 -1\n"},
        {"0 0 0 3 0.25 4 3 0.5 4 -1", 1, 1, "0.000000   0.000000   0.000000   3 0.750000 4 -1\n"},
        {"0 0 0 3 0.25 4 3 0.5 5 -1", 2, 0,
         "0.000000   0.000000   0.000000   3 0.250000 4 3 0.500000 5 -1\n"},
        {"0 0 0 0 1 2 3 4 5 6 0.5 7 0.25 -1", 1, 0,
         "0.000000   0.000000   0.000000   0 1.000000   2.000000   3.000000   4.000000   5.000000   6.000000   "
         "0.500000   7   0.250000\n -1\n"},
        {"0 0 0 1 0.1 0.2 0.3 8 0.4 0.6 -1", 1, 0,
         "0.000000   0.000000   0.000000   1 0.100000   0.200000   0.300000   8   0.400000   0.600000\n -1\n"},
    };
    for (const Case& c : cases) {
        vtMessages.clear();
        std::istringstream in(c.text);
        VaVertex v;
        int merged = 0;
        v.read(in, &merged);
        EXPECT_FALSE(vtMessages.hasMessages()) << c.text << ": " << topText();
        EXPECT_EQ(v.effects.count(), c.effects) << c.text;
        EXPECT_EQ(merged, c.merged) << c.text;
        std::string out = fixed(v);
        EXPECT_EQ(out, c.written) << c.text;
        // What is written reads back as the same vertex.
        std::istringstream back(out);
        VaVertex w;
        w.read(back);
        EXPECT_TRUE(VaVertexEqual(v, w)) << c.text;
    }
}

TEST_F(VertexTest, KindNumbersOfMorphAndBulgeAreSwapped)
{
    std::istringstream in("0 0 0 0 1 2 3 4 5 6 0.5 7 0.25 1 0.1 0.2 0.3 8 0.4 0.6 -1");
    VaVertex v;
    v.read(in);
    ASSERT_EQ(v.effects.count(), 2);
    EXPECT_EQ(v.effects[0]->kind, VaBulgeEffectKind);
    EXPECT_EQ(v.effects[1]->kind, VaMorphEffectKind);
    EXPECT_EQ(static_cast<VaVertexBulgeEffect*>(v.effects[0])->vn, 7);
    EXPECT_FLOAT_EQ(static_cast<VaVertexMorphL1V2Effect*>(v.effects[1])->uv, 0.6f);
}

TEST_F(VertexTest, ReadErrors)
{
    struct Case {
        const char* text;
        const char* message;
        int effectsLeft;
    } cases[] = {
        {"0 0 0 7 -1", "Unknown vertex effect type - 7.", 0},
        {"0 0", "Unable to read x,y and z.", 0},
        {"0 0 0", "Unable to read effect type.", 0},
        {"0 0 0 2 0.5 3 x", "Unable to read flex2 effect.", 1},
        {"0 0 0 1 0 0", "Unable to read morph effect.", 0},
        {"0 0 0 0 1 2 3 4", "Unable to read bulge effect.", 0},
    };
    for (const Case& c : cases) {
        vtMessages.clear();
        std::istringstream in(c.text);
        VaVertex v;
        v.read(in);
        EXPECT_EQ(topText(), c.message) << c.text;
        EXPECT_EQ(v.effects.count(), c.effectsLeft) << c.text;
    }
}

TEST_F(VertexTest, Flex2WeightsAndBodies)
{
    VaVertex v;
    v.addEffect(new VaVertexFlex2Effect(0.6f, 2));
    v.addEffect(new VaVertexFlex2Effect(0.6f, 3));
    v.normalizeFlex2Weights();
    EXPECT_FLOAT_EQ(static_cast<VaVertexFlex2Effect*>(v.effects[0])->weight(), 0.5f);
    EXPECT_FLOAT_EQ(static_cast<VaVertexFlex2Effect*>(v.effects[1])->weight(), 0.5f);
    v.normalizeFlex2Weights();
    EXPECT_FLOAT_EQ(static_cast<VaVertexFlex2Effect*>(v.effects[0])->weight(), 0.5f);
    EXPECT_TRUE(v.hasDistinctFlex2Bodies());
    v.changeEffectBodyId(3, 2);
    EXPECT_FALSE(v.hasDistinctFlex2Bodies());
    VtList<int> ids;
    v.collectFlex2BodyIds(ids);
    EXPECT_EQ(ids.count(), 1);
    VaVertexFlex2Effect extra(0.25f, 2);
    EXPECT_EQ(v.addFlex2Effect(&extra), 0);
    EXPECT_FLOAT_EQ(static_cast<VaVertexFlex2Effect*>(v.effects[0])->weight(), 0.75f);
}

TEST_F(VertexTest, RemoveEffectSwapsWithLastAndCopiesAreDeep)
{
    VaVertex v;
    Va_VertexEffect* a = new VaVertexFlexEffect(1);
    Va_VertexEffect* b = new VaVertexFlexEffect(2);
    Va_VertexEffect* c = new VaVertexFlexEffect(3);
    v.addEffect(a);
    v.addEffect(b);
    v.addEffect(c);
    v.removeEffect(a);
    delete a;
    ASSERT_EQ(v.effects.count(), 2);
    EXPECT_EQ(v.effects[0], c);
    EXPECT_EQ(v.effects[1], b);
    {
        VaVertex copy(v);
        EXPECT_NE(copy.effects[0], c);
        VaVertex assigned;
        assigned = v;
        EXPECT_TRUE(VaVertexEqual(assigned, v));
    }
    EXPECT_FLOAT_EQ(static_cast<VaVertexFlexEffect*>(v.effects[0])->weight, 3.0f);
    VtCoordSystem m(1.0f);
    m.m[3][0] = 5;
    m.m[0][0] = 2;
    v.x = 1;
    v.transform(m);
    EXPECT_FLOAT_EQ(v.x, 7.0f);
}

TEST_F(VertexTest, BlendEffectsAreNotWrittenIntoTheLegacyText)
{
    VaVertex v(1, 2, 3);
    v.addEffect(new VaVertexBlendEffect);
    v.addEffect(new VaVertexFlexEffect(0.5f));
    EXPECT_EQ(fixed(v), "1.000000   2.000000   3.000000   2 0.500000 -1\n");
}

} // namespace
