// Real sample scenes through the whole conversion: every scene of the table
// converts, every file written loads back with the libraries' readers, the
// animation's world points match the scene's, and two runs write the same
// bytes.
#include "converter/tests/support/ConverterRun.h"

#include "model/VaModel.h"
#include "motion/VaAnimData.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtMessage.h"

#include <cctype>
#include <dirent.h>
#include <string>
#include <vector>

using namespace converter_test;

namespace {

struct Sample {
    const char* file;
    bool rigid;  // unskinned meshes: the world points are compared with the scene's
};

// Rigid and skinned, cameras and lights, textures, Z-up, 6.x and 7.x,
// binary and ASCII.
const Sample kSamples[] = {
    {"maya_anim_interpolation_6100_ascii.fbx", true},   // keyed, 6.x ASCII
    {"maya_auto_clamp_7700_binary.fbx", true},          // keyed, 7.x binary
    {"maya_linear_spline_7700_ascii.fbx", true},        // keyed
    {"maya_cube_hidden_7500_binary.fbx", true},
    {"max_edge_visibility_7500_binary.fbx", true},      // Z-up
    {"max2009_cube_texture_6100_binary.fbx", true},     // Z-up, texture, 6.x binary
    {"max_tangent_sign_7700_binary.fbx", true},         // Z-up
    {"maya_camera_light_axes_y_up_7700_ascii.fbx", false},  // cameras and lights, no mesh
    {"maya_absolute_texture_7700_binary.fbx", true},    // textures
    {"maya_anim_pivot_rotate_7700_ascii.fbx", true},    // keyed rotation about a pivot
    {"blender_279_sausage_6100_ascii.fbx", false},      // skinned
    {"maya_dq_weights_7500_binary.fbx", false},         // skinned
};

SceneConversion convert(const ScratchDir& out, const std::string& fbx, const char* scale = "1",
                        const char* option = nullptr)
{
    std::vector<std::string> options = {"-scale_factor", scale};
    if (option) options.insert(options.begin(), option);
    return convertScene(out, fbx, options);
}

std::string samplePath(const char* file)
{
    return fenwix_test::sharedPath(std::string("fbx-samples/") + file);
}

// Every description's files load with the readers, without an error.
void expectLoadsBack(const VaAnimData& anim, int& files)
{
    if (!anim.modelFile().path.isNull()) {
        VaModel model;
        model.load(VtStrWithPathEnvVarsExpanded(anim.modelFile().path).c_str());
        EXPECT_FALSE(VtGlobalErrorPending()) << anim.modelFile().path.c_str();
        EXPECT_GT(model.numBodies(), 0) << anim.modelFile().path.c_str();
        ++files;
    }
    if (!anim.mappingFile().path.isNull()) {
        VaMapping mapping;
        EXPECT_TRUE(mapping.load(VtStrWithPathEnvVarsExpanded(anim.mappingFile().path), true));
        EXPECT_FALSE(VtGlobalErrorPending()) << anim.mappingFile().path.c_str();
        ++files;
    }
    if (!anim.motionFile().path.isNull()) {
        VaMotion motion;
        EXPECT_TRUE(motion.load(VtStrWithPathEnvVarsExpanded(anim.motionFile().path)));
        EXPECT_FALSE(VtGlobalErrorPending()) << anim.motionFile().path.c_str();
        EXPECT_GT(motion.numFrames(), 0);
        ++files;
    }
    vtMessages.clear();
    const VtList<VaAnimData*>& subs = anim.subAnimations();
    for (int i = 0; i < subs.count(); ++i) expectLoadsBack(**subs[i], files);
}

// The scene's points as the conversion places them: times the scale
// factor, and a Z-up scene turned a quarter back about X.
PointSets sceneAsConverted(const PointSets& scene, double scale, bool zUp)
{
    PointSets out;
    for (const auto& s : scene) {
        std::string name = s.first;
        for (char& c : name)
            if (c == ' ') c = '_';
        for (const auto& p : s.second) {
            std::array<double, 3> q = zUp ? std::array<double, 3>{p[0], p[2], -p[1]} : p;
            out[name].push_back({q[0] * scale, q[1] * scale, q[2] * scale});
        }
    }
    return out;
}

struct PointCheck {
    double relative = 0.0;  // worst distance over the scene's size
    double size = 0.0;
};

// animdump at motion frame `animFrame` against fbxdump at scene frame
// animFrame - 1; 0 compares the model at rest with the scene at frame 0.
PointCheck comparePoints(const std::string& fbx, const std::string& anm, int animFrame, double scale,
                         bool zUp)
{
    std::vector<std::string> a = {animdumpPath(), anm, "--obj"};
    std::vector<std::string> f = {fbxdumpPath(), "--obj", fbx};
    if (animFrame > 0) {
        a.insert(a.end(), {"--frame", std::to_string(animFrame)});
        f.insert(f.end(), {"--frame", std::to_string(animFrame - 1)});
    }
    ProgramRun animRun = runProgram(a), fbxRun = runProgram(f);
    EXPECT_EQ(animRun.status, 0) << animRun.err;
    EXPECT_EQ(fbxRun.status, 0) << fbxRun.err;
    const PointSets converted = readObjPoints(animRun.out);
    const PointSets scene = sceneAsConverted(readObjPoints(fbxRun.out), scale, zUp);
    PointCheck check;
    const auto scenePoints = allPoints(scene);
    check.size = extent(scenePoints);
    double worst = pointSetDistance(allPoints(converted), scenePoints);
    // Bodies are named after their nodes: compare each mesh with its body
    // where the names meet.
    for (const auto& s : scene) {
        auto it = converted.find(s.first);
        if (it != converted.end()) worst = std::max(worst, pointSetDistance(it->second, s.second));
    }
    check.relative = worst / (check.size > 0 ? check.size : 1.0);
    return check;
}

bool sceneIsZUp(const std::string& fbx)
{
    return runProgram({fbxdumpPath(), fbx}).out.find("\naxes up +Z") != std::string::npos;
}

// The digits at text[at], empty when there are none.
std::string digitsAt(const std::string& text, size_t at)
{
    size_t end = at;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    return text.substr(at, end - at);
}

// The first "frames FIRST - LAST" of a summary, both whole numbers.
bool findFrameRange(const std::string& text, std::string& first, std::string& last)
{
    for (size_t at = text.find("frames "); at != std::string::npos; at = text.find("frames ", at + 1)) {
        first = digitsAt(text, at + 7);
        const size_t dash = at + 7 + first.size();
        if (first.empty() || text.compare(dash, 3, " - ") != 0) continue;
        last = digitsAt(text, dash + 3);
        if (!last.empty()) return true;
    }
    return false;
}

// The motion frames to compare: the first, middle and last of the first
// described motion.
std::vector<int> motionFrames(const std::string& anm)
{
    ProgramRun summary = runProgram({animdumpPath(), anm});
    std::vector<int> frames;
    std::string firstText, lastText;
    if (findFrameRange(summary.out, firstText, lastText)) {
        const int first = std::stoi(firstText), last = std::stoi(lastText);
        for (int f : {first, (first + last) / 2, last})
            if (frames.empty() || frames.back() != f) frames.push_back(f);
    }
    return frames;
}

void readTree(const std::string& dir, const std::string& prefix, std::map<std::string, std::string>& files)
{
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) readTree(path, prefix + name + "/", files);
        else files[prefix + name] = fileBytes(path);
    }
    closedir(d);
}

} // namespace

