/*
 * Tests a mapping in memory. The tests fill VaMapping objects with small body maps, change them
 * and check two views of the same maps: the list, which also keeps maps with a repeated id, and
 * the index by body id, which has at most one map per id. Variable ids start at 1, and 0 locks a
 * transform. Failures are read from vtMessages, a global list that no fixture clears here, so
 * tests clear it themselves where a later check needs it empty.
 */
#include "motion/VaMapping.h"

#include "geometry/VtCoordSystem.h"
#include "model/VaModel.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

namespace {

VtList<int> list(std::initializer_list<int> v)
{
    VtList<int> l;
    for (int x : v) l.append(x);
    return l;
}

// Rotations z, y, x driven by the given ids (rx, ry, rz), translations locked.
VaUnlockedBodyMap rotations(int bodyId, int rx, int ry, int rz)
{
    // The second list goes by type number, not by the order in the first: rx belongs to type 4 and
    // rz to type 6. So rotations(1, 1, 2, 3) puts variable 3 on type 6, as VariableQueries
    // expects.
    return VaUnlockedBodyMap(bodyId, list({1, 2, 3, 6, 5, 4}), list({0, 0, 0, rx, ry, rz}));
}

// Every indexed map is in the list and carries the id it is indexed by.
void expectIndexAgrees(const VaMapping& m)
{
    for (int id = 0; id < m.bodyMapIndexCount(); ++id) {
        const VaUnlockedBodyMap* map = m.bodyMap(id);
        if (!map) continue;
        EXPECT_EQ(map->bodyId(), id);
        bool inList = false;
        // Compares pointers, so index and list have to hold the same object. The reverse is not
        // asked: a listed map may have lost its index entry to another with its id.
        for (int i = 0; i < m.numBodyMaps(); ++i) inList = inList || m.bodyMaps()[i] == map;
        EXPECT_TRUE(inList) << id;
    }
}

}  // namespace

TEST(VaMapping, DuplicateBodyIds)
{
    VaMapping m;
    EXPECT_EQ(m.numVariables(), 0);
    m.updateNumVariables();
    EXPECT_EQ(m.numVariables(), 0);
    m.addBodyMapCopy(rotations(3, 1, 2, 3));
    m.addBodyMapCopy(rotations(3, 4, 5, 6));
    EXPECT_EQ(m.numBodyMaps(), 2);
    // The map added last takes the index entry while both stay listed, and removing id 3 below
    // takes both away.
    EXPECT_EQ(m.bodyMap(3)->rxVariableId(), 4);
    EXPECT_EQ(m.numVariables(), 6);
    EXPECT_EQ(m.bodyMap(-1), nullptr);
    EXPECT_EQ(m.bodyMap(40), nullptr);
    // A negative body id has no place in the index: refused.
    EXPECT_FALSE(m.addBodyMap(new VaUnlockedBodyMap(-2)));
    EXPECT_FALSE(m.addBodyMap(new VaUnlockedBodyMap(vaMaxMappingBodyId + 1)));
    EXPECT_EQ(m.numBodyMaps(), 2);
    m.removeBodyMap(3);
    EXPECT_EQ(m.numBodyMaps(), 0);
    EXPECT_EQ(m.bodyMap(3), nullptr);
}

