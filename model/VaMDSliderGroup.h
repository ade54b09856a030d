// A slider group as the model keeps it: a name, its slider names sorted
// ascending, and the name-order index. The keyword model data (its reader
// and writer) uses the same record.
#ifndef FENWIX_MODEL_VAMDSLIDERGROUP_H
#define FENWIX_MODEL_VAMDSLIDERGROUP_H

#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

class VaMDSliderGroup {
public:
    VtStr name;
    VtDArray<VtStr> sliders;
    VtDArray<int> order;

    VaMDSliderGroup() {}
    VaMDSliderGroup(const VaMDSliderGroup& other) = default;
    VaMDSliderGroup& operator=(const VaMDSliderGroup& other) = default;
    virtual ~VaMDSliderGroup() {}

    // Stores names already sorted and without duplicates; the order index
    // becomes 0 .. n-1.
    void setSortedSliders(const VtArray<VtStr>& names);
    bool operator==(const VaMDSliderGroup& other) const;
};

#endif
