// Vertices and their effects: the legacy vertex text, merging, body ids,
// copies and the effect lists vertices share.
#include "model/VaVertex.h"

#include "model/VaModel.h"
#include "model/VaPolygon.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtParallel.h"

#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

// An empty stack gives an empty string, so a test that expected a message fails on the comparison
// and not on a null pointer.
std::string topText() { return vtMessages.top() ? vtMessages.top()->text().c_str() : ""; }

// Fixed notation with the stream's default precision of 6 gives 1.500000 for 1.5. The expected
// texts depend on both settings.
std::string fixed(const VaVertex& v)
{
    std::ostringstream os;
    os.setf(std::ios::fixed, std::ios::floatfield);
    v.write(os);
    return os.str();
}

// Messages are global, so they are cleared before and after each test to keep one test's errors
// out of the next one's checks.
class VertexTest : public ::testing::Test {
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override { vtMessages.clear(); }
};

// Each text is read, written and read again. Effects follow the three coordinates, each led by its
// type number, and -1 ends the list.
TEST_F(VertexTest, ReadWriteTable)
{
    struct Case {
        const char* text;
        int effects;
        // How many effects were folded into an earlier one while reading. Weights toward the same
        // target add up: 0.25 and 0.5 toward body 4 become one effect of 0.75 and count 1, while
        // bodies 4 and 5 stay apart and count 0.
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
        // Leaves out the merge counter, which is optional. The written text is already merged, so
        // nothing is left to fold.
        w.read(back);
        EXPECT_TRUE(VaVertexEqual(v, w)) << c.text;
    }
}

// In the text 0 means bulge and 1 means morph, while the kinds in memory have it the other way
// round. Writing a kind straight into the text would therefore turn one effect into the other.
TEST_F(VertexTest, KindNumbersOfMorphAndBulgeAreSwapped)
{
    std::istringstream in("0 0 0 0 1 2 3 4 5 6 0.5 7 0.25 1 0.1 0.2 0.3 8 0.4 0.6 -1");
    VaVertex v;
    v.read(in);
    // An assertion, not an expectation, since the lines below index both entries and cast them by
    // class.
    ASSERT_EQ(v.effects.count(), 2);
    EXPECT_EQ(v.effects[0]->kind, VaBulgeEffectKind);
    EXPECT_EQ(v.effects[1]->kind, VaMorphEffectKind);
    EXPECT_EQ(static_cast<VaVertexBulgeEffect*>(v.effects[0])->vn, 7);
    EXPECT_FLOAT_EQ(static_cast<VaVertexMorphL1V2Effect*>(v.effects[1])->uv, 0.6f);
}

// Reading stops at the first error, but effects completed before it stay on the vertex: in the
// flex2 case the flex effect of 0.5 is kept. A list that ends without -1 is an error too.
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
    // The weights sum to 1.2, which is above 1, so each is divided by it: 0.6 / 1.2 = 0.5. The
    // second call finds a sum of 1 and must change nothing.
    v.normalizeFlex2Weights();
    EXPECT_FLOAT_EQ(static_cast<VaVertexFlex2Effect*>(v.effects[0])->weight(), 0.5f);
    EXPECT_FLOAT_EQ(static_cast<VaVertexFlex2Effect*>(v.effects[1])->weight(), 0.5f);
    v.normalizeFlex2Weights();
    EXPECT_FLOAT_EQ(static_cast<VaVertexFlex2Effect*>(v.effects[0])->weight(), 0.5f);
    EXPECT_TRUE(v.hasDistinctFlex2Bodies());
    // Redirects the second effect to body 2 without merging it with the first. Two effects now
    // name one body, which collectFlex2BodyIds still lists once.
    v.changeEffectBodyId(3, 2);
    EXPECT_FALSE(v.hasDistinctFlex2Bodies());
    VtList<int> ids;
    v.collectFlex2BodyIds(ids);
    EXPECT_EQ(ids.count(), 1);
    // May live on the stack because its weight is merged into the first effect toward body 2, 0.5
    // + 0.25 = 0.75, and the list does not take the object. The result 0 reports this.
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
    // The last effect fills the gap, so {a, b, c} becomes {c, b} and the order is not kept. The
    // removed effect is not deleted, which leaves that to the caller.
    v.removeEffect(a);
    delete a;
    ASSERT_EQ(v.effects.count(), 2);
    EXPECT_EQ(v.effects[0], c);
    EXPECT_EQ(v.effects[1], b);
    {
        // Both copies are gone before v is read again below. If they had shared v's effects as
        // their own, their destruction would have freed them under v.
        VaVertex copy(v);
        EXPECT_NE(copy.effects[0], c);
        VaVertex assigned;
        assigned = v;
        EXPECT_TRUE(VaVertexEqual(assigned, v));
    }
    EXPECT_FLOAT_EQ(static_cast<VaVertexFlexEffect*>(v.effects[0])->weight, 3.0f);
    VtCoordSystem m(1.0f);
    // Row 3 holds the translation, and points are multiplied as row vectors: x = 1 * 2 + 5 = 7.
    m.m[3][0] = 5;
    m.m[0][0] = 2;
    v.x = 1;
    v.transform(m);
    EXPECT_FLOAT_EQ(v.x, 7.0f);
}

