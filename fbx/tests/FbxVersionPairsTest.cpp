// One scene saved as 6.x and as 7.x must animate the same: the 6.x key list
// and the 7.x key attributes are two spellings of the same keys.
#include "fbx/fbxsdk.h"
#include "fbx/tests/support/FbxTestImport.h"
#include "fbx/tests/support/FbxTestSamples.h"
#include "testing/FenwixTest.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef FbxAnimCurveDef Def;

std::string fixture(const char* name) { return fenwix_test::testdataPath(name); }

FbxAnimCurve* curveOf(FbxTestImport& in, const char* property, const char* channel)
{
    FbxNode* node = in.node("Bone");
    FbxAnimStack* stack = in.scene->GetCurrentAnimationStack();
    if (!node || !stack) return nullptr;
    FbxProperty p = node->FindProperty(property);
    return p.GetCurve(stack->GetMember<FbxAnimLayer>(0), channel, false);
}

// A two-key and a three-key curve of cubic auto keys: the 6.x copy evaluates
// as the 7.x copy, whose keys carry the flags 7.x writers give such keys.
// Flat end slopes: the two-key curve eases in and out instead of being the
// straight line between its keys.
TEST(FbxVersionPairs, LegacyAutoKeysEvaluateAsTheir7xCopies)
{
    FbxTestImport v6, v7;
    ASSERT_TRUE(v6.load(fixture("auto_keys_6100_ascii.fbx"))) << v6.error;
    ASSERT_TRUE(v7.load(fixture("auto_keys_7500_ascii.fbx"))) << v7.error;
    const FbxLongLong frame = FBXSDK_TC_SECOND / 24;
    struct Channel {
        const char* property;
        const char* channel;
        size_t keys;
    } channels[] = {{"Lcl Translation", "X", 2}, {"Lcl Rotation", "Z", 3}};
    for (const Channel& c : channels) {
        FbxAnimCurve* a = curveOf(v6, c.property, c.channel);
        FbxAnimCurve* b = curveOf(v7, c.property, c.channel);
        ASSERT_TRUE(a && b) << c.property;
        ASSERT_EQ(size_t(a->KeyGetCount()), c.keys);
        ASSERT_EQ(size_t(b->KeyGetCount()), c.keys);
        for (int k = 0; k < a->KeyGetCount(); ++k) {
            EXPECT_EQ(a->KeyGet(k).flags, b->KeyGet(k).flags) << c.property << " key " << k;
            EXPECT_EQ(a->KeyGetTangentMode(k), Def::eTangentAuto);
        }
        double worst = 0.0;
        // Every quarter frame from before the first to after the last key.
        for (FbxLongLong t = -2 * frame; t <= 14 * frame; t += frame / 4) {
            double d = std::fabs(a->EvaluateDouble(FbxTime(t)) - b->EvaluateDouble(FbxTime(t)));
            worst = std::max(worst, d);
        }
        EXPECT_LE(worst, 1e-6) << c.property;
        char text[32];
        std::snprintf(text, sizeof text, "%.3g", worst);
        RecordProperty(std::string("worst_") + c.channel, text);
    }
    // Hermite with flat ends from 0 to 10 over ten frames: 10 (3u² - 2u³).
    FbxAnimCurve* two = curveOf(v6, "Lcl Translation", "X");
    EXPECT_NEAR(two->EvaluateDouble(FbxTime(2 * frame)), 1.04, 1e-6);
    EXPECT_NEAR(two->EvaluateDouble(FbxTime(5 * frame)), 5.0, 1e-6);
    EXPECT_NEAR(FbxCurveRightSlope(two->Keys(), 0), 0.0, 1e-12);
    EXPECT_NEAR(FbxCurveLeftSlope(two->Keys(), 1), 0.0, 1e-12);
    // The middle key of 0, 9, 10 (frames 0, 2, 12): the slope of the line
    // through its neighbours (20 per second) is limited so that the segment
    // to 10 does not overshoot it: 1 / (1/3 * 10/24 s) = 7.2 per second.
    FbxAnimCurve* three = curveOf(v6, "Lcl Rotation", "Z");
    EXPECT_NEAR(FbxCurveRightSlope(three->Keys(), 1), 7.2, 1e-9);
    for (FbxLongLong t = 2 * frame; t <= 12 * frame; t += frame / 4)
        EXPECT_LE(three->EvaluateDouble(FbxTime(t)), 10.0 + 1e-9) << t;
    // The scene's transform sees the same values.
    FbxNode* bone = v6.node("Bone");
    EXPECT_NEAR(bone->EvaluateLocalTranslation(FbxTime(2 * frame))[0], 1.04, 1e-6);
}

