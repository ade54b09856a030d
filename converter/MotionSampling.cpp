#include "converter/MotionSampling.h"

#include "converter/ModelScaling.h"
#include "converter/NodeKeys.h"
#include "converter/NodeTransform.h"
#include "converter/TimecodeProperties.h"
#include "geometry/VtEuler.h"
#include "model/VaBody.h"
#include "motion/VaFrame.h"
#include "motion/VaFrameWorkers.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"
#include "toolkit/VtMessage.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// What a node hands its children: its residual and its global scale.
struct Residual {
    VtPoint translation;
    VtMatrix3 rotation{1.0f};
    VtPoint scale{1.0f, 1.0f, 1.0f};
};

// The pose walk laid out once: the nodes in walk order (every parent before
// its children) with their curves, so that each frame evaluates every node
// once and composes it from its parent's residual, instead of recomputing
// chains from the root.
class PoseWalkPlan {
public:
    PoseWalkPlan(FbxScene* scene, const VtArray<int>& path);

    // Poses every node at the time into poses (indexed like the steps).
    // False with an error pending; the nodes after the failing one are not
    // posed.
    bool run(const FbxTime& time);

    // A thread's own copy of what a walk changes, made after a run that
    // went through (every node's static inputs are read then).
    struct State {
        std::vector<NodeTransformInputs> inputs;
        std::vector<NodeGlobalPose> poses;
        std::vector<Residual> residuals;
        std::vector<FbxCurveCursor> cursors;  // 9 per step, on the channels' curves
    };
    void initState(State& state) const;
    // run's poses into the state's, with nothing said: false (the poses
    // then not to be used) where run would report a value or fail, so that
    // the caller runs that time again.
    bool runSilently(const FbxTime& time, State& state) const;

    int stepCount() const { return int(steps.size()); }
    FbxNode* node(int i) const { return steps[size_t(i)].channels.node; }
    const NodeGlobalPose& pose(int i) const { return poses[size_t(i)]; }
    const NodeGlobalPose* poseData() const { return poses.data(); }
    // A child of the scene root: its pose is in the scene's frame.
    bool inSceneFrame(int i) const { return steps[size_t(i)].parent < 0; }
    // The step of a node (its first one), or -1.
    int stepOf(const FbxNode* node) const;

private:
    struct Step {
        int parent;  // step index, -1 for a child of the scene root
        NodeChannelCurves channels;
        NodeTransformInputs inputs;
        bool staticRead = false;
    };
    void add(FbxNode* node, int parent, int depth, const VtArray<int>& path);

    std::vector<Step> steps;
    std::vector<NodeGlobalPose> poses;
    std::vector<Residual> residuals;
    std::unordered_map<const FbxNode*, int> stepIndex;
};

PoseWalkPlan::PoseWalkPlan(FbxScene* scene, const VtArray<int>& path)
{
    FbxNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!root) return;
    for (int i = 0; i < root->GetChildCount(); ++i)
        if (path.count() == 0 || path[0] == i) add(root->GetChild(i), -1, 1, path);
    poses.resize(steps.size());
    residuals.resize(steps.size());
}

void PoseWalkPlan::add(FbxNode* node, int parent, int depth, const VtArray<int>& path)
{
    int index = int(steps.size());
    steps.push_back(Step{parent, NodeChannelCurves(), NodeTransformInputs()});
    NodeChannelCurves& channels = steps.back().channels;
    GatherNodeChannels(NodeCurveAccess(takeState.takeName, node), channels);
    // A curve without keys gives its static value at every time: read it
    // once instead of per frame.
    for (int i = 0; i < 9; ++i) {
        if (channels.curve[i] && channels.curve[i]->KeyGetCount() == 0) {
            channels.staticValue[i] = channels.curve[i]->Evaluate(FbxTime(0));
            channels.curve[i] = nullptr;
        }
    }
    stepIndex.emplace(node, index);
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (depth >= path.count() || path[depth] == i) add(node->GetChild(i), index, depth + 1, path);
}

int PoseWalkPlan::stepOf(const FbxNode* node) const
{
    auto it = stepIndex.find(node);
    return it == stepIndex.end() ? -1 : it->second;
}

