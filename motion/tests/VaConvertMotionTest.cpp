/*
 * Checks motion conversion between models, between mappings and between frame rates against poses,
 * values and frame ids worked out separately. A shared fixture builds a source and a target
 * skeleton whose bodies agree by name but not by id, rest transform or rotation order, plus a
 * three-frame motion. Its tests convert that motion and compare global poses, frame order,
 * messages and collected misses, while the last three tests stand alone on small hand-made
 * mappings. Results are reported through the shared vtMessages stack, so a test has to leave it
 * empty or the next one reads stale errors.
 */
#include "motion/VaConvertMotion.h"

#include "model/VaModel.h"
#include "motion/VaAnimData.h"
#include "motion/tests/support/MotionTestBodies.h"
#include "motion/tests/support/MotionTestText.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One row of the skeleton table. Parents precede their children in it, and -1 marks the body
// without a parent.
struct BodySpec {
    int id;
    int parent;
    const char* name;
};

// root 0, hips 1, spine 2 (under hips), arm 3 (under spine), leg 4 (under hips).
const BodySpec skeleton[] = {{0, -1, "root"}, {1, 0, "hips"}, {2, 1, "spine"}, {3, 2, "arm"}, {4, 1, "leg"}};

using motion_test::addBody;
using motion_test::restPose;

// Six variables per mapped body (1..4) in the given code order.
VaMapping sixPerBody(const std::vector<int>& codes)
{
    // The order of codes sets only the order in which the transforms are appended, not which
    // variable drives them: body 3 with code 5 reads variable 6 * 2 + 5 = 17 in either order. Two
    // mappings built from different orders therefore read the same variables but compose their
    // rotations differently.
    VaMapping mapping;
    for (int id = 1; id <= 4; ++id) {
        VaUnlockedBodyMap* map = new VaUnlockedBodyMap(id);
        for (int code : codes) map->appendSimpleTransform(code, 6 * (id - 1) + code);
        mapping.addBodyMap(map);
    }
    // Four bodies with six variables each. The frames made by the fixture have the same 24 values,
    // and the two numbers must change together.
    mapping.setNumVariables(24);
    return mapping;
}

// Compares every mapped body in every frame by its global coordinate system, so that the two sides
// may differ in ids, rests and variable values as long as the bodies end up in the same place. The
// ASSERT checks leave only this helper: the calling test carries on after them.
void expectPosesMatch(const VaModel& src, const VaMapping& srcMap, const VaMotion& srcMotion, const VaModel& dst,
                      const VaMapping& dstMap, const VaMotion& dstMotion, float scale)
{
    // Checked first because the loop below indexes both motions with the source's frame count.
    ASSERT_EQ(dstMotion.numFrames(), srcMotion.numFrames());
    for (int f = 0; f < srcMotion.numFrames(); ++f) {
        EXPECT_EQ(dstMotion.frameAt(f)->id(), srcMotion.frameAt(f)->id());
        for (int id = 1; id <= 4; ++id) {
            const VaBody* s = src.body(id);
            // Bodies are paired by name, since the same id can stand for another body in the
            // destination: source body 1 is the hips, target body 1 the spine.
            const VaBody* d = dst.findBodyByName(s->name().c_str());
            ASSERT_NE(d, nullptr);
            VtCoordSystem gs = VaComputeFrameGlobalCoordSystem(s, srcMap, *srcMotion.frameAt(f));
            VtCoordSystem gd = VaComputeFrameGlobalCoordSystem(d, dstMap, *dstMotion.frameAt(f));
            // Rows 0 to 2 hold the rotation, which the scale must leave alone. Only row 3, the
            // translation, grows with it: a source x of 3 has to arrive as 6 at scale 2. The
            // looser limit there allows for the larger numbers.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) EXPECT_NEAR(gd.m[i][j], gs.m[i][j], 2e-4f) << s->name().c_str();
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(gd.m[3][j], gs.m[3][j] * scale, 2e-3f) << s->name().c_str();
        }
    }
}

