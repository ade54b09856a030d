// The built-in materials, bit for bit, and bones generated toward children.
#include "model/VaDefaultMaterials.h"

#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Braces that give fewer than three numbers leave the rest of v at zero, so {60.0f} fills v[0]
// alone, the one element the scalar check reads.
struct Expected {
    int kind;
    float v[3];  // one value for shininess and alpha
};

// Bit equality: the nearest floats to the decimals, nothing computed.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Walks the attributes and the wanted list side by side, so a material with the right values in
// another order fails. The ASSERTs leave only this helper; the calling test goes on.
void expectAttributes(const VaMaterial& m, const std::vector<Expected>& want)
{
    // The counts must agree before the loop, which indexes both lists with the same i.
    ASSERT_EQ(m.attributes.count(), int(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        const Va_MatAttr* a = *m.attributes[int(i)];
        ASSERT_EQ(a->kind, want[i].kind) << "attribute " << i;
        // The kind decides the cast: this relies on the colour kinds being numbered up to
        // VaMatSpecularKind, with shininess and alpha above it. A new kind on the wrong side of
        // that limit would be read through the wrong struct.
        if (a->kind <= VaMatSpecularKind) {
            const Va_MatRGBAttr* c = static_cast<const Va_MatRGBAttr*>(a);
            EXPECT_TRUE(sameBits(c->r, want[i].v[0]) && sameBits(c->g, want[i].v[1]) && sameBits(c->b, want[i].v[2]))
                << "attribute " << i << ": " << c->r << " " << c->g << " " << c->b;
        } else {
            EXPECT_TRUE(sameBits(static_cast<const Va_MatFAttr*>(a)->value, want[i].v[0])) << "attribute " << i;
        }
    }
    EXPECT_EQ(m.textures().count(), 0);
}

// Entries stand in the order the material must hold them. Ambient is not grey: red is 0.1402 while
// green and blue are 0.1429, so swapped channels would show.
const std::vector<Expected> defaultValues = {{VaMatEmissionKind, {0.0f, 0.0f, 0.0f}},
                                             {VaMatAmbientKind, {0.1402f, 0.1429f, 0.1429f}},
                                             {VaMatDiffuseKind, {0.5f, 0.5f, 0.5f}},
                                             {VaMatSpecularKind, {0.1959f, 0.1959f, 0.1959f}},
                                             {VaMatShininessKind, {60.0f}},
                                             {VaMatAlphaKind, {1.0f}}};
const std::vector<Expected> boneValues = {{VaMatEmissionKind, {0.0f, 0.0f, 0.0f}},
                                          {VaMatAmbientKind, {0.7f, 0.7f, 0.7f}},
                                          {VaMatDiffuseKind, {0.7f, 0.7f, 0.7f}},
                                          {VaMatSpecularKind, {0.0f, 0.0f, 0.0f}},
                                          {VaMatShininessKind, {30.0f}},
                                          {VaMatAlphaKind, {1.0f}}};

TEST(BuiltInMaterialTest, DefaultAndBoneMaterialsInTableOrder)
{
    EXPECT_STREQ(VaDefaultMaterialName().c_str(), "default_material");
    VaMaterial d;
    VaMaterialMakeDefault(d, 7);
    EXPECT_EQ(d.id(), 7);
    EXPECT_STREQ(d.name().c_str(), "default_material");
    expectAttributes(d, defaultValues);

    VaMaterial b;
    VaMaterialMakeBoneMaterial(b, 3);
    EXPECT_EQ(b.id(), 3);
    EXPECT_STREQ(b.name().c_str(), VaBoneMaterialName().c_str());
    expectAttributes(b, boneValues);

    // The model's own default material is the same material.
    VaModel model;
    // The id repeats the one given to d, so the comparison below holds whether or not
    // VaMaterialEqual looks at ids.
    model.addDefaultMaterialWithId(7);
    VaModelAddBoneMaterial(model, 8);
    ASSERT_EQ(model.materials().count(), 2);
    EXPECT_TRUE(VaMaterialEqual(**model.materials()[0], d));
    const VaMaterial* bone = model.findMaterialById(8);
    // Stops the test before a missing material is dereferenced.
    ASSERT_NE(bone, nullptr);
    EXPECT_STREQ(bone->name().c_str(), "bone_material");
    expectAttributes(*bone, boneValues);
}

TEST(BuiltInMaterialTest, KeywordDefaultMaterialHasAllValues)
{
    VaModelData data;
    VaModelDataAddDefaultMaterial(data);
    ASSERT_EQ(data.materials.count(), 1);
    const VaMDMaterial& m = *data.materials[0];
    EXPECT_STREQ(m.name.c_str(), "default_material");
    // One set flag makes the whole expression true, so this demands that every value counts as
    // given.
    EXPECT_FALSE(m.noEmission || m.noAmbient || m.noDiffuse || m.noSpecular || m.noShininess || m.noAlpha);
    EXPECT_TRUE(sameBits(m.ambient[0], 0.1402f) && sameBits(m.ambient[2], 0.1429f));
    EXPECT_TRUE(sameBits(m.specular[1], 0.1959f));
    EXPECT_EQ(m.shininess, 60.0f);
    EXPECT_EQ(m.alpha, 1.0f);
    EXPECT_EQ(m.textures.count(), 0);
    // Converted to a model material it is the built-in one.
    VaMaterial converted, made;
    // Goes through the keyword form and back to a VaMaterial, then compares attributes only; the
    // id 0 given to the other material plays no part in what is asked.
    m.toMaterial(converted);
    VaMaterialMakeDefault(made, 0);
    EXPECT_TRUE(made.sameAttributes(converted));
}

// Builds a pure translation: the offset goes into row 3 of the matrix, and the rest stays as
// VtCoordSystem(1.0f) made it.
VtCoordSystem at(float x, float y, float z)
{
    VtCoordSystem t(1.0f);
    t.m[3][0] = x;
    t.m[3][1] = y;
    t.m[3][2] = z;
    return t;
}

// Copies the bones out by value in the body's own order, so tests can index them. The id must
// belong to a body of the model, since the pointer is used unchecked.
std::vector<VaBone> bonesOf(const VaModel& m, int id)
{
    std::vector<VaBone> out;
    const VaBody* b = m.body(id);
    for (int i = 0; i < b->numBones(); ++i) out.push_back(*b->bones()[size_t(i)]);
    return out;
}

// Ids must match exactly, points only approximately, because end points may come from arithmetic
// such as a mean.
void expectBone(const VaBone& b, int body, int material, VtPoint from, VtPoint to)
{
    EXPECT_EQ(b.bodyId, body);
    EXPECT_EQ(b.materialId, material);
    EXPECT_TRUE(VtPointApproxEqual(b.first, from)) << b.first.x << " " << b.first.y << " " << b.first.z;
    EXPECT_TRUE(VtPointApproxEqual(b.second, to)) << b.second.x << " " << b.second.y << " " << b.second.z;
}

// Reference -> A (1) -> B (2), B at (0, 3, 0) in A's frame, with an old
// bone on B.
void chain(VaModel& m)
{
    // Parents go in before their children. The old bone has material 9 and an end at (4, 4, 4),
    // values no generated bone has here, so a test can tell whether it survived.
    m.addReferenceBody();
    m.addBody(1, 0, "A", at(1, 0, 0));
    m.addBody(2, 1, "B", at(0, 3, 0));
    VaBone old;
    old.setBodyId(2);
    old.setMaterialId(9);
    old.setSecondPoint(VtPoint(4, 4, 4));
    m.addBone(old);
}

TEST(CreateBonesTest, ChainWithLeafFlags)
{
    // The flags are the last two arguments of the call. Material 5 marks a generated bone on B and
    // 9 the old one; zeroLeaf matters only when leafBones is set, which is why the last two rows
    // expect the same result.
    struct Case {
        int leafBones, zeroLeaf;
        int wantMaterial;
        VtPoint wantEnd;
    } cases[] = {
        {1, 1, 5, VtPoint(0, 0, 0)},
        {1, 0, 5, VtPoint(0, 3, 0)},  // B's own translation
        {0, 0, 9, VtPoint(4, 4, 4)},  // B keeps its old bone
        {0, 1, 9, VtPoint(4, 4, 4)},
    };
    // Each case needs a fresh model, because creating bones replaces those already there.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.leafBones << " " << c.zeroLeaf);
        VaModel m;
        chain(m);
        VaModelAddBoneMaterial(m, 5);
        VaModelCreateBonesToChildren(m, 5, c.leafBones, c.zeroLeaf);
        // The reference body gets no bone although A is its child.
        EXPECT_EQ(m.body(0)->numBones(), 0);
        std::vector<VaBone> a = bonesOf(m, 1);
        ASSERT_EQ(a.size(), 1u);
        // A has one child, so its bone runs from its own origin to B's translation, (0, 3, 0),
        // whatever the flags say about leaves.
        expectBone(a[0], 1, 5, VtPoint(0, 0, 0), VtPoint(0, 3, 0));
        EXPECT_STREQ(m.findMaterialById(a[0].materialId)->name().c_str(), "bone_material");
        std::vector<VaBone> b = bonesOf(m, 2);
        ASSERT_EQ(b.size(), 1u);
        expectBone(b[0], 2, c.wantMaterial, VtPoint(0, 0, 0), c.wantEnd);
        // One bone for A and one for B: a generated leaf bone takes the place of the old one and
        // is not added beside it.
        EXPECT_EQ(m.boneList.size(), 2u);
        EXPECT_TRUE(VaModelIsConsistent(m));
    }
}

