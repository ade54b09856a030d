/*
 * Reads the capture timecode that a node stores as four animated properties and returns it packed
 * into one integer. A read finds the properties, then their curves, samples each at the given
 * time, repairs invalid parts and packs the result. The reader keeps the curves it found; the note
 * that a bad timecode was already reported sits in takeState, outside any reader. The scene's time
 * mode is made the global one here too.
 */
#include "converter/TimecodeProperties.h"

#include "converter/ConverterMath.h"
#include "converter/FbxAccess.h"
#include "converter/NodeTransform.h"
#include "toolkit/VtMessage.h"

const char* const kTimecodePropertyNames[4][3] = {
    {"ZTRHour", "TC_HOUR", "TCHOUR"},
    {"ZTRMinute", "TC_MINUTE", "TCMINUTE"},
    {"ZTRSecond", "TC_SECOND", "TCSECOND"},
    {"ZTRFrame", "TC_FRAME", "TCFRAME"},
};

bool ReadTimecodeProperties(FbxNode* node, TimecodeProperties& properties)
{
    if (!node) return false;
    for (int part = 0; part < 4; ++part) {
        properties.part[part] = FbxProperty();
        for (const char* name : kTimecodePropertyNames[part]) {
            FbxProperty p = FindPropertyByName(node, name, true);
            if (p.IsValid()) {
                properties.part[part] = p;
                break;
            }
        }
        if (!properties.part[part].IsValid()) return false;
    }
    return true;
}

bool TimecodeCurves(FbxNode* node, FbxAnimCurve* curves[4])
{
    TimecodeProperties properties;
    if (!ReadTimecodeProperties(node, properties)) return false;
    NodeCurveAccess access(node);
    for (int i = 0; i < 4; ++i) {
        curves[i] = access.propertyCurve(properties.part[i]);
        // Curves ahead of the failing one are already stored, so the array is usable on true
        // alone.
        if (!curves[i] || curves[i]->KeyGetCount() < 1) return false;
    }
    return true;
}

bool FrameTimecode(FbxNode* node, const FbxTime& time, double frameRate, int& packed)
{
    return FrameTimecodeReader(node).read(time, frameRate, packed);
}

bool FrameTimecodeReader::read(const FbxTime& time, double frameRate, int& packed)
{
    if (!looked) {
        usable = TimecodeCurves(node, curves);
        // Set on failure too: a node without timecode is searched once, not at each frame.
        looked = true;
    }
    if (!usable) return false;
    VtTimecodeParts parts;
    for (int i = 0; i < 4; ++i) parts.field(i) = RoundToInt(StepValue(curves[i], time));
    // Before packing, as it changes the parts in place.
    CheckTimecode(parts, node, time, frameRate);
    packed = parts.pack();
    return true;
}

void CheckTimecode(VtTimecodeParts& parts, FbxNode* node, const FbxTime& time, double frameRate)
{
    if (parts.isValid()) return;
    if (!takeState.invalidTimecodeReported) {
        takeState.invalidTimecodeReported = true;
        VtGlobalWarningF("Node \"%s\" contains an invalid timecode of %d:%d:%d:%d at frame %d. "
                         "Setting invalid components to zero.  Supressing warnings for subsequent "
                         "occurrences of invalid timecode.",
                         node ? node->GetName() : "", parts.hour, parts.minute, parts.second, parts.frame,
                         RoundToInt(frameRate * time.GetSecondDouble()));
    }
    // Parts are counted from 1 here, while field() counts from 0. A valid part beside an invalid
    // one keeps its value.
    for (int part = 1; part <= 4; ++part)
        if (!parts.isPartValid(part)) parts.part(part) = 0;
}

FbxTime::EMode SetSceneTimeMode(FbxScene* scene)
{
    const FbxGlobalSettings& settings = scene->GetGlobalSettings();
    const FbxTime::EMode mode = settings.GetTimeMode();
    FbxTime::SetGlobalTimeMode(mode, mode == FbxTime::eCustom ? settings.GetCustomFrameRate() : 0.0);
    return mode;
}
