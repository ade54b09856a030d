// A drawable model's named group of named sliders with float values and an
// index of the slider numbers in ascending name order.
#ifndef FENWIX_DRAWABLE_VAGSLIDERGROUP_H
#define FENWIX_DRAWABLE_VAGSLIDERGROUP_H

#include "model/VaMDSliderGroup.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

#include <utility>
#include <vector>

class VagSliderGroup {
public:
    int id = -1;
    VtStr name;
    std::vector<VtStr> sliderNames;
    std::vector<float> values;
    std::vector<int> sortedIndex;  // slider numbers by ascending name

    void setFromModelData(const VaMDSliderGroup& group);
    void setSliders(const std::vector<std::pair<VtStr, float>>& sliders);
    // Copies at most as many values as the group has sliders.
    void setValues(const VtArray<float>& newValues);
    void toModelData(VaMDSliderGroup& out) const;
    int findSlider(const VtStr& sliderName) const;
    int numSliders() const { return int(values.size()); }
    // The slider number at a position of the name order, -1 outside it.
    int sliderAtSortedPosition(int position) const;
    // The position of a slider number in the name order, -1 when absent.
    int sortedPositionOf(int slider) const;

private:
    void rebuildIndex();
};

// Sorts names[lo..hi] (mode 0 ascending, 1 descending, any other mode only
// moves the pivots) and applies every exchange to index as well.
void VagSortWithIndex(std::vector<VtStr>& names, std::vector<int>& index, int mode, int lo, int hi);

#endif