// Holds both models, their mappings and the source motion. The two mappings append the rotations
// in opposite order, 4 5 6 against 6 5 4, so copying the variable values across would give wrong
// poses and the conversion has to solve for new ones.
class ConvertMotionTest : public ::testing::Test {
protected:
    ConvertMotionTest() : sourceMapping(sixPerBody({1, 2, 3, 4, 5, 6})), targetMapping(sixPerBody({1, 2, 3, 6, 5, 4}))
    {
        // The identity-body model: every pose comes from the motion.
        for (const BodySpec& b : skeleton) addBody(source, b.id, b.parent, b.name, VtCoordSystem(1.0f));
        // The final model: other ids and rest transforms that differ.
        const int targetIds[] = {0, 2, 1, 4, 3};
        // Indexed like skeleton but written in target ids: the spine, third in the table, has
        // parent 2 because the hips are body 2 here.
        const int targetParents[] = {-1, 0, 2, 1, 2};
        for (int i = 0; i < 5; ++i) {
            VtCoordSystem rest = i == 0 ? VtCoordSystem(1.0f)
                                        : restPose(0.3f * i, -0.2f * i, 0.1f * i, VtPoint(1.0f * i, 2.0f, -0.5f * i));
            addBody(target, targetIds[i], targetParents[i], skeleton[i].name, rest);
        }
        // Remap the target mapping to the target ids of each name.
        VaMapping remapped;
        // Hips and spine swap ids 1 and 2, so renumbering in place would for a moment leave two
        // maps with the same body id. Copies collected in a second mapping avoid that. The
        // variables travel with the name: the hips keep 1 to 6 under their new id 2.
        for (int id = 1; id <= 4; ++id) {
            VaUnlockedBodyMap* map = new VaUnlockedBodyMap(*targetMapping.bodyMap(id));
            map->setBodyId(target.findBodyByName(source.body(id)->name().c_str())->id());
            remapped.addBodyMap(map);
        }
        remapped.setNumVariables(24);
        targetMapping = remapped;
        for (int f = 1; f <= 3; ++f) {
            VaFrame frame(f, 24);
            // Variables whose remainder by 6 is 0, 1 or 2 swing up to 5, the others up to 1.2.
            // Within a body that gives codes 1, 2 and 6 the large range, so the rotation of code 6
            // can pass half a turn. The product v * f makes the variables change from frame to
            // frame, which matters where a body must count as moving.
            for (int v = 1; v <= 24; ++v) frame.setValue(v, std::sin(0.37f * v * f + 0.2f) * (v % 6 < 3 ? 5.0f : 1.2f));
            frame.setTag("note", "kept");
            motion.addFrame(frame);
        }
        motion.setNumVariables(24);
    }
    // Drops what a test left on the shared stack, so tests that expect an error may end without
    // clearing it.
    void TearDown() override { vtMessages.clear(); }

    // Converts the fixture's motion with its own models and mappings. The fixed false before
    // onlyMoving is the argument that RestOriginsAreCompared sets to true; it has to stay off here
    // because the rest origins of the two skeletons differ on purpose.
    void convert(VaMotion& out, float scale, bool onlyMoving = false, bool tolerate = false)
    {
        VaConvertMotionMapping s(sourceMapping), t(targetMapping);
        VaConvertMotion(out, source, s, motion, target, t, scale, false, onlyMoving, VaConvertMotionOptions(false),
                        tolerate);
    }

    VaModel source, target;
    VaMapping sourceMapping, targetMapping;
    VaMotion motion;
};

}  // namespace

// Uses scale 1 to test the pose solving alone and scale 2 to show that translations grow while
// rotations and tags stay as they were.
TEST_F(ConvertMotionTest, GlobalPosesFollowTheSourceTimesTheScale)
{
    for (float scale : {1.0f, 2.0f}) {
        VaMotion out;
        out.setNumVariables(24);
        convert(out, scale);
        EXPECT_FALSE(vtMessages.topIsError()) << (vtMessages.top() ? vtMessages.top()->text().c_str() : "");
        expectPosesMatch(source, sourceMapping, motion, target, targetMapping, out, scale);
        EXPECT_STREQ(out.frameAt(1)->tagValue("note").c_str(), "kept");
    }
}