TEST(VaMapping, MoveBodyMapKeepsListAndIndexInAgreement)
{
    VaMapping m;
    m.addBodyMapCopy(rotations(2, 1, 2, 3));
    m.addBodyMapCopy(rotations(5, 4, 5, 6));
    // None of these may change anything: the same id, a negative source, a negative target, a
    // source beyond the ids in use (9) and one in the gap between 2 and 5 (4).
    struct Row { int from, to; } noOps[] = {{2, 2}, {-1, 3}, {2, -1}, {9, 1}, {4, 1}};
    for (const Row& r : noOps) {
        m.moveBodyMap(r.from, r.to);
        EXPECT_EQ(m.bodyMap(2)->rxVariableId(), 1) << r.from << " " << r.to;
        EXPECT_EQ(m.bodyMap(5)->rxVariableId(), 4);
    }
    m.moveBodyMap(2, 8);
    EXPECT_EQ(m.bodyMap(2), nullptr);
    EXPECT_EQ(m.bodyMap(8)->rxVariableId(), 1);
    expectIndexAgrees(m);
    // Onto an occupied id: the displaced map stays listed, unindexed.
    m.moveBodyMap(8, 5);
    EXPECT_EQ(m.bodyMap(5)->rxVariableId(), 1);
    EXPECT_EQ(m.numBodyMaps(), 2);
    expectIndexAgrees(m);
    // Removing a locked map clears its own index entry only.
    m.addBodyMapCopy(rotations(7, 0, 0, 0));
    m.removeLockedBodyMaps();
    // The two left are the indexed map and the displaced one, whose rx variable 4 keeps it from
    // counting as locked.
    EXPECT_EQ(m.numBodyMaps(), 2);
    EXPECT_EQ(m.bodyMap(7), nullptr);
    EXPECT_EQ(m.bodyMap(5)->rxVariableId(), 1);
    expectIndexAgrees(m);
}

TEST(VaMapping, ListConstructorCountsDistinctIdsAndCompactionCoversThem)
{
    VtList<VaUnlockedBodyMap*> maps;
    VaUnlockedBodyMap a = rotations(1, 2, 7, 0);
    VaUnlockedBodyMap b = rotations(2, 7, 0, 0);
    maps.append(&a);
    maps.append(&b);
    VaMapping m(maps);
    EXPECT_EQ(m.numVariables(), 2);  // distinct ids 2 and 7, below the largest
    VaMapping::SliderGroup g(VtStr("face"));
    g.sliders.append(VaMapping::Slider(VtStr("smile"), 9));  // beyond the table below
    g.sliders.append(VaMapping::Slider(VtStr("blink"), 7));
    m.addSliderGroup(g);
    // The table lists the ids used by body maps in rising order, and an id's place in it, counted
    // from 1, is its new id: 2 becomes 1 and 7 becomes 2. Sliders follow the table but add nothing
    // to it.
    VtDArray<int> used = m.compactVariables();
    ASSERT_EQ(used.count(), 2);
    EXPECT_EQ(used[0], 2);
    EXPECT_EQ(used[1], 7);
    EXPECT_EQ(m.bodyMap(1)->rxVariableId(), 1);
    EXPECT_EQ(m.bodyMap(1)->ryVariableId(), 2);
    EXPECT_EQ(m.bodyMap(2)->rxVariableId(), 2);
    EXPECT_EQ(m.sliderGroups()[0].sliders[0].variableId, 9);  // outside the table: kept
    EXPECT_EQ(m.sliderGroups()[0].sliders[1].variableId, 2);
    // The kept slider id 9 still counts here, although the body maps now use only 1 and 2.
    EXPECT_EQ(m.numVariables(), 9);

    // A huge id (a damaged file) compacts without a table that large; an
    // unused slider id within the range goes to 0.
    VaMapping big;
    big.addBodyMapCopy(rotations(1, 2000000000, 5, 0));
    VaMapping::SliderGroup h(VtStr("h"));
    h.sliders.append(VaMapping::Slider(VtStr("s"), 6));
    big.addSliderGroup(h);
    VtDArray<int> bigUsed = big.compactVariables();
    ASSERT_EQ(bigUsed.count(), 2);
    EXPECT_EQ(big.bodyMap(1)->rxVariableId(), 2);
    EXPECT_EQ(big.bodyMap(1)->ryVariableId(), 1);
    EXPECT_EQ(big.sliderGroups()[0].sliders[0].variableId, 0);
    EXPECT_EQ(big.numVariables(), 2);

    VaMapping copy;
    copy = m;
    copy.setNumVariables(1);
    VaMapping again(copy);
    EXPECT_EQ(again.numVariables(), 1);  // assignment takes the count as it is
    EXPECT_TRUE(again == m);
}

