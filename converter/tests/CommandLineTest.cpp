/*
 * Checks how command-line arguments turn into ConverterSettings, which single error text results
 * when they cannot, and what whole runs print and return. The parsing tests share one helper that
 * reads the outcome from the global message stack vtMessages, so that stack has to be empty before
 * the parser starts and is emptied again after an error. The printing and run tests capture the
 * standard streams around a call and compare them with golden files from the test data.
 */
#include "converter/CommandLine.h"
#include "converter/RunDriver.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Parses "fenwix" followed by the given arguments; answers the text of the
// one error record, or "" when the parse succeeded.
std::string parse(const std::vector<const char*>& args, ConverterSettings& settings)
{
    // The program name takes slot 0, as in a real argv, so the first argument under test sits at
    // index 1.
    std::vector<const char*> argv{"fenwix"};
    argv.insert(argv.end(), args.begin(), args.end());
    // A record left over from an earlier call would otherwise be taken for the result of this
    // parse.
    vtMessages.clear();
    ParseCommandLine(static_cast<int>(argv.size()), argv.data(), settings);
    // Success is judged by the message stack alone; the return value of ParseCommandLine is not
    // looked at.
    if (!vtMessages.hasMessages()) return "";
    EXPECT_TRUE(vtMessages.topIsError());
    EXPECT_FALSE(vtMessages.top()->hasNext()) << "at most one record";
    // The text is copied into a std::string first, because clear() discards the record it is read
    // from.
    std::string text = vtMessages.top()->text().c_str();
    vtMessages.clear();
    return text;
}

// One row of the error table: the arguments without the program name, and the whole text of the
// expected record, compared for equality and not as a substring.
struct ErrorCase {
    std::vector<const char*> args;
    const char* message;
};

} // namespace

TEST(ParseCommandLine, ReportsTheFirstUsageError)
{
    // Many rows hold more than one mistake and so pin the order of the checks. An unknown option
    // is reported even though the scale factor is missing too, and a missing scale factor is
    // reported before the clash of -no_vmo and -force_vmo.
    const ErrorCase cases[] = {
        {{"-scale_factor"}, "Expecting value for -scale_factor."},
        {{"-scale_factor", "0", "a.fbx"}, "Invalid value for scale factor (0)."},
        {{"-scale_factor", "-1", "a.fbx"}, "Invalid value for scale factor (-1)."},
        {{"-scale_factor", "abc", "a.fbx"}, "Invalid value for scale factor (abc)."},
        {{"-scale_factor", "1e999", "a.fbx"}, "Invalid value for scale factor (1e999)."},
        // Finite as a double, infinite once narrowed to float.
        {{"-scale_factor", "1e39", "a.fbx"}, "Invalid value for scale factor (1e39)."},
        {{"-output_frame_rate"}, "Expecting value for -output_frame_rate."},
        {{"-output_frame_rate", "0"}, "Invalid value for frame rate (0)."},
        {{"-output_frame_rate", "1e39"}, "Invalid value for frame rate (1e39)."},
        {{"-bake_mdl"}, "Expecting value for -bake_mdl."},
        {{"-bake_mdl", "3x"}, "Invalid value for -bake_mdl (3x)."},
        {{"-bake_mdl", "99999999999"}, "Invalid value for -bake_mdl (99999999999)."},
        {{"-limited_dofs"}, "Expecting limited dofs file name."},
        {{"-camera_tc_from_sibling_node"}, "Expecting value for -camera_tc_from_sibling_node."},
        {{"-anim_dir"}, "Expecting value for -anim_dir."},
        {{"-mdl_dir"}, "Expecting value for -mdl_dir."},
        {{"-dof_dir"}, "Expecting value for -dof_dir."},
        {{"-vmo_dir"}, "Expecting value for -vmo_dir."},
        {{"-add_body_name_prefix"}, "Expecting prefix."},
        {{"-frobnicate", "a.fbx"}, "Unexpected option \"-frobnicate\"."},
        {{"-v", "-verbose"}, "Unexpected option \"-v\"."},
        {{"-changes", "a.fbx"}, "Unexpected option \"-changes\"."},
        {{"-Verbose"}, "Unexpected option \"-Verbose\"."},
        {{"-scale_factor", "1", "a.fbx", "-verbose"}, "Unexpected parameter \"-verbose\"."},
        {{"-scale_factor", "1", "a.fbx", "b.anm", "c"}, "Unexpected parameter \"c\"."},
        {{"-anim_dir", "/out", "-scale_factor", "1", "a.fbx", "b.anm"},
         "An anim output file cannot be specified if the -anim_dir option is used."},
        // Only arguments that are not options count as an anim output file.
        {{"-anim_dir", "d", "-scale_factor", "1", "a.fbx", "-verbose"},
         "Unexpected parameter \"-verbose\"."},
        {{"-anim_dir", "d", "-scale_factor", "1", "a.fbx", "-verbose", "b.anm"},
         "An anim output file cannot be specified if the -anim_dir option is used."},
        {{"-anim_dir", "d", "-scale_factor", "1", "a.fbx", "-5"},
         "An anim output file cannot be specified if the -anim_dir option is used."},
        {{"a.fbx"}, "-scale_factor must be specified."},
        {{"-no_vmo", "-force_vmo", "a.fbx"}, "-scale_factor must be specified."},
        {{"-no_vmo", "-force_vmo", "-scale_factor", "1", "a.fbx"},
         "-no_vmo and -force_vmo cannot both be specified."},
        {{"-scale_factor", "1"}, "Expecting fbx file name."},
        {{"-create_limited_dofs"}, "Expecting model file name."},
        {{"-create_limited_dofs", "m.mdl"}, "Expecting dof file name."},
        {{"-create_limited_dofs", "m.mdl", "d.dof"}, "Expecting limited dofs file name."},
        {{"-create_limited_dofs", "m.mdl", "d.dof", "o.dofs", "x"}, "Unexpected parameter \"x\"."},
    };
    // Each row gets fresh settings, so a value accepted in one row cannot satisfy a check in the
    // next.
    for (const ErrorCase& c : cases) {
        ConverterSettings settings;
        std::string joined;
        // The arguments are joined for the failure text, since the loop would otherwise not show
        // which row failed.
        for (const char* a : c.args) joined += std::string(a) + " ";
        EXPECT_EQ(parse(c.args, settings), c.message) << "arguments: " << joined;
    }
}

