/*
 * Builds small body maps and checks how they order, find, compare, edit and renumber their
 * transforms, and how attributes store values in a frame. Codes 1 to 6 are tx, ty, tz, rx, ry, rz:
 * one list gives their order, a second their variable ids, with 0 for a locked transform. Most
 * edits are checked by printing the code sequence as one string of digits. The last test reads a
 * map through wrappers that leave out held variables.
 */
#include "motion/VaBodyMap.h"

#include "motion/VaFrame.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

VtList<int> list(std::initializer_list<int> v)
{
    VtList<int> l;
    for (int x : v) l.append(x);
    return l;
}

// The ids are looked up by code - 1, not by position: code 6 stands fourth in the order but takes
// the sixth id, so rz has variable 3, ry 2 and rx 1.
VaUnlockedBodyMap converterMap(int bodyId)
{
    return VaUnlockedBodyMap(bodyId, list({1, 2, 3, 6, 5, 4}), list({0, 0, 0, 1, 2, 3}));
}

// Each code must be a single digit, since it becomes a character by being added to '0'.
std::string codes(const VaUnlockedTransformList& l)
{
    std::string s;
    for (int i = 0; i < l.count(); ++i) s += char('0' + l.typeCodeAt(i));
    return s;
}

}  // namespace

TEST(VaBodyMap, SimpleTransformsInConverterOrder)
{
    VaUnlockedBodyMap map = converterMap(4);
    EXPECT_EQ(codes(map), "123654");
    EXPECT_EQ(map.rzVariableId(), 3);
    EXPECT_EQ(map.ryVariableId(), 2);
    EXPECT_EQ(map.rxVariableId(), 1);
    int order[3] = {0, 0, 0};
    // Rotations are reported as axis numbers from x = 1 to z = 3, so codes 6, 5, 4 come back as 3,
    // 2, 1.
    EXPECT_EQ(map.rotationOrder(order), 3);
    EXPECT_EQ(order[0], 3);
    EXPECT_EQ(order[1], 2);
    EXPECT_EQ(order[2], 1);
    EXPECT_FALSE(map.hasUnlockedTranslation());
    EXPECT_TRUE(map.hasUnlockedRotation());
    VtDArray<int> unlocked;
    map.unlockedRotationOrder(unlocked);
    EXPECT_EQ(unlocked.count(), 3);

    // Codes outside 1..6 are skipped; a short id table gives locked transforms.
    VaUnlockedBodyMap odd(1, list({0, 4, 9, 1}), list({5}));
    EXPECT_EQ(codes(odd), "41");
    // Code 1 reads the first id, 5, while code 4 would need a fourth entry and so gets 0.
    EXPECT_EQ(odd.txVariableId(), 5);
    EXPECT_EQ(odd.rxVariableId(), 0);
    EXPECT_EQ(odd.ryVariableId(), 0);  // no such transform: 0, no crash
}

TEST(VaBodyMap, RotationOrderIsBoundedByTheBuffer)
{
    VaUnlockedBodyMap map(1);
    // Five rotations are more than either buffer holds; the result is the number written, 3 and
    // then 2, not the number in the map.
    for (int code : {4, 5, 6, 4, 6}) map.appendSimpleTransform(code, 1);
    int buffer[3] = {0, 0, 0};
    EXPECT_EQ(map.rotationOrder(buffer), 3);
    VtDArray<int> two;
    two.setLength(2, 0);
    EXPECT_EQ(map.rotationOrder(two), 2);
    map.rotationAxisNumbers(two);
    EXPECT_EQ(two[0], 1);
    EXPECT_EQ(two[1], 2);
}

