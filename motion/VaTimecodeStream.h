// The small value records of an animation description: its timecode
// streams (TIMECODE_STREAM blocks) and its additional skins (SKIN entries),
// the latter also filled by the ASF skeleton reader.
#ifndef FENWIX_MOTION_VATIMECODESTREAM_H
#define FENWIX_MOTION_VATIMECODESTREAM_H

#include "motion/VaLengthUnits.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtStr.h"

#include <cstdint>

class VtTimecodeStream {
public:
    VtTimecodeStream();

    // Everything but typeTag; floats compared with ==, bodies in order.
    bool operator==(const VtTimecodeStream& other) const;
    bool operator!=(const VtTimecodeStream& other) const { return !(*this == other); }

    // The VtTimecodeRate of the stream; 11 (none) when fps is 0, drop
    // frame is not given or no rate matches exactly.
    int timecodeRate() const;
    // Sets framesPerSecond and dropFrame from a VtTimecodeRate.
    void setTimecodeRate(int rate);

    // The default "master" stream of an animation: 30 fps, no drop frame.
    static VtTimecodeStream defaultMaster();

    std::uint64_t typeTag;  // 0x82A72F, never tested
    VtStr name;
    VtDArray<VtStr> bodies;
    float userValue;        // not in the file
    bool userValueSet;      // not in the file
    float framesPerSecond;  // 0: not given
    int dropFrame;          // -1 not given, 0 false, 1 true
    bool userFlag;          // not in the file; copied and compared
};

bool VaTimecodeStreamsEqual(const VtDArray<VtTimecodeStream>& a, const VtDArray<VtTimecodeStream>& b);

class VaASFSkin {
public:
    VaASFSkin() : asfFlag(false) {}

    VtStr name;
    VtStr link;
    VaLengthUnits units;  // factor 1, multiply, cm
    VtStr replacePrefix;
    VtStr withPrefix;
    VtStr replaceSuffix;
    VtStr withSuffix;
    VtFileStamp path;
    bool asfFlag;
};

#endif
