/*
 * Checks the camera rig as a model, as a mapping and as a motion, the last also through a saved
 * file. Bodies 1 to 5 carry pose, film back, focal length, image offset and image scale, driven by
 * variables 1 to 13 in that order; the shorter pose form ends after the focal length, at variable
 * 9. The setters and getters take a mapping along with the frame, so the numbering of the maps and
 * the layout of the frames have to agree.
 */
#include "motion/VaCamera.h"

#include "model/VaModel.h"
#include "model/VaPolygon.h"
#include "motion/tests/support/MotionTestBodies.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

struct Body {
    int id;
    int parent;
    const char* name;
};

// The caller owns the returned model and has to delete it. The reference body is added first
// because parent 0 refers to it, and the lists name a parent before its children.
VaModel* makeModel(std::initializer_list<Body> bodies)
{
    VaModel* model = new VaModel;
    model->addReferenceBody();
    for (const Body& b : bodies) motion_test::addBody(*model, b.id, b.parent, b.name);
    return model;
}

}  // namespace

TEST(CameraModel, RecognisesTheRigAndItsForms)
{
    // The loose checks go by name and parent and accept other ids and extra bodies; the strict
    // ones need the standard ids and no further body. The pose checks ask for the first three
    // bodies, so the full rig passes the loose pose check but not the strict one.
    struct Case {
        std::initializer_list<Body> bodies;
        bool loose, strict, pose, strictPose;
    };
    const Case cases[] = {
        {{{1, 0, "CameraPose"}, {2, 1, "CameraFilmBack"}, {3, 1, "CameraFocalLength"}, {4, 1, "CameraImageOffset"},
          {5, 1, "CameraImageScale"}},
         true, true, true, false},
        // Other ids.
        {{{3, 0, "CameraPose"}, {1, 3, "CameraFilmBack"}, {2, 3, "CameraFocalLength"}, {4, 3, "CameraImageOffset"},
          {5, 3, "CameraImageScale"}},
         true, false, true, false},
        // One body more.
        {{{1, 0, "CameraPose"}, {2, 1, "CameraFilmBack"}, {3, 1, "CameraFocalLength"}, {4, 1, "CameraImageOffset"},
          {5, 1, "CameraImageScale"}, {6, 1, "Extra"}},
         true, false, true, false},
        // The film back under the reference body.
        {{{1, 0, "CameraPose"}, {2, 0, "CameraFilmBack"}, {3, 1, "CameraFocalLength"}, {4, 1, "CameraImageOffset"},
          {5, 1, "CameraImageScale"}},
         false, false, false, false},
        // The pose form.
        {{{1, 0, "CameraPose"}, {2, 1, "CameraFilmBack"}, {3, 1, "CameraFocalLength"}}, false, false, true, true},
    };
    for (const Case& c : cases) {
        VaModel* model = makeModel(c.bodies);
        EXPECT_EQ(VaIsCameraModel(model), c.loose);
        EXPECT_EQ(VaIsStrictCameraModel(model), c.strict);
        EXPECT_EQ(VaIsCameraPoseModel(model), c.pose);
        EXPECT_EQ(VaIsStrictCameraPoseModel(model), c.strictPose);
        delete model;
    }
    EXPECT_FALSE(VaIsCameraModel(nullptr));
    vtMessages.clear();
}

TEST(CameraModel, DisplayModelReplacesTheModel)
{
    VaModel model;
    model.addReferenceBody();
    // This body has to disappear, which shows that the old content is dropped and not added to.
    motion_test::addBody(model, 9, 0, "old");
    VaMakeCameraModel(model);
    EXPECT_TRUE(VaIsStrictCameraModel(&model));
    EXPECT_EQ(model.findBodyByName("old"), nullptr);
    ASSERT_NE(model.findMaterialByName("camera"), nullptr);
    EXPECT_EQ(model.findMaterialByName("camera")->id(), 2);
    VaBody* pose = model.findBodyByName("CameraPose");
    ASSERT_NE(pose, nullptr);
    ASSERT_EQ(pose->polygonList.count, 17);
    // Polygons refer to their material by id, so this number has to agree with the id of the
    // camera material above.
    EXPECT_EQ(pose->polygons()[0]->materialId, 2);
    EXPECT_EQ(pose->polygons()[0]->numVertices, 4);
    // Runs on the model filled above, so the offset and scale bodies must go again or the strict
    // pose check would fail.
    VaMakeCameraPoseModel(model);
    EXPECT_TRUE(VaIsStrictCameraPoseModel(&model));
    // Each message left on the stack becomes a failure of its own, so the test output shows the
    // whole chain.
    for (VtMessage* m = vtMessages.top(); m; m = m->next()) ADD_FAILURE() << m->text().c_str();
    vtMessages.clear();
}