TEST(VaBodyMap, CopyAssignmentAndEquality)
{
    VaUnlockedBodyMap a = converterMap(2);
    a.scaleVariableIds[1] = 7;
    a.addAttribute(VaBodyMapAttribute("focus", 4, VaBodyMapAttribute::FloatType));
    VaUnlockedBodyMap copy(a);
    EXPECT_EQ(copy.scaleVariableIds[1], 7);
    VaUnlockedBodyMap assigned(9);
    assigned.scaleVariableIds[0] = 5;
    assigned = a;
    // Unlike the copy constructor, assignment takes over the body id but not the scale ids: slot 0
    // keeps its 5 and slot 1 does not become 7.
    EXPECT_EQ(assigned.scaleVariableIds[0], 5);
    EXPECT_EQ(assigned.scaleVariableIds[1], 0);
    EXPECT_EQ(assigned.bodyId(), 2);
    // Equality ignores the scale ids, which differ here, and the body id, which differs after the
    // next step.
    EXPECT_TRUE(assigned == a);
    assigned.setBodyId(3);
    EXPECT_TRUE(assigned == a);
    EXPECT_FALSE(assigned.equalsIncludingBodyId(a));
    assigned.attributes[0].variableId = 5;
    EXPECT_FALSE(assigned == a);
    copy.setSimpleTransforms(list({1, 2, 3, 4, 5, 6}), list({0, 0, 0, 0, 0, 0}));
    // Setting new simple transforms also resets the scale ids.
    EXPECT_EQ(copy.scaleVariableIds[1], 0);
    EXPECT_FALSE(copy == a);
    int index = 9;
    // The lookup ignores case, and it writes the index on failure too, as -1, so an old value is
    // not taken for a hit.
    EXPECT_NE(a.findAttribute("FOCUS", &index), nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(a.findAttribute("zoom", &index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_TRUE(a.hasNumericAttribute());
}

TEST(VaBodyMap, FindersAndBuilders)
{
    VaUnlockedBodyMap map(1);
    VtDArray<int> ids;
    ids.append(2);
    VtDArray<float> coefs;
    coefs.append(1.5f);
    map.appendCombTransform(1, ids, coefs, 0);
    map.appendSimpleTransform(6, 3);
    EXPECT_NE(map.findTransform(1), nullptr);
    // The tx here is a combination, which findTransform and hasUnlockedTx see but txTransform does
    // not.
    EXPECT_EQ(map.txTransform(), nullptr);
    EXPECT_EQ(map.findTransform(0), nullptr);
    EXPECT_TRUE(map.hasUnlockedTx());

    map.insertSimpleTransform(-1, 2, 0);  // outside: appends
    map.insertSimpleTransform(0, 5, 0);
    EXPECT_EQ(codes(map), "5162");
    EXPECT_FALSE(map.insertAfterDofIndex(0, VaMakeSimpleTransform(4, 0)));  // no rx: unchanged
    EXPECT_EQ(codes(map), "5162");
    // Index 2 means rz, so code 4 goes in directly behind the 6.
    EXPECT_TRUE(map.insertAfterDofIndex(2, VaMakeSimpleTransform(4, 0)));
    EXPECT_EQ(codes(map), "51642");
    map.replaceTransform(7, VaRotation(VtXAxis, 1));  // outside: unchanged
    map.replaceTransform(0, VaTranslation(VtZAxis, 1));
    EXPECT_EQ(codes(map), "31642");

    // A short renumbering table leaves larger ids as they are.
    VtDArray<int> table;
    table.append(10);
    table.append(20);
    // Id n becomes table[n - 1]: 1 turns into 10, and 2 into 20 even inside the combination.
    map.renumberVariables(table);
    EXPECT_EQ(map.tzVariableId(), 10);
    EXPECT_EQ(map.findTransform(1)->combination()->variableIds[0], 20);
    EXPECT_EQ(map.rzVariableId(), 3);
    VtDArray<int> all;
    map.variableIds(all);
    // The locked rx and ty have id 0 and are not listed, which leaves 10, 20 and 3.
    EXPECT_EQ(all.count(), 3);
    EXPECT_TRUE(map.usesVariable(20));
    VtList<VaUnlockedTransform*> using3;
    map.transformsUsingVariable(using3, 3);
    EXPECT_EQ(using3.count(), 1);

    std::ostringstream os;
    VaUnlockedBodyMap small(5);
    small.appendSimpleTransform(1, 2);
    small.appendSimpleTransform(5, 0);
    os << small;
    EXPECT_EQ(os.str(), "5  Translation  XAxis  2\nRotation  YAxis  0");
}

TEST(VaBodyMap, OrderLockedTransforms)
{
    // The ids again go by code. In the third row the unlocked tz, ty, tx keep their relative
    // order, and the locked rotations land directly behind tz as 6, 5, 4.
    struct Row {
        std::initializer_list<int> order, ids;
        const char* expected;
    } rows[] = {
        {{4, 5, 6, 1, 2, 3}, {0, 0, 0, 0, 0, 0}, "123654"},
        {{6, 5, 4, 1, 2, 3}, {0, 0, 0, 1, 2, 3}, "123654"},
        {{3, 2, 1, 4, 5, 6}, {1, 2, 3, 0, 0, 0}, "365421"},
    };
    for (const Row& row : rows) {
        VaUnlockedBodyMap map(1, list(row.order), list(row.ids));
        map.orderLockedTransforms();
        EXPECT_EQ(codes(map), row.expected);
    }
    VaUnlockedBodyMap partial(1);
    partial.appendSimpleTransform(5, 2);
    partial.completeTransforms();
    EXPECT_EQ(codes(partial), "123654");
    EXPECT_EQ(partial.ryVariableId(), 2);
}

TEST(VaBodyMap, AttributeValues)
{
    VaFrame frame(0, 3);
    // Integers round with halves going up, as floor(x + 0.5) does: 2.5 gives 3 but -2.5 gives -2,
    // where std::round would give -3. A negative bool input is stored as 0.
    struct Row {
        VaBodyMapAttribute::Type_t type;
        double in;
        float stored;
    } rows[] = {
        {VaBodyMapAttribute::BoolType, 0.7, 1},   {VaBodyMapAttribute::BoolType, -3, 0},
        {VaBodyMapAttribute::IntType, 2.5, 3},    {VaBodyMapAttribute::IntType, -2.5, -2},
        {VaBodyMapAttribute::FloatType, 2.5, 2.5f},
    };
    for (const Row& row : rows) {
        VaBodyMapAttribute a("a", 2, row.type);
        a.setValue(frame, 1, row.in);
        EXPECT_FLOAT_EQ(frame.value(2), row.stored);
        double out = 0;
        EXPECT_TRUE(a.value(&out, 1, frame));
        EXPECT_FLOAT_EQ(float(out), row.stored);
    }

    // With variable id -1 the frame has no slot for the value, so it is kept as text in a tag
    // named after body and attribute; asking for body 2 looks for another tag and fails.
    VaBodyMapAttribute tagged("focus", -1, VaBodyMapAttribute::DoubleType);
    EXPECT_EQ(tagged.tagName(1), VtStr("body1.focus"));
    double out = 0;
    EXPECT_FALSE(tagged.value(&out, 1, frame));  // no tags yet
    tagged.setValue(frame, 1, 35);
    EXPECT_EQ(frame.tagValue("body1.focus"), VtStr("35"));
    EXPECT_TRUE(tagged.value(&out, 1, frame));
    EXPECT_EQ(out, 35);
    EXPECT_FALSE(tagged.value(&out, 2, frame));
    // An id beyond the frame's values goes to the tag as well.
    VaBodyMapAttribute beyond("zoom", 9, VaBodyMapAttribute::FloatType);
    beyond.setValue(frame, 3, 0.125);
    EXPECT_EQ(frame.tagValue("body3.zoom"), VtStr("0.125"));
}

TEST(VaBodyMap, WrappersAndHeldVariables)
{
    VaUnlockedBodyMap map = converterMap(1);
    VaHeldVariables held;
    held.heldVariableIds.insert(2);
    VaWritableBodyMapWrapper w(&map, &held);
    VtDArray<int> freeIds;
    // Free ids follow the transform order rz, ry, rx, so with 2 held the result is 3, 1.
    w.freeVariableIds(freeIds);
    ASSERT_EQ(freeIds.count(), 2);
    EXPECT_EQ(freeIds[0], 3);
    EXPECT_EQ(freeIds[1], 1);
    VtDArray<int> t;
    w.freeTranslationVariableIds(t);
    EXPECT_EQ(t.count(), 0);

    VaHeldVariables empty;
    empty.holdVariables = false;
    VaWritableBodyMapWrapper none(&map, nullptr), emptySet(&map, &empty);
    // A null held set compares the same as one that is switched off and had nothing added.
    EXPECT_TRUE(none.sameHeldVariables(emptySet));
    EXPECT_FALSE(none.sameHeldVariables(w));
    // The copy shows that the comparison goes by content. The wrapper keeps referring to this
    // object, so switching its flag off later changes the answer.
    VaHeldVariables other = held;
    VaWritableBodyMapWrapper w2(&map, &other);
    EXPECT_TRUE(w.sameHeldVariables(w2));
    other.holdVariables = false;
    EXPECT_FALSE(w.sameHeldVariables(w2));
}
