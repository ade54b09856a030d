// The fenwix program as a user runs it: exit statuses, the first line on
// standard error, the always/verbose line split and the limited-DOFs mode;
// and the run driver's phase observer.
#include "converter/RunDriver.h"
#include "converter/AnimComponent.h"
#include "converter/tests/ModelTestScene.h"
#include "converter/tests/support/ConverterRun.h"
#include "converter/tests/support/SceneFile.h"

#include "model/VaModel.h"
#include "motion/VaBodyMap.h"
#include "motion/VaMapping.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtList.h"
#include "toolkit/VtMessage.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace converter_test;

namespace {

// Relative to the shared sample folder. Tests using this scene need its conversion to succeed and
// save at least one animation, so a replacement must do the same; kNoTakeSample must instead be a
// scene the converter refuses.
const char* const kRigidSample = "fbx-samples/maya_cube_hidden_7500_binary.fbx";
const char* const kNoTakeSample = "fbx-samples/blender_272_cube_7400_binary.fbx";

// The four folders are only named here, not created, so a later existence check on out / "anim"
// shows whether the converter itself made it. Callers append the scale factor and the scene path.
std::vector<std::string> outputArgs(const ScratchDir& out)
{
    return {"-anim_dir", out / "anim", "-mdl_dir", out / "mdl", "-dof_dir", out / "dof",
            "-vmo_dir", out / "vmo"};
}

// The arguments are taken by value, so putting the program path in front leaves the caller's
// vector unchanged and ready for a second run.
ProgramRun fenwix(std::vector<std::string> args, const std::string& cwd = "")
{
    args.insert(args.begin(), fenwixPath());
    return runProgram(args, cwd);
}

// A set drops order and repeats, so comparing two results shows which lines were printed, but not
// how often or in what sequence.
std::set<std::string> lineSet(const std::string& text)
{
    std::set<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.insert(line);
    return lines;
}

} // namespace

TEST(FenwixProgram, ExitStatusAndFirstErrorLine)
{
    ScratchDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string firstError;
    };
    const std::string missing = dir / "missing.fbx";
    // "-v" and "-changes" succeed alone but are refused once another argument joins them. The test
    // never creates a.fbx, so the "nan" row also shows that the scale factor is checked before the
    // scene is loaded.
    const std::vector<Case> cases = {
        {{}, 0, ""},
        {{"-v"}, 0, ""},
        {{"-changes"}, 0, ""},
        {{"-v", "-verbose"}, 1, "ERROR: Unexpected option \"-v\"."},
        {{"-changes", "x.fbx"}, 1, "ERROR: Unexpected option \"-changes\"."},
        {{"-scale_factor"}, 1, "ERROR: Expecting value for -scale_factor."},
        {{"-scale_factor", "nan", "a.fbx"}, 1, "ERROR: Invalid value for scale factor (nan)."},
        {{"-scale_factor", "1", missing}, 1, "ERROR: An error occured while loading the scene."},
        // A directory is not a scene.
        {{"-scale_factor", "1", dir.path()}, 1, "ERROR: An error occured while loading the scene."},
    };
    for (const Case& c : cases) {
        // Joined only for the failure messages, so that a failing row can be told from the others.
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        ProgramRun run = fenwix(c.args, dir.path());
        EXPECT_EQ(run.status, c.status) << shown << "\n" << run.err;
        EXPECT_EQ(run.firstErrorLine(), c.firstError) << shown;
        if (c.status == 0) {
            EXPECT_FALSE(run.out.empty()) << shown;
        }
    }
    // The whole message of a missing file, newest first.
    ProgramRun run = fenwix({"-scale_factor", "1", missing}, dir.path());
    EXPECT_NE(run.err.find("File does not exist."), std::string::npos) << run.err;
    // Exact equality means that the loading line is printed before the file is tried, and that
    // nothing, "done loading" included, follows it on standard output after the failure.
    EXPECT_EQ(run.out, "loading " + missing + "\n");
}