// The converted frames stand in id order whatever the source's order, and
// frames already in the destination keep their places among them.
TEST_F(ConvertMotionTest, FramesTakeTheirPlacesByIdAsAddFramePutsThem)
{
    VaMotion unordered;
    unordered.setNumVariables(24);
    // appendFrame puts each frame at the end, so this motion really stands as 3, 1, 2. With
    // addFrame it would be sorted and the test would show nothing.
    for (int id : {3, 1, 2}) unordered.appendFrame(*motion.findConstFrame(id));
    VaConvertMotionMapping s(sourceMapping), t(targetMapping);
    VaMotion out;
    out.setNumVariables(24);
    VaConvertMotion(out, source, s, unordered, target, t, 1.0f, false, false, VaConvertMotionOptions(false), false);
    ASSERT_EQ(out.numFrames(), 3);
    for (int f = 0; f < 3; ++f) EXPECT_EQ(out.frameAt(f)->id(), f + 1);

    VaMotion partly;
    partly.setNumVariables(24);
    // Frame 5 goes in first and addFrame then puts 2 before it. Converting 1, 2 and 3 into this
    // motion covers a frame before, between and beside the existing ones.
    VaFrame later(5, 24), between(2, 24);
    partly.appendFrame(later);
    partly.addFrame(between);
    VaConvertMotion(partly, source, s, motion, target, t, 1.0f, false, false, VaConvertMotionOptions(false), false);
    std::vector<int> ids;
    for (int f = 0; f < partly.numFrames(); ++f) ids.push_back(partly.frameAt(f)->id());
    // Id 2 now occurs twice: nothing is replaced, and the converted frame lands behind the one
    // already there. The note tag, which only the converted frames carry, tells the two apart.
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 2, 3, 5}));
    EXPECT_TRUE(partly.frameAt(1)->tagValue("note").isNull());  // the one that was there
    EXPECT_STREQ(partly.frameAt(2)->tagValue("note").c_str(), "kept");
    EXPECT_FALSE(vtMessages.topIsError());

    // Frames taken over from the source take the same places, and the
    // source is left without frames (its number of variables stays).
    for (bool startEmpty : {true, false}) {
        SCOPED_TRACE(startEmpty ? "empty destination" : "destination with frames");
        VaMotion copied, taken;
        if (!startEmpty) {
            copied.appendFrame(later);
            copied.addFrame(between);
            taken.appendFrame(later);
            taken.addFrame(between);
        }
        // The conversion that takes frames empties its source, so it works on a copy. The
        // unordered motion is still needed for the copying conversion and for the second round of
        // the loop.
        VaMotion given(unordered);
        VaConvertMotion(copied, source, s, unordered, target, t, 1.0f, false, false, VaConvertMotionOptions(false),
                        false);
        VaConvertMotionTakingFrames(taken, source, s, given, target, t, 1.0f, false, false,
                                    VaConvertMotionOptions(false), false);
        EXPECT_FALSE(vtMessages.topIsError());
        EXPECT_EQ(given.numFrames(), 0);
        EXPECT_EQ(given.numVariables(), 24);
        // The copying conversion serves as the reference. The counts are asserted before the
        // frames are indexed in step.
        ASSERT_EQ(taken.numFrames(), copied.numFrames());
        EXPECT_EQ(taken.numVariables(), copied.numVariables());
        for (int f = 0; f < taken.numFrames(); ++f) {
            EXPECT_TRUE(*taken.frameAt(f) == *copied.frameAt(f)) << f;
            EXPECT_EQ(taken.frameAt(f)->tagValue("note"), copied.frameAt(f)->tagValue("note"));
        }
    }
}

// End to end through the files: model, mapping, motion and animation
// description saved, read back and evaluated again.
TEST_F(ConvertMotionTest, ConvertedFilesReadBackWithTheSamePoses)
{
    VaMotion out;
    out.setNumVariables(24);
    convert(out, 2.0f);
    ASSERT_FALSE(vtMessages.topIsError());
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/fenwix_convertXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    std::string mdl = dir + "/final.mdl", dof = dir + "/final.dof", vmo = dir + "/final.vmo", anm = dir + "/final.anm";
    // The legacy form: the keyword writer is not part of this library.
    target.saveVersion1(mdl.c_str());
    targetMapping.save(dof.c_str());
    out.save(VtStr(vmo.c_str()), nullptr);
    // The description stores only the paths of the other three files. It is read back first below,
    // and the model, mapping and motion are then loaded through the paths it returns, so a path
    // lost in saving would show up as a failed load.
    VaAnimData anim;
    anim.setModelFile(mdl.c_str());
    anim.setMappingFile(dof.c_str());
    anim.setMotionFile(vmo.c_str());
    anim.save(anm.c_str());
    // The streamed text is evaluated only when the assertion fails. The top message is then an
    // error and so exists, which is why no null check is needed here.
    ASSERT_FALSE(vtMessages.topIsError()) << vtMessages.top()->text().c_str();

    VaAnimData readAnim;
    readAnim.load(anm.c_str());
    VaModel model;
    model.load(readAnim.modelFile().path.c_str());
    VaMapping mapping;
    mapping.load(readAnim.mappingFile().path, true);
    VaMotion readMotion;
    readMotion.load(readAnim.motionFile().path);
    ASSERT_FALSE(vtMessages.topIsError()) << vtMessages.top()->text().c_str();
    expectPosesMatch(source, sourceMapping, motion, model, mapping, readMotion, 2.0f);
    // rmdir removes only an empty directory, so the four files have to go first.
    for (const std::string& p : {mdl, dof, vmo, anm}) std::remove(p.c_str());
    rmdir(dir.c_str());
}

