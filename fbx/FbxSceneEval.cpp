// Whole-scene evaluation: every node's global transform at one time in one
// pass. Each node's inputs are evaluated once (its curves found once) and
// each parent's global matrix serves all its children, where the per-node
// call composes the whole chain of ancestors again for every node. The
// composition is the per-node call's own, step for step, so both give the
// same bits.
#include "fbx/FbxAnimation.h"

#include "fbx/FbxNode.h"
#include "fbx/FbxScene.h"
#include "fbx/detail/FbxAnimEvalDetail.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

using fbx_eval_detail::LayerBlend;

namespace {

const size_t kNone = size_t(-1);

// The "Lcl Scaling" a node's children inherit by; its global matrix is
// kept in the caller's vector.
struct Slot {
    FbxVector4 scaling;
    bool done = false;
};

// Buffers of one thread's calls, kept between calls so that a call
// allocates nothing once they have grown to the scene's size. The parent
// table is kept with the nodes and parents it was made from, and made again
// when any of them differs; every value is worked out again at each call.
struct Scratch {
    std::vector<FbxNode*> nodes;
    std::vector<FbxNode*> parents;
    std::vector<size_t> parentIndex;  // kNone: no parent, or one outside the scene
    std::vector<std::pair<const FbxNode*, size_t>> indexOf;  // sorted by node
    std::vector<FbxTransformInputs> inputs;
    std::vector<Slot> slots;
    std::vector<size_t> pending;
    std::vector<LayerBlend> layers;
};

Scratch& scratch()
{
    thread_local Scratch s;
    return s;
}

// The index of a node of the scene, or kNone for a node outside it.
size_t findIndex(const std::vector<std::pair<const FbxNode*, size_t>>& indexOf, const FbxNode* node)
{
    auto it = std::lower_bound(indexOf.begin(), indexOf.end(), node,
                               [](const std::pair<const FbxNode*, size_t>& e, const FbxNode* n) {
                                   return std::less<const FbxNode*>()(e.first, n);
                               });
    if (it == indexOf.end() || it->first != node) return kNone;
    return it->second;
}

void makeParentTable(FbxScene* scene, Scratch& sc)
{
    size_t count = size_t(scene->GetNodeCount());
    sc.nodes.resize(count);
    sc.parents.resize(count);
    sc.indexOf.resize(count);
    for (size_t i = 0; i < count; ++i) {
        sc.nodes[i] = scene->GetNode(int(i));
        sc.parents[i] = sc.nodes[i]->GetParent();
        sc.indexOf[i] = {sc.nodes[i], i};
    }
    // Sorted by node, the first index first among equals: a node listed
    // twice maps to its first index, as a map filled in order keeps it.
    std::sort(sc.indexOf.begin(), sc.indexOf.end(),
              [](const std::pair<const FbxNode*, size_t>& a, const std::pair<const FbxNode*, size_t>& b) {
                  if (a.first != b.first) return std::less<const FbxNode*>()(a.first, b.first);
                  return a.second < b.second;
              });
    sc.parentIndex.resize(count);
    for (size_t i = 0; i < count; ++i)
        sc.parentIndex[i] = sc.parents[i] ? findIndex(sc.indexOf, sc.parents[i]) : kNone;
}

// The node's parent is still `parent`, a node of the scene's list (so an
// FbxNode): its first destination that is a node. The parent is nearly
// always the first destination, so no type test is needed.
bool parentIsStill(const FbxNode* node, const FbxNode* parent)
{
    int dsts = node->GetDstObjectCount();
    for (int k = 0; k < dsts; ++k) {
        const FbxObject* o = node->GetDstObject(k);
        if (o == parent) return true;
        if (fbx_eval_detail::IsA<FbxNode>(o)) return false;
    }
    return false;
}

// True when the scene's nodes and their parents are those the parent table
// was made from.
bool sameTree(FbxScene* scene, const Scratch& sc)
{
    int count = scene->GetNodeCount();
    if (size_t(count) != sc.nodes.size()) return false;
    for (int i = 0; i < count; ++i)
        if (scene->GetNode(i) != sc.nodes[size_t(i)]) return false;
    for (size_t i = 0; i < sc.nodes.size(); ++i) {
        bool same = sc.parents[i] && sc.parentIndex[i] != kNone ? parentIsStill(sc.nodes[i], sc.parents[i])
                                                                : sc.nodes[i]->GetParent() == sc.parents[i];
        if (!same) return false;
    }
    return true;
}

// The reads of a node's inputs chase pointers through objects spread over
// the heap; asking for them a node or two ahead lets the loads overlap.
void prefetchNode(const FbxNode* node)
{
    const char* p = reinterpret_cast<const char*>(node);
    for (size_t at = 0; at < sizeof(FbxNode); at += 64) __builtin_prefetch(p + at);
}

void prefetchProperties(const FbxNode* node)
{
    const FbxProperty* props[] = {&node->LclTranslation, &node->LclRotation,   &node->LclScaling,
                                  &node->RotationOffset, &node->RotationPivot, &node->ScalingOffset,
                                  &node->ScalingPivot,   &node->RotationOrder, &node->RotationActive,
                                  &node->RotationSpaceForLimitOnly, &node->InheritType};
    for (const FbxProperty* p : props) {
        const char* d = reinterpret_cast<const char*>(p->read());
        __builtin_prefetch(d);
        __builtin_prefetch(d + 64);
    }
}

// The inputs of a node at the time that its global matrix is made of, as
// FbxNode::GetTransformInputs gives them with the node's stack (the
// geometric transform, and pre-/post-rotation while they take no part, are
// left at their defaults). The evaluated scene's own stack has its layers
// read once per call.
struct InputsOf {
    FbxScene* scene;
    bool animated;
    FbxAnimStack* sceneStack;
    const std::vector<LayerBlend>& layers;
    bool layersRead;  // false: more layers than the short path takes