// The blend effect comes first, so the writer must pass over it and go on to the flex effect, not
// stop there.
TEST_F(VertexTest, BlendEffectsAreNotWrittenIntoTheLegacyText)
{
    VaVertex v(1, 2, 3);
    v.addEffect(new VaVertexBlendEffect);
    v.addEffect(new VaVertexFlexEffect(0.5f));
    EXPECT_EQ(fixed(v), "1.000000   2.000000   3.000000   2 0.500000 -1\n");
}

// A list as a control point's corners get it: built of clones, shareable.
VaVertexEffects sharedWeights(std::vector<std::pair<int, float>> weights)
{
    VaVertexEffects e;
    for (const auto& w : weights) e.addClone(VaVertexFlex2Effect(w.second, w.first));
    return e;
}

// The (body, weight) pairs of a list of two-body flex effects, read through
// const access.
std::vector<std::pair<int, float>> weightsOf(const VaVertexEffects& effects)
{
    std::vector<std::pair<int, float>> out;
    for (const Va_VertexEffect* e : effects) {
        auto f = static_cast<const VaVertexFlex2Effect*>(e);
        out.push_back({f ? f->bodyId : -1, f ? f->weightValue : 0.0f});
    }
    return out;
}

using Weights = std::vector<std::pair<int, float>>;

// The same built as the final model builds a control point's list: the
// effects packed into the list's storage.
VaVertexEffects packedWeights(std::vector<std::pair<int, float>> weights)
{
    std::vector<VaVertexFlex2Effect> effects;
    std::vector<const Va_VertexEffect*> pointers;
    for (const auto& w : weights) effects.push_back(VaVertexFlex2Effect(w.second, w.first));
    // Addresses are taken in a second loop, once effects has its final size. A push_back that
    // reallocates would leave earlier pointers dangling.
    for (const VaVertexFlex2Effect& e : effects) pointers.push_back(&e);
    // Clones the effects, so the result outlives both local vectors.
    return VaVertexEffects::clonesOf(pointers.data(), int(pointers.size()));
}

