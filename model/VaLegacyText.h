// Small helpers shared by the readers and writers of legacy model records.
#ifndef FENWIX_MODEL_VALEGACYTEXT_H
#define FENWIX_MODEL_VALEGACYTEXT_H

#include <istream>

// Reads n reals as double and stores them as float; false when one fails
// (the values read before stay).
bool VaReadFloats(std::istream& is, float* out, int n);
// Skips at most 80 characters up to and including a line feed.
void VaSkipLine(std::istream& is);
// Reads the body id and material id that open every drawn record; false,
// with "Unable to read body id." or "... material id." pushed, when one fails.
bool VaReadRecordIds(std::istream& is, int& bodyId, int& materialId);
// Largest vertex count a record may announce. Counts are checked against it
// before any array is sized, so a damaged file gives a read error instead of
// a fatal allocation failure; real elements stay far below it.
const int VaMaxRecordVertices = 10000000;
// Storage size for element i of a record announcing n elements: arrays are
// grown by doubling while a record is read, never sized from the count
// alone, and end at n exactly when every element was read.
inline int VaReadGrowth(int i, int count, int n)
{
    if (i < count) return count;
    int grown = count < 8 ? 8 : count * 2;
    if (grown > n || grown < 0) grown = n;
    return grown;
}
// Blend effects left out of legacy vertex text since the counter was reset;
// the file writer reports them once.
extern int vaSkippedLegacyEffects;

#endif