bool PoseWalkPlan::run(const FbxTime& time)
{
    static const Residual top;
    for (size_t i = 0; i < steps.size(); ++i) {
        Step& step = steps[i];
        FbxNode* node = step.channels.node;
        const Residual& parent = step.parent < 0 ? top : residuals[size_t(step.parent)];
        NodeTransformInputs& in = step.inputs;
        in.translation.set(EvaluateNodeChannel(step.channels, 0, time), EvaluateNodeChannel(step.channels, 1, time),
                           EvaluateNodeChannel(step.channels, 2, time));
        in.scaling.set(EvaluateNodeChannel(step.channels, 6, time), EvaluateNodeChannel(step.channels, 7, time),
                       EvaluateNodeChannel(step.channels, 8, time));
        // Once read, staticRead is only read: the silent walks of other
        // threads test it meanwhile.
        if (!step.staticRead) step.staticRead = ReadNodeStaticInputs(node, true, in);
        bool ok = step.staticRead;
        if (in.compensatesParentScaling && step.parent >= 0)
            in.parentScaling = steps[size_t(step.parent)].inputs.scaling;
        NodeTransformResult out;
        if (ok) {
            in.rotation.set(EvaluateNodeChannel(step.channels, 3, time), EvaluateNodeChannel(step.channels, 4, time),
                            EvaluateNodeChannel(step.channels, 5, time));
            ok = ComposeFromInputs(in, true, true, parent.translation, parent.rotation, parent.scale, out);
        }
        if (!ok) {
            VtGlobalErrorF("Unable to calculate position for node \"%s\".", node->GetName());
            return false;
        }
        poses[i].rotation = out.rotation;
        poses[i].position = out.position;
        residuals[i].translation = out.residualTranslation;
        residuals[i].rotation = out.residualRotation;
        residuals[i].scale = out.globalScale;
    }
    return true;
}

void PoseWalkPlan::initState(State& state) const
{
    state.inputs.resize(steps.size());
    for (size_t i = 0; i < steps.size(); ++i) state.inputs[i] = steps[i].inputs;
    state.poses.assign(steps.size(), NodeGlobalPose());
    state.residuals.assign(steps.size(), Residual());
    state.cursors.assign(steps.size() * 9, FbxCurveCursor());
}

bool PoseWalkPlan::runSilently(const FbxTime& time, State& state) const
{
    static const Residual top;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (!step.staticRead) return false;
        const Residual& parent = step.parent < 0 ? top : state.residuals[size_t(step.parent)];
        NodeTransformInputs& in = state.inputs[i];
        FbxCurveCursor* cursors = &state.cursors[9 * i];
        float v[9];
        for (int c = 0; c < 9; ++c)
            if (!EvaluateNodeChannelSilently(step.channels, c, time, cursors[c], v[c])) return false;
        in.translation.set(v[0], v[1], v[2]);
        in.scaling.set(v[6], v[7], v[8]);
        if (in.compensatesParentScaling && step.parent >= 0)
            in.parentScaling = state.inputs[size_t(step.parent)].scaling;
        in.rotation.set(v[3], v[4], v[5]);
        NodeTransformResult out;
        if (!ComposeFromInputs(in, true, true, parent.translation, parent.rotation, parent.scale, out, false))
            return false;
        state.poses[i].rotation = out.rotation;
        state.poses[i].position = out.position;
        state.residuals[i].translation = out.residualTranslation;
        state.residuals[i].rotation = out.residualRotation;
        state.residuals[i].scale = out.globalScale;
    }
    return true;
}

// One identity body to fill per frame.
struct SampledBody {
    int step;
    int ids[6];  // tx ty tz rx ry rz, 0 = locked
    FbxNode* node;
    bool isAnimRoot;
    bool turned;  // a pose in the scene's frame, taken into the turned one
    FrameTimecodeReader timecode;  // of an animation's root node
};

FbxNode* WalkRoot(const IdentityNodeMap& nodeMap)
{
    std::unordered_set<const FbxNode*> nodes;
    for (const IdentityNodeMap::Entry& e : nodeMap) nodes.insert(e.info.node);
    for (const IdentityNodeMap::Entry& e : nodeMap) {
        FbxNode* parent = e.info.node ? e.info.node->GetParent() : nullptr;
        if (parent && !nodes.count(parent)) return parent;
    }
    return nullptr;
}