TEST_F(VertexTest, CopiesShareAListUntilOneIsChanged)
{
    // Each change is made on a copy of a; a must keep its list and effects,
    // and the copy must end with what the change made of it. The same
    // change made on a list held once must give the same (its effects
    // taken writable are single objects the caller may delete).
    struct Case {
        const char* name;
        std::function<void(VaVertex&)> change;
        // Compared in order, so it also fixes where a removal or an addition leaves the remaining
        // effects.
        Weights expected;
    } cases[] = {
        {"write through operator[]",
         [](VaVertex& v) { static_cast<VaVertexFlex2Effect*>(v.effects[1])->weightValue = 9; },
         {{2, 0.25f}, {3, 9.0f}, {4, 0.25f}}},
        {"add",
         [](VaVertex& v) { v.addEffect(new VaVertexFlex2Effect(1, 7)); },
         {{2, 0.25f}, {3, 0.5f}, {4, 0.25f}, {7, 1.0f}}},
        {"addClone",
         [](VaVertex& v) { v.effects.addClone(VaVertexFlex2Effect(1, 7)); },
         {{2, 0.25f}, {3, 0.5f}, {4, 0.25f}, {7, 1.0f}}},
        {"remove (the removed clone is not leaked)",
         [](VaVertex& v) { v.effects.remove(1); },
         {{2, 0.25f}, {4, 0.25f}}},
        {"setCount smaller", [](VaVertex& v) { v.effects.setCount(1); }, {{2, 0.25f}}},
        {"setCount larger",
         [](VaVertex& v) {
             // Growing from 3 to 4 opens a slot that the next line fills. The list owns the effect
             // put there like the others.
             v.effects.setCount(4);
             v.effects[3] = new VaVertexFlex2Effect(1, 8);
         },
         {{2, 0.25f}, {3, 0.5f}, {4, 0.25f}, {8, 1.0f}}},
        {"reserve", [](VaVertex& v) { v.effects.reserve(10); }, {{2, 0.25f}, {3, 0.5f}, {4, 0.25f}}},
        {"clear", [](VaVertex& v) { v.effects.clear(); }, {}},
        {"deleteAll", [](VaVertex& v) { v.effects.deleteAll(); }, {}},
        {"reset", [](VaVertex& v) { v.reset(); }, {}},
        {"assigned another shared list",
         [](VaVertex& v) {
             v.effects = sharedWeights({{5, 1.0f}});
         },
         {{5, 1.0f}}},
        {"assigned an unshared list",
         [](VaVertex& v) {
             // A list that was given a raw pointer is not shareable, so the assignment has to
             // clone. other is destroyed when the lambda returns, and v must not depend on it.
             VaVertex other;
             other.addEffect(new VaVertexFlex2Effect(1, 6));
             v = other;
         },
         {{6, 1.0f}}},
        {"deleteIf, the first and last dropped",
         [](VaVertex& v) {
             // The predicate picks what is deleted, so bodies 2 and 4 go and 3 remains.
             v.effects.deleteIf(
                 [](const Va_VertexEffect* e) { return static_cast<const VaVertexFlex2Effect*>(e)->bodyId != 3; });
         },
         {{3, 0.5f}}},
        {"deleteIf, the middle dropped",
         [](VaVertex& v) {
             v.effects.deleteIf(
                 [](const Va_VertexEffect* e) { return static_cast<const VaVertexFlex2Effect*>(e)->bodyId == 3; });
         },
         {{2, 0.25f}, {4, 0.25f}}},
        {"removeEffect of a pointer taken writable",
         [](VaVertex& v) {
             // Non-const access first gives v effects of its own. The pointer then belongs to v
             // alone, and deleting it after the removal leaves other holders untouched. The last
             // effect moves into slot 0, giving bodies 4, 3.
             Va_VertexEffect* e = v.effects[0];
             v.removeEffect(e);
             delete e;
         },
         {{4, 0.25f}, {3, 0.5f}}},
        {"changeEffectBodyId", [](VaVertex& v) { v.changeEffectBodyId(3, 9); }, {{2, 0.25f}, {9, 0.5f}, {4, 0.25f}}},
        {"normalizeFlex2Weights",
         [](VaVertex& v) {
             // Raises the sum to 0.25 + 0.5 + 0.25 + 1 = 2, so normalizing halves every weight.
             v.addEffect(new VaVertexFlex2Effect(1, 5));
             v.normalizeFlex2Weights();
         },
         {{2, 0.125f}, {3, 0.25f}, {4, 0.125f}, {5, 0.5f}}},
        {"addFlex2Effect merged",
         [](VaVertex& v) {
             VaVertexFlex2Effect more(0.5f, 2);
             EXPECT_EQ(v.addFlex2Effect(&more), 0);
         },
         {{2, 0.75f}, {3, 0.5f}, {4, 0.25f}}},
    };
    // Both ways of building run through every case, because effects packed into the list's storage
    // cannot be freed one by one like separately allocated ones.
    for (auto build : {sharedWeights, packedWeights}) {
        VaVertex a;
        a.effects = build({{2, 0.25f}, {3, 0.5f}, {4, 0.25f}});
        ASSERT_TRUE(a.effects.isShareable());
        const Weights original = weightsOf(a.effects);
        for (const Case& c : cases) {
            // A new list for each case with a single holder, so the change acts on it without
            // another copy to protect.
            VaVertex alone;
            alone.effects = build(original);
            c.change(alone);
            EXPECT_EQ(weightsOf(alone.effects), c.expected) << c.name << " (held once)";
            // Remembers the identity of a's store and of its first effect. Equal weights alone
            // would not reveal that a had been moved to a new list. std::as_const keeps this look
            // from counting as writable access.
            const void* before = a.effects.storeId();
            const Va_VertexEffect* first = std::as_const(a.effects)[0];
            VaVertex b(a);
            // Must hold for the rest to mean anything: if the copy did not share, a would be
            // unaffected by any change.
            ASSERT_EQ(b.effects.storeId(), before) << c.name;
            c.change(b);
            EXPECT_EQ(weightsOf(b.effects), c.expected) << c.name;
            EXPECT_EQ(a.effects.storeId(), before) << c.name;
            EXPECT_EQ(std::as_const(a.effects)[0], first) << c.name;
            EXPECT_EQ(weightsOf(a.effects), original) << c.name;
            // By now b has left the store, and its share of the count must have gone with it.
            EXPECT_FALSE(a.effects.isShared()) << c.name;
            // Skipped for the cases that leave b empty, where there are no effects that need a
            // store of their own.
            if (b.effects.count() > 0) {
                EXPECT_NE(b.effects.storeId(), before) << c.name;
            }
            // Once b is gone, a is the list's last holder and still sound.
        }
        // Reading never unshares.
        VaVertex c(a);
        EXPECT_TRUE(c.hasDistinctFlex2Bodies());
        VtList<int> ids;
        c.collectFlex2BodyIds(ids);
        EXPECT_TRUE(VaVertexEqual(a, c));
        // Mutating methods must look for work before asking for write access. If they unshared
        // first, a call that changes nothing would still cost a clone of the list.
        c.changeEffectBodyId(42, 43);  // toward no body of the list: nothing to change
        c.normalizeFlex2Weights();     // sums to 1: nothing to change
        EXPECT_EQ(c.effects.storeId(), a.effects.storeId());
        EXPECT_TRUE(a.effects.isShared());
    }
}

