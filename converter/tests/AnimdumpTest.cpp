// animdump reads a description with its files through the libraries and
// prints the bodies, the frame range and the posed world points.
#include "converter/tests/support/ConverterRun.h"

#include "model/VaModel.h"
#include "motion/VaAnimData.h"
#include "motion/VaBodyMap.h"
#include "motion/VaFrame.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"

#include <string>

using namespace converter_test;

namespace {

// Builds a pure translation: the offset sits in the fourth row, so at(1, 0, 0) sets m[3][0] = 1
// and leaves the rest as the constructor made it.
VtCoordSystem at(float x, float y, float z)
{
    VtCoordSystem m(1.0f);
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// The corners are given in the body's own frame. The body id stored here must match the id that
// addPolygon receives beside it, and material 1 must exist in the model, which writeScene ensures
// by adding it first.
VaPolygon triangle(int body, VtPoint a, VtPoint b, VtPoint c)
{
    VaPolygon p;
    VtArray<VaVertex> v(3);
    v[0] = VaVertex(a);
    v[1] = VaVertex(b);
    v[2] = VaVertex(c);
    p.setVertices(v);
    p.setBodyId(body);
    p.setMaterialId(1);
    return p;
}

// A model of two bodies: "base" at (1, 0, 0) moved by tx, and "tip" one
// unit above it; a sub-animation "hang" below the body "tip" with one body
// at its origin. Vertices are in their bodies' frames.
void writeScene(const ScratchDir& dir)
{
    VaModel model;
    model.addReferenceBody();
    model.addDefaultMaterialWithId(1);
    model.addBody(1, 0, "base", at(1, 0, 0));
    // The second argument is the parent's id, so body 1 has to be added before this one. The
    // offset is relative to "base": 1 up from (1, 0, 0) puts the tip at (1, 1, 0) at rest.
    model.addBody(2, 1, "tip", at(0, 1, 0));
    model.addPolygon(1, triangle(1, VtPoint(0, 0, 0), VtPoint(1, 0, 0), VtPoint(0, 0, 1)));
    model.addPolygon(2, triangle(2, VtPoint(0, 0, 0), VtPoint(0, 1, 0), VtPoint(1, 0, 0)));
    model.saveVersion2((dir / "m.mdl").c_str());

    VaMapping mapping;
    // Both maps share one order list. In the other two lists a number names the variable that
    // drives the entry at that place, and 0 means none: "base" gets variable 1 on its first entry,
    // while "tip" gets nothing and moves only because its parent does.
    VtList<int> order, base, tip;
    for (int t : {1, 2, 3, 6, 5, 4}) order.append(t);
    for (int id : {1, 0, 0, 0, 0, 0}) base.append(id);
    for (int id : {0, 0, 0, 0, 0, 0}) tip.append(id);
    mapping.addBodyMapCopy(VaUnlockedBodyMap(1, order, base));
    mapping.addBodyMapCopy(VaUnlockedBodyMap(2, order, tip));
    mapping.save((dir / "m.dof").c_str());

    VaMotion motion;
    // Frame 1 holds 0, so it equals the rest pose, and the last frame holds (3 - 1) * 10 = 20. The
    // differing values let the test tell the first frame from the last by the printed points.
    for (int id = 1; id <= 3; ++id) {
        VaFrame frame(id, 1);
        frame.setValue(1, float(id - 1) * 10.0f);  // tx = 0, 10, 20
        motion.addFrame(frame);
    }
    motion.save(VtStr((dir / "m.vmo").c_str()), &vtMessages);

    VaModel hang;
    hang.addReferenceBody();
    hang.addDefaultMaterialWithId(1);
    hang.addBody(1, 0, "weight", at(0, 0, 0));
    // The corners lie at y = -1 and -2, below the body's origin, so with the tip at height 1 the
    // top corner lands at height 0.
    hang.addPolygon(1, triangle(1, VtPoint(0, -1, 0), VtPoint(0, -2, 0), VtPoint(1, -1, 0)));
    hang.saveVersion2((dir / "h.mdl").c_str());

    VaAnimData top;
    VaAnimData* arm = top.addSubAnimation();
    arm->setName(VtStr("arm"));
    arm->setModelFile((dir / "m.mdl").c_str());
    arm->setMappingFile((dir / "m.dof").c_str());
    arm->setMotionFile((dir / "m.vmo").c_str());
    VaAnimData* sub = arm->addSubAnimation();
    sub->setName(VtStr("hang"));
    // The link is made by body name, so this must equal the name given to body 2 in m.mdl. No
    // mapping or motion is set, hence the weight can only follow the tip rigidly.
    sub->setParentBody(VtStr("tip"));
    sub->setModelFile((dir / "h.mdl").c_str());
    // A camera names the built-in rig instead of files.
    VaAnimData* cam = top.addSubAnimation();
    cam->setName(VtStr("cam"));
    cam->setModelFile("[camera]");
    cam->setMappingFile("[camera]");
    top.save((dir / "a.anm").c_str());
}

} // namespace

TEST(Animdump, PrintsBodiesFramesAndPosedPoints)
{
    ScratchDir dir;
    writeScene(dir);
    // The libraries report failed saves through the shared vtMessages. Checking here keeps a scene
    // that was not written from showing up later as a failure of animdump.
    ASSERT_FALSE(vtMessages.topIsError()) << vtMessages.top()->text().c_str();
    vtMessages.clear();

    ProgramRun summary = runProgram({animdumpPath(), dir / "a.anm"});
    ASSERT_EQ(summary.status, 0) << summary.err;
    EXPECT_NE(summary.out.find("anim \"arm\" parent \"\"\n"), std::string::npos) << summary.out;
    // The one variable is the size each VaFrame was built with, not the number of channels in the
    // mapping.
    EXPECT_NE(summary.out.find("  frames 1 - 3 (3 frames, 1 variables)\n"), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("    2 \"tip\" parent \"base\"\n"), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("anim \"hang\" parent \"tip\"\n"), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("  model \"[camera]\"\n"), std::string::npos) << summary.out;
    // No file in the scratch folder holds this body; it comes from the rig that "[camera]" names,
    // so the summary must list built-in models too.
    EXPECT_NE(summary.out.find("    1 \"CameraPose\"\n"), std::string::npos) << summary.out;

    ProgramRun posed = runProgram({animdumpPath(), dir / "a.anm", "--frame", "3", "--obj"});
    ASSERT_EQ(posed.status, 0) << posed.err;
    PointSets sets = readObjPoints(posed.out);
    // Frame 3 moves base by tx = 20: base at (21, 0, 0), tip at (21, 1, 0);
    // the hung body follows the tip.
    typedef std::vector<std::array<double, 3>> Points;
    EXPECT_EQ(sets["base"], (Points{{21, 0, 0}, {22, 0, 0}, {21, 0, 1}}));
    EXPECT_EQ(sets["tip"], (Points{{21, 1, 0}, {21, 2, 0}, {22, 1, 0}}));
    // The weight's frame is the tip's, at (21, 1, 0): corner (0, -1, 0) gives (21, 0, 0) and (0,
    // -2, 0) gives (21, -1, 0).
    EXPECT_EQ(sets["weight"], (Points{{21, 0, 0}, {21, -1, 0}, {22, 0, 0}}));
    // Searching backwards from position 0 can match only at the very start, so this demands that
    // the output begins with the comment line.
    EXPECT_EQ(posed.out.rfind("# anim \"arm\"", 0), 0u);
    // The rig's display mesh is no scene geometry.
    EXPECT_EQ(sets.count("CameraPose"), 0u);

    // Past the motion's end: its last frame; no --frame: its first.
    EXPECT_EQ(runProgram({animdumpPath(), dir / "a.anm", "--frame", "99", "--obj"}).out, posed.out);
    PointSets first = readObjPoints(runProgram({animdumpPath(), dir / "a.anm", "--obj"}).out);
    // Frame 1 has tx = 0, which leaves the base at its own offset of (1, 0, 0).
    EXPECT_EQ(first["base"], (Points{{1, 0, 0}, {2, 0, 0}, {1, 0, 1}}));
}

TEST(Animdump, RefusesBadArgumentsAndMissingFiles)
{
    ScratchDir dir;
    // The cases are no arguments, an option lacking its value, a value that is no number, and an
    // unknown option. The first entry spells out its type because the element type of the braced
    // list is deduced from it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--frame"}, {"a.anm", "--frame", "x"}, {"a.anm", "--bogus"}}) {
        std::vector<std::string> argv = {animdumpPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        ProgramRun run = runProgram(argv);
        EXPECT_EQ(run.status, 1);
        // No a.anm is written in this test, so getting the usage line also shows that arguments
        // are judged before the file is opened.
        EXPECT_EQ(run.firstErrorLine(), "usage: animdump FILE.anm [--frame N] [--obj]");
    }
    ProgramRun missing = runProgram({animdumpPath(), dir / "none.anm"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("File does not exist."), std::string::npos);
    // The message goes to the error stream alone; a reader of the normal output must not get a
    // partial dump.
    EXPECT_EQ(missing.out, "");
}