TEST(CameraMapping, StandardVariablesForEveryOrder)
{
    // The order changes the sequence of the rotations in the pose map but not the numbering: tx
    // stays 1 and rz stays 6 for all six orders.
    for (int order = 0; order < 6; ++order) {
        VaMapping mapping;
        VaAddAllCameraBodyMaps(mapping, order);
        EXPECT_EQ(mapping.numVariables(), 13);
        EXPECT_TRUE(VaIsCameraMapping(&mapping)) << order;
        const VaUnlockedBodyMap* pose = mapping.bodyMap(1);
        ASSERT_NE(pose, nullptr);
        int axes[3], expected[3];
        pose->rotationOrder(axes, 3);
        VtEulerOrderToAxes(order, expected);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(axes[i], expected[i]);
        EXPECT_EQ(pose->txVariableId(), 1);
        EXPECT_EQ(pose->rzVariableId(), 6);
        EXPECT_EQ(pose->attributes.count(), 6);
        EXPECT_STREQ(pose->attributes[5].name.c_str(), "far_clip");
        EXPECT_EQ(mapping.bodyMap(2)->tyVariableId(), 8);
        // The focal length needs a single value, so its ty has no variable and answers 0.
        EXPECT_EQ(mapping.bodyMap(3)->tyVariableId(), 0);
        EXPECT_EQ(mapping.bodyMap(5)->tyVariableId(), 13);
        // Renumbering a variable breaks the match.
        mapping.bodyMap(4)->txTransform()->setVariableId(2);
        // The tx of body 4 was variable 10 and now shares 2 with the ty of the pose.
        EXPECT_FALSE(VaIsCameraMapping(&mapping));
    }
    EXPECT_FALSE(VaIsCameraMapping(nullptr));
    EXPECT_EQ(VaCameraMappingNumVariables(), 13);
    EXPECT_EQ(VaCameraPoseMappingNumVariables(), 9);
    VaMapping pose;
    VaAddCameraPoseBodyMaps(pose);
    EXPECT_TRUE(VaIsCameraPoseMapping(&pose));
    VaMapping full;
    full.addAllCameraBodyMaps(VtEulerZYX);
    // The mapping check is stricter than the loose model check: the full set of maps does not pass
    // as the pose form.
    EXPECT_FALSE(VaIsCameraPoseMapping(&full));
    VaConvertMotionMapping set(pose);
    set.heldVariables.heldVariableIds.insert(3);
    // Replaces the pose maps by the full set and also empties the held ids, which were chosen for
    // the old mapping.
    VaSetCameraMapping(set, VtEulerXYZ);
    EXPECT_TRUE(VaIsCameraMapping(&set));
    EXPECT_TRUE(set.heldVariables.heldVariableIds.empty());
}