// A class derived from an effect may hold more than it: its clones must be
// whole objects of its class.
class TaggedFlex2Effect : public VaVertexFlex2Effect {
public:
    TaggedFlex2Effect(float w, int body, long t) : VaVertexFlex2Effect(w, body), tag(t) {}
    // Without this override the inherited clone would produce the base class and drop tag.
    Va_VertexEffect* clone() const override { return new TaggedFlex2Effect(*this); }
    long tag;
};

// Copying by kind or by the size of the base class would slice the tagged effect. The plain one
// stands next to it so that both sorts sit in one list, and deleteIf on the shared copy then makes
// the list clone them again.
TEST_F(VertexTest, ClonesOfDerivedEffectsKeepTheirClass)
{
    TaggedFlex2Effect tagged(0.5f, 2, 77);
    VaVertexFlex2Effect plain(0.5f, 3);
    const Va_VertexEffect* effects[] = {&plain, &tagged};
    VaVertex v;
    v.effects = VaVertexEffects::clonesOf(effects, 2);
    VaVertex copy(v);
    copy.effects.deleteIf(
        [](const Va_VertexEffect* e) { return static_cast<const VaVertexFlex2Effect*>(e)->bodyId == 3; });
    for (const VaVertex* x : {&v, &copy}) {
        // The last entry is the tagged effect in both lists: {plain, tagged} in v and {tagged} in
        // copy.
        const Va_VertexEffect* e = x->effects[x->effects.count() - 1];
        ASSERT_EQ(typeid(*e), typeid(TaggedFlex2Effect));
        EXPECT_EQ(static_cast<const TaggedFlex2Effect*>(e)->tag, 77);
    }
}

TEST_F(VertexTest, AWritablePointerNeverReachesALaterCopy)
{
    // Taken through operator[], data() or begin(), or given to add: the
    // caller may write through it after the copy.
    std::function<Va_VertexEffect*(VaVertex&)> takes[] = {
        [](VaVertex& v) { return v.effects[0]; },
        [](VaVertex& v) { return v.effects.data()[0]; },
        [](VaVertex& v) { return *v.effects.begin(); },
        [](VaVertex& v) {
            // Empties the list and adds an effect whose pointer the caller keeps. The vertex owns
            // it from then on, but it can still be written through e.
            v.effects.deleteAll();
            Va_VertexEffect* e = new VaVertexFlex2Effect(0.5f, 2);
            v.addEffect(e);
            return e;
        },
    };
    for (auto& take : takes) {
        VaVertex v;
        v.effects = sharedWeights({{2, 0.5f}});
        // Made while the list is still shareable, so it shares with v until take splits v off.
        VaVertex earlier(v);
        Va_VertexEffect* kept = take(v);
        EXPECT_FALSE(v.effects.isShareable());
        // Copied after the pointer was handed out, so the effects must be cloned here. Sharing
        // them would let the write through kept below change this copy as well.
        VaVertex later(v);
        VaVertex assigned;
        assigned = v;
        static_cast<VaVertexFlex2Effect*>(kept)->weightValue = 7;
        EXPECT_EQ(weightsOf(earlier.effects), (Weights{{2, 0.5f}}));
        EXPECT_EQ(weightsOf(later.effects), (Weights{{2, 0.5f}}));
        EXPECT_EQ(weightsOf(assigned.effects), (Weights{{2, 0.5f}}));
        EXPECT_EQ(weightsOf(v.effects), (Weights{{2, 7.0f}}));
        // The clones a copy holds are shareable again: no one else has them.
        EXPECT_TRUE(later.effects.isShareable());
    }
}

