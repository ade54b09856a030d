// Sliders of an animation: the mapping's blend-effect map resolved against
// the model's slider groups, and frame values copied into them.
#include "drawable/VagAnim.h"

#include "toolkit/VtMessage.h"

#include <sstream>

namespace {

VagSliderGroup* groupNamed(const VagSliderGroupList& groups, const VtStr& name)
{
    for (VagSliderGroup* g : groups)
        if (g && g->name == name) return g;
    return nullptr;
}

void warnSlider(const VtStr& name, const char* why)
{
    // Composed as text: a name is never read as a format.
    std::ostringstream os;
    const char* text = name.c_str();
    os << "The mapping specifies slider " << (text ? text : "") << why;
    VtGlobalWarning(VtStr(os.str().c_str()));
}

}  // namespace

void VagSliderGroupMap::setUp(const VaMapping::SliderGroup& source, const VagSliderGroupList& groups)
{
    maps.clear();
    group = groupNamed(groups, source.name);
    if (!group) {
        VtGlobalError("The mapping specifies a slider group that doesn't exist in the model.");
        return;
    }
    for (int i = 0; i < source.sliders.count(); ++i) {
        const VaMapping::Slider& s = source.sliders[i];
        const int k = group->findSlider(s.name);
        if (k == -1) {
            warnSlider(s.name, ", which doesn't exist in the model.");
            continue;
        }
        // A variable id below 1 names no value of any frame.
        if (s.variableId < 1) {
            warnSlider(s.name, ", with a variable id below 1; it is left out.");
            continue;
        }
        maps.push_back(VagSliderMap{k, s.variableId});
    }
}

// Only an error pushed during this set-up stops it: errors left on the
// stack by earlier work must not cost the sliders.
void VagAnim::setUpSliders()
{
    sliderMaps.clear();
    if (!mappingPtr || !modelPtr) return;
    const VtMessage* before = vtMessages.top();
    const VtDArray<VaMapping::SliderGroup>& groups = mappingPtr->sliderGroups();
    sliderMaps.resize(size_t(groups.count()));
    for (int i = 0; i < groups.count(); ++i) {
        sliderMaps[size_t(i)].setUp(groups[i], modelPtr->sliderGroups);
        if (vtMessages.top() != before && vtMessages.topIsError()) {
            VtGlobalError("Unable to set up sliders.");
            sliderMaps.clear();
            return;
        }
    }
}

void VagAnim::applySliderMap(VagSliderGroup& group, const VagSliderGroupMap& map, const VaFrame* frame)
{
    for (const VagSliderMap& m : map.maps) {
        if (m.slider < 0 || m.slider >= group.numSliders()) continue;
        if (!frame) {
            group.values[size_t(m.slider)] = 0.0f;
        } else if (m.variableId >= 1 && m.variableId <= frame->numVariables()) {
            group.values[size_t(m.slider)] = frame->value(m.variableId);
        }
    }
}

void VagAnim::applySliders(const VaFrame* frame) const
{
    for (const VagSliderGroupMap& m : sliderMaps)
        if (m.group) applySliderMap(*m.group, m, frame);
}

void VagAnim::applyCurrentSliders() const { applySliders(motionPtr ? currentFrameData(false) : nullptr); }
