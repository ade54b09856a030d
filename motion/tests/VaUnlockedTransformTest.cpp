/*
 * Tests transforms that read and write an array of variables by id, from rotations and
 * translations on one variable to translations by a weighted sum plus an offset. Small helpers
 * build the variables and combinations and compare matrices. The tests go from evaluating and
 * solving, through applying to a coordinate system and the type codes, to the text entries written
 * to and read from streams. The last one lays a set of held ids over a transform and checks which
 * variables stay free. Read errors arrive on the global message stack, so the entry test clears it
 * around its reads.
 */
#include "motion/VaUnlockedTransform.h"

#include "geometry/VtCoordSystem.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

// Ids count from 1, so the first value listed is variable 1, found at index 0.
VaVarArray values(std::initializer_list<float> v)
{
    VaVarArray a;
    for (float x : v) a.append(VaVar(x));
    return a;
}

// Ids and coefficients pair up by position, and the result always moves along x by the sum of
// coefficient times variable, plus offset.
VaCombTranslation comb(std::initializer_list<int> ids, std::initializer_list<float> coefs, float offset)
{
    VtDArray<int> i;
    VtDArray<float> c;
    for (int x : ids) i.append(x);
    for (float x : coefs) c.append(x);
    return VaCombTranslation(VtXAxis, c, i, offset);
}

bool sameMatrix(const VtCoordSystem& a, const VtCoordSystem& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-6f) return false;
    return true;
}

}  // namespace

TEST(VaUnlockedTransform, CombinationValueAndSetValue)
{
    // (2, 1) on variables 1 and 2 from (1, 1) to 8: +2 and +1.
    VaCombTranslation t = comb({1, 2}, {2, 1}, 0);
    VaVarArray v = values({1, 1});
    EXPECT_FLOAT_EQ(t.value(v), 3);
    // The value must rise by 5, shared in proportion to the coefficients: 5 / (2*2 + 1*1) = 1 per
    // unit of coefficient, which ends at 2*3 + 1*2 = 8.
    t.setValue(v, 8);
    EXPECT_FLOAT_EQ(v[0].value, 3);
    EXPECT_FLOAT_EQ(v[1].value, 2);
    EXPECT_FLOAT_EQ(t.value(v), 8);

    // A zero coefficient leaves its variable alone.
    VaCombTranslation z = comb({1, 2}, {0, 2}, 1);
    VaVarArray w = values({5, 0});
    // The value starts at 0*5 + 2*0 + 1 = 1, so the second variable alone must supply the missing
    // 6, and 6 / 2 = 3.
    z.setValue(w, 7);
    EXPECT_FLOAT_EQ(w[0].value, 5);
    EXPECT_FLOAT_EQ(w[1].value, 3);

    // Ids beyond the array and no terms: the offset, nothing written.
    VaCombTranslation far = comb({4, 9}, {1, 1}, 0.5f);
    VaVarArray u = values({2});
    EXPECT_FLOAT_EQ(far.value(u), 0.5f);
    far.setValue(u, 10);
    EXPECT_FLOAT_EQ(u[0].value, 2);
    VaCombTranslation none = comb({}, {}, -1.5f);
    EXPECT_FLOAT_EQ(none.value(u), -1.5f);
    none.setValue(u, 3);
    EXPECT_FLOAT_EQ(u[0].value, 2);
}

TEST(VaUnlockedTransform, SimpleTransformsOutsideTheArray)
{
    VaRotation r(VtZAxis, 3);
    VaVarArray v = values({1});
    EXPECT_FLOAT_EQ(r.value(v), 0);
    r.setValue(v, 4);  // no write beyond the array
    EXPECT_FLOAT_EQ(v[0].value, 1);
    // Built without a variable id, so apply has to leave the matrix unchanged, even when given an
    // empty array.
    VaTranslation locked(VtYAxis);
    VtCoordSystem cs(1.0f), before(1.0f);
    locked.apply(VaVarArray(), cs);
    EXPECT_TRUE(sameMatrix(cs, before));
}

