/*
 * Builds models from ASF skeletons, makes skeletons from models, and checks both mainly by where
 * the bones end in world space. Skeletons come from inline text or from test data files; one
 * helper multiplies transformations up the model's bodies while another adds vectors up the
 * skeleton's bones, so two independent results can be compared. Other tests cover refused body
 * ids, skin import parameters, dummy bones, degrees of freedom taken from body maps, and scale
 * records turned into body scalings. Messages collect in a shared list, so it is cleared where
 * leftovers would disturb a later check.
 */
#include "acclaim/VaASFModel.h"
#include "support/AcclaimTestSupport.h"
#include "model/VaBody.h"
#include "model/VaBone.h"
#include "model/VaModel.h"
#include "motion/VaBodyMap.h"
#include "motion/VaMapping.h"
#include "motion/VaScaling.h"
#include "wavefront/VaSkinImport.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>

using namespace acclaim_test;

namespace {

class ASFModelTest : public MessageTest {};

// World matrix of a body: its transformation times those of its parents.
VtCoordSystem global(const VaModel& model, const VaBody* body)
{
    // The product starts as the identity and is multiplied on the right by one parent after
    // another, so a point passes through the body's own transformation first and the outermost one
    // last. The walk ends at body 0, the reference body, or at a missing parent. The limit of 1000
    // steps keeps a circular parent chain from hanging the test.
    VtCoordSystem g;
    VtCoordSystemSetIdentity(g, 1.0f);
    for (int guard = 0; body && body->id() != 0 && guard < 1000; ++guard) {
        VtCoordSystem t;
        body->transformation(t);
        VtCoordSystemMultiply(g, g, t);
        body = model.body(body->parentId());
    }
    return g;
}

// Takes the first bone's second point, which is given in the body's own space, and carries it to
// world space with global(). The body must have at least one bone.
VtPoint worldBoneEnd(const VaModel& model, const VaBody* body)
{
    VtPoint end;
    VtCoordSystemTransformPoint(end, body->bones().at(0)->second, global(model, body));
    return end;
}

// Where the skeleton puts a bone's end: the root's position plus the
// directions times lengths down the chain.
VtPoint expectedEnd(const VaASFBone* b)
{
    // Only bone parents are followed, and a bone directly under a root has a null parent, so the
    // sum ends there. Skeletons compared with this result therefore need their root at the origin.
    VtPoint p;
    for (; b; b = b->parent) p = VtPoint(p.x + b->direction.x * b->length, p.y + b->direction.y * b->length,
                                         p.z + b->direction.z * b->length);
    return p;
}

void expectNear(const VtPoint& a, const VtPoint& b, const std::string& what)
{
    EXPECT_NEAR(a.x, b.x, 1e-4) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4) << what;
}

TEST_F(ASFModelTest, OneRootOneBone)
{
    // The root is placed off the origin so that a position applied twice, or to the wrong body,
    // shows up in the checks below.
    VaASF asf;
    readAsf(asf, ":version 2.1\n:units\n mass kg\n length in\n angle deg\n:root\n name r\n axis xyz\n order tx\n"
                 " position 1 2 3\n orientation 0 0 0\n:bonedata\n begin\n name b\n direction 0 1 0\n length 5\n"
                 " axis 0 0 0 xyz\n end\n:hierarchy\n begin\n r b\n end\n");
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    VaModel model;
    VaASFBuildModel(model, asf, VtStr(), nullptr, nullptr, 1.0f, false);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    const VaBody* root = model.findBodyByName("r");
    const VaBody* bone = model.findBodyByName("b");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(bone, nullptr);
    VtCoordSystem t;
    root->transformation(t);
    expectNear(VtCoordSystemTranslation(t), VtPoint(1, 2, 3), "root");
    // The transformation is relative to the parent: the bone starts at the root's own origin and
    // so reads (0, 0, 0), although in the world it starts at (1, 2, 3).
    bone->transformation(t);
    expectNear(VtCoordSystemTranslation(t), VtPoint(0, 0, 0), "bone");
    // Direction (0, 1, 0) times length 5 gives the end point in the bone body's space.
    expectNear(bone->bones().at(0)->second, VtPoint(0, 5, 0), "bone end");
    EXPECT_EQ(bone->parentId(), root->id());
    ASSERT_NE(model.findMaterialById(bone->bones().at(0)->materialId), nullptr);
}