TEST(ParseCommandLine, FillsTheSettings)
{
    ConverterSettings s;
    // The two bare names at the end are told apart by position: the first becomes the FBX file,
    // the second the anim output file.
    EXPECT_EQ(parse({"-verbose", "-debug", "-bake_mdl", "-2", "-scale_factor", "2.5",
                     "-output_frame_rate", "30", "-camera_tc_from_sibling_node", "-tc",
                     "-add_body_name_prefix", "p_", "-limited_dofs", "l.dofs", "-no_geo",
                     "-camera_tc_from_vcam:Source", "scene.fbx", "out.anm"},
                    s),
              "");
    EXPECT_TRUE(s.verbose);
    EXPECT_TRUE(s.debug);
    EXPECT_TRUE(s.bakeModel);
    // One option sets two fields: -bake_mdl turns baking on and takes the next argument, here
    // "-2", as the frame number.
    EXPECT_EQ(s.bakeFrame, -2);
    EXPECT_FLOAT_EQ(s.scaleFactor, 2.5f);
    EXPECT_FLOAT_EQ(s.outputFrameRate, 30.0f);
    EXPECT_STREQ(s.cameraTimecodeSiblingNode.c_str(), "-tc");  // values may start with '-'
    EXPECT_STREQ(s.bodyNamePrefix.c_str(), "p_");
    EXPECT_STREQ(s.limitedDofsFile.c_str(), "l.dofs");
    EXPECT_TRUE(s.noGeometry);
    EXPECT_TRUE(s.cameraTimecodeFromVcamSource);
    // An option that was not given must stay off, even with its neighbour -no_geo on.
    EXPECT_FALSE(s.noMotion);
    EXPECT_STREQ(s.fbxFile.c_str(), "scene.fbx");
    EXPECT_STREQ(s.animOutputFile.c_str(), "out.anm");
}

TEST(ParseCommandLine, DefaultsAndNumbersArePositional)
{
    ConverterSettings s;
    // The prefix starts as an empty string that is not null, while the file names start null and
    // stay so until one is given.
    EXPECT_FALSE(s.bodyNamePrefix.isNull());
    EXPECT_EQ(s.bodyNamePrefix.length(), 0);
    EXPECT_TRUE(s.fbxFile.isNull());
    // "2" is consumed as the scale factor, so "-5" is the first free argument. It reads as a
    // number and therefore becomes the file name instead of an unexpected option.
    EXPECT_EQ(parse({"-scale_factor", "2", "-5"}, s), "");
    EXPECT_STREQ(s.fbxFile.c_str(), "-5");
    EXPECT_TRUE(s.animOutputFile.isNull());
    // The frame rate stays at -1 after a parse that did not name -output_frame_rate.
    EXPECT_FLOAT_EQ(s.outputFrameRate, -1.0f);

    // A leading dash makes an option unless a number follows it, so "-.5" is positional and a bare
    // "-" is not. The empty string has no dash and is positional too.
    for (const char* text : {"-5", "-1.5", "-.5", "", "a", "-"}) {
        bool positional = std::string(text) != "-";
        EXPECT_EQ(IsPositionalArgument(VtStr(text)), positional) << text;
    }
}

