// Whole-scene evaluation: every node's global transform at one time in one
// pass. Each node's inputs are evaluated once (its curves found once) and
// each parent's global matrix serves all its children, where the per-node
// call composes the whole chain of ancestors again for every node. The
// composition is the per-node call's own, step for step, so both give the
// same bits.
#include "fbx/FbxAnimation.h"

#include "fbx/FbxNode.h"
#include "fbx/FbxScene.h"

#include <unordered_map>
#include <vector>

namespace {

// A node's global matrix and the "Lcl Scaling" its children inherit by.
struct Slot {
    FbxAMatrix global;
    FbxVector4 scaling;
    bool done = false;
};

FbxAnimStack* stackOf(const FbxNode* node, bool animated)
{
    if (!animated || !node->GetScene()) return nullptr;
    return node->GetScene()->GetCurrentAnimationStack();
}

} // namespace

void FbxAnimEvaluator::GetSceneGlobalTransforms(FbxTime time, std::vector<FbxAMatrix>& globals)
{
    globals.clear();
    if (!mScene) return;
    int count = mScene->GetNodeCount();
    std::vector<FbxNode*> nodes(static_cast<size_t>(count));
    std::unordered_map<const FbxNode*, size_t> indexOf;
    indexOf.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        nodes[size_t(i)] = mScene->GetNode(i);
        indexOf.emplace(nodes[size_t(i)], size_t(i));
    }
    bool animated = time != FBXSDK_TIME_INFINITE;
    std::vector<Slot> slots(static_cast<size_t>(count));
    std::vector<size_t> pending;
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
            auto found = indexOf.find(parent);
            if (found == indexOf.end()) {
                // A parent outside the scene: its own chain, as the per-node call does.
                parentGlobal = parent->EvaluateGlobalTransform(time);
                parentScaling = parent->GetTransformInputs(time, stackOf(parent, animated)).scaling;
                break;
            }
            if (slots[found->second].done) {
                parentGlobal = slots[found->second].global;
                parentScaling = slots[found->second].scaling;
                break;
            }
            at = found->second;
            if (pending.size() > slots.size()) break;  // a parent cycle: no chain to follow
        }
        for (size_t k = pending.size(); k-- > 0;) {
            size_t at = pending[k];
            FbxTransformInputs in = nodes[at]->GetTransformInputs(time, stackOf(nodes[at], animated));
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