TEST_F(ASFModelTest, SkeletonBonesLandWhereTheFileSays)
{
    VaASF asf;
    asf.read(fenwix_test::testdataPath("cmu_small.asf").c_str());
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    VaModel model;
    VaASFBuildModel(model, asf, VtStr(), nullptr, nullptr, 1.0f, false);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    int bodies = 0;
    for (int i = 0; i <= model.maxBodyId(); ++i)
        if (model.body(i)) ++bodies;
    // The reference body, one root and seven bones. The loop above runs up to and including the
    // highest id and skips ids that have no body.
    EXPECT_EQ(bodies, 1 + 1 + 7);
    for (int i = 0; i < asf.bones.count(); ++i) {
        const VaASFBone* b = asf.bones[i];
        // A bone's id in the skeleton is also its body id in the model, so no lookup by name is
        // needed here.
        const VaBody* body = model.body(b->id);
        ASSERT_NE(body, nullptr);
        expectNear(worldBoneEnd(model, body), expectedEnd(b), b->name.c_str());
    }

    // Back to a skeleton: the same directions and lengths, no dummy bones.
    VaMapping mapping;
    VtDArray<VaASF*> docs;
    // The fifth argument is the format code of the skeleton to make; the tests here use 1 to 3,
    // and 0 is refused. The results are appended to docs as pointers that the caller has to
    // delete.
    VaASFFromModel(model, mapping, "back", VtStr(), 1, docs, nullptr);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    ASSERT_EQ(docs.count(), 1);
    const VaASF& back = *docs[0];
    // Equal counts also prove that no dummy bone was added: in this skeleton the children start
    // where their parents end.
    ASSERT_EQ(back.bones.count(), asf.bones.count());
    for (int i = 0; i < asf.bones.count(); ++i) {
        const VaASFBone* b = asf.bones[i];
        const VaASFBone* c = back.boneByName(b->name);
        ASSERT_NE(c, nullptr) << b->name.c_str();
        // Directions come back normalised: the bone vectors are what agrees.
        expectNear(c->direction * c->length, b->direction * b->length, b->name.c_str());
        EXPECT_NEAR(c->direction.length(), 1.0f, 1e-5);
        // The dash stands for a bone without a parent, so top-level bones compare equal without a
        // null pointer being followed.
        EXPECT_EQ(c->parent ? c->parent->name : VtStr("-"), b->parent ? b->parent->name : VtStr("-"));
    }
    // And to a model again: the same bone ends.
    VaModel again;
    // The second model is searched by name below because the ids may differ after the way through
    // a skeleton; names are what both sides share.
    VaASFBuildModel(again, back, VtStr(), nullptr, nullptr, 1.0f, false);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    for (int i = 0; i < asf.bones.count(); ++i) {
        const VaBody* body = again.findBodyByName(asf.bones[i]->name);
        ASSERT_NE(body, nullptr);
        expectNear(worldBoneEnd(again, body), expectedEnd(asf.bones[i]), asf.bones[i]->name.c_str());
    }
    for (int i = 0; i < docs.count(); ++i) delete docs[i];
}