std::vector<SampledBody> SampledBodies(const IdentityNodeMap& nodeMap, const VaMapping* mapping,
                                       const PoseWalkPlan& plan)
{
    std::vector<SampledBody> bodies;
    for (const IdentityNodeMap::Entry& e : nodeMap) {
        const VaUnlockedBodyMap* map = mapping ? mapping->bodyMap(e.body->id()) : nullptr;
        int step = plan.stepOf(e.info.node);
        if (!map) continue;
        SampledBody b{
            step, {0, 0, 0, 0, 0, 0}, e.info.node, e.info.isAnimRoot, false, FrameTimecodeReader(e.info.node)};
        if (map->hasUnlockedTx()) b.ids[0] = map->txVariableId();
        if (map->hasUnlockedTy()) b.ids[1] = map->tyVariableId();
        if (map->hasUnlockedTz()) b.ids[2] = map->tzVariableId();
        if (map->hasUnlockedRx()) b.ids[3] = map->rxVariableId();
        if (map->hasUnlockedRy()) b.ids[4] = map->ryVariableId();
        if (map->hasUnlockedRz()) b.ids[5] = map->rzVariableId();
        bodies.push_back(b);
    }
    return bodies;
}

// The pose turned as RotateBody turns a top body of the rest model: both
// the rotation and the position, row vectors times the turn.
NodeGlobalPose TurnedPose(const NodeGlobalPose& pose, const VtMatrix3& turn)
{
    VtCoordSystem m;
    VtCoordSystemFromRotationTranslation(m, pose.rotation, pose.position);
    VtCoordSystemPostMultiplyMatrix3(m, turn);
    NodeGlobalPose out;
    VtCoordSystemGetRotation(m, out.rotation);
    VtCoordSystemGetTranslation(m, out.position);
    return out;
}

void SetIfUnlocked(VaFrame& frame, int id, float value)
{
    if (id > 0 && id <= frame.numVariables()) frame.setValue(id, value);
}

FbxTime FrameTime(int frame, double frameRate)
{
    FbxTime time;
    time.SetSecondDouble(double(frame - 1) / frameRate);
    return time;
}

// Every body's position and Euler angles (order 3, 2, 1) from the walk's
// poses (indexed by step).
void FillFrameValues(VaFrame& frame, const std::vector<SampledBody>& bodies, const NodeGlobalPose* poses,
                     const VtMatrix3& turn)
{
    static const int eulerOrder[3] = {3, 2, 1};
    for (const SampledBody& b : bodies) {
        if (b.step < 0) continue;
        const NodeGlobalPose pose = b.turned ? TurnedPose(poses[b.step], turn) : poses[b.step];
        float angles[3];
        VtMatrix3ToEulerAngles(angles, eulerOrder, pose.rotation);
        SetIfUnlocked(frame, b.ids[0], pose.position.x);
        SetIfUnlocked(frame, b.ids[1], pose.position.y);
        SetIfUnlocked(frame, b.ids[2], pose.position.z);
        SetIfUnlocked(frame, b.ids[3], angles[0]);
        SetIfUnlocked(frame, b.ids[4], angles[1]);
        SetIfUnlocked(frame, b.ids[5], angles[2]);
    }
}

}  // namespace

bool ComponentKeyRange(const IdentityNodeMap& nodeMap, FbxTime& start, FbxNode*& startNode, FbxTime& stop,
                       FbxNode*& stopNode)
{
    EmptyKeyRange(start, stop);
    startNode = nullptr;
    stopNode = nullptr;
    bool any = false;
    for (const IdentityNodeMap::Entry& e : nodeMap) {
        FbxNode* node = e.info.node;
        if (!IsAnimatedNode(node)) continue;
        FbxTime nodeStart = start, nodeStop = stop;
        if (!NodeKeyRange(node, nodeStart, nodeStop)) continue;
        any = true;
        if (nodeStart < start) {
            start = nodeStart;
            startNode = node;
        }
        if (nodeStop > stop) {
            stop = nodeStop;
            stopNode = node;
        }
    }
    return any;
}

VtArray<int> PathToNode(FbxScene* scene, FbxNode* node)
{
    VtArray<int> path;
    FbxNode* root = scene ? scene->GetRootNode() : nullptr;
    std::vector<int> reversed;
    for (FbxNode* n = node; n && n != root;) {
        FbxNode* parent = n->GetParent();
        if (!parent) break;
        int index = 0;
        while (index < parent->GetChildCount() && parent->GetChild(index) != n) ++index;
        reversed.push_back(index);
        n = parent;
    }
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) path.append(*it);
    return path;
}

