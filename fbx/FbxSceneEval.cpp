// Whole-scene evaluation: every node's global transform at one time in one
// pass. Each node's inputs are evaluated once (its curves found once) and
// each parent's global matrix serves all its children, where the per-node
// call composes the whole chain of ancestors again for every node. The
// composition is the per-node call's own, step for step, so both give the
// same bits.
#include "fbx/FbxAnimation.h"

#include "fbx/FbxNode.h"
#include "fbx/FbxScene.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace {

// A node's global matrix and the "Lcl Scaling" its children inherit by.
struct Slot {
    FbxAMatrix global;
    FbxVector4 scaling;
    bool done = false;
};

// Buffers of one thread's calls, kept between calls so that a call
// allocates nothing once they have grown to the scene's size. Only sizes
// and pointers are kept: every value is worked out again at each call.
struct Scratch {
    std::vector<FbxNode*> nodes;
    std::vector<std::pair<const FbxNode*, size_t>> indexOf;  // sorted by node
    std::vector<Slot> slots;
    std::vector<size_t> pending;
};

Scratch& scratch()
{
    thread_local Scratch s;
    return s;
}

// The index of a node of the scene, or npos for a node outside it.
size_t findIndex(const std::vector<std::pair<const FbxNode*, size_t>>& indexOf, const FbxNode* node)
{
    auto it = std::lower_bound(indexOf.begin(), indexOf.end(), node,
                               [](const std::pair<const FbxNode*, size_t>& e, const FbxNode* n) {
                                   return std::less<const FbxNode*>()(e.first, n);
                               });
    if (it == indexOf.end() || it->first != node) return size_t(-1);
    return it->second;
}

// The stack a node is evaluated with (the per-node call's choice), looked
// up once per call for the nodes of the evaluated scene.
struct StackOf {
    FbxScene* scene;
    bool animated;
    FbxAnimStack* sceneStack;
    StackOf(FbxScene* s, bool a) : scene(s), animated(a), sceneStack(a ? s->GetCurrentAnimationStack() : nullptr) {}
    FbxAnimStack* operator()(const FbxNode* node) const
    {
        if (!animated) return nullptr;
        FbxScene* own = node->GetScene();
        if (!own) return nullptr;
        return own == scene ? sceneStack : own->GetCurrentAnimationStack();
    }
};

} // namespace

void FbxAnimEvaluator::GetSceneGlobalTransforms(FbxTime time, std::vector<FbxAMatrix>& globals)
{
    globals.clear();
    if (!mScene) return;
    int count = mScene->GetNodeCount();
    Scratch& sc = scratch();
    std::vector<FbxNode*>& nodes = sc.nodes;
    std::vector<std::pair<const FbxNode*, size_t>>& indexOf = sc.indexOf;
    nodes.resize(static_cast<size_t>(count));
    indexOf.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        nodes[size_t(i)] = mScene->GetNode(i);
        indexOf[size_t(i)] = {nodes[size_t(i)], size_t(i)};
    }
    // Sorted by node, the first index first among equals: a node listed
    // twice maps to its first index, as a map filled in order keeps it.
    std::sort(indexOf.begin(), indexOf.end(),
              [](const std::pair<const FbxNode*, size_t>& a, const std::pair<const FbxNode*, size_t>& b) {
                  if (a.first != b.first) return std::less<const FbxNode*>()(a.first, b.first);
                  return a.second < b.second;
              });
    bool animated = time != FBXSDK_TIME_INFINITE;
    StackOf stackOf(mScene, animated);
    std::vector<Slot>& slots = sc.slots;
    slots.assign(static_cast<size_t>(count), Slot());
    std::vector<size_t>& pending = sc.pending;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].done) continue;
        // The node and its ancestors not evaluated yet, nearest first; the
        // walk is iterative because chains can be thousands deep.
        pending.clear();
        FbxAMatrix parentGlobal;
        FbxVector4 parentScaling(1, 1, 1);
        for (size_t at = i;;) {
            pending.push_back(at);
            FbxNode* parent = nodes[at]->GetParent();
            if (!parent) break;
            size_t found = findIndex(indexOf, parent);
            if (found == size_t(-1)) {
                // A parent outside the scene: its own chain, as the per-node call does.
                parentGlobal = parent->EvaluateGlobalTransform(time);
                parentScaling = parent->GetTransformInputs(time, stackOf(parent)).scaling;
                break;
            }
            if (slots[found].done) {
                parentGlobal = slots[found].global;
                parentScaling = slots[found].scaling;
                break;
            }
            at = found;
            if (pending.size() > slots.size()) break;  // a parent cycle: no chain to follow
        }
        for (size_t k = pending.size(); k-- > 0;) {
            size_t at = pending[k];
            FbxTransformInputs in = nodes[at]->GetTransformInputs(time, stackOf(nodes[at]));
            Slot& s = slots[at];
            s.global = FbxComposeGlobalMatrix(in, parentGlobal, parentScaling);
            s.scaling = in.scaling;
            s.done = true;
            parentGlobal = s.global;
            parentScaling = s.scaling;
        }
    }
    globals.reserve(slots.size());
    for (const Slot& s : slots) globals.push_back(s.global);
}