TEST_F(ASFModelTest, ASkeletonFromAModelWithoutBodyMapsSavesAFileThatReadsBack)
{
    VaASF asf;
    asf.read(fenwix_test::testdataPath("cmu_small.asf").c_str());
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    VaModel model;
    VaASFBuildModel(model, asf, VtStr(), nullptr, nullptr, 1.0f, false);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    TempDir dir;
    // With no body map there is nothing to take degrees of freedom from, so the root ends up with
    // an empty list. The saved file must still be one the reader accepts, in each of the three
    // formats.
    VaMapping noBodyMaps;
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        VtDArray<VaASF*> docs;
        VaASFFromModel(model, noBodyMaps, "back", VtStr(), version, docs, nullptr);
        ASSERT_FALSE(VtGlobalErrorPending()) << joined();
        ASSERT_EQ(docs.count(), 1);
        // Takes over the only document of this pass, so it is freed even when a later assertion
        // leaves the test early.
        std::unique_ptr<VaASF> back(docs[0]);
        ASSERT_EQ(back->roots[0]->dofs.count(), 0);
        std::string path = dir.file("back" + std::to_string(version) + ".asf");
        ASSERT_TRUE(back->save(path.c_str())) << joined();
        VaASF read;
        read.read(path.c_str());
        ASSERT_FALSE(VtGlobalErrorPending()) << joined();
        ASSERT_EQ(read.roots.count(), 1);
        EXPECT_EQ(read.roots[0]->dofs.count(), 0);
        // The axis order does not depend on the degrees of freedom: all three letters must be in
        // the file even though the root's list is empty.
        EXPECT_EQ(read.roots[0]->axisOrder.count(), 3);
        ASSERT_EQ(read.bones.count(), asf.bones.count());
        for (int i = 0; i < asf.bones.count(); ++i) {
            const VaASFBone* b = asf.bones[i];
            const VaASFBone* c = read.boneByName(b->name);
            ASSERT_NE(c, nullptr) << b->name.c_str();
            expectNear(c->direction * c->length, b->direction * b->length, b->name.c_str());
        }
        // Written again, the file is the same.
        EXPECT_EQ(written(read), written(*back));
    }
}

TEST_F(ASFModelTest, BadIdsAreRefused)
{
    VaASF asf;
    readAsf(asf, ":version 2.1\n:units\n mass kg\n length in\n angle deg\n:root\n id 3\n name r\n axis xyz\n"
                 " order tx\n:bonedata\n begin\n id 3\n name b\n direction 0 1 0\n length 5\n axis 0 0 0 xyz\n end\n"
                 ":hierarchy\n begin\n r b\n end\n");
    // A root read before the bones keeps the id check of the reader: make
    // the clash by hand, as a second :bonedata section could.
    ASSERT_TRUE(VtGlobalErrorPending());
    // Drops the messages of the refused read, so that the next check reports on the second text
    // alone.
    vtMessages.clear();
    // With the bones first and the root after them, the reader lets the shared id 3 through. The
    // model builder is then the one that has to notice it, since two bodies cannot have the same
    // id.
    readAsf(asf, ":version 2.1\n:units\n mass kg\n length in\n angle deg\n:bonedata\n begin\n id 3\n name b\n"
                 " direction 0 1 0\n length 5\n axis 0 0 0 xyz\n end\n:root\n id 3\n name r\n axis xyz\n order tx\n"
                 ":hierarchy\n begin\n r b\n end\n");
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    VaModel model;
    VaASFBuildModel(model, asf, VtStr(), nullptr, nullptr, 1.0f, false);
    // The newest message is the general one; the cause was reported before it and is looked for
    // anywhere in the list.
    EXPECT_EQ(topMessage(), "Unable to build model.");
    EXPECT_TRUE(hasMessage("Duplicate body id 3 in ASF skeleton."));
    vtMessages.clear();
    // The value still fits a 32-bit int, whose limit is 2147483647, so it is the builder's own
    // range check that refuses it. Changing this id also removes the clash with the root's id 3.
    asf.bones[0]->id = 2000000000;
    VaModel huge;
    VaASFBuildModel(huge, asf, VtStr(), nullptr, nullptr, 1.0f, false);
    EXPECT_TRUE(hasMessage("Invalid body id 2000000000 in ASF skeleton."));
}