TEST(ParseCommandLine, LaterValueWinsAndAnimDirAloneIsAccepted)
{
    ConverterSettings s;
    // Repeating an option is no error; the 3 simply replaces the 2. -anim_dir is refused only
    // together with a second file name, which is absent here.
    EXPECT_EQ(parse({"-scale_factor", "2", "-scale_factor", "3", "-anim_dir", "/out", "a.fbx"}, s),
              "");
    EXPECT_FLOAT_EQ(s.scaleFactor, 3.0f);
    EXPECT_STREQ(s.animDir.c_str(), "/out/");
}

TEST(ParseCommandLine, CreateLimitedDofsNeedsNoScaleFactor)
{
    ConverterSettings s;
    // The three names after -create_limited_dofs fill fields of their own, in the order model,
    // mapping, output. The FBX file stays null and no scale factor is asked for.
    EXPECT_EQ(parse({"-strip_namespaces", "-create_limited_dofs", "m.mdl", "d.dof", "o.dofs"}, s),
              "");
    EXPECT_TRUE(s.stripNamespaces);
    EXPECT_STREQ(s.limitedDofsModelFile.c_str(), "m.mdl");
    EXPECT_STREQ(s.limitedDofsMappingFile.c_str(), "d.dof");
    EXPECT_STREQ(s.limitedDofsOutputFile.c_str(), "o.dofs");
    EXPECT_TRUE(s.fbxFile.isNull());
}

TEST(ParseCommandLine, DirectoryOptionsBecomeAbsoluteWithTrailingSlash)
{
    char cwd[4096];
    // Relative directories resolve against the working directory, so the expected paths are built
    // from wherever the test happens to run.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ConverterSettings s;
    EXPECT_EQ(parse({"-mdl_dir", "models", "-dof_dir", "/abs/dofs/", "-vmo_dir", "../m",
                     "-scale_factor", "1", "a.fbx"},
                    s),
              "");
    EXPECT_EQ(std::string(s.modelDir.c_str()), std::string(cwd) + "/models/");
    // A path that already ends in a slash must not get a second one.
    EXPECT_STREQ(s.mappingDir.c_str(), "/abs/dofs/");
    std::string parent(cwd);
    // "../m" is expected folded, not as cwd + "/../m". From /a/b the parent is /a and the result
    // /a/m/; from /a the parent is empty and the result /m/.
    parent = parent.substr(0, parent.rfind('/'));
    EXPECT_EQ(std::string(s.motionDir.c_str()), (parent.empty() ? "" : parent) + "/m/");
}

TEST(PrintedTexts, MatchTheGoldenFilesByteForByte)
{
    // Only one capture of a stream can be active at a time, so each one is fetched before the next
    // begins.
    testing::internal::CaptureStdout();
    PrintUsage();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), fenwix_test::fileBytes(fenwix_test::testdataPath("usage.txt")));

    testing::internal::CaptureStdout();
    PrintChanges();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), fenwix_test::fileBytes(fenwix_test::testdataPath("changes.txt")));

    testing::internal::CaptureStdout();
    PrintVersion();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), fenwix_test::fileBytes(fenwix_test::testdataPath("version.txt")));
}

namespace {

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

RunResult run(std::vector<const char*> args)
{
    // The vector is taken by value, so inserting the program name does not touch the caller's
    // list.
    args.insert(args.begin(), "fenwix");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RunResult r;
    r.status = RunFenwix(static_cast<int>(args.size()), args.data());
    // Both captures must end here on every call, or the next run could not start its own.
    r.err = testing::internal::GetCapturedStderr();
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

} // namespace

TEST(RunFenwix, DispatchesOnTheArguments)
{
    // No arguments at all is a request for help, not an error: the status is 0.
    RunResult usage = run({});
    EXPECT_EQ(usage.status, 0);
    EXPECT_EQ(usage.out, fenwix_test::fileBytes(fenwix_test::testdataPath("usage.txt")));

    RunResult version = run({"-v"});
    EXPECT_EQ(version.status, 0);
    // rfind with start position 0 can match only at index 0, so this tests that the output begins
    // with the version text; more may follow it.
    EXPECT_EQ(version.out.rfind(fenwix_test::fileBytes(fenwix_test::testdataPath("version.txt")), 0), 0u);
    EXPECT_NE(version.out.find("the fenwix developers"), std::string::npos);

    RunResult changes = run({"-changes"});
    EXPECT_EQ(changes.status, 0);
    EXPECT_EQ(changes.out, fenwix_test::fileBytes(fenwix_test::testdataPath("changes.txt")));

    // A usage error is printed by the message printer, without the usage text.
    RunResult bad = run({"-v", "-verbose"});
    // "-v" prints the version when it stands alone. With a second argument the line goes to the
    // parser, which rejects it just as the error table expects.
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "\n\nERROR: Unexpected option \"-v\".\n\n");
}