// Missing and unmapped destination bodies: which flags downgrade what.
TEST_F(ConvertMotionTest, MissingAndUnmappedBodies)
{
    // One combination of a defect on the arm and the two flags, with the expected outcome. The
    // text is compared only in rows that expect an error.
    struct Case {
        bool removeBody;  // else unmap it
        bool onlyMoving;
        bool tolerate;
        bool error;
        const char* text;
    };
    // The arm moves in the source motion, so onlyMoving does not excuse it and merely changes the
    // wording to "has motion". Tolerating helps with a body missing from the target model, as the
    // third row shows, but not with one that is there and unmapped, as the last row shows.
    const Case cases[] = {
        {true, false, false, true, "Body arm exists in the source but does not exist in the target."},
        {true, true, false, true, "Body arm has motion in the source but does not exist in the target."},
        {true, false, true, false, "Body arm exists in the source but does not exist in the target."},
        {false, false, false, true, "Body arm is mapped in the source but is not mapped in the target."},
        {false, true, true, true, "Body arm has motion in the source but is not mapped in the target."},
    };
    for (const Case& c : cases) {
        // Ids, names and rests equal the source's, which leaves the arm, id 3, as the only
        // difference. Removing the body keeps its map in the mapping; unmapping keeps the body and
        // drops only the map.
        VaModel t;
        VaMapping m;
        for (const BodySpec& b : skeleton)
            if (!(c.removeBody && b.id == 3)) addBody(t, b.id, b.parent, b.name, VtCoordSystem(1.0f));
        for (int id = 1; id <= 4; ++id)
            if (c.removeBody || id != 3) m.addBodyMapCopy(*sourceMapping.bodyMap(id));
        m.setNumVariables(24);
        VaConvertMotionMapping s(sourceMapping), d(m);
        VaMotion out;
        VaConvertMotion(out, source, s, motion, t, d, 1.0f, false, c.onlyMoving, VaConvertMotionOptions(false),
                        c.tolerate);
        if (c.error) {
            ASSERT_TRUE(vtMessages.topIsError());
            EXPECT_STREQ(vtMessages.top()->text().c_str(), c.text);
            EXPECT_EQ(out.numFrames(), 0);
        } else {
            EXPECT_FALSE(vtMessages.topIsError());
            EXPECT_EQ(out.numFrames(), 3);
        }
        // Each row reads the top of the stack, so an error from the row before must not remain.
        vtMessages.clear();
    }
}

// Adds to each mapping in turn a map for an id its model lacks; the models have ids 0 to 4. The
// added maps contain no transforms, so the id alone has to trigger the error. Both calls write to
// the same motion, and the final count of 0 covers them together.
TEST_F(ConvertMotionTest, BadBodyIdsAreReported)
{
    VaMapping bad(sourceMapping);
    bad.addBodyMap(new VaUnlockedBodyMap(5));
    VaConvertMotionMapping s(bad), t(targetMapping);
    VaMotion out;
    VaConvertMotion(out, source, s, motion, target, t, 1.0f, false, false, VaConvertMotionOptions(false), false);
    ASSERT_TRUE(vtMessages.topIsError());
    EXPECT_STREQ(vtMessages.top()->text().c_str(),
                 "The source dof specifies a body id (5) that doesn't exist in the source model.");
    vtMessages.clear();

    VaMapping badTarget(targetMapping);
    badTarget.addBodyMap(new VaUnlockedBodyMap(40));
    VaConvertMotionMapping s2(sourceMapping), t2(badTarget);
    VaConvertMotion(out, source, s2, motion, target, t2, 1.0f, false, false, VaConvertMotionOptions(false), false);
    ASSERT_TRUE(vtMessages.topIsError());
    EXPECT_EQ(out.numFrames(), 0);
}

// With rest orientations, origins must agree within the tolerance.
TEST_F(ConvertMotionTest, RestOriginsAreCompared)
{
    VaModel moved;
    for (const BodySpec& b : skeleton)
        addBody(moved, b.id, b.parent, b.name, b.id == 1 ? restPose(0, 0, 0, VtPoint(0.1f, 0, 0)) : VtCoordSystem(1.0f));
    // The moved model keeps the source's ids, so one mapping serves both sides and the hips'
    // origin is the only thing that can disagree.
    VaConvertMotionMapping s(sourceMapping), t(sourceMapping);
    VaMotion out;
    VaConvertMotion(out, source, s, motion, moved, t, 1.0f, true, false, VaConvertMotionOptions(false), false);
    EXPECT_FALSE(vtMessages.topIsError());  // exactly at the tolerance
    vtMessages.clear();
    // Row 3 of the matrix is the translation, so this moves the hips along x from 0.1 to 0.25 away
    // from the source's origin.
    moved.body(1)->transform.m[3][0] = 0.25f;
    VaMotion out2;
    VaConvertMotion(out2, source, s, motion, moved, t, 1.0f, true, false, VaConvertMotionOptions(false), false);
    ASSERT_TRUE(vtMessages.topIsError());
    EXPECT_STREQ(vtMessages.top()->text().c_str(),
                 "The origin of body hips is not in the same position in the source and target models.");
    // Messages form a chain with the summary on top and its detail next. Searching backwards from
    // position 0 is a prefix test, so the printed coordinates are not pinned down.
    std::string detail = vtMessages.top()->next()->text().c_str();
    EXPECT_EQ(detail.rfind("The source body has a global position of ", 0), 0u);
    EXPECT_EQ(detail.back(), '\n');
}