TEST(FenwixProgram, OutputThatCannotBeWrittenFailsTheRun)
{
    // On Linux /dev/full opens normally but fails every write with "no space left". The same "-v"
    // call exits with 0 in the table above, so the status 1 here comes from the failed output
    // alone.
    ProgramRun run = runProgram({fenwixPath(), "-v"}, "", "/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.firstErrorLine(), "ERROR: Unable to write to standard output.");
}

TEST(FenwixProgram, SceneWithoutTakeIsRefused)
{
    FENWIX_REQUIRE_SHARED(kNoTakeSample);
    ScratchDir out;
    std::vector<std::string> args = outputArgs(out);
    args.insert(args.end(), {"-scale_factor", "1", fenwix_test::sharedPath(kNoTakeSample)});
    ProgramRun run = fenwix(args, out.path());
    EXPECT_EQ(run.status, 1);
    // The message runs over two lines. The first is compared whole, and the rest is searched for
    // separately below.
    EXPECT_EQ(run.firstErrorLine(),
              "ERROR: The FBX does not contain a take.  Import the FBX into MotionBuilder");
    EXPECT_NE(run.err.find("and resave."), std::string::npos);
    // The refusal has to come before the output folder is created, so a rejected scene leaves no
    // empty anim folder behind.
    EXPECT_FALSE(fenwix_test::pathExists(out / "anim"));
}

TEST(FenwixProgram, VerboseAddsLinesToTheQuietOnes)
{
    FENWIX_REQUIRE_SHARED(kRigidSample);
    ScratchDir out;
    std::vector<std::string> args = outputArgs(out);
    args.insert(args.end(), {"-scale_factor", "1", fenwix_test::sharedPath(kRigidSample)});
    // Both runs use the same folders and differ only by "-verbose", so the second one also has to
    // cope with output that already exists.
    ProgramRun quiet = fenwix(args, out.path());
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    args.insert(args.begin(), "-verbose");
    ProgramRun verbose = fenwix(args, out.path());
    ASSERT_EQ(verbose.status, 0) << verbose.err;

    // The quiet lines must be a subset of the verbose ones. Any quiet line whose text varied
    // between runs, such as a timing, would break this.
    const std::set<std::string> q = lineSet(quiet.out), v = lineSet(verbose.out);
    for (const std::string& line : q) EXPECT_TRUE(v.count(line)) << "quiet line missing with -verbose: " << line;
    const std::string path = fenwix_test::sharedPath(kRigidSample);
    // Each element is a std::string because the braced list must deduce a single element type; a
    // bare literal beside "loading " + path would not compile.
    for (const std::string& line : {"loading " + path, std::string("done loading"),
                                    std::string("converting from single skin to localized skin")})
        EXPECT_TRUE(q.count(line)) << line;
    // These lines are checked both ways: absent from the quiet run and present in the verbose one.
    // Moving a message to the other level therefore fails here.
    for (const char* line : {"converting nurbs/patches to polygons", "creating identity bodies models",
                             "creating identity bodies dofs", "calculating mesh link global transformations.",
                             "applying mesh link transformations to scene", "creating final models",
                             "creating link transformed mapping", "creating final anim components",
                             "saving files", "done saving files"}) {
        EXPECT_FALSE(q.count(line)) << line;
        EXPECT_TRUE(v.count(line)) << line;
    }
    bool savingAnim = false;
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    // The rest of the line is left open, and one match is enough.
    for (const std::string& line : q) savingAnim |= line.rfind("saving anim: ", 0) == 0;
    EXPECT_TRUE(savingAnim);
}

TEST(FenwixProgram, UnwritableOutputFolderFailsTheRun)
{
    FENWIX_REQUIRE_SHARED(kRigidSample);
    // The folders are asked below a plain file: no one can make them, not
    // even root, who writes through permission bits.
    ScratchDir out;
    // The temporary stream is destroyed at the end of this statement, so the file is closed and on
    // disk before the converter starts.
    std::ofstream(out / "file") << "x";
    std::vector<std::string> args = {"-anim_dir", out / "file/anim", "-mdl_dir", out / "file/mdl",
                                      "-dof_dir", out / "file/dof", "-vmo_dir", out / "file/vmo",
                                      "-scale_factor", "1", fenwix_test::sharedPath(kRigidSample)};
    ProgramRun run = fenwix(args, out.path());
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.firstErrorLine(), "ERROR: Unable to create directories.") << run.err;
    EXPECT_EQ(run.out.find("saving anim: "), std::string::npos);

    // A read-only folder (permission bits bind only users other than root).
    if (geteuid() != 0) {
        ScratchDir ro;
        // Mode 0555 keeps read and search permission but removes write, so the folder can be
        // entered while creating anything in it fails.
        ASSERT_EQ(chmod(ro.path().c_str(), 0555), 0);
        std::vector<std::string> roArgs = outputArgs(ro);
        roArgs.insert(roArgs.end(), {"-scale_factor", "1", fenwix_test::sharedPath(kRigidSample)});
        ProgramRun denied = fenwix(roArgs, out.path());
        EXPECT_EQ(denied.status, 1) << denied.err;
        EXPECT_EQ(denied.firstErrorLine(), "ERROR: Unable to create directories.") << denied.err;
        // Write permission is restored before ro goes out of scope, because an ordinary user
        // cannot delete entries from a folder that lacks it.
        chmod(ro.path().c_str(), 0755);
    }
}