TEST_F(ASFModelTest, SkinEntries)
{
    VaASF asf;
    asf.read(fenwix_test::testdataPath("rig_v22.asf").c_str());
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    VtDArray<VaSkinFileParams> entries;
    VtArray<bool> first;
    first.append(true);
    // The array selects skins by index, and a skin past its end counts as not selected: one flag
    // gives one entry. A null array, as used further down, selects them all.
    VaASFCollectSkinParams(entries, asf, VtStr(), nullptr, &first, 3.0f);
    ASSERT_EQ(entries.count(), 1);  // the selection is shorter than the skins
    EXPECT_STREQ(entries[0].replacePrefix.c_str(), "src_");
    EXPECT_STREQ(entries[0].withPrefix.c_str(), "dst\\_");
    EXPECT_STREQ(entries[0].link.c_str(), "hips");
    EXPECT_EQ(std::string(entries[0].fileName.c_str()), fenwix_test::testdataPath("skins/body.obj"));
    // Half a millimetre is 0.05 cm, which is about 0.0197 inches. The 3.0 passed in has no effect,
    // because this skin has units of its own.
    EXPECT_FLOAT_EQ(entries[0].scale, 1.0f / 2.0f / 10.0f / 2.54f);  // mm/2
    entries.clear();
    VaASFCollectSkinParams(entries, asf, VtStr(), nullptr, nullptr, 3.0f);
    ASSERT_EQ(entries.count(), 2);
    EXPECT_NEAR(entries[1].scale, 0.3937f, 1e-4);  // cm
    EXPECT_STREQ(entries[1].replaceSuffix.c_str(), "");

    VaASF old;
    readAsf(old, ":version 1.1\n:skin a.obj b.obj\n", "/d");
    entries.clear();
    VaASFCollectSkinParams(entries, old, VtStr(), nullptr, nullptr, 2.54f);
    ASSERT_EQ(entries.count(), 2);
    // The old skin list has no units, so the scale passed in is used unchanged.
    EXPECT_EQ(entries[1].scale, 2.54f);
    EXPECT_TRUE(entries[1].link.isNull());
    EXPECT_STREQ(entries[1].fileName.c_str(), "/d/b.obj");  // against the reading folder
    EXPECT_STREQ(entries[1].replacePrefix.c_str(), "");     // never null: the import takes lengths
}

// A root with two children that start at different points, each with a bone.
void dummyModel(VaModel& model)
{
    // The reference body has to be there first, and each body is added after its parent: hips
    // under body 0, then left and right under hips.
    model.addReferenceBody();
    VtCoordSystem t;
    VtCoordSystemSetIdentity(t, 1.0f);
    model.addBody(1, 0, "hips", t);
    VtCoordSystem left = t, right = t;
    VtCoordSystemSetTranslation(left, VtPoint(1, 0, 0));
    VtCoordSystemSetTranslation(right, VtPoint(-1, 0, 0));
    model.addBody(2, 1, "left", left);
    model.addBody(3, 1, "right", right);
    for (int id = 1; id <= 3; ++id) {
        VaBone b;
        b.setBodyId(id);
        // The bone of hips has zero length and ends at its own origin, while the other two point 2
        // units down.
        b.setSecondPoint(VtPoint(0, id == 1 ? 0.0f : -2.0f, 0));
        model.addBone(b);
    }
}

TEST_F(ASFModelTest, DummyBonesBridgeChildrenThatStartApart)
{
    VaModel model;
    dummyModel(model);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    VaMapping mapping;
    VtDArray<VaASF*> docs;
    VtArray<int> rootIds;
    VaASFFromModel(model, mapping, "rig", VtStr(), 3, docs, &rootIds);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    ASSERT_EQ(docs.count(), 1);
    ASSERT_EQ(rootIds.count(), 1);
    const VaASF& asf = *docs[0];
    EXPECT_STREQ(asf.roots[0]->name.c_str(), "hips");
    // The hips body becomes the root and is not counted as a bone. That leaves left, right and one
    // dummy for each of them, because a skeleton bone can only start where its parent ends.
    ASSERT_EQ(asf.bones.count(), 4);
    const VaASFBone* dummy = asf.boneByName("left_dummy");
    ASSERT_NE(dummy, nullptr);
    EXPECT_GT(dummy->id, 3);  // above every root and bone id
    // The dummy spans the gap from the hips' end at (0, 0, 0) to the start of left at (1, 0, 0),
    // hence length 1.
    EXPECT_NEAR(dummy->length, 1.0f, 1e-6);
    EXPECT_EQ(asf.boneByName("left")->parent, dummy);
    EXPECT_TRUE(hasMessage("The dummy bone \"right_dummy\" was added because body \"hips\" has multiple children that "
                           "do not have the same origin."));
    for (int i = 0; i < docs.count(); ++i) delete docs[i];

    // The pointers left in the list were just deleted, so it is emptied before it is passed on
    // again.
    docs.clear();
    VaASFFromModel(model, mapping, "rig", "nobody", 3, docs, nullptr);
    EXPECT_EQ(topMessage(), "Root body name 'nobody' not found in model file.");
    VaModel empty;
    VaASFFromModel(empty, mapping, "rig", VtStr(), 1, docs, nullptr);
    EXPECT_EQ(topMessage(), "There are no root bodies in the given mdl/dof data.");
    VaASFFromModel(model, mapping, "rig", VtStr(), 0, docs, nullptr);  // no abort
    EXPECT_EQ(topMessage(), "Invalid case.");
}