// An unreachable pose: the fit failure stops the frame, or is a warning.
TEST_F(ConvertMotionTest, InaccurateFits)
{
    VaMapping locked(targetMapping);
    VaUnlockedBodyMap* hips = locked.bodyMap(target.findBodyByName("hips")->id());
    // A transform with variable id 0 is driven by no variable. With all of them cut, the hips keep
    // their rest whatever the motion asks for. The map belongs to the copied mapping, so the
    // fixture stays unlocked, and the edit comes before the conversion wrapper is built from it.
    for (int i = 0; i < hips->count(); ++i) (*hips)[i]->setVariableId(0);
    VaConvertMotionMapping s(sourceMapping), t(locked);
    VaMotion out;
    VaConvertMotion(out, source, s, motion, target, t, 1.0f, false, false, VaConvertMotionOptions(false), false);
    ASSERT_TRUE(vtMessages.topIsError());
    EXPECT_STREQ(vtMessages.top()->text().c_str(), "Could not convert frame 1");
    EXPECT_STREQ(vtMessages.top()->next()->text().c_str(), "Couldn't accurately set the position of body hips");
    // The very first frame fails, so there are no earlier frames to keep.
    // LongMotionsConvertAsFrameByFrame shows that frames converted before a failure do stay.
    EXPECT_EQ(out.numFrames(), 0);
    vtMessages.clear();
    VaConvertMotionOptions lenient(false);
    // The options as constructed treat a miss as an error, as the call above shows, so leniency
    // has to be switched on explicitly.
    lenient.failOnInaccurateFit = false;
    VaConvertMotion(out, source, s, motion, target, t, 1.0f, false, false, lenient, false);
    EXPECT_FALSE(vtMessages.topIsError());
    EXPECT_EQ(out.numFrames(), 3);
}

// The same unreachable pose with the misses collected: no message, every
// frame converted as the lenient conversion converts it, and one entry for
// the locked body with its largest misses. The children reach their poses.
TEST_F(ConvertMotionTest, InaccurateFitsCollectedAsShortfalls)
{
    VaMapping locked(targetMapping);
    const VaBody* hipsBody = target.findBodyByName("hips");
    VaUnlockedBodyMap* hips = locked.bodyMap(hipsBody->id());
    for (int i = 0; i < hips->count(); ++i) (*hips)[i]->setVariableId(0);
    VaConvertMotionMapping s(sourceMapping), t(locked);
    VaConvertMotionOptions lenient(false);
    lenient.failOnInaccurateFit = false;
    VaMotion reference;
    VaConvertMotion(reference, source, s, motion, target, t, 1.0f, false, false, lenient, false);
    // The lenient run leaves its warnings behind. They have to go, because the next check wants no
    // message at all and not merely no error.
    vtMessages.clear();

    VaMotion out;
    VaFitShortfalls shortfalls;
    // The options are the strict ones here: passing a list of shortfalls is enough to turn the
    // failure into an entry.
    VaConvertMotion(out, source, s, motion, target, t, 1.0f, false, false, VaConvertMotionOptions(false), false,
                    &shortfalls);
    EXPECT_EQ(vtMessages.top(), nullptr);
    ASSERT_EQ(out.numFrames(), 3);
    for (int f = 0; f < 3; ++f)
        for (int v = 1; v <= 24; ++v) EXPECT_EQ(out.frameAt(f)->value(v), reference.frameAt(f)->value(v));

    // A locked body stays at its rest: it misses its whole wanted local pose.
    float rotation = 0, translation = 0;
    int rotationFrame = 0, translationFrame = 0;
    // Works out the expected largest misses from the source poses alone, independent of the
    // conversion. Rotation and translation are tracked apart, since their maxima may fall in
    // different frames.
    for (int f = 0; f < 3; ++f) {
        const VaFrame& frame = *motion.frameAt(f);
        VtCoordSystem wanted, restInverse;
        VtCoordSystemInvertRigid(restInverse, hipsBody->transform);
        // The global pose is the local pose times the rest, because the hips hang under a root at
        // identity. Multiplying by the inverse rest on the right therefore leaves the local pose.
        // The locked body contributes identity there, so this whole transform is its miss.
        VtCoordSystemMultiply(
            wanted, VaComputeFrameGlobalCoordSystem(source.findBodyByName("hips"), sourceMapping, frame), restInverse);
        VtPoint axis;
        VtMatrix3ToRotationVector(VtMatrix3(wanted), axis);
        // The length of a rotation vector is the angle of the turn: (0, 0, 0.5) is half a radian
        // about z.
        float angle = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
        VtPoint p = VtCoordSystemTranslation(wanted);
        float distance = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        // The strict comparison keeps the earliest frame when two misses are equally large.
        if (angle > rotation) rotation = angle, rotationFrame = frame.id();
        if (distance > translation) translation = distance, translationFrame = frame.id();
    }
    // Guards the test itself: if the wanted pose were close to the rest, the comparisons below
    // would hold without showing anything.
    ASSERT_GT(rotation, 0.1f);
    ASSERT_GT(translation, 0.1f);
    ASSERT_EQ(shortfalls.size(), 1u);
    EXPECT_EQ(shortfalls[0].bodyId, hipsBody->id());
    EXPECT_STREQ(shortfalls[0].bodyName.c_str(), "hips");
    EXPECT_NEAR(shortfalls[0].rotationError, rotation, 1e-4);
    EXPECT_EQ(shortfalls[0].rotationFrameId, rotationFrame);
    EXPECT_NEAR(shortfalls[0].translationError, translation, 1e-4);
    EXPECT_EQ(shortfalls[0].translationFrameId, translationFrame);

    // Every pose reachable: nothing is collected.
    VaConvertMotionMapping open(targetMapping);
    VaMotion reached;
    // Calls add to the list they are given, which the frame-by-frame run in the next test relies
    // on, so the old entry would otherwise still be there.
    shortfalls.clear();
    VaConvertMotion(reached, source, s, motion, target, open, 1.0f, false, false, VaConvertMotionOptions(false), false,
                    &shortfalls);
    EXPECT_EQ(vtMessages.top(), nullptr);
    EXPECT_TRUE(shortfalls.empty());
    EXPECT_EQ(reached.numFrames(), 3);
}

