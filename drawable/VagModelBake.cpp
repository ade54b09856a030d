// Baking a pose into a drawable model: the vertices deformed at one frame
// become the rest pose and the mapping's unlocked transforms at that frame
// become part of the bodies' rest transforms. Everything here runs on the
// CPU; the converter's -bake_mdl calls it without an OpenGL context.
#include "drawable/VagModel.h"

#include "motion/VaFrame.h"
#include "motion/VaMapping.h"
#include "motion/VaPoseEval.h"
#include "toolkit/VtMessage.h"

#include <sstream>

void VagModel::frameTransformsAt(const VaMapping& mapping, const VaFrame& frame,
                                 std::vector<VtCoordSystem>& out) const
{
    out.assign(bodies.size(), VtCoordSystem(1.0f));
    for (size_t id = 0; id < bodies.size(); ++id) {
        const VaUnlockedBodyMap* map = mapping.bodyMap(int(id));
        if (bodies[id] && map) out[id] = VaComputeLocalCoordSystem(frame, map);
    }
}

namespace {

// The model's group of that name (two null names are equal), or null.
VagSliderGroup* groupNamed(const VagSliderGroupList& groups, const VtStr& name)
{
    for (VagSliderGroup* g : groups) {
        if (!g) continue;
        if (g->name.isNull() != name.isNull()) continue;
        if (name.isNull() || g->name == name) return g;
    }
    return nullptr;
}

struct SliderLink {
    VagSliderGroup* group;
    int index;
    int variableId;
};

// Resolves every slider of the mapping against the model once; a group the
// model lacks stops it with an error and nothing is driven.
bool resolveSliders(const VaMapping& mapping, const VagSliderGroupList& groups, std::vector<SliderLink>& out)
{
    const VtDArray<VaMapping::SliderGroup>& wanted = mapping.sliderGroups();
    for (int i = 0; i < wanted.count(); ++i) {
        const VaMapping::SliderGroup& g = wanted[i];
        VagSliderGroup* own = !groups.empty() ? groupNamed(groups, g.name) : nullptr;
        if (!own) {
            VtGlobalError("The mapping specifies a slider group that doesn't exist in the model.");
            VtGlobalError("Unable to set up sliders.");
            out.clear();
            return false;
        }
        for (int k = 0; k < g.sliders.count(); ++k) {
            const int index = own->findSlider(g.sliders[k].name);
            if (index < 0) {
                // Composed here and pushed as text: a name is never a format.
                std::ostringstream text;
                text << "The mapping specifies slider " << (g.sliders[k].name.isNull() ? "" : g.sliders[k].name.c_str())
                     << ", which doesn't exist in the model.";
                VtGlobalWarning(VtStr(text.str().c_str()));
                continue;
            }
            out.push_back(SliderLink{own, index, g.sliders[k].variableId});
        }
    }
    return true;
}

}  // namespace

void VagModel::applyMappingSliders(const VaMapping& mapping, const VaFrame* frame)
{
    std::vector<SliderLink> links;
    resolveSliders(mapping, sliderGroups, links);
    for (const SliderLink& l : links) {
        if (l.index >= int(l.group->values.size())) continue;
        // A variable the frame does not carry reads as 0.
        const bool known = frame && l.variableId >= 1 && l.variableId <= frame->numVariables();
        l.group->values[size_t(l.index)] = known ? frame->value(l.variableId) : 0.0f;
    }
}

bool VagModel::deformAtFrame(const VaMapping& mapping, const VaFrame* frame)
{
    if (!frame) {
        VtGlobalError("Unable to pose the model: there is no frame to pose on.");
        return false;
    }
    VagBody* reference = body(0);
    if (!reference) return true;
    // Flex2 partners read rest worlds: make them current first.
    reference->updateRestWorldTransforms();
    applyMappingSliders(mapping, frame);
    std::vector<VtCoordSystem> transforms;
    frameTransformsAt(mapping, *frame, transforms);
    poseBodies(transforms);
    for (size_t id = 1; id < bodies.size(); ++id)
        if (bodies[id]) bodies[id]->captureRestPose();
    // The reference body keeps its rest pose.
    reference->resetAllToRest();
    return true;
}

bool VagModel::bakeFrame(const VaMapping& mapping, const VaFrame* frame)
{
    if (!deformAtFrame(mapping, frame)) return false;
    if (VagBody* reference = body(0)) reference->applyMappingAtFrame(mapping, *frame);
    return true;
}

void VagBody::applyMappingAtFrame(const VaMapping& mapping, const VaFrame& frame)
{
    const VaUnlockedBodyMap* map = bodyId != 0 ? mapping.bodyMap(bodyId) : nullptr;
    if (map) {
        VtCoordSystem t;
        VtCoordSystemMultiply(t, VaComputeLocalCoordSystem(frame, map), restTransform);
        setRestTransform(t);
        updateRestWorldTransforms();
    }
    for (VagBody* c : children) c->applyMappingAtFrame(mapping, frame);
}