TEST_F(ASFModelTest, DofsFromABodyMap)
{
    VaModel model;
    dummyModel(model);
    VtList<int> order, ids;
    for (int code : {6, 4, 1, 2, 3, 5}) order.append(code);
    for (int id : {1, 0, 0, 2, 0, 3}) ids.append(id);  // tx 1, rx 2, rz 3
    VaUnlockedBodyMap map(2, order, ids);
    // A scale variable is kept apart from the six ids above. Index 1 comes out as the y scale,
    // which makes four entries together with the three nonzero ids; ids of zero give no entry.
    map.scaleVariableIds[1] = 4;
    VaMapping mapping;
    mapping.addBodyMapCopy(map);
    VaASFDofList dofs;
    VaASFDofsFromBodyMap(dofs, mapping, *model.body(2));
    ASSERT_EQ(dofs.count(), 4);
    EXPECT_EQ(dofs.entry(0)->code, vaDofTx);
    EXPECT_EQ(dofs.entry(1)->code, vaDofRx);  // rotations in reverse
    EXPECT_EQ(dofs.entry(2)->code, vaDofRz);
    EXPECT_EQ(dofs.entry(3)->code, vaDofSy);
    VaASFDofList none;
    // Body 3 has no map in the mapping, which gives an empty list.
    VaASFDofsFromBodyMap(none, mapping, *model.body(3));
    EXPECT_EQ(none.count(), 0);
}

TEST_F(ASFModelTest, AsfScaleRecordsBecomeBodyScalings)
{
    VaASF asf;
    readAsf(asf, ":version 2.1\n:units\n mass kg\n length in\n angle deg\n:root\n name r\n axis xyz\n order tx\n"
                 ":bonedata\n begin\n name a\n direction 0 1 0\n length 1\n axis 0 0 0 xyz\n end\n"
                 " begin\n name b\n direction 0 1 0\n length 1\n axis 0 0 0 xyz\n end\n"
                 " begin\n name c\n direction 0 1 0\n length 1\n axis 0 0 0 xyz\n end\n"
                 ":hierarchy\n begin\n r a\n a b\n b c\n end\n");
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    // The text gives no ids, so the ones the reader assigned are looked up by name.
    int a = asf.boneByName("a")->id, b = asf.boneByName("b")->id, c = asf.boneByName("c")->id;
    VtDArray<VaAMCASFScale> scales;
    VaAMCASFScale record;
    VaAMCASFScale::BoneScale group;
    group.name = "b";
    group.operations.append(new VaAMCASFScale::UniformFactor(2.0f));
    record.groups.append(group);
    scales.append(record);

    VaScaling scaling;
    VaBuildASFScaling(scaling, scales, asf);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    // Scaling runs down the chain only: a is the parent of b and stays at 1.
    EXPECT_NEAR(scaling.bodyScaling(a)->scale.x, 1.0f, 1e-5);
    EXPECT_NEAR(scaling.bodyScaling(b)->scale.y, 2.0f, 1e-5);
    EXPECT_NEAR(scaling.bodyScaling(c)->scale.y, 2.0f, 1e-5);   // passed on
    EXPECT_NEAR(scaling.bodyScaling(c)->correction.y, 2.0f, 1e-5);  // the origin moves with b

    VaScaling compensated;
    // With the child compensated, c keeps its own size of 1, yet its origin still has to move to
    // the end of the doubled b, so the correction stays at 2.
    scales[0].groups[0].scaleCompensate = 2;  // child
    VaBuildASFScaling(compensated, scales, asf);
    EXPECT_NEAR(compensated.bodyScaling(c)->scale.y, 1.0f, 1e-5);
    EXPECT_NEAR(compensated.bodyScaling(c)->correction.y, 2.0f, 1e-5);

    VaScaling none;
    VaBuildASFScaling(none, VtDArray<VaAMCASFScale>(), asf);
    // Without records no scalings are made at all, not even ones with factor 1.
    EXPECT_EQ(none.numBodyScalings, 0);
}

} // namespace