bool WalkNodePoses(NodePoseMap& poses, FbxScene* scene, const FbxTime& time, const VtArray<int>& path)
{
    PoseWalkPlan plan(scene, path);
    bool ok = plan.run(time);
    for (int i = 0; i < plan.stepCount(); ++i) {
        if (!ok) break;
        poses.emplace(plan.node(i), plan.pose(i));
    }
    return ok;
}

bool SampleIdentityMotion(AnimComponent& component, FbxScene* scene, bool, int firstFrame, int lastFrame,
                          FbxTime::EMode timeMode, double frameRate)
{
    std::unique_ptr<VaMotion> motion(new VaMotion());
    const VaMapping* mapping = component.identityMapping();
    int numVariables = mapping ? mapping->numVariables() : 0;
    motion->setNumVariables(numVariables);
    bool negativeTime = firstFrame < 1;
    int first = negativeTime ? 1 : firstFrame;

    FbxNode* walkRoot = WalkRoot(component.nodeMap());
    VtArray<int> path;
    if (walkRoot) path = PathToNode(scene, walkRoot);
    // Without a walk root (no nodes) nothing is posed: frames without values.
    PoseWalkPlan plan(walkRoot ? scene : nullptr, path);
    std::vector<SampledBody> bodies = SampledBodies(component.nodeMap(), mapping, plan);
    // A Z-up scene's model is turned upright at rest; the poses of the
    // scene root's children take the same turn, so that matching the final
    // bodies to them keeps the model upright in every frame (their
    // descendants' poses are relative to them and need none).
    VtMatrix3 turn;
    if (SceneUpTurn(scene, turn))
        for (SampledBody& b : bodies) b.turned = b.step >= 0 && plan.inSceneFrame(b.step);
    std::vector<FbxNode*> timecodeSources;

    // The frames' poses are independent: after the first frame (which reads
    // every node's static inputs, and says what is wrong with them) a long
    // take is walked silently on a few threads, a block of frames at a
    // time. Then, in frame order, this thread says what there is to say:
    // the progress, the timecodes, and every frame the silent walk could not
    // take, walked again here as before. While it does, the helpers walk the
    // next block.
    const long frameCount = long(lastFrame) - long(first) + 1;
    const long unitsPerFrame = std::max(1, plan.stepCount());
    VaFrameWorkers workers(frameCount > 1 ? VaFrameWorkerCount(frameCount * unitsPerFrame) : 1);
    const unsigned threads = workers.count();
    const int blockSize = threads > 1 ? VaFrameBlockSize(threads, unitsPerFrame) : 1;
    std::vector<PoseWalkPlan::State> states(threads);
    if (frameCount > 0) motion->reserveFrames(int(std::min<long>(frameCount, vaMaxFileFrameCount)));

    // Frames [start, start + count) walked by the workers (walked) or not.
    struct Block {
        long start = 0;
        int count = 0;
        std::vector<std::unique_ptr<VaFrame>> frames;
        std::vector<char> walked;
        std::function<void(unsigned, int)> work;
    };
    Block blocks[2];
    for (Block& b : blocks) {
        b.frames.resize(size_t(blockSize));
        b.walked.assign(size_t(blockSize), 0);
        b.work = [&, block = &b](unsigned worker, int k) {
            const int i = int(block->start) + k;
            block->frames[size_t(k)].reset(new VaFrame(i, numVariables));
            block->walked[size_t(k)] = plan.runSilently(FrameTime(i, frameRate), states[worker]);
            if (block->walked[size_t(k)])
                FillFrameValues(*block->frames[size_t(k)], bodies, states[worker].poses.data(), turn);
        };
    }
    // The workers' block is finished before the blocks go, whatever the way out.
    struct Finish {
        VaFrameWorkers& workers;
        ~Finish() { workers.finish(); }
    } finishing{workers};
    auto launch = [&](Block& b, long start, bool silent) {
        b.start = start;
        b.count = int(std::min<long>(silent ? blockSize : 1, long(lastFrame) - start + 1));
        std::fill(b.walked.begin(), b.walked.end(), 0);
        if (silent) workers.start(0, b.count, b.work);
    };
    // Whether a frame stamps a timecode. Every reader of an animation's
    // root is asked in the first frame unless one stamps it; a reader that
    // answers nothing then answers nothing at any time (its node has no
    // usable timecode curves), so a take whose first frame has no timecode
    // has none in any frame.
    bool stampsTimecodes = true;
    // The progress dots of the frames taken so far, written together: each
    // frame's dot as it came, before anything else this walk writes.
    int pendingDots = 0;
    auto writeDots = [&] {
        if (pendingDots == 0) return;
        std::cout << std::string(size_t(pendingDots), '.') << std::flush;
        pendingDots = 0;
    };
    // The frames of a block in order, as one thread takes them.
    auto takeFrames = [&](Block& b) {
        // A block every frame of which was walked, in a take without
        // timecodes, says nothing: its frames go in as they are. The time
        // mode is set as every frame had it set (the walks only read it).
        if (!stampsTimecodes && !VtGlobalErrorPending() &&
            std::find(b.walked.begin(), b.walked.begin() + b.count, char(0)) == b.walked.begin() + b.count) {
            if (FbxTime::GetGlobalTimeMode() != timeMode ||
                (timeMode == FbxTime::eCustom && FbxTime::GetGlobalCustomFrameRate() != frameRate))
                FbxTime::SetGlobalTimeMode(timeMode, timeMode == FbxTime::eCustom ? frameRate : 0.0);
            for (int k = 0; k < b.count; ++k) {
                if ((b.start + k) % 100 == 0) ++pendingDots;
                motion->appendFrame(std::move(b.frames[size_t(k)]));
            }
            return true;
        }
        for (int k = 0; k < b.count; ++k) {
            const int i = int(b.start) + k;
            if (i % 100 == 0) ++pendingDots;
            // Set as every frame had it set (the walks only read it).
            if (FbxTime::GetGlobalTimeMode() != timeMode ||
                (timeMode == FbxTime::eCustom && FbxTime::GetGlobalCustomFrameRate() != frameRate))
                FbxTime::SetGlobalTimeMode(timeMode, timeMode == FbxTime::eCustom ? frameRate : 0.0);
            const FbxTime time = FrameTime(i, frameRate);
            if (!b.walked[size_t(k)]) {
                b.frames[size_t(k)].reset(new VaFrame(i, numVariables));
                if (!plan.run(time)) return false;
                FillFrameValues(*b.frames[size_t(k)], bodies, plan.poseData(), turn);
            }
            // A new frame without a timecode of its own until one is set
            // here: its fields are not read back (another thread made it).
            VaFrame& frame = *b.frames[size_t(k)];
            bool stamped = false;
            for (SampledBody& body : bodies) {
                int packed = 0;
                if (body.step < 0 || !body.isAnimRoot || stamped || !body.timecode.read(time, frameRate, packed))
                    continue;
                frame.setTimecode(packed);
                stamped = true;
                stampsTimecodes = true;
                bool known = false;
                for (FbxNode* n : timecodeSources) known = known || n == body.node;
                if (!known) timecodeSources.push_back(body.node);
            }
            if (VtGlobalErrorPending()) return false;
            // The frames come in order into an empty motion: each goes last.
            if (i < 1) negativeTime = true;
            else motion->appendFrame(std::move(b.frames[size_t(k)]));
        }
        return true;
    };
    auto take = [&](Block& b) {
        bool ok = takeFrames(b);
        writeDots();
        return ok;
    };

    if (frameCount > 0) {
        launch(blocks[0], first, false);
        stampsTimecodes = false;
        if (!take(blocks[0])) return false;
        if (threads > 1)
            for (PoseWalkPlan::State& state : states) plan.initState(state);
        long next = first + 1;
        int current = 0;
        if (next <= lastFrame) launch(blocks[current], next, threads > 1);
        while (next <= lastFrame) {
            workers.finish();
            Block& b = blocks[current];
            next = b.start + b.count;
            if (next <= lastFrame) launch(blocks[1 - current], next, threads > 1);
            if (!take(b)) return false;
            current = 1 - current;
        }
    }

    if (!timecodeSources.empty()) {
        std::cout << "\n" << "  Motion timecode source node was:";
        for (FbxNode* n : timecodeSources) std::cout << " " << n->GetName();
    }
    if (negativeTime) VtGlobalWarning("Keys in negative time are being ignored.");
    std::cout << "\n" << std::flush;
    component.setIdentityMotion(motion.release());
    return true;
}
