// Property evaluation with the animation stack's layers read once, for the
// whole-scene evaluation, which evaluates many properties at one time with
// one stack. Internal to fbx/.
#ifndef FENWIX_FBX_DETAIL_FBXANIMEVALDETAIL_H
#define FENWIX_FBX_DETAIL_FBXANIMEVALDETAIL_H

#include "fbx/FbxAnimation.h"
#include "fbx/FbxScene.h"
#include "fbx/FbxTransformEval.h"

#include <cstddef>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace fbx_eval_detail {

// Whether o is a T, as dynamic_cast tells it, told quickly for the objects
// the evaluation meets most: exactly a T, or the scene (the first
// destination of every object the reader connects), which is none of the
// classes asked about.
template <class T>
bool IsA(const FbxObject* o)
{
    static_assert(!std::is_base_of<T, FbxScene>::value && !std::is_base_of<FbxScene, T>::value,
                  "a scene must never be a T");
    if (!o) return false;
    // The same type_info object is the same type; other objects may still
    // describe it (across shared libraries), which the cast settles.
    const std::type_info* type = &typeid(*o);
    if (type == &typeid(T)) return true;
    if (type == &typeid(FbxScene)) return false;
    return dynamic_cast<const T*>(o) != nullptr;
}

// A layer of the stack as FbxAnimEvaluator::EvaluateProperty3 blends it.
struct LayerBlend {
    const FbxAnimLayer* layer;
    bool base;           // the stack's first layer: it gives the value
    double weight;       // 1 for the base layer, else Weight / 100
    bool additive;       // BlendMode
    bool scaleMultiply;  // ScaleAccumulationMode
};

// The stack's layers in order, without the muted ones above the base (they
// take no part).
void ReadLayers(const FbxAnimStack* stack, std::vector<LayerBlend>& layers);

// The most layers EvaluateProperty3WithLayers takes.
const size_t kMaxLayers = 16;

// FbxAnimEvaluator::EvaluateProperty3(property, time, stack, multiplicative)
// for a time other than FBXSDK_TIME_INFINITE, with the stack's layers as
// ReadLayers gives them (at most kMaxLayers): the same bits.
FbxVector4 EvaluateProperty3WithLayers(const FbxProperty& property, FbxTime time, const LayerBlend* layers,
                                       size_t count, bool multiplicative);

// The inputs of a node's transform other than its animated translation,
// rotation and scaling and its geometric transform: offsets, pivots, the
// rotation order and modes, the inherit type, and pre-/post-rotation (only
// while they take part when composingOnly is set). FbxNode::GetTransformInputs
// and the whole-scene evaluation read them through this one list.
void ReadStaticInputs(const FbxNode& node, FbxTransformInputs& in, bool composingOnly);

} // namespace fbx_eval_detail

#endif