TEST(CreateBonesTest, FanFromTheMeanOfTheChildren)
{
    VaModel m;
    m.addReferenceBody();
    m.addBody(1, 0, "hips", at(0, 0, 0));
    // Added out of slot order: the fan follows the slots, not the child list.
    m.addBody(3, 1, "right", at(0, 2, 0));
    // With "right" at (0, 2, 0), the mean of the two child origins is ((0 + 2) / 2, (2 + 0) / 2,
    // 0) = (1, 1, 0), the point the fan spreads from.
    m.addBody(2, 1, "left", at(2, 0, 0));
    // The offset of 7 must not show up in the bones of "pair": their points are in that body's own
    // frame.
    m.addBody(4, 0, "pair", at(7, 0, 0));
    m.addBody(5, 4, "one", at(1, 1, 1));
    m.addBody(6, 4, "two", at(1, 1, 1));
    VaModelCreateBonesToChildren(m, 2, 0, 0);

    std::vector<VaBone> hips = bonesOf(m, 1);
    ASSERT_EQ(hips.size(), 3u);
    // The first bone leads from the body's origin to the mean; the others lead from the mean to
    // each child, body 2 before body 3.
    expectBone(hips[0], 1, 2, VtPoint(0, 0, 0), VtPoint(1, 1, 0));
    expectBone(hips[1], 1, 2, VtPoint(1, 1, 0), VtPoint(2, 0, 0));
    expectBone(hips[2], 1, 2, VtPoint(1, 1, 0), VtPoint(0, 2, 0));
    // Two children at one origin: the fan bones would have no length.
    std::vector<VaBone> pair = bonesOf(m, 4);
    ASSERT_EQ(pair.size(), 1u);
    expectBone(pair[0], 4, 2, VtPoint(0, 0, 0), VtPoint(1, 1, 1));
    // With leafBones 0, bodies without children stay without bones.
    for (int leaf : {2, 3, 5, 6}) EXPECT_EQ(m.body(leaf)->numBones(), 0) << leaf;
}