TEST(VaUnlockedTransform, ApplyPreMultipliesInListOrder)
{
    VaVarArray v = values({0.5f, 2.0f});
    VtCoordSystem cs(1.0f);
    VaRotation(VtZAxis, 1).apply(v, cs);
    VaTranslation(VtXAxis, 2).apply(v, cs);
    // Each pre-multiplied step acts before those already in the matrix, so the move by 2 is itself
    // turned by the 0.5 rotation. Swapping the two steps would give another matrix.
    VtCoordSystem expected(1.0f);
    VtCoordSystemPreRotateZ(expected, 0.5f);
    VtCoordSystemPreTranslateX(expected, 2.0f);
    EXPECT_TRUE(sameMatrix(cs, expected));

    // A combination without terms still applies its offset.
    VtCoordSystem c2(1.0f), e2(1.0f);
    comb({}, {}, 3.0f).apply(v, c2);
    VtCoordSystemPreTranslateX(e2, 3.0f);
    EXPECT_TRUE(sameMatrix(c2, e2));
}

TEST(VaUnlockedTransform, CodesNamesAndEquality)
{
    // Letter case is ignored, but the text must be exactly two characters: an inner blank, an
    // extra letter or a missing axis gives -1.
    struct { const char* text; int code; } table[] = {
        {"tx", 1}, {"TY", 2}, {"tZ", 3}, {"rx", 4}, {"ry", 5}, {"RZ", 6},
        {"r z", -1}, {"rzz", -1}, {"", -1}, {"t", -1}};
    for (const auto& row : table) EXPECT_EQ(VaTransformTypeCodeFromText(row.text), row.code) << row.text;
    EXPECT_TRUE(VaTransformTypeCodeText(0).isNull());
    EXPECT_EQ(VaTransformTypeCodeText(6), VtStr("rz"));

    for (int code = 1; code <= 6; ++code) {
        std::unique_ptr<VaUnlockedTransform> t(VaMakeSimpleTransform(code, 1));
        EXPECT_EQ(t->transformationType(), code);
        // Rotations take degrees of freedom 0 to 2 and translations 3 to 5, while the type codes
        // put translations first: code 1 maps to 3, and code 4 to 0.
        EXPECT_EQ(t->dofIndex(), code <= 3 ? code + 2 : code - 4);
    }
    EXPECT_EQ(VaMakeSimpleTransform(7, 1), nullptr);

    EXPECT_FALSE(VaTranslation(VtXAxis, 1).equals(VaRotation(VtXAxis, 1)));
    // Both sides add the same two variables with equal weights, yet they differ, because terms are
    // compared in order.
    EXPECT_FALSE(comb({1, 2}, {1, 1}, 0).equals(comb({2, 1}, {1, 1}, 0)));
    EXPECT_TRUE(comb({1, 2}, {1, 1}, 0).equals(comb({1, 2}, {1, 1}, 0)));
    // The source combination is a temporary that is gone after this statement, so the clone must
    // not depend on its arrays.
    std::unique_ptr<VaUnlockedTransform> c(comb({1}, {2}, 0.25f).clone());
    EXPECT_TRUE(c->equals(comb({1}, {2}, 0.25f)));
    EXPECT_EQ(c->typeName(true), VtStr("CT"));

    std::ostringstream os;
    VaRotation(VtYAxis, 4).printOn(os);
    EXPECT_EQ(os.str(), "Rotation  YAxis  4");
}