TEST(FenwixProgram, CreateLimitedDofsMode)
{
    ScratchDir dir;
    {
        // Body 1 hangs from the reference body 0 and body 2 from body 1. The inner scope ends
        // before the program runs, so the separate process sees only the two saved files.
        VaModel model;
        model.addReferenceBody();
        model.addBody(1, 0, "rig:Hips", VtCoordSystem(1.0f));
        model.addBody(2, 1, "rig:Spine", VtCoordSystem(1.0f));
        model.saveVersion2((dir / "m.mdl").c_str());
        VaMapping mapping;
        VtList<int> order, hips, spine;
        for (int t : {1, 2, 3, 6, 5, 4}) order.append(t);
        for (int id : {1, 2, 3, 4, 5, 6}) hips.append(id);
        // The only nonzero id is 7 at index 4, where order holds 5, and the expected file gives
        // Spine just ry. Hips has six nonzero ids and gets all six DOFs.
        for (int id : {0, 0, 0, 0, 7, 0}) spine.append(id);
        mapping.addBodyMapCopy(VaUnlockedBodyMap(1, order, hips));
        mapping.addBodyMapCopy(VaUnlockedBodyMap(2, order, spine));
        mapping.save((dir / "d.dof").c_str());
        // vtMessages is shared by the whole process, so this requires that saving the inputs
        // reported nothing and also that earlier tests left nothing behind.
        ASSERT_FALSE(vtMessages.hasMessages());
    }
    // With "-strip_namespaces" the bodies "rig:Hips" and "rig:Spine" must appear in the output as
    // Hips and Spine.
    ProgramRun run = fenwix({"-strip_namespaces", "-create_limited_dofs", dir / "m.mdl", dir / "d.dof",
                             dir / "out.dofs"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "reading mdl: " + (dir / "m.mdl") + "\nreading dof: " + (dir / "d.dof") +
                           "\nsaving limited dofs file: " + (dir / "out.dofs") + "\n");
    EXPECT_EQ(fileBytes(dir / "out.dofs"),
              "DOFS {\n  NODE {\n    NAME: Hips\n    DOFS: tx ty tz rx ry rz\n  }\n"
              "  NODE {\n    NAME: Spine\n    DOFS: ry\n  }\n}\n");

    // The inputs are the ones that just succeeded, so only writing the result can fail here.
    ProgramRun full = fenwix({"-create_limited_dofs", dir / "m.mdl", dir / "d.dof", "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.firstErrorLine(), "ERROR: Unable to write \"/dev/full\".");

    ProgramRun missing = fenwix({"-create_limited_dofs", dir / "none.mdl", dir / "d.dof", dir / "x.dofs"});
    EXPECT_EQ(missing.status, 1);
    // A missing model must stop the run before the output file is created.
    EXPECT_FALSE(fenwix_test::pathExists(dir / "x.dofs"));
}

namespace {

// What a phase observer was told: each phase name ("end" for the null that
// closes the run) with the number of components at that point.
std::vector<std::pair<std::string, int>> toldPhases;

// A plain function rather than a capturing lambda, which is why the record lives in a file-level
// vector. The name is copied into a string, and the null of the closing call is stored as "end"
// because a std::string cannot be built from null.
void recordPhase(const char* phase, VtList<AnimComponent>& components)
{
    toldPhases.emplace_back(phase ? phase : "end", components.count());
}

// Runs the converter inside the test process, since an observer set here could not be reached from
// the child process that fenwix() starts.
int convertInProcess(std::vector<std::string> args)
{
    args.insert(args.begin(), "fenwix");
    std::vector<const char*> argv;
    // The pointers borrow from the strings in args, so args must not change between this loop and
    // the return of RunFenwix.
    for (const std::string& a : args) argv.push_back(a.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = RunFenwix(int(argv.size()), argv.data());
    // Both captures have to be ended before the next call can start new ones. The text is dropped
    // because callers look only at the status and the recorded phases.
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    return status;
}

}  // namespace

// The driver tells an observer every phase of a conversion once, in order,
// and closes with the release also when the conversion stops early; with
// no observer set nothing is told.
TEST(RunDriver, TellsThePhaseObserverEachPhaseInOrder)
{
    ScratchDir dir;
    const std::string fbx = dir / "box.fbx";
    {
        EvalTestScene s;
        FbxNode* box = s.node("Box");
        // One four-sided face gives the scene a mesh to convert, and the two differing Y keys
        // below give it motion.
        BuildMesh(s.scene, box, {FbxVector4(0, 0, 0), FbxVector4(1, 0, 0), FbxVector4(1, 1, 0), FbxVector4(0, 1, 0)},
                  {{0, 1, 2, 3}});
        s.key(box->LclTranslation, "Y", 0, 0);
        s.key(box->LclTranslation, "Y", 1, 5);
        ASSERT_TRUE(WriteSceneFile(s.scene, fbx));
    }
    std::vector<std::string> args = outputArgs(dir);
    args.insert(args.end(), {"-scale_factor", "1", fbx});

    // recordPhase only appends, so the record is emptied before each run.
    toldPhases.clear();
    SetConversionPhaseObserver(recordPhase);
    EXPECT_EQ(convertInProcess(args), 0);
    std::vector<std::string> names;
    for (const auto& p : toldPhases) names.push_back(p.first);
    EXPECT_EQ(names, (std::vector<std::string>{"import", "triangulate", "identity bodies", "motion sampling",
                                               "mesh links", "final model", "skins", "scale, turn, link mapping",
                                               "motion conversion", "description", "save", "release", "end"}));
    // The components exist from the identity bodies on and are gone at the end.
    ASSERT_EQ(toldPhases.size(), 13u);
    // Index 2 is "identity bodies" and still counts 0 components, because a phase is announced
    // before its work is done. By index 10, "save", they exist, and at index 12, "end", they have
    // been released. The size assertion above keeps these fixed indexes in range.
    EXPECT_EQ(toldPhases[2].second, 0);
    EXPECT_GT(toldPhases[10].second, 0);
    EXPECT_EQ(toldPhases[12].second, 0);
    EXPECT_TRUE(fenwix_test::pathExists(dir / "anim"));

    toldPhases.clear();
    // Loading fails during "import", so the phases in between are skipped, yet "release" and "end"
    // must still be told.
    EXPECT_EQ(convertInProcess({"-scale_factor", "1", dir / "missing.fbx"}), 1);
    names.clear();
    for (const auto& p : toldPhases) names.push_back(p.first);
    EXPECT_EQ(names, (std::vector<std::string>{"import", "release", "end"}));

    // The observer outlives a single run, so it has to be removed explicitly. The full conversion
    // is then repeated to show that it still succeeds and records nothing.
    SetConversionPhaseObserver(nullptr);
    toldPhases.clear();
    EXPECT_EQ(convertInProcess(args), 0);
    EXPECT_TRUE(toldPhases.empty());
    // Empties the process-wide message list, so that nothing from these in-process runs can trip a
    // hasMessages check in another test.
    vtMessages.clear();
}
