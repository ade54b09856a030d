/*
 * Checks the small helpers that carry scene data into the converter's types: Euler angles from a
 * matrix, a material colour from a named property, a body id from a node, and FBX text sent to a
 * stream. The tests build their input in memory and share no changing state. Those that need SDK
 * objects create a manager first and destroy it last, because the objects made with it go away
 * with it.
 */
#include "converter/ConverterUtils.h"

#include "fbx/fbxsdk.h"
#include "geometry/VtEuler.h"
#include "testing/FenwixTest.h"

#include <cmath>

namespace {

const int kOrders[6][3] = {{3, 2, 1}, {1, 2, 3}, {2, 3, 1}, {3, 1, 2}, {1, 3, 2}, {2, 1, 3}};

// Null for a wrong count as well as for a wrong type, so one assert covers both.
Va_MatRGBAttr* onlyColor(VaMaterial& material)
{
    if (material.attributes.count() != 1) return nullptr;
    return dynamic_cast<Va_MatRGBAttr*>(*material.attributes[0]);
}

} // namespace

TEST(EulerAnglesPoint, GivesTheAnglesByAxisInEveryOrder)
{
    // Distinct values of mixed sign expose swapped axes or a lost sign. They stay under a quarter
    // turn, so the same three angles can be recovered from the matrix.
    const float angles[3] = {0.3f, -0.2f, 0.5f};  // about X, Y, Z
    for (const auto& order : kOrders) {
        // Starts at 9 so that the zeros can only come from the call.
        VtPoint zero(9.0f, 9.0f, 9.0f);
        EulerAnglesPoint(zero, order, VtMatrix3(1.0f));
        EXPECT_NEAR(zero.x, 0.0f, 1e-6f);
        EXPECT_NEAR(zero.y, 0.0f, 1e-6f);
        EXPECT_NEAR(zero.z, 0.0f, 1e-6f);

        VtMatrix3 rotation(1.0f);
        VtMatrix3FromEulerAngles(rotation, angles, order);
        VtPoint p;
        EulerAnglesPoint(p, order, rotation);
        EXPECT_NEAR(p.x, angles[0], 1e-5f) << order[0] << order[1] << order[2];
        EXPECT_NEAR(p.y, angles[1], 1e-5f) << order[0] << order[1] << order[2];
        EXPECT_NEAR(p.z, angles[2], 1e-5f) << order[0] << order[1] << order[2];
    }
}

TEST(CopyColorProperty, CopiesPresentColoursAndAddsNothingForMissingOnes)
{
    FbxManager* manager = FbxManager::Create();
    FbxSurfacePhong* phong = FbxSurfacePhong::Create(manager, "m");
    phong->Diffuse.Set(FbxDouble3(0.25, 0.5, 0.75));

    VaMaterial diffuse;
    CopyColorProperty(diffuse, phong, "DiffuseColor", &VaMaterial::addDiffuse);
    Va_MatRGBAttr* color = onlyColor(diffuse);
    ASSERT_NE(color, nullptr);
    EXPECT_FLOAT_EQ(color->r, 0.25f);
    EXPECT_FLOAT_EQ(color->g, 0.5f);
    EXPECT_FLOAT_EQ(color->b, 0.75f);

    // A missing property, and one spelled in another case, add no black
    // attribute.
    VaMaterial none;
    CopyColorProperty(none, phong, "NoSuchColor", &VaMaterial::addAmbient);
    CopyColorProperty(none, phong, "diffusecolor", &VaMaterial::addDiffuse);
    EXPECT_EQ(none.attributes.count(), 0);
    manager->Destroy();
}

TEST(NodeBodyIdTable, LooksUpByNodeAndWalksInInsertionOrder)
{
    FbxManager* manager = FbxManager::Create();
    FbxNode* a = FbxNode::Create(manager, "a");
    FbxNode* b = FbxNode::Create(manager, "b");
    FbxNode* c = FbxNode::Create(manager, "c");
    NodeBodyIdTable table;
    // c goes in before a, against the order of creation, so the walk below must follow insertion.
    EXPECT_TRUE(table.insert(c, 1));
    EXPECT_TRUE(table.insert(a, 2));
    EXPECT_FALSE(table.insert(c, 7));  // the first entry is kept

    // A failed lookup must leave the caller's value alone, hence a start value that no entry
    // holds.
    int id = -5;
    EXPECT_FALSE(LookupNodeBodyId(table, b, id));
    EXPECT_EQ(id, -5);
    EXPECT_TRUE(LookupNodeBodyId(table, c, id));
    EXPECT_EQ(id, 1);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.entries()[0].first, c);
    EXPECT_EQ(table.entries()[1].first, a);
    manager->Destroy();
}

TEST(FbxStringOutput, WritesTheText)
{
    VtOSStream os;
    os << FbxString("Take 001") << "|";
    EXPECT_STREQ(os.str(), "Take 001|");
}