// ---- the sample scenes saved in both versions ----

// "<scene>_<version>_<ascii|binary>.fbx" split into scene and version.
bool splitSampleName(const std::string& name, std::string& scene, int& version)
{
    size_t encoding = name.rfind('_');
    if (encoding == std::string::npos || encoding < 5) return false;
    std::string tail = name.substr(encoding);
    if (tail != "_ascii.fbx" && tail != "_binary.fbx") return false;
    size_t v = name.rfind('_', encoding - 1);
    if (v == std::string::npos || encoding - v != 5) return false;
    for (size_t i = v + 1; i < encoding; ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    scene = name.substr(0, v);
    version = std::stoi(name.substr(v + 1, 4));
    return true;
}

struct Pair {
    std::string scene;
    std::vector<std::string> legacy, modern;  // 6.x and 7.x copies
};

std::vector<Pair> versionPairs()
{
    std::map<std::string, Pair> byScene;
    for (const std::string& name : FbxTestFilesIn(fenwix_test::sharedPath("fbx-samples"))) {
        std::string scene;
        int version = 0;
        if (!splitSampleName(name, scene, version)) continue;
        Pair& p = byScene[scene];
        p.scene = scene;
        if (version >= 6000 && version < 7000) p.legacy.push_back(name);
        if (version >= 7000 && version < 8000) p.modern.push_back(name);
    }
    std::vector<Pair> out;
    for (auto& s : byScene)
        if (!s.second.legacy.empty() && !s.second.modern.empty()) out.push_back(s.second);
    return out;
}

// The span of every keyed curve of the current stack; false without keys.
bool keyedSpan(FbxScene* scene, FbxTime& start, FbxTime& stop)
{
    FbxAnimStack* stack = scene->GetCurrentAnimationStack();
    bool any = false;
    for (int l = 0; stack && l < stack->GetMemberCount(); ++l) {
        FbxAnimLayer* layer = stack->GetMember<FbxAnimLayer>(l);
        for (int n = 0; n < layer->GetMemberCount(); ++n) {
            FbxAnimCurveNode* node = layer->GetMember(n);
            for (unsigned c = 0; c < node->GetChannelsCount(); ++c)
                for (int i = 0; i < node->GetCurveCount(c); ++i) {
                    FbxTimeSpan span;
                    if (!node->GetCurve(c, i)->GetTimeInterval(span)) continue;
                    start = any ? std::min(start, span.GetStart()) : span.GetStart();
                    stop = any ? std::max(stop, span.GetStop()) : span.GetStop();
                    any = true;
                }
        }
    }
    return any;
}

struct Loaded {
    std::string file;
    FbxTestImport import;
};

std::unique_ptr<Loaded> load(const std::string& name)
{
    std::unique_ptr<Loaded> l(new Loaded);
    l->file = name;
    if (!l->import.load(fenwix_test::sharedPath("fbx-samples/" + name))) l.reset();
    return l;
}

// The largest distance between the copies' world points at a time, the
// meshes matched in node order (6.x names may carry a suffix that keeps
// them unique), each point against its own counterpart; size is the scene's
// size in b. False when the meshes or their point counts differ.
bool worstDistance(FbxScene* a, FbxScene* b, FbxTime ta, FbxTime tb, double& worst, double& size)
{
    std::vector<FbxWorldPointSet> pa = FbxWorldControlPoints(a, ta);
    std::vector<FbxWorldPointSet> pb = FbxWorldControlPoints(b, tb);
    if (pa.size() != pb.size()) return false;
    std::vector<FbxVector4> all;
    worst = 0.0;
    for (size_t s = 0; s < pa.size(); ++s) {
        if (pa[s].points.size() != pb[s].points.size()) return false;
        for (size_t i = 0; i < pa[s].points.size(); ++i)
            worst = std::max(worst, (pa[s].points[i] - pb[s].points[i]).Length());
        all.insert(all.end(), pb[s].points.begin(), pb[s].points.end());
    }
    size = FbxTestPointSetSize(all);
    return true;
}

// Scenes whose 6.x and 7.x files are different exports, not copies: Blender
// 2.79's 7.4 exporter scales every node by 100 where its 6.1 exporter does
// not, and its sausage has other takes and another node tree as well.
const char* const kDifferentExports[] = {"blender_279_ball", "blender_279_color_sets", "blender_279_sausage",
                                         "blender_279_unicode"};

// Every sample scene saved as 6.x and as 7.x whose animation moves a mesh:
// each 6.x copy gives the world points of the scene's first 7.x copy (the
// lowest version: later 7.x versions were re-exported and store the curves
// with other rounding) at every frame of the keyed span (at most 60 frames,
// spread evenly), within 1e-5 of the scene's size. Copies must also agree at
// rest, so that a pair that is not one scene is noticed.
TEST(FbxVersionPairs, SampleScenesInBothVersionsGiveTheSameWorldPoints)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_transform_animation_6100_ascii.fbx");
    std::vector<Pair> pairs = versionPairs();
    ASSERT_GT(pairs.size(), 40u);
    size_t animated = 0, frames = 0;
    double worstRatio = 0.0;
    std::string worstWhere;
    std::vector<std::string> different;
    for (const Pair& pair : pairs) {
        // A copy that does not load (the deliberately failing samples) is
        // the loading tests' business.
        std::unique_ptr<Loaded> reference;
        for (const std::string& name : pair.modern)
            if ((reference = load(name))) break;
        if (!reference) continue;
        FbxScene* b = reference->import.scene;
        if (FbxWorldControlPoints(b, FBXSDK_TIME_INFINITE).empty()) continue;
        for (const std::string& name : pair.legacy) {
            std::unique_ptr<Loaded> copy = load(name);
            if (!copy) continue;
            FbxScene* a = copy->import.scene;
            double worst = 0, size = 1;
            FbxTime start, stop;
            if (!keyedSpan(b, start, stop) && !keyedSpan(a, start, stop)) continue;
            ++animated;
            FbxTime::EMode mode = b->GetGlobalSettings().GetTimeMode();
            FbxSceneFrameTime(b, 0);  // sets a custom rate for GetFrameCount
            FbxLongLong first = start.GetFrameCount(mode), last = stop.GetFrameCount(mode) + 1;
            FbxLongLong step = std::max<FbxLongLong>(1, (last - first) / 60);
            for (FbxLongLong f = first; f <= last; f += step) {
                std::string where = name + " against " + reference->file + " frame " + std::to_string(f);
                if (!worstDistance(a, b, FbxSceneFrameTime(a, f), FbxSceneFrameTime(b, f), worst, size) ||
                    worst > 1e-5 * size) {
                    different.push_back(pair.scene);
                    RecordProperty("different_" + pair.scene, where);
                    break;
                }
                ++frames;
                if (worst / size > worstRatio) {
                    worstRatio = worst / size;
                    worstWhere = where;
                }
            }
        }
    }
    different.erase(std::unique(different.begin(), different.end()), different.end());
    EXPECT_EQ(different, std::vector<std::string>(std::begin(kDifferentExports), std::end(kDifferentExports)));
    EXPECT_GT(animated, 10u);
    RecordProperty("animated_copies", int(animated));
    RecordProperty("frames", int(frames));
    char worstText[64];
    std::snprintf(worstText, sizeof worstText, "%.3g", worstRatio);
    RecordProperty("worst_relative_difference", std::string(worstText) + " (" + worstWhere + ")");
}

} // namespace
