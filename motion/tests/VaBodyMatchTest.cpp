/*
 * Checks how two body trees are matched and how masses are spread over the variables that move the
 * bodies. Matching pairs children by their body maps and lets names decide between equal
 * candidates, whatever the ids and the order of the children. The mass functions weight a body's
 * mass by the coefficients of its variables, and the form that takes a model first sums the masses
 * of each subtree.
 */
#include "motion/VaBodyMatch.h"

#include "model/VaModel.h"
#include "model/VaPolygon.h"
#include "motion/tests/support/MotionTestBodies.h"

#include <gtest/gtest.h>

namespace {

using motion_test::addBody;

// Makes a map with a single rz transform. The tests hand it to a mapping's addBodyMap and never
// delete it themselves.
VaUnlockedBodyMap* rotating(int bodyId, int variable)
{
    VaUnlockedBodyMap* map = new VaUnlockedBodyMap(bodyId);
    map->appendSimpleTransform(6, variable);
    return map;
}

}  // namespace

TEST(BodyMatch, RestTransformTolerance)
{
    VaBodyObj a, b;
    // Row 3 of the matrix holds the translation. A difference of 0.001 still counts as the same,
    // 0.0011 does not, and the rotation check does not look at this row.
    b.transform.m[3][1] = 0.001f;
    EXPECT_TRUE(VaSameTranslation(a, b));
    b.transform.m[3][1] = 0.0011f;
    EXPECT_FALSE(VaSameTranslation(a, b));
    EXPECT_TRUE(VaSameRotation(a, b));
}

TEST(BodyMatch, ModelsMatchByStructureAndName)
{
    VaModel a, b;
    addBody(a, 0, -1, "root");
    addBody(a, 1, 0, "left");
    addBody(a, 2, 0, "right");
    addBody(b, 0, -1, "root");
    // The children stand in the opposite order to those of a, so pairing by position would join
    // left with right.
    addBody(b, 5, 0, "right");
    addBody(b, 6, 0, "left");
    VaMapping ma, mb;
    VaConvertMotionMapping ca(ma), cb(mb);
    // Without body maps everything matches.
    EXPECT_EQ(VaMatchModels(a, ca, b, cb, nullptr, 0), 1);

    ma.addBodyMap(rotating(1, 1));
    ma.addBodyMap(rotating(2, 2));
    mb.addBodyMap(rotating(5, 2));
    mb.addBodyMap(rotating(6, 1));
    VaConvertMotionMapping da(ma), db(mb);
    // Equal maps need equal variables: left (1) with left (6), right with right.
    std::map<VtStr, VtStr> names;
    EXPECT_EQ(VaMatchModels(a, da, b, db, &names, 0), 1);
    EXPECT_STREQ(names[VtStr("left")].c_str(), "left");
    EXPECT_STREQ(names[VtStr("root")].c_str(), "root");

    // Two equal candidates: the name decides; without it, no match.
    VaMapping same;
    same.addBodyMap(rotating(5, 1));
    same.addBodyMap(rotating(6, 1));
    VaMapping sameA;
    sameA.addBodyMap(rotating(1, 1));
    sameA.addBodyMap(rotating(2, 1));
    VaConvertMotionMapping ea(sameA), eb(same);
    EXPECT_EQ(VaMatchModels(a, ea, b, eb, nullptr, 0), 1);
    b.findBodyByName("left")->setName("other");
    b.findBodyByName("right")->setName("another");
    EXPECT_EQ(VaMatchModels(a, ea, b, eb, &names, 0), 0);
    // The map still holds the pairs of the earlier successful call, so the return value has to be
    // checked before the names are used.
    EXPECT_STREQ(names[VtStr("left")].c_str(), "left");  // untouched on failure
}

TEST(VariableMasses, CombinationsAndSubtrees)
{
    VaMapping mapping;
    VaUnlockedBodyMap* map = new VaUnlockedBodyMap(1);
    VtDArray<int> ids;
    ids.append(3);
    ids.append(4);
    VtDArray<float> coefficients;
    coefficients.append(-2.0f);
    coefficients.append(0.5f);
    map->appendCombTransform(4, ids, coefficients, 0.0f);
    map->appendSimpleTransform(1, 9);  // beyond the count: skipped
    mapping.addBodyMap(map);
    mapping.setNumVariables(4);
    VtDArray<VaBodyMass> masses;
    masses.append(VaBodyMass{1, 2.0f});
    VtDArray<float> out;
    // Slot v - 1 belongs to variable v, and the sign of a coefficient is dropped: variable 3 gets
    // 2 * 2 = 4, variable 4 gets 0.5 * 2 = 1.
    VaComputeVariableMasses(out, masses, mapping);
    ASSERT_EQ(out.count(), 4);
    EXPECT_FLOAT_EQ(out[2], 4.0f);
    EXPECT_FLOAT_EQ(out[3], 1.0f);

    VaModel model;
    addBody(model, 0, -1, "root");
    addBody(model, 1, 0, "parent");
    addBody(model, 2, 1, "a");
    addBody(model, 3, 1, "b");
    VtDArray<VaBodyMass> tree;
    tree.append(VaBodyMass{1, 3.0f});
    tree.append(VaBodyMass{2, 1.0f});
    tree.append(VaBodyMass{3, 2.0f});
    // The root has no entry in the list and adds nothing. The sums are written back into the list,
    // so body 1 goes from 3 to 3 + 1 + 2 = 6.
    EXPECT_FLOAT_EQ(VaAccumulateSubtreeMass(tree, model.body(0)), 6.0f);
    EXPECT_FLOAT_EQ(tree[0].mass, 6.0f);

    // Model form: a body without geometry or bones weighs 1; a box of
    // 2 x 3 x 4 weighs 24.
    VaPolygon p;
    p.bodyId = 3;
    VtDArray<VaVertex> v(2);
    v[1].x = 2;
    v[1].y = 3;
    v[1].z = 4;
    p.setVertices(v);
    model.addPolygon(3, p);
    VaMapping simple;
    for (int id = 1; id <= 3; ++id) simple.addBodyMap(rotating(id, id));
    simple.setNumVariables(3);
    VtDArray<float> modelOut;
    VaComputeModelVariableMasses(modelOut, model, simple);
    ASSERT_EQ(modelOut.count(), 3);
    EXPECT_FLOAT_EQ(modelOut[2], 24.0f);
    EXPECT_FLOAT_EQ(modelOut[1], 1.0f);
    // Body 1 also moves both of its children: 1 + 1 + 24 = 26.
    EXPECT_FLOAT_EQ(modelOut[0], 26.0f);
}