TEST(VaMapping, AddMapping)
{
    VaMapping three;
    three.addBodyMapCopy(rotations(1, 1, 2, 3));
    VaMapping two;
    two.addBodyMapCopy(rotations(1, 1, 2, 0));

    VaMapping m = three;
    // An offset of -1 puts the new variables after the 3 already there: 1 and 2 become 4 and 5,
    // and a locked 0 stays 0. Body 1 moves by 4 to 5.
    m.addMapping(two, 4, -1);
    EXPECT_FALSE(vtMessages.hasMessages());
    EXPECT_EQ(m.numVariables(), 5);
    EXPECT_EQ(m.bodyMap(5)->rxVariableId(), 4);
    EXPECT_EQ(m.bodyMap(5)->ryVariableId(), 5);
    EXPECT_EQ(m.bodyMap(5)->rzVariableId(), 0);

    // With offset 2 the ids 1 and 2 become 3 and 4, and 3 is taken. Body 1 with offset -1 gives 0,
    // with offset 0 it meets the existing body 1, and with 2147483647 the sum passes the int
    // range, so the message reports the largest int instead.
    struct Row {
        int bodyOffset, varOffset;
        const char* error;
    } rows[] = {
        {4, 2, "The resulting mapping would have overlapping system variable ids."},
        {-1, -1, "The resulting body id 0 would be invalid."},
        {0, -1, "The resulting mapping would contain two mappings for body id 1."},
        {2147483647, -1, "The resulting body id 2147483647 would be invalid."},
    };
    for (const Row& r : rows) {
        vtMessages.clear();
        VaMapping n = three;
        n.addMapping(two, r.bodyOffset, r.varOffset);
        ASSERT_TRUE(vtMessages.topIsError());
        EXPECT_EQ(vtMessages.top()->text(), VtStr(r.error));
        EXPECT_EQ(n.numBodyMaps(), 1);
    }
    vtMessages.clear();

    VaMapping none;
    none.addBodyMapCopy(rotations(2, 0, 0, 0));
    VaMapping n = three;
    n.addMapping(none, 0, 1);  // no variables: no overlap at any offset
    EXPECT_FALSE(vtMessages.hasMessages());
    EXPECT_EQ(n.numBodyMaps(), 2);
    EXPECT_EQ(n.numVariables(), 3);

    VaMapping c;
    c.addInclude(VtStr("x.dof"), 0, -1);
    // combine() replaces what c held, its include with it; offset 1 turns body 1 of the second
    // mapping into body 2.
    c.combine(three, two, 1, -1);
    EXPECT_EQ(c.numBodyMaps(), 2);
    EXPECT_EQ(c.includes().count(), 0);
}

TEST(VaMapping, EqualityAndSliders)
{
    VaMapping a, b;
    a.addBodyMapCopy(rotations(1, 1, 2, 3));
    a.addBodyMapCopy(rotations(2, 4, 0, 0));
    b.addBodyMapCopy(rotations(2, 4, 0, 0));
    b.addBodyMapCopy(rotations(1, 1, 2, 3));
    b.setNumVariables(40);
    // Neither the order of the maps nor the variable count takes part in equality, while includes
    // and texture index maps do.
    EXPECT_TRUE(a == b);
    a.addInclude(VtStr("sub.dof"), 3, -1);
    EXPECT_FALSE(a == b);
    b.addInclude(VtStr("sub.dof"), 3, -1);
    EXPECT_TRUE(a == b);
    b.addTextureIndexMap(1, 2);
    EXPECT_FALSE(a == b);

    VaMapping::SliderGroup g(VtStr("face"));
    g.sliders.append(VaMapping::Slider(VtStr("smile"), 3));
    a.addSliderGroup(g);
    a.addSliderGroup(g);
    EXPECT_EQ(a.sliderVariableId(VtStr("smile"), "face"), 3);
    EXPECT_EQ(a.sliderVariableId(VtStr("frown"), "face"), 0);
    EXPECT_EQ(a.sliderVariableId(VtStr("smile"), "body"), 0);
    EXPECT_NE(a.findSliderGroup(VtStr("face")), nullptr);
    a.removeSliderGroups(VtStr("face"));
    EXPECT_EQ(a.sliderGroups().count(), 0);
}

