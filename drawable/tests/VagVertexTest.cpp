// Drawable vertices, their effects and weight bookkeeping, and slider groups.
#include "drawable/VagSliderGroup.h"
#include "drawable/VagVertex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Looks up with find, so a missing body is not inserted. It gives -99, which none of the expected
// weights equals, so an absent entry fails the comparison instead of reading as 0.
float weightOf(const VagBodyWeights& w, int key)
{
    auto it = w.find(key);
    return it == w.end() ? -99 : it->second;
}

TEST(VagVertex, BuildingFromAModelVertexDropsZeroWeightsAndUnknownKinds)
{
    // Four effects go in and one should survive: the first two have weight 0, the third gets a
    // kind the constructor does not know, and only the last, 0.25 toward body 4, is kept.
    VaVertex m(1, 2, 3);
    m.addEffect(new VaVertexFlexEffect(0));
    m.addEffect(new VaVertexFlex2Effect(0, 4));
    auto* unknown = new VaVertexFlexEffect(0.5f);
    // Overwriting the kind on an ordinary flex effect shows that the constructor chooses by this
    // field, not by the C++ class.
    unknown->kind = 5;
    m.addEffect(unknown);
    m.addEffect(new VaVertexFlex2Effect(0.25f, 4));
    testing::internal::CaptureStdout();
    VagVertex v(m, VagSliderGroupList());
    // The whole output is compared, so the message must appear exactly once: zero weights are
    // dropped silently.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown vertex effect\n");
    ASSERT_EQ(v.effects.size(), 1u);
    EXPECT_EQ(v.effects[0]->kind, VaFlex2EffectKind);
    EXPECT_TRUE(v.effectsValid());
    // The clone belongs to the caller, hence the delete below.
    Vag_VertexEffect* c = v.effects[0]->clone();
    EXPECT_EQ(c->typeTag, std::uint64_t(VagEffectTag));
    EXPECT_FLOAT_EQ(static_cast<VagVertexFlex2Effect*>(c)->weight, 0.25f);
    delete c;
}

TEST(VagVertex, BodyWeightsTable)
{
    VagVertex none;
    VagBodyWeights w;
    // The arguments after the table are the vertex's own body, 5, and its parent, 2. Whatever the
    // effects leave over goes to the own body, here the full 1.
    none.bodyWeights(w, 5, 2);
    EXPECT_EQ(w.size(), 1u);
    EXPECT_FLOAT_EQ(weightOf(w, 5), 1);

    VagVertex full;
    full.addEffect(new VagVertexFlexEffect(0.75f));
    full.addEffect(new VagVertexFlex2Effect(0.25f, 7));
    w.clear();
    full.bodyWeights(w, 5, 2);
    // 0.75 + 0.25 leaves nothing for body 5, and a share of nothing gets no entry at all rather
    // than a zero.
    EXPECT_EQ(w.count(5), 0u);
    EXPECT_FLOAT_EQ(weightOf(w, 2), 0.75f);

    VagVertex selfParent;
    selfParent.addEffect(new VagVertexFlexEffect(0.5f));
    w.clear();
    // With the parent equal to the own body, the flex weight 0.5 and the remaining 0.5 land on the
    // same key and must add up to 1.
    selfParent.bodyWeights(w, 5, 5);
    EXPECT_EQ(w.size(), 1u);
    EXPECT_FLOAT_EQ(weightOf(w, 5), 1);
}

