// Slider groups; see VagSliderGroup.h.
#include "drawable/VagSliderGroup.h"

#include "model/VaModelData.h"

#include <algorithm>
#include <utility>

namespace {

// Keeps a group's slider names in their given order beside an index of slider numbers in ascending
// name order, so that a name can be found by binary search. Both ways of filling the names end in
// rebuildIndex, which sorts a copy of the names and mirrors each exchange into the index.
// findSlider reads the names through that index, so a change to the names must be followed by a
// rebuild.
bool sortsBefore(const VtStr& a, const VtStr& b, int mode)
{
    if (mode == 0) return a < b;
    if (mode == 1) return b < a;
    return false;
}

void exchange(std::vector<VtStr>& names, std::vector<int>& index, int a, int b)
{
    std::swap(names[size_t(a)], names[size_t(b)]);
    std::swap(index[size_t(a)], index[size_t(b)]);
}

}  // namespace

void VagSortWithIndex(std::vector<VtStr>& names, std::vector<int>& index, int mode, int lo, int hi)
{
    const int count = int(names.size());
    // Added entries are all 0, so a caller that wants a usable permutation numbers the index 0, 1,
    // 2 and so on beforehand, as rebuildIndex does.
    if (int(index.size()) < count) index.resize(size_t(count), 0);
    for (;;) {
        if (hi < 0 || lo >= count || hi <= lo) return;
        if (hi >= count) hi = count - 1;  // never past the array
        // The middle name becomes the pivot, parked at lo while smaller names gather behind it.
        // Names c, a, b with index 0, 1, 2 end as a, b, c with index 1, 2, 0.
        exchange(names, index, (lo + hi) / 2, lo);
        int last = lo;
        for (int j = lo + 1; j <= hi; ++j)
            if (sortsBefore(names[size_t(j)], names[size_t(lo)], mode)) exchange(names, index, ++last, j);
        exchange(names, index, lo, last);
        VagSortWithIndex(names, index, mode, lo, last - 1);
        // The right part is sorted by looping; a right part of one element
        // needs nothing.
        if (!(last + 1 < count && last + 1 < hi)) return;
        lo = last + 1;
    }
}

void VagSliderGroup::rebuildIndex()
{
    std::vector<VtStr> copies = sliderNames;
    std::vector<int> index(copies.size());
    for (size_t i = 0; i < index.size(); ++i) index[i] = int(i);
    VagSortWithIndex(copies, index, 0, 0, int(copies.size()) - 1);
    sortedIndex = index;
}

void VagSliderGroup::setFromModelData(const VaMDSliderGroup& group)
{
    id = -1;
    name = group.name;
    sliderNames.clear();
    for (int i = 0; i < group.sliders.count(); ++i) sliderNames.push_back(group.sliders[i]);
    // Values already held stay at their positions, whatever the new names are; only added sliders
    // start at 0.
    values.resize(sliderNames.size(), 0.0f);
    rebuildIndex();
}

void VagSliderGroup::setSliders(const std::vector<std::pair<VtStr, float>>& sliders)
{
    sliderNames.clear();
    values.clear();
    for (const auto& s : sliders) {
        sliderNames.push_back(s.first);
        values.push_back(s.second);
    }
    rebuildIndex();
}

void VagSliderGroup::setValues(const VtArray<float>& newValues)
{
    const int n = std::min(newValues.count(), int(values.size()));
    for (int i = 0; i < n; ++i) values[size_t(i)] = newValues[i];
}

void VagSliderGroup::toModelData(VaMDSliderGroup& out) const
{
    out.name = name;
    VtDArray<VtStr> names;
    for (const VtStr& s : sliderNames) names.add(s);
    VaMDSliderGroupSetSliders(out, names);
}

int VagSliderGroup::findSlider(const VtStr& sliderName) const
{
    int lo = 0, hi = int(std::min(values.size(), sortedIndex.size())) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int k = sortedIndex[size_t(mid)];
        if (k < 0 || k >= int(sliderNames.size())) return -1;
        // With duplicate names the result is whichever one the halving meets first.
        if (sliderNames[size_t(k)] == sliderName) return k;
        if (sliderName < sliderNames[size_t(k)]) hi = mid - 1;
        else lo = mid + 1;
    }
    return -1;
}

int VagSliderGroup::sliderAtSortedPosition(int position) const
{
    if (position < 0 || position >= int(sortedIndex.size())) return -1;
    return sortedIndex[size_t(position)];
}

int VagSliderGroup::sortedPositionOf(int slider) const
{
    for (size_t i = 0; i < sortedIndex.size(); ++i)
        if (sortedIndex[i] == slider) return int(i);
    return -1;
}