TEST(CameraMotion, ResetAndMake)
{
    VaMotion motion;
    // Both ends are included, so 10 to 12 gives three frames. With the ends swapped the range is
    // empty and the frames already there are removed.
    VaResetCameraMotion(motion, 10, 12);
    ASSERT_EQ(motion.numFrames(), 3);
    // Slot v - 1 is variable v: film back in 7 and 8, focal length in 9, offsets of 0 in 10 and
    // 11, scales of 1 in 12 and 13.
    const float expected[13] = {0, 0, 0, 0, 0, 0, 23.495f, 15.0899f, 35, 0, 0, 1, 1};
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(motion.frameAt(f)->id(), 10 + f);
        ASSERT_EQ(motion.frameAt(f)->numVariables(), 13);
        for (int v = 0; v < 13; ++v) EXPECT_EQ(motion.frameAt(f)->value(v + 1), expected[v]);
    }
    EXPECT_TRUE(VaIsCameraMotion(&motion));
    VaResetCameraMotion(motion, 12, 10);
    EXPECT_EQ(motion.numFrames(), 0);
    VaMotion small(9, 2);
    EXPECT_TRUE(VaIsCameraPoseMotion(&small));
    // Widens the frames from 9 to 13 variables and gives the new scale its default of 1. The focal
    // length in variable 9 already existed and keeps its 0 instead of becoming 35.
    VaMakeCameraMotion(small);
    EXPECT_EQ(small.frameAt(1)->numVariables(), 13);
    EXPECT_EQ(small.frameAt(1)->value(13), 1.0f);
    EXPECT_EQ(small.frameAt(1)->value(9), 0.0f);
}

// A three-frame camera motion through the setters, saved and read back.
TEST(CameraMotion, SettersThroughAMotionFile)
{
    VaMapping standard;
    VaAddAllCameraBodyMaps(standard, VtEulerZYX);
    VaConvertMotionMapping mapping(standard);
    VaMotion motion;
    motion.setNumVariables(VaCameraMappingNumVariables());
    for (int f = 1; f <= 3; ++f) {
        VaFrame frame(f, VaCameraMappingNumVariables());
        VaCameraSetPose(frame, mapping, VtPoint(f, 2.0f * f, -f), 0.1f * f, 0.2f, -0.3f);
        VaCameraSetFilmBack(frame, mapping, 36.0f, 24.0f);
        VaCameraSetFocalLength(frame, mapping, 30.0f + f);
        VaCameraSetImageScale(frame, mapping, 1.0f, 1.5f);
        motion.addFrame(frame);
    }
    // mkdtemp writes the final name into this array, so it must be a modifiable buffer, and the
    // path can be put together only after the call.
    char pattern[] = "/tmp/fenwix_cameraXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string path = std::string(pattern) + "/camera.vmo";
    ASSERT_TRUE(motion.save(VtStr(path.c_str()), nullptr));
    VaMotion read;
    read.load(VtStr(path.c_str()));
    ASSERT_FALSE(vtMessages.topIsError()) << vtMessages.top()->text().c_str();
    // The file has to go first because rmdir removes only an empty directory; the motion is
    // already in memory.
    std::remove(path.c_str());
    rmdir(pattern);
    ASSERT_EQ(read.numFrames(), 3);
    EXPECT_TRUE(VaIsCameraMotion(&read));
    // frameAt counts from 0, so this is frame 3, with x = 3, a first angle of 0.1 * 3 = 0.3 and a
    // focal length of 30 + 3 = 33.
    const VaFrame& third = *read.frameAt(2);
    EXPECT_FLOAT_EQ(third.value(1), 3.0f);
    EXPECT_FLOAT_EQ(third.value(4), 0.3f);
    EXPECT_FLOAT_EQ(third.value(6), -0.3f);
    float w, h, focal, sx, sy, ox, oy;
    VaCameraGetFilmBack(third, mapping, &w, &h);
    VaCameraGetFocalLength(third, mapping, &focal);
    VaCameraGetImageScale(third, mapping, &sx, &sy);
    EXPECT_EQ(w, 36.0f);
    EXPECT_EQ(h, 24.0f);
    EXPECT_EQ(focal, 33.0f);
    EXPECT_EQ(sy, 1.5f);
    // The pose form has no offset or scale maps: the fallbacks answer.
    VaCameraGetImageScale(third, VaCameraPoseMapping(), &sx, &sy);
    VaCameraGetImageOffset(third, VaCameraPoseMapping(), &ox, &oy);
    // The frame itself holds a y scale of 1.5, so an answer of 1 can only come from the fallback
    // and not from variable 13.
    EXPECT_EQ(sx, 1.0f);
    EXPECT_EQ(sy, 1.0f);
    EXPECT_EQ(ox, 0.0f);
    EXPECT_EQ(oy, 0.0f);
    vtMessages.clear();
}