TEST(EndToEnd, SamplesConvertAndLoadBack)
{
    FENWIX_REQUIRE_SHARED("fbx-samples");
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.file);
        ScratchDir out;
        SceneConversion c = convert(out, samplePath(s.file));
        ASSERT_EQ(c.run.status, 0) << c.run.err;
        EXPECT_EQ(c.run.err.find("ERROR"), std::string::npos) << c.run.err;
        VaAnimData anim;
        anim.load(c.anm.c_str());
        ASSERT_FALSE(VtGlobalErrorPending());
        int files = 0;
        expectLoadsBack(anim, files);
        EXPECT_GE(files, 2);
    }
}

TEST(EndToEnd, RigidWorldPointsMatchTheScene)
{
    FENWIX_REQUIRE_SHARED("fbx-samples");
    for (const Sample& s : kSamples) {
        if (!s.rigid) continue;
        SCOPED_TRACE(s.file);
        ScratchDir out;
        const std::string fbx = samplePath(s.file);
        SceneConversion c = convert(out, fbx);
        ASSERT_EQ(c.run.status, 0) << c.run.err;
        const bool zUp = sceneIsZUp(fbx);
        // With a motion: its first, middle and last frames (the first one
        // is the converted rest); without one: the rest pose against frame 0.
        std::vector<int> frames = motionFrames(c.anm);
        if (frames.empty()) frames.push_back(0);
        for (int frame : frames) {
            PointCheck check = comparePoints(fbx, c.anm, frame, 1.0, zUp);
            EXPECT_GT(check.size, 0.0) << "no mesh points to compare";
            EXPECT_LE(check.relative, 1e-4) << "motion frame " << frame << " size " << check.size;
            std::printf("world points %s motion frame %d: %.3g of size %.4g\n", s.file, frame, check.relative,
                        check.size);
        }
    }
}