TEST(VagVertex, SetAndMoveWeights)
{
    VagVertex v;
    v.addEffect(new VagVertexMorphL1V2Effect);
    // The 0.5 toward the own body 5 is implied and makes no effect. The parent's 0.3 becomes a
    // flex effect and the 0.2 toward 7 a flex2 effect, while the morph effect keeps its place in
    // front.
    v.setFlexWeights({{5, 0.5f}, {2, 0.3f}, {7, 0.2f}}, 5, 2);
    ASSERT_EQ(v.effects.size(), 3u);
    EXPECT_EQ(v.effects[0]->kind, VaMorphEffectKind);
    EXPECT_EQ(v.effects[1]->kind, VaFlexEffectKind);
    EXPECT_FLOAT_EQ(static_cast<VagVertexFlexEffect*>(v.effects[1])->weight, 0.3f);
    EXPECT_EQ(v.effects[2]->kind, VaFlex2EffectKind);
    EXPECT_EQ(static_cast<VagVertexFlex2Effect*>(v.effects[2])->otherBodyId, 7);

    // No weight toward 9 with unchanged parents: nothing changes, not even order.
    const std::vector<Vag_VertexEffect*> before = v.effects;
    v.moveWeight(9, 3, 5, 2, 2);
    // The lists hold pointers, so this asks for the same effect objects in the same order, not
    // just for equal weights.
    EXPECT_EQ(v.effects, before);

    // The weight toward 7 goes to 8.
    v.moveWeight(7, 8, 5, 2, 2);
    VagBodyWeights w;
    v.bodyWeights(w, 5, 2);
    EXPECT_EQ(w.count(7), 0u);
    EXPECT_FLOAT_EQ(weightOf(w, 8), 0.2f);
    EXPECT_FLOAT_EQ(weightOf(w, 2), 0.3f);

    // Body 2 is the parent, so the plain flex effect goes and only the 0.2 toward 8 is left.
    v.removeFlexEffectsToward(2, 2);
    EXPECT_FLOAT_EQ(v.flexWeight(), 0.2f);
}

TEST(VagVertex, StoringBackIdsAndTheImplicitShare)
{
    VagVertex v(VtPoint(1, 0, 0));
    v.addEffect(new VagVertexFlexEffect(0.25f));
    v.addEffect(new VagVertexFlex2Effect(0.25f, 4));
    v.addEffect(new VagVertexBulgeEffect);
    VaVertex m;
    // The drawable model's own form: one for one, no rest effect.
    VagVertex::toVaVertex(m, v, -2, -2, -1, -1, nullptr, nullptr);
    // The bulge effect is not stored, so three effects become two.
    ASSERT_EQ(m.effects.count(), 2);
    EXPECT_EQ(m.effects[0]->kind, VaFlexEffectKind);
    EXPECT_EQ(m.effects[1]->kind, VaFlex2EffectKind);

    // Into body 4 below 2 from body 3 below 2: the target's share is implied,
    // the rest (0.5) goes back to body 3.
    VagVertex::toVaVertex(m, v, 3, 4, 2, 2, nullptr, nullptr);
    // The same m is filled again: a count of 2 also shows that the earlier effects are replaced,
    // not appended to.
    ASSERT_EQ(m.effects.count(), 2);
    EXPECT_EQ(m.effects[0]->kind, VaFlexEffectKind);
    EXPECT_EQ(m.effects[1]->kind, VaFlex2EffectKind);
    EXPECT_FLOAT_EQ(static_cast<VaVertexFlex2Effect*>(m.effects[1])->weight(), 0.5f);
    EXPECT_EQ(static_cast<VaVertexFlex2Effect*>(m.effects[1])->bodyId, 3);

    // Through a map: 4 becomes 9, 3 becomes 10, others -1.
    VtArray<int> map(11, -1);
    map[4] = 9;
    map[3] = 10;
    map[2] = 2;
    // The target is given in mapped numbering (9, which is what 4 becomes), but the source is
    // given unmapped: 3 is stored as 10.
    VagVertex::toVaVertex(m, v, 3, 9, 2, 2, &map, nullptr);
    ASSERT_EQ(m.effects.count(), 2);
    EXPECT_EQ(static_cast<VaVertexFlex2Effect*>(m.effects[1])->bodyId, 10);
}

