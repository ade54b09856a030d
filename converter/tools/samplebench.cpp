// samplebench: the cost of sampling identity motions, per node and frame,
// on the generated scene of fbxbench (10 chains 20 deep, three rotation
// curves of 10,000 keys per node), against the fbx layer's per-node global
// evaluation. Prints figures; it checks nothing.
#include "converter/IdentityBodies.h"
#include "converter/MotionSampling.h"
#include "converter/NodeTransform.h"
#include "fbx/fbxsdk.h"
#include "motion/VaMotion.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtMessage.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// These make 10 * 20 = 200 nodes, so the sampler is timed over 200 * 10,000 = 2,000,000
// node-frames.
const int kChains = 10;
const int kChainDepth = 20;
const int kFrames = 10000;

typedef std::chrono::steady_clock Clock;

// The double-based duration keeps fractions of a millisecond, which the per-node figures divided
// from it depend on.
double millis(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void animate(FbxNode* node, FbxAnimLayer* layer, int seed)
{
    const char* channels[] = {"X", "Y", "Z"};
    for (int c = 0; c < 3; ++c) {
        FbxAnimCurve* curve = node->LclRotation.GetCurve(layer, channels[c], true);
        // KeyAdd gets the index of the previous key as its search hint. Keys are added in rising
        // time order, so each insertion starts beside its place instead of searching the whole
        // curve.
        int last = 0;
        for (int f = 0; f < kFrames; ++f) {
            FbxTime t;
            t.SetFrame(f, FbxTime::eFrames30);
            int k = curve->KeyAdd(t, &last);
            // A sine between -20 and 20 degrees, shifted by node and channel so that the curves
            // differ. For seed 0 at frame 0, X is 0 and Y is 20 * sin(1), about 16.8.
            curve->KeySetValue(k, float(20.0 * std::sin(0.01 * f + seed * 0.7 + c)));
        }
    }
}

// Returns the nodes chain by chain, with each parent before its child; the scene's root node is
// not among them.
std::vector<FbxNode*> buildScene(FbxScene* scene)
{
    scene->GetGlobalSettings().SetTimeMode(FbxTime::eFrames30);
    FbxAnimStack* stack = FbxAnimStack::Create(scene, "Take 001");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "Base Layer");
    stack->AddMember(layer);
    scene->SetCurrentAnimationStack(stack);
    std::vector<FbxNode*> nodes;
    for (int c = 0; c < kChains; ++c) {
        FbxNode* parent = scene->GetRootNode();
        for (int d = 0; d < kChainDepth; ++d) {
            FbxNode* n = FbxNode::Create(scene, ("joint_" + std::to_string(c) + "_" + std::to_string(d)).c_str());
            // Only the first joint of a chain is offset sideways, so chain c stands at x = c and
            // each joint sits one unit above its parent.
            n->LclTranslation.Set(FbxDouble3(d == 0 ? c : 0.0, 1.0, 0.0));
            parent->AddChild(n);
            // The seed is unique per node: chain 3, depth 7 gives 3 * 20 + 7 = 67.
            animate(n, layer, c * kChainDepth + d);
            nodes.push_back(n);
            parent = n;
        }
    }
    return nodes;
}

}  // namespace

int main()
{
    // As every program of the project does, though this one writes no files.
    VtSettleDataDirectory();
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    std::vector<FbxNode*> nodes = buildScene(scene);
    // This is the name buildScene gives its animation stack; change the two together.
    SetTakeName("Take 001");

    VtList<AnimComponent> components;
    if (!BuildIdentityBodies(components, scene, false, false, true) ||
        !BuildIdentityMappings(components, false, true)) {
        VtGlobalPrintMessages();
        return 1;
    }
    AnimComponent& component = *components.last();

    // The sampler's progress dots go to a string, not the terminal.
    std::ostringstream dots;
    std::streambuf* saved = std::cout.rdbuf(dots.rdbuf());
    Clock::time_point t0 = Clock::now();
    bool ok = SampleIdentityMotion(component, scene, false, 1, kFrames, FbxTime::eFrames30, 30.0);
    Clock::time_point t1 = Clock::now();
    // Restored before the result is tested, so that the failure path also leaves std::cout off the
    // local string buffer, which dies with main.
    std::cout.rdbuf(saved);
    if (!ok) {
        VtGlobalPrintMessages();
        return 1;
    }
    double ms = millis(t0, t1);
    double nodeFrames = double(nodes.size()) * kFrames;
    std::printf("identity motion: %zu nodes x %d frames in %.0f ms (%.3f us per node-frame), %d frames\n",
                nodes.size(), kFrames, ms, ms * 1000.0 / nodeFrames, component.identityMotion()->numFrames());

    // The layer's global evaluation recomputes each chain from the root.
    const int layerFrames = 500;
    // The sum is compared in the final print only so that the compiler cannot drop the evaluations
    // as unused.
    double sink = 0;
    Clock::time_point t2 = Clock::now();
    for (int f = 0; f < layerFrames; ++f) {
        FbxTime t;
        t.SetFrame(f, FbxTime::eFrames30);
        for (FbxNode* n : nodes) sink += n->EvaluateGlobalTransform(t).GetT()[0];
    }
    Clock::time_point t3 = Clock::now();
    double layerMs = millis(t2, t3);
    // Dividing by 200 * 500 = 100,000 evaluations gives a cost per call comparable with the
    // sampler's, despite the shorter frame range.
    std::printf("layer global transforms: %zu nodes x %d frames in %.0f ms (%.3f us each)%s\n", nodes.size(),
                layerFrames, layerMs, layerMs * 1000.0 / (double(nodes.size()) * layerFrames),
                sink == 12345.678 ? " " : "");

    // The motion is reached through the component, so it is deleted before the components are
    // released.
    delete component.identityMotion();
    ReleaseIdentityObjects(components);
    manager->Destroy();
    return 0;
}