// A skinned mesh posed by its skeleton against the authoring tool's own
// export of the deformed mesh. The joints are unkeyed, so -force_vmo keeps
// their pose in a one-frame motion (the bind pose is the model's rest).
TEST(EndToEnd, SkinnedMeshMatchesTheReferenceObj)
{
    const char* const file = "fbx-samples/maya_skinned_pivot_7700_ascii.fbx";
    FENWIX_REQUIRE_SHARED(file);
    ScratchDir out;
    SceneConversion c = convert(out, fenwix_test::sharedPath(file), "1", "-force_vmo");
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    ProgramRun posed = runProgram({animdumpPath(), c.anm, "--frame", "1", "--obj"});
    ASSERT_EQ(posed.status, 0) << posed.err;
    const auto reference = allPoints(
        readObjPoints("o all\n" + fileBytes(fenwix_test::sharedPath("fbx-samples/maya_skinned_pivot.obj"))));
    const auto converted = allPoints(readObjPoints(posed.out));
    ASSERT_FALSE(reference.empty());
    const double relative = pointSetDistance(converted, reference) / extent(reference);
    std::printf("skinned maya_skinned_pivot frame 1: %.3g of size %.4g\n", relative, extent(reference));
    EXPECT_LE(relative, 1e-3);
}

TEST(EndToEnd, ScaleFactorScalesTheWorldPoints)
{
    FENWIX_REQUIRE_SHARED("fbx-samples");
    const std::string fbx = samplePath("maya_auto_clamp_7700_binary.fbx");
    ScratchDir out;
    SceneConversion c = convert(out, fbx, "2.5");
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    for (int frame : {0, 16}) {
        PointCheck check = comparePoints(fbx, c.anm, frame, 2.5, false);
        EXPECT_LE(check.relative, 1e-4) << "motion frame " << frame;
    }
}

TEST(EndToEnd, TwoRunsWriteIdenticalFiles)
{
    FENWIX_REQUIRE_SHARED("fbx-samples");
    for (const char* file : {"maya_camera_light_axes_y_up_7700_ascii.fbx", "maya_dq_weights_7500_binary.fbx"}) {
        SCOPED_TRACE(file);
        ScratchDir out;
        SceneConversion first = convert(out, samplePath(file));
        ASSERT_EQ(first.run.status, 0) << first.run.err;
        std::map<std::string, std::string> a, b;
        readTree(out.path(), "", a);
        std::system(("rm -rf '" + out.path() + "'/*").c_str());
        SceneConversion second = convert(out, samplePath(file));
        ASSERT_EQ(second.run.status, 0) << second.run.err;
        readTree(out.path(), "", b);
        EXPECT_EQ(first.run.out, second.run.out);
        ASSERT_EQ(a.size(), b.size());
        EXPECT_GE(a.size(), 3u);
        for (const auto& f : a) EXPECT_TRUE(b.count(f.first) && b[f.first] == f.second) << f.first;
    }
}