    FbxAnimStack* stackOf(const FbxNode* node) const
    {
        if (!animated) return nullptr;
        FbxScene* own = node->GetScene();
        if (!own) return nullptr;
        return own == scene ? sceneStack : own->GetCurrentAnimationStack();
    }

    void operator()(FbxNode* node, FbxTime time, FbxTransformInputs& in) const
    {
        FbxAnimStack* stack = stackOf(node);
        if (stack && (stack != sceneStack || !layersRead)) {
            in = node->GetTransformInputs(time, stack);
            return;
        }
        in = FbxTransformInputs();
        if (stack) {
            const LayerBlend* l = layers.data();
            size_t n = layers.size();
            in.translation = fbx_eval_detail::EvaluateProperty3WithLayers(node->LclTranslation, time, l, n, false);
            in.rotation = fbx_eval_detail::EvaluateProperty3WithLayers(node->LclRotation, time, l, n, false);
            in.scaling = fbx_eval_detail::EvaluateProperty3WithLayers(node->LclScaling, time, l, n, true);
        } else {
            FbxTime still = FBXSDK_TIME_INFINITE;
            in.translation = FbxAnimEvaluator::EvaluateProperty3(node->LclTranslation, still, nullptr);
            in.rotation = FbxAnimEvaluator::EvaluateProperty3(node->LclRotation, still, nullptr);
            in.scaling = FbxAnimEvaluator::EvaluateProperty3(node->LclScaling, still, nullptr, true);
        }
        fbx_eval_detail::ReadStaticInputs(*node, in, true);
    }
};

} // namespace

void FbxAnimEvaluator::GetSceneGlobalTransforms(FbxTime time, std::vector<FbxAMatrix>& globals)
{
    globals.clear();
    if (!mScene) return;
    Scratch& sc = scratch();
    if (!sameTree(mScene, sc)) makeParentTable(mScene, sc);
    const std::vector<FbxNode*>& nodes = sc.nodes;
    bool animated = time != FBXSDK_TIME_INFINITE;
    FbxAnimStack* sceneStack = animated ? mScene->GetCurrentAnimationStack() : nullptr;
    fbx_eval_detail::ReadLayers(sceneStack, sc.layers);
    InputsOf inputsOf{mScene, animated, sceneStack, sc.layers, sc.layers.size() <= fbx_eval_detail::kMaxLayers};
    // Every node's inputs first, then the compositions: the inputs are
    // reads spread over many objects, which overlap far better back to
    // back than between the long compositions.
    std::vector<FbxTransformInputs>& inputs = sc.inputs;
    inputs.resize(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (i + 2 < nodes.size()) prefetchNode(nodes[i + 2]);
        if (i + 1 < nodes.size()) prefetchProperties(nodes[i + 1]);
        inputsOf(nodes[i], time, inputs[i]);
    }
    std::vector<Slot>& slots = sc.slots;
    slots.assign(nodes.size(), Slot());
    globals.resize(nodes.size());
    std::vector<size_t>& pending = sc.pending;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].done) continue;
        // The node and its ancestors not evaluated yet, nearest first; the
        // walk is iterative because chains can be thousands deep.
        pending.clear();
        const FbxAMatrix identity;
        FbxAMatrix outside;
        const FbxAMatrix* parentGlobal = &identity;
        FbxVector4 parentScaling(1, 1, 1);
        for (size_t at = i;;) {
            pending.push_back(at);
            FbxNode* parent = sc.parents[at];
            if (!parent) break;
            size_t found = sc.parentIndex[at];
            if (found == kNone) {
                // A parent outside the scene: its own chain, as the per-node call does.
                outside = parent->EvaluateGlobalTransform(time);
                parentGlobal = &outside;
                parentScaling = parent->GetTransformInputs(time, inputsOf.stackOf(parent)).scaling;
                break;
            }
            if (slots[found].done) {
                parentGlobal = &globals[found];
                parentScaling = slots[found].scaling;
                break;
            }
            at = found;
            if (pending.size() > slots.size()) break;  // a parent cycle: no chain to follow
        }
        for (size_t k = pending.size(); k-- > 0;) {
            size_t at = pending[k];
            const FbxTransformInputs& in = inputs[at];
            Slot& s = slots[at];
            globals[at] = FbxComposeGlobalMatrix(in, *parentGlobal, parentScaling);
            s.scaling = in.scaling;
            s.done = true;
            parentGlobal = &globals[at];
            parentScaling = s.scaling;
        }
    }
}