TEST(VaUnlockedTransform, EntryText)
{
    std::ostringstream os;
    VaWriteUnlockedTransformEntry(os, comb({4, 7}, {1, -0.25f}, 0.5f));
    os << '|';
    VaWriteUnlockedTransformEntry(os, comb({}, {}, 2));
    os << '|';
    VaWriteUnlockedTransformEntry(os, VaRotation(VtXAxis, 0));
    // A negative lead is minus the number of terms, less one: two terms give -3 and none gives -1.
    // The offset and the id and coefficient pairs follow. A lead of 0 or more is the variable id
    // of a simple transform.
    EXPECT_EQ(os.str(), "-3 0.5 4 1 7 -0.25 |-1 2 |0");

    // By that rule "-2 1 3" promises one pair but lacks its coefficient, and "-2 1 0 1" names id
    // 0, below the first valid id. The smallest int promises 2147483647 pairs, and the read must
    // fail at the first absent one.
    struct Row {
        const char* text;
        const char* error;  // null: read succeeds
    } rows[] = {
        {"5", nullptr},
        {"-1 0.75", nullptr},
        {"-3 0.5\n4 1\n7 -0.25", nullptr},
        {"x", "Unable to read system variable id for transform #2, body 9."},
        {"-2", "Unable to read constant for linear combination for transform #2, body 9."},
        {"-2 1 3", "Cannot read sysvar/coefficent pair for transform #2, body id 9."},
        {"-2 1 0 1", "Invalid system variable id in linear combination for transform #2, body id 9."},
        {"-2147483648 0", "Cannot read sysvar/coefficent pair for transform #2, body id 9."},
    };
    for (const Row& row : rows) {
        // Without this, a message left by an earlier read could fail the check that a good row
        // reports nothing.
        vtMessages.clear();
        std::istringstream is(row.text);
        // The 2 is the type code that simple and combination entries alike must return, and it
        // also numbers the transform in the messages. The 9 is the body id quoted there.
        std::unique_ptr<VaUnlockedTransform> t(VaReadUnlockedTransformEntry(is, 2, 9));
        if (!row.error) {
            ASSERT_TRUE(t) << row.text;
            EXPECT_EQ(t->transformationType(), 2);
            EXPECT_FALSE(vtMessages.hasMessages());
        } else {
            EXPECT_FALSE(t) << row.text;
            ASSERT_TRUE(vtMessages.topIsError());
            EXPECT_EQ(vtMessages.top()->text(), VtStr(row.error));
        }
    }
    vtMessages.clear();
}

TEST(VaUnlockedTransform, HeldVariables)
{
    VaHeldVariables held;
    held.heldVariableIds.insert(2);
    held.heldVariableIds.insert(9);  // beyond the values below
    VaRotation r(VtXAxis, 2);
    VaWritableTransformWrapper w(&r, &held);
    int id = 0;
    EXPECT_FALSE(w.freeVariable(&id));
    EXPECT_EQ(w.typeName(true), VtStr("CR"));
    // With no held set, the same rotation counts as free and reports its variable id.
    VaWritableTransformWrapper free(&r, nullptr);
    EXPECT_TRUE(free.freeVariable(&id));
    EXPECT_EQ(id, 2);

    // Held 2 occurs twice and folds both products; held 9 lies beyond the
    // values and contributes nothing.
    VaCombTranslation c = comb({2, 1, 2, 9}, {1, 3, 2, 5}, 0.5f);
    VaWritableTransformWrapper cw(&c, &held);
    VaSysVarComb folded(cw, c, values({10, 4}));
    EXPECT_FLOAT_EQ(folded.offset, 0.5f + 4 + 8);
    // Variable 1 stays a term, and its product 3 * 10 is not folded in; otherwise the offset would
    // be 42.5 instead of 12.5.
    ASSERT_EQ(folded.numTerms(), 1);
    EXPECT_EQ(folded.variableIds[0], 1);
    VtDArray<int> ids;
    // No values are passed here, so 9 is left out because it is held, not because it lies beyond
    // an array.
    cw.freeVariableIds(ids);
    ASSERT_EQ(ids.count(), 1);
    EXPECT_EQ(ids[0], 1);

    // The argument is a position, not a variable id: this drops the first term on variable 2 and
    // keeps the later one.
    c.removeTerm(0);
    c.removeTerm(10);  // no such term: unchanged
    EXPECT_EQ(c.numTerms(), 3);
    EXPECT_EQ(c.variableIds[0], 1);
}
