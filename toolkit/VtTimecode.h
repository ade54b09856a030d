// Video timecode: hours, minutes, seconds and frames at a frame rate,
// optionally drop frame, travelling as one packed int.
//
// Packed layout: (hour*565200 + minute*9420 + second*157 + frame)*158 + fps,
// so frames range 0-156 and the rate 0-157; packed values of one rate order
// chronologically as plain ints. A rate of 0 means "not set"; arithmetic on
// such a timecode never divides by it and leaves the timecode as it is.
#ifndef FENWIX_TOOLKIT_VTTIMECODE_H
#define FENWIX_TOOLKIT_VTTIMECODE_H

#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

// Rate indices as stored in files. 10 is a programming error (aborts).
enum VtTimecodeRate {
    vtTimecodeRate23_976 = 0,
    vtTimecodeRate24 = 1,
    vtTimecodeRate25 = 2,
    vtTimecodeRate29_97 = 3,
    vtTimecodeRate29_97DF = 4,
    vtTimecodeRate30 = 5,
    vtTimecodeRate47_952 = 6,
    vtTimecodeRate48 = 7,
    vtTimecodeRate59_94 = 8,
    vtTimecodeRate60 = 9,
    vtTimecodeRateInvalid = 10,
    vtTimecodeRateNone = 11
};

enum VtTimecodePart {
    vtTimecodeInvalidPart = 0,
    vtTimecodeHour = 1,
    vtTimecodeMinute = 2,
    vtTimecodeSecond = 3,
    vtTimecodeFrame = 4
};

// The largest frame number and rate that the packed layout holds.
const int vtTimecodeMaxFrame = 156;
const int vtTimecodeMaxFps = 157;

// --- Rates -----------------------------------------------------------------

VtStr VtTimecodeRateName(int rate);          // null string above 10
float VtTimecodeRateFps(int rate);           // 0 above 10
void VtTimecodeRateInfo(int rate, float* fps, bool* dropFrame);
float VtTimecodeRateInfo(int rate, bool* dropFrame);
int VtTimecodeRateFromName(const char* name); // 11 when no name matches
int VtTimecodeRateFromFps(bool dropFrame, bool exactOnly, float fps);
float VtSupportedTimecodeFps(bool dropFrame, float fps);

// --- Parts -----------------------------------------------------------------

int VtTimecodePartIndex(int part);  // 1..4 -> 0..3, others abort
int VtTimecodePartAt(int index);    // 0..3 -> 1..4, others abort
int VtTimecodePartMax(int part, int fps);
// "hour", "minute", "second" or "frame"; the buffer is overwritten by the
// next call.
const char* VtTimecodePartName(int part);

struct VtTimecodeParts {
    int hour;
    int minute;
    int second;
    int frame;
    int framesPerSecond;

    VtTimecodeParts() : hour(0), minute(0), second(0), frame(0), framesPerSecond(0) {}
    VtTimecodeParts(int h, int m, int s, int f, int fps)
        : hour(h), minute(m), second(s), frame(f), framesPerSecond(fps) {}

    // Field by index 0..3 (hour .. frame), as VtTimecodePartIndex gives it.
    int& field(int index);
    int field(int index) const;
    int& part(int part) { return field(VtTimecodePartIndex(part)); }
    int part(int part) const { return field(VtTimecodePartIndex(part)); }

    double seconds(int fps) const;
    int frameCount(int fps, bool dropFrame) const;
    void setFromFrameCount(int count, int fps, bool dropFrame);
    void setFromSeconds(double seconds, int fps);
    void increment(int fps);
    void decrement(int fps);
    void normalize(int fps);

    bool isPartValid(int part) const;
    bool isValid() const;

    int pack() const;
    void unpack(int packed);

    // fraction -1 means none.
    VtStr toText(bool dropFrame, bool withRate, float fraction) const;
    VtStr toText(bool withRate) const;

    bool operator==(const VtTimecodeParts& o) const;
    bool operator!=(const VtTimecodeParts& o) const { return !(*this == o); }
};