// A long motion is converted on several threads: frames, messages and
// shortfalls are those of converting it one frame after the other. The
// hips cannot turn about x in the destination, and a few frames ask them
// to: those fits fail, in frame order.
TEST_F(ConvertMotionTest, LongMotionsConvertAsFrameByFrame)
{
    VaMotion longMotion;
    longMotion.setNumVariables(24);
    // Variables 4 to 6 turn the hips and are zeroed except in multiples of 997. That leaves 12
    // frames, 997 to 11964, that can fail, thinly spread over a long run of good ones, so the
    // order of messages and the stopping point are put to the test.
    for (int f = 1; f <= 12000; ++f) {
        VaFrame frame(f, 24);
        for (int v = 1; v <= 24; ++v) frame.setValue(v, std::sin(0.37f * v * f + 0.2f) * (v % 6 < 3 ? 5.0f : 1.2f));
        if (f % 997 != 0)
            for (int v = 4; v <= 6; ++v) frame.setValue(v, 0.0f);  // the hips turn in a few frames only
        if (f % 500 == 0) frame.setTag("note", "kept");
        longMotion.appendFrame(frame);
    }
    // Hips at rest turned as in the source, so that only the frames that
    // turn them ask for a turn about x.
    VaModel target(this->target);
    VaBody* hipsBody = target.findBodyByName("hips");
    hipsBody->transform = restPose(0.0f, 0.0f, 0.0f, VtCoordSystemTranslation(hipsBody->transform));
    VaMapping locked(targetMapping);
    VaUnlockedBodyMap* hips = locked.bodyMap(hipsBody->id());
    // Only the turn about x is cut. The other rotations and the translations stay free, so frames
    // without a hip turn are still reached exactly enough.
    for (int i = 0; i < hips->count(); ++i)
        if ((*hips)[i]->isRotation() && (*hips)[i]->axis == VtXAxis) (*hips)[i]->setVariableId(0);

    VaConvertMotionOptions lenient(false);
    lenient.failOnInaccurateFit = false;
    // A way of handling misses: stop at the first, warn, or collect. The last pairs strict options
    // with a list of shortfalls.
    struct Case {
        const char* name;
        VaConvertMotionOptions options;
        bool shortfalls;
    };
    const Case cases[] = {{"failing", VaConvertMotionOptions(false), false},
                          {"lenient", lenient, false},
                          {"shortfalls", VaConvertMotionOptions(false), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VaConvertMotionMapping s(sourceMapping), t(locked);
        vtMessages.clear();
        VaMotion whole;
        VaFitShortfalls wholeShortfalls;
        VaConvertMotion(whole, source, s, longMotion, target, t, 1.5f, false, false, c.options, false,
                        c.shortfalls ? &wholeShortfalls : nullptr);
        // Taken before the stack is cleared for the next run; both other runs are compared with
        // this copy.
        std::vector<std::string> wholeMessages = motion_test::messages();

        // The same with the frames taken over: the same frames, messages
        // and shortfalls; the source is left without frames.
        vtMessages.clear();
        VaMotion given(longMotion), taken;
        VaFitShortfalls takenShortfalls;
        VaConvertMotionTakingFrames(taken, source, s, given, target, t, 1.5f, false, false, c.options, false,
                                    c.shortfalls ? &takenShortfalls : nullptr);
        EXPECT_EQ(wholeMessages, motion_test::messages());
        ASSERT_EQ(taken.numFrames(), whole.numFrames());
        EXPECT_EQ(taken.numVariables(), whole.numVariables());
        for (int f = 0; f < whole.numFrames(); ++f) {
            ASSERT_TRUE(*taken.frameAt(f) == *whole.frameAt(f)) << "frame " << f;
            // Plain equality holds between 0 and -0, so the sign bits are compared as well to
            // catch a result that differs only there.
            for (int v = 1; v <= whole.numVariables(); ++v)
                ASSERT_EQ(std::signbit(whole.frameAt(f)->value(v)), std::signbit(taken.frameAt(f)->value(v)));
        }
        EXPECT_EQ(given.numFrames(), 0);
        ASSERT_EQ(takenShortfalls.size(), wholeShortfalls.size());
        for (size_t i = 0; i < wholeShortfalls.size(); ++i) {
            EXPECT_EQ(wholeShortfalls[i].rotationError, takenShortfalls[i].rotationError);
            EXPECT_EQ(wholeShortfalls[i].translationFrameId, takenShortfalls[i].translationFrameId);
        }

        vtMessages.clear();
        VaMotion byFrame;
        VaFitShortfalls byFrameShortfalls;
        // The reference run: each frame is wrapped in a motion of its own and converted into one
        // common destination, with messages and shortfalls adding up over the calls.
        for (int f = 0; f < longMotion.numFrames(); ++f) {
            VaMotion one;
            one.setNumVariables(24);
            one.appendFrame(*longMotion.frameAt(f));
            VaConvertMotion(byFrame, source, s, one, target, t, 1.5f, false, false, c.options, false,
                            c.shortfalls ? &byFrameShortfalls : nullptr);
            // The whole conversion ends at its first failing frame, so this loop must end there
            // too, or it would add frames and errors the other run cannot have. Warnings do not
            // stop it.
            if (vtMessages.topIsError()) break;
        }
        EXPECT_EQ(wholeMessages, motion_test::messages());
        ASSERT_EQ(whole.numFrames(), byFrame.numFrames());
        for (int f = 0; f < whole.numFrames(); ++f) {
            ASSERT_TRUE(*whole.frameAt(f) == *byFrame.frameAt(f)) << "frame " << f;
            for (int v = 1; v <= whole.numVariables(); ++v)
                ASSERT_EQ(std::signbit(whole.frameAt(f)->value(v)), std::signbit(byFrame.frameAt(f)->value(v)));
        }
        ASSERT_EQ(wholeShortfalls.size(), byFrameShortfalls.size());
        for (size_t i = 0; i < wholeShortfalls.size(); ++i) {
            EXPECT_EQ(wholeShortfalls[i].bodyId, byFrameShortfalls[i].bodyId);
            EXPECT_EQ(wholeShortfalls[i].rotationError, byFrameShortfalls[i].rotationError);
            EXPECT_EQ(wholeShortfalls[i].rotationFrameId, byFrameShortfalls[i].rotationFrameId);
            EXPECT_EQ(wholeShortfalls[i].translationError, byFrameShortfalls[i].translationError);
            EXPECT_EQ(wholeShortfalls[i].translationFrameId, byFrameShortfalls[i].translationFrameId);
        }
    }
    // What the cases show: the strict conversion stops at the first frame
    // that turns the hips, the lenient one warns there and at later ones.
    vtMessages.clear();
    VaConvertMotionMapping s(sourceMapping), t(locked);
    VaMotion strict;
    VaConvertMotion(strict, source, s, longMotion, target, t, 1.5f, false, false, VaConvertMotionOptions(false), false);
    ASSERT_TRUE(vtMessages.topIsError());
    // The scan must succeed before the remainder means anything, since the initial 0 would pass
    // that check as well.
    int stopped = 0;
    ASSERT_EQ(std::sscanf(vtMessages.top()->text().c_str(), "Could not convert frame %d", &stopped), 1);
    EXPECT_EQ(stopped % 997, 0);
    // Ids start at 1 without gaps and the frames before the failing one are kept, so a stop at
    // frame 997 leaves 996 frames.
    EXPECT_EQ(strict.numFrames(), stopped - 1);
    vtMessages.clear();
    VaMotion warned;
    VaConvertMotion(warned, source, s, longMotion, target, t, 1.5f, false, false, lenient, false);
    int warnings = 0;
    // Each comparison adds 1 when it matches, which counts the warnings about the hips.
    for (const std::string& m : motion_test::messages())
        warnings += m == "Couldn't accurately set the position of body hips";
    EXPECT_GT(warnings, 1);
    EXPECT_EQ(warned.numFrames(), 12000);
    vtMessages.clear();
}

// Covers a motion without frames, frames that agree and a body without a map, none of which count
// as motion.
TEST(BodyHasMotion, FirstFrameAgainstTheOthers)
{
    VaMapping mapping;
    VaUnlockedBodyMap* map = new VaUnlockedBodyMap(1);
    map->appendSimpleTransform(1, 1);
    map->appendSimpleTransform(2, 2);
    mapping.addBodyMap(map);
    VaMotion motion;
    EXPECT_FALSE(VaBodyHasMotion(1, mapping, motion));
    motion.addFrame(VaFrame(1, 2));
    motion.addFrame(VaFrame(2, 2));
    EXPECT_FALSE(VaBodyHasMotion(1, mapping, motion));
    EXPECT_FALSE(VaBodyHasMotion(7, mapping, motion));
    // NaN makes every ordered comparison false, so a check of the form "difference greater than a
    // limit" would miss this change. It has to count as motion.
    motion.findFrame(2)->setValue(2, NAN);
    EXPECT_TRUE(VaBodyHasMotion(1, mapping, motion));
}

// Converts without any model, pairing the transforms of the two mappings body by body. Several
// source variables may feed one destination variable, even from different bodies.
TEST(ConvertBetweenMappings, AveragesSourcesAndRefusesMismatches)
{
    // Source: body 1 tx=1 ty=2 rx=3; body 2 tx=4. Destination: body 1 tx=1
    // ty=1 (so variable 1 is the mean of source 1 and 2), rx=2; body 2 tx=2.
    VaMapping src, dst;
    VaUnlockedBodyMap* a = new VaUnlockedBodyMap(1);
    a->appendSimpleTransform(1, 1);
    a->appendSimpleTransform(2, 2);
    a->appendSimpleTransform(4, 3);
    src.addBodyMap(a);
    VaUnlockedBodyMap* a2 = new VaUnlockedBodyMap(2);
    a2->appendSimpleTransform(1, 4);
    src.addBodyMap(a2);
    src.setNumVariables(4);
    VaUnlockedBodyMap* b = new VaUnlockedBodyMap(1);
    b->appendSimpleTransform(1, 1);
    b->appendSimpleTransform(2, 1);
    b->appendSimpleTransform(4, 2);
    dst.addBodyMap(b);
    VaUnlockedBodyMap* b2 = new VaUnlockedBodyMap(2);
    b2->appendSimpleTransform(1, 2);
    dst.addBodyMap(b2);
    dst.setNumVariables(2);
    VaMotion motion;
    VtDArray<VaVar> values;
    // Destination variable 1 receives 1 and 3, whose mean is 2. Variable 2 receives the rotation
    // 0.5 of body 1 and the translation 7 of body 2, whose mean is 3.75.
    for (float v : {1.0f, 3.0f, 0.5f, 7.0f}) values.append(VaVar(v));
    motion.addFrame(VaFrame(4, values));
    VaConvertMotionMapping s(src), d(dst);
    VaMotion out;
    VaConvertMotionBetweenMappings(out, motion, s, d);
    ASSERT_FALSE(vtMessages.topIsError());
    ASSERT_EQ(out.numFrames(), 1);
    EXPECT_EQ(out.frameAt(0)->id(), 4);
    EXPECT_FLOAT_EQ(out.frameAt(0)->value(1), 2.0f);
    EXPECT_FLOAT_EQ(out.frameAt(0)->value(2), 3.75f);  // mean of 0.5 and 7

    // A destination map shorter than the source one does not match.
    VaMapping shortDst;
    VaUnlockedBodyMap* c = new VaUnlockedBodyMap(1);
    c->appendSimpleTransform(1, 1);
    shortDst.addBodyMap(c);
    shortDst.setNumVariables(1);
    VaConvertMotionMapping d2(shortDst);
    VaMotion out2;
    VaConvertMotionBetweenMappings(out2, motion, s, d2);
    ASSERT_TRUE(vtMessages.topIsError());
    EXPECT_STREQ(vtMessages.top()->text().c_str(), "Unable to convert motion.");
    // The chain runs from the general failure down to the body concerned, and all three levels are
    // checked.
    EXPECT_STREQ(vtMessages.top()->next()->text().c_str(), "Body mappings are incompatible.");
    EXPECT_STREQ(vtMessages.top()->next()->next()->text().c_str(), "The body maps for body 1 do not match.");
    EXPECT_EQ(out2.numFrames(), 0);
    // There is no fixture here to clean up, so the expected error has to be removed by hand.
    vtMessages.clear();
}

// Frame n of the result takes source frame k = trunc(n * source rate / new rate + 0.5), where the
// new rate is the third argument and the source rate the fourth. Source frame 4 is left out to
// show what a gap does.
TEST(ResampleMotion, RatesAndGaps)
{
    VaMotion source;
    for (int id = 1; id <= 10; ++id)
        if (id != 4) source.addFrame(VaFrame(id, 1));
    VaMotion half;
    VaResampleMotion(half, source, 30.0f, 60.0f);
    // k = 2, 4 (missing), 6, 8, 10.
    ASSERT_EQ(half.numFrames(), 4);
    // The result keeps n as its id, so the missing k = 4 leaves a gap at id 2 and the second frame
    // has id 3.
    EXPECT_EQ(half.frameAt(0)->id(), 1);
    EXPECT_EQ(half.frameAt(1)->id(), 3);
    VaMotion twice;
    // Of the 20 values of n, 7 and 8 both lead to the missing frame 4, which leaves 18.
    VaResampleMotion(twice, source, 60.0f, 30.0f);
    // k = trunc(n / 2 + 0.5): 1, 1, 2, 2, ... up to n = 20.
    EXPECT_EQ(twice.numFrames(), 18);
    VaMotion none;
    // A source rate of 0 would hold k at 0 for every n and never reach the end of the source, so
    // it has to be refused with an error.
    VaResampleMotion(none, source, 30.0f, 0.0f);
    EXPECT_TRUE(vtMessages.topIsError());
    EXPECT_EQ(none.numFrames(), 0);
    vtMessages.clear();
}
