// Internal to the motion library: what the animation file's reader
// (VaAnimFile.cpp) and its keyword readers (VaAnimItems.cpp) share.
#ifndef FENWIX_MOTION_VAANIMFILEDETAIL_H
#define FENWIX_MOTION_VAANIMFILEDETAIL_H

#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

// The words of a text, split at blanks, tabs and line ends.
VtDArray<VtStr> VaAnimWordsOf(const VtStr& text);

#endif