TEST_F(VertexTest, SharedListsLetGoInAnyOrderAndOnAnyThread)
{
    // The last holder deletes the effects, whichever it is; copies made and
    // dropped on several threads keep the count (a miscount leaks or frees
    // twice, which the sanitizers report).
    for (int last = 0; last < 3; ++last) {
        std::vector<VaVertex> holders(3);
        holders[0].effects = sharedWeights({{1, 0.5f}, {2, 0.5f}});
        holders[1] = holders[0];
        holders[2] = holders[1];
        // Drops the other two holders in index order, so the survivor is in turn the first, the
        // middle and the last one made.
        for (int k = 0; k < 3; ++k)
            if (k != last) holders[size_t(k)].reset();
        EXPECT_FALSE(holders[size_t(last)].effects.isShared());
        EXPECT_EQ(weightsOf(holders[size_t(last)].effects), (Weights{{1, 0.5f}, {2, 0.5f}}));
    }
    VaVertex shared;
    shared.effects = sharedWeights({{1, 0.5f}, {2, 0.5f}});
    std::vector<std::vector<VaVertex>> copies(8);
    // Each call touches only its own copies[i]; what the threads have in common is shared's list
    // and its holder count.
    VtForEachInParallel(copies.size(), 4, [&](std::size_t i) {
        const VaVertex& source = shared;
        for (int k = 0; k < 2000; ++k) copies[i].push_back(source);
        // Resets the even copies, which leaves 1000 of the 2000 holding the list.
        for (std::size_t k = 0; k < copies[i].size(); k += 2) copies[i][k].reset();
        // Copy 1 is odd and so has survived the resets. Writing to it must detach it while other
        // threads are still copying the same list.
        if (i % 2) static_cast<VaVertexFlex2Effect*>(copies[i][1].effects[0])->weightValue = 3;
    });
    EXPECT_EQ(weightsOf(shared.effects), (Weights{{1, 0.5f}, {2, 0.5f}}));
    // Releases the remaining holders. If one release had been missed, shared would still count as
    // shared below.
    copies.clear();
    EXPECT_FALSE(shared.effects.isShared());
}

TEST_F(VertexTest, AModelCopyIsIndependentOfItsOriginal)
{
    VaModel original;
    original.addReferenceBody();
    original.addBody(1, 0, "a", VtCoordSystemIdentity);
    original.addBody(2, 1, "b", VtCoordSystemIdentity);
    VaPolygon p;
    p.bodyId = 1;
    VtDArray<VaVertex> corners(3);
    corners[1].x = 1;
    corners[2].y = 1;
    VaVertexEffects point = sharedWeights({{1, 0.5f}, {2, 0.5f}});
    for (int i = 0; i < 3; ++i) corners[i].effects = point;
    // The corners hold the same list at this point, so emptying point must only let go of its own
    // hold and not delete their effects.
    point.deleteAll();
    p.setVertices(corners);
    original.addPolygon(1, p);
    // Adds the same polygon twice, so six corners in the model start from one list.
    original.addPolygon(1, p);
    {
        VaModel copy(original);
        // Redirects body 1's effects from body 2 to body 1. They are not merged, which is why the
        // copy is expected to show two entries of 0.5 toward body 1.
        copy.body(1)->changeEffectBodyIds(2, 1);
        VaModel assigned;
        assigned = original;
        // A const view of the very corner the next line changes, so that reading the result does
        // not itself ask for write access.
        const VaVertex& v = assigned.polygonList[1]->vertices()[2];
        static_cast<VaVertexFlex2Effect*>(assigned.polygonList[1]->vertices()[2].effects[0])->weightValue = 5;
        EXPECT_EQ(weightsOf(v.effects), (Weights{{1, 5.0f}, {2, 0.5f}}));
        EXPECT_EQ(weightsOf(copy.polygonList[0]->vertices()[0].effects), (Weights{{1, 0.5f}, {1, 0.5f}}));
    }
    // Runs after both copies are destroyed, so it catches a change that leaked into the original
    // as well as an effect freed along with a copy.
    for (const VaPolygon* q : original.polygonList)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(weightsOf(q->vertices()[i].effects), (Weights{{1, 0.5f}, {2, 0.5f}}));
}

} // namespace