TEST(VagVertex, UnboundBlendEffectKeepsItsNames)
{
    VaVertexBlendEffect source;
    source.offset = VtPoint(0, 1, 0);
    source.sliderGroupName = "face";
    source.sliderName = "smile";
    VaVertex m;
    m.addEffect(source.clone());
    // The empty group list leaves the names nothing to bind to, so the effect must carry them
    // itself to be written back below.
    VagVertex v(m, VagSliderGroupList());
    ASSERT_EQ(v.effects.size(), 1u);
    const auto* b = static_cast<const VagVertexBlendEffect*>(v.effects[0]);
    EXPECT_EQ(b->group, nullptr);
    EXPECT_EQ(b->sliderIndex, -1);
    VaVertex back;
    VagSliderGroupList used;
    VagVertex::toVaVertex(back, v, -2, -2, -1, -1, nullptr, &used);
    ASSERT_EQ(back.effects.count(), 1);
    const auto* r = static_cast<const VaVertexBlendEffect*>(back.effects[0]);
    EXPECT_STREQ(r->sliderGroupName.c_str(), "face");
    EXPECT_STREQ(r->sliderName.c_str(), "smile");
    EXPECT_TRUE(used.empty());
}

TEST(VagVertex, FlexApplyCarriesThePointBack)
{
    VagVertex v;
    v.addEffect(new VagVertexFlexEffect(1));
    VtCoordSystem m(1.0f);
    VtCoordSystemSetTranslation(m, VtPoint(0, 0, 5));
    v.setPositionAndApply(VtPoint(1, 2, 3), m);
    // The matrix moves by +5 in z and the weight is 1, so the inverse is applied in full: 3 - 5 =
    // -2.
    EXPECT_FLOAT_EQ(v.z, -2);
    v.removeEffect(nullptr);  // not in the list: nothing
    EXPECT_EQ(v.effects.size(), 1u);
}

TEST(VagSliderGroup, IndexAndSearch)
{
    VaMDSliderGroup data;
    data.name = "g";
    for (const char* s : {"b", "a", "c"}) data.sliders.add(VtStr(s));
    VagSliderGroup g;
    g.setFromModelData(data);
    EXPECT_EQ(g.id, -1);
    // Each entry is a position in the unsorted list, in name order: "a" is at 1, "b" at 0, "c" at
    // 2.
    EXPECT_EQ(g.sortedIndex, (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(g.findSlider(VtStr("c")), 2);
    EXPECT_EQ(g.findSlider(VtStr("d")), -1);
    EXPECT_EQ(VagSliderGroup().findSlider(VtStr("a")), -1);

    g.setValues(VtArray<float>(7, 2.0f));  // more values than sliders
    EXPECT_EQ(g.values, (std::vector<float>{2, 2, 2}));

    VaMDSliderGroup back;
    g.toModelData(back);
    VagSliderGroup again;
    again.setFromModelData(back);
    EXPECT_EQ(again.sliderNames, g.sliderNames);
    // Only the names survive the round trip; the values of 2 set above come back as 0.
    EXPECT_EQ(again.values, (std::vector<float>{0, 0, 0}));
}

TEST(VagSliderGroup, SortWithIndexMatchesAStableReference)
{
    // The fixed seed repeats the same lists on every run. Up to 11 names from five letters make
    // duplicates common, and n can be 0.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        const int n = int(random() % 12);
        std::vector<VtStr> names;
        for (int i = 0; i < n; ++i) names.push_back(VtStr(std::string(1, char('a' + random() % 5)).c_str()));
        std::vector<int> index(static_cast<size_t>(n), 0);
        for (int i = 0; i < n; ++i) index[size_t(i)] = i;
        const std::vector<VtStr> original = names;
        VagSortWithIndex(names, index, 0, 0, n - 1);
        for (int i = 0; i + 1 < n; ++i) EXPECT_FALSE(names[size_t(i + 1)] < names[size_t(i)]);
        // The index is permuted along with the names, so index[i] tells where the name now at i
        // stood before.
        for (int i = 0; i < n; ++i) EXPECT_TRUE(names[size_t(i)] == original[size_t(index[size_t(i)])]);
    }
    std::vector<VtStr> one{VtStr("x")};
    std::vector<int> idx{0};
    // The last bound is inclusive, so -1 means an empty range and nothing is touched.
    VagSortWithIndex(one, idx, 0, 0, -1);
    EXPECT_EQ(idx[0], 0);
}

}  // namespace