int VtPackTimecode(int hour, int minute, int second, int frame, int fps);
void VtUnpackTimecode(int packed, VtTimecodeParts& parts);
int VtPackedTimecodeFps(int packed);
void VtSetPackedTimecodeFps(int& packed, int fps);
int VtPackedTimecodeWithFps(int packed, int fps);

// --- Text ------------------------------------------------------------------

VtStr VtPackedTimecodeToText(int packed, bool dropFrame, bool withRate, float fraction);
VtStr VtPackedTimecodeToText(int packed, bool withRate);

// Parses "hh:mm:ss:ff", "hh:mm:ss;ff" (drop frame), an optional ".fraction"
// and an optional "/rate". fraction is -1 without one. Messages go on
// vtMessages only when reportErrors is set. Parts parsed before a failure
// stay written.
bool VtParseTimecodeParts(const char* text, VtTimecodeParts& parts, float* fraction,
                          bool* dropFrame, bool reportErrors);
bool VtParseTimecodeParts(const char* text, VtTimecodeParts& parts, bool reportErrors);
bool VtParsePackedTimecode(const char* text, int* packed, float* fraction,
                           bool* dropFrame, bool reportErrors);
bool VtParsePackedTimecode(const char* text, int* packed, bool reportErrors);

// --- Arithmetic ------------------------------------------------------------

struct VtFractionalTimecode {
    int timecode;
    float fraction;

    VtFractionalTimecode() : timecode(0), fraction(0) {}
    VtFractionalTimecode(int tc, float f) : timecode(tc), fraction(f) {}

    bool operator<(const VtFractionalTimecode& o) const;
    bool operator==(const VtFractionalTimecode& o) const;
    bool operator!=(const VtFractionalTimecode& o) const { return !(*this == o); }
};

struct VtTimecodeFrame {
    int timecode;
    int frame;

    VtTimecodeFrame() : timecode(0), frame(0) {}
    VtTimecodeFrame(int tc, int f) : timecode(tc), frame(f) {}
};

int VtAddTimecodeFrames(int packed, int n);
double VtTimecodeDifferenceSeconds(int a, int b, int fps);
double VtTimecodeDifferenceSeconds(int a, int b);
int VtComparePackedTimecodes(int a, int b);
VtFractionalTimecode VtInterpolateFractionalTimecode(const VtFractionalTimecode& a,
                                                     const VtFractionalTimecode& b, float t);
void VtInterpolateFractionalTimecode(int* packed, float* fraction, int a, int b,
                                     float fractionA, float fractionB, float t);
int VtTimecodeAtFrame(const char* text, bool dropFrame, int fromFrame, int toFrame,
                      float* fraction, float timecodeRate, float frameRate);

// Linear map from frame numbers at frameRate to timecodes at timecodeRate
// that puts base at baseFrame. Computed in integers scaled by 1001 so that
// the 1000/1001 rates are exact.
class VtTimecodeMapper {
public:
    float timecodeRate;
    float frameRate;
    VtFractionalTimecode base;
    int baseFrame;

    VtTimecodeMapper(const VtFractionalTimecode& base, int baseFrame, float timecodeRate,
                     float frameRate);
    VtFractionalTimecode timecodeAt(int frame) const;
};

class VtTimecodeFrameArray : public VtDArray<VtTimecodeFrame> {
public:
    static int countMismatches(const VtArray<VtTimecodeFrame>& samples,
                               const VtTimecodeMapper& mapper);
};

// Ascending, duplicates dropped.
VtDArray<VtFractionalTimecode> VtTimecodeFitCandidates(const VtArray<VtTimecodeFrame>& samples,
                                                       float timecodeRate, float frameRate);
// The timecode of frame 1 that explains the samples best; ties go to the
// greater candidate; no samples give {0, 0}.
VtFractionalTimecode VtBestTimecodeFit(const VtArray<VtTimecodeFrame>& samples,
                                       float timecodeRate, float frameRate);

#endif
