/*
 * Fills a slider group from a sorted name list and compares groups entry by entry.
 */
#include "model/VaMDSliderGroup.h"

void VaMDSliderGroup::setSortedSliders(const VtArray<VtStr>& names)
{
    // names must not be the group's own array, which is emptied here before it is read.
    sliders.clear();
    order.clear();
    sliders.setLength(names.count());
    order.setLength(names.count());
    for (int i = 0; i < names.count(); ++i) {
        sliders[i] = names[i];
        order[i] = i;
    }
}

bool VaMDSliderGroup::operator==(const VaMDSliderGroup& other) const
{
    // Equal counts keep the indexing below in range.
    if (name != other.name || sliders.count() != other.sliders.count() || order.count() != other.order.count())
        return false;
    for (int i = 0; i < sliders.count(); ++i)
        if (sliders[i] != other.sliders[i]) return false;
    for (int i = 0; i < order.count(); ++i)
        if (order[i] != other.order[i]) return false;
    return true;
}
