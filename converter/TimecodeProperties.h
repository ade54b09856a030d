// The timecode that capture systems store on a node as four animated custom
// properties (hours, minutes, seconds, frames): their names, reading them at
// a frame time as steps, and the repair of invalid values; and the scene's
// time mode that frame times and frame rates are taken in.
#ifndef FENWIX_CONVERTER_TIMECODEPROPERTIES_H
#define FENWIX_CONVERTER_TIMECODEPROPERTIES_H

#include "fbx/fbxsdk.h"
#include "toolkit/VtTimecode.h"

// The four properties in the order hour, minute, second, frame.
struct TimecodeProperties {
    FbxProperty part[4];
};

// Names tried per part, in order, without regard to case.
extern const char* const kTimecodePropertyNames[4][3];

// True when all four were found; stops at the first part with no name.
bool ReadTimecodeProperties(FbxNode* node, TimecodeProperties& properties);

// The four timecode curves of the node in part order; false when a property
// is missing or one of its curves has no key.
bool TimecodeCurves(FbxNode* node, FbxAnimCurve* curves[4]);

// The packed timecode (rate code 0) of the node at a time; false when the
// node has no usable timecode (a missing property, or a curve without key).
bool FrameTimecode(FbxNode* node, const FbxTime& time, double frameRate, int& packed);

// FrameTimecode frame after frame: the node's timecode curves are looked up
// at the first read (as FrameTimecode looks them up) and kept for the next.
class FrameTimecodeReader {
public:
    explicit FrameTimecodeReader(FbxNode* timecodeNode = nullptr) : node(timecodeNode) {}
    bool read(const FbxTime& time, double frameRate, int& packed);

private:
    FbxNode* node;
    bool looked = false;
    bool usable = false;
    FbxAnimCurve* curves[4] = {nullptr, nullptr, nullptr, nullptr};
};

// Validates the parts in place: the first invalid timecode of the run is
// reported as a warning, and every invalid part is set to 0.
void CheckTimecode(VtTimecodeParts& parts, FbxNode* node, const FbxTime& time, double frameRate);

// Makes the scene's time mode the process-wide one and answers it. A custom
// mode (eCustom) takes the file's own "CustomFrameRate": the process-wide
// custom rate is 30 until set, and every frame length and frame rate of the
// custom mode would otherwise be that of 30 frames per second. A missing or
// unusable rate leaves it as it was.
FbxTime::EMode SetSceneTimeMode(FbxScene* scene);

#endif