TEST(CreateBonesTest, SubtreeOnlyAndChildrenByParentId)
{
    VaModel m;
    chain(m);
    m.addBody(3, 0, "other", at(0, 0, 0));
    m.addBody(4, 3, "otherChild", at(1, 0, 0));
    VaBone keep;
    keep.setBodyId(3);
    keep.setSecondPoint(VtPoint(9, 9, 9));
    // Body 3 has a child at (1, 0, 0), so processing it would replace this bone; an end still at 9
    // shows it was left alone.
    m.addBone(keep);
    // Only the bodies below A: B gets its leaf bone, A and "other" keep theirs.
    VaModelCreateBonesToChildrenOf(m, 1, 4, 1, 1);
    EXPECT_EQ(m.body(1)->numBones(), 0);
    std::vector<VaBone> b = bonesOf(m, 2);
    ASSERT_EQ(b.size(), 1u);
    // The zero-length leaf bone carries material 4, so the old bone with material 9 is gone.
    expectBone(b[0], 2, 4, VtPoint(0, 0, 0), VtPoint(0, 0, 0));
    std::vector<VaBone> other = bonesOf(m, 3);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].second.x, 9.0f);
    EXPECT_TRUE(VaModelIsConsistent(m));
}

}  // namespace

TEST(ModelMembers, ForwardToTheSharedRoutines)
{
    VaMaterial byMember;
    byMember.makeBoneMaterial(7);
    VaMaterial byRoutine;
    VaMaterialMakeBoneMaterial(byRoutine, 7);
    EXPECT_EQ(byMember.materialId, 7);
    EXPECT_STREQ(byMember.materialName.c_str(), byRoutine.materialName.c_str());

    VaModel model;
    model.addBoneMaterial(3);
    ASSERT_NE(model.findMaterialById(3), nullptr);
    EXPECT_STREQ(model.findMaterialById(3)->materialName.c_str(), byRoutine.materialName.c_str());
}

TEST(ModelMembers, KeywordDataGetsTheDefaultMaterialAndFindsItsEqual)
{
    VaModelData data;
    data.addDefaultMaterial();
    ASSERT_NE(data.findMaterial(VaDefaultMaterialName()), nullptr);
    // A separate object with equal values: the search below has to match by content, not by
    // address.
    VaMDMaterial copy = *data.findMaterial(VaDefaultMaterialName());
    EXPECT_STREQ(data.findEquivalentMaterialName(copy, 1).c_str(), VaDefaultMaterialName().c_str());
}