TEST(VaMapping, CheckTransformationsWithoutAModel)
{
    VaMapping source, edited;
    source.addBodyMapCopy(rotations(1, 1, 2, 3));
    source.addBodyMapCopy(rotations(4, 4, 0, 0));
    edited.addBodyMapCopy(rotations(1, 1, 2, 3));
    edited.addBodyMapCopy(rotations(9, 5, 0, 0));
    // Body 9 exists only in the edited mapping and is not what gets reported; the message is about
    // body 4, which the source has and the edited mapping lacks.
    EXPECT_FALSE(edited.checkTransformations(source, nullptr));
    EXPECT_EQ(vtMessages.top()->text(), VtStr("The source model has extra transformations for body with id of 4."));
    edited.addBodyMapCopy(rotations(4, 5, 0, 0));
    EXPECT_FALSE(edited.checkTransformations(source, nullptr));
    EXPECT_EQ(vtMessages.top()->text(), VtStr("The transformations do not match for body with id of 4."));
    // With a model the body is named; a body the model lacks falls back to its id.
    VaModel model;
    model.addBody(4, 0, "elbow", VtCoordSystem(1.0f));
    EXPECT_FALSE(edited.checkTransformations(source, &model));
    EXPECT_EQ(vtMessages.top()->text(), VtStr("The transformations do not match for body \"elbow\"."));
    VaModel empty;
    EXPECT_FALSE(edited.checkTransformations(source, &empty));
    EXPECT_EQ(vtMessages.top()->text(), VtStr("The transformations do not match for body with id of 4."));
    vtMessages.clear();
    EXPECT_TRUE(source.checkTransformations(source, nullptr));
}

TEST(VaMapping, VariableQueries)
{
    VaMapping m;
    m.addBodyMapCopy(rotations(1, 1, 2, 3));
    VaUnlockedBodyMap shared(2);
    shared.appendSimpleTransform(4, 3);
    shared.appendSimpleTransform(1, 0);
    m.addBodyMapCopy(shared);
    VtDArray<int> ids;
    // Variable 3 drives rz of body 1 and rx of body 2, so both are found. The query empties ids
    // first: the next call, with 0, leaves nothing from this one.
    m.bodyIdsUsingVariable(ids, 3);
    EXPECT_EQ(ids.count(), 2);
    m.bodyIdsUsingVariable(ids, 0);
    EXPECT_EQ(ids.count(), 0);
    EXPECT_TRUE(m.isVariableShared(m.bodyMap(2)->rxTransform()));
    EXPECT_FALSE(m.isVariableShared(m.bodyMap(2)->txTransform()));  // locked
    EXPECT_FALSE(m.isVariableShared(m.bodyMap(1)->rxTransform()));
    m.bodyIdsSharingVariables(ids, m.bodyMap(2)->rxTransform());
    ASSERT_EQ(ids.count(), 1);
    EXPECT_EQ(ids[0], 1);

    VaConvertMotionMapping c(m);
    // A held variable drops out of the usual query and is answered by the held ones instead:
    // variable 3 in body 1, on transform type 6, its rz.
    c.heldVariables.heldVariableIds.insert(3);
    c.bodyIdsUsingVariable(ids, 3);
    EXPECT_EQ(ids.count(), 0);
    c.heldVariableIdsOfBody(ids, 1);
    ASSERT_EQ(ids.count(), 1);
    EXPECT_EQ(ids[0], 3);
    c.heldTransformTypesOfBody(ids, 1);
    ASSERT_EQ(ids.count(), 1);
    EXPECT_EQ(ids[0], 6);
    c.heldVariableIdsOfBody(ids, 77);
    EXPECT_EQ(ids.count(), 0);
}
