/*
 * Compares timecode stream records field by field and converts between a rate code and the stored
 * pair of frames per second and drop-frame state. That pair is the stored form; the code is worked
 * out from it on each call.
 */
#include "motion/VaTimecodeStream.h"

#include "toolkit/VtTimecode.h"

VtTimecodeStream::VtTimecodeStream()
    : typeTag(0x82A72F), userValue(0.0f), userValueSet(false), framesPerSecond(0.0f),
      dropFrame(-1), userFlag(false)
{
}

bool VtTimecodeStream::operator==(const VtTimecodeStream& other) const
{
    // Nullness is compared first, so a null name equals only another null name and the text
    // comparison runs on two non-null strings.
    if (name.isNull() != other.name.isNull()) return false;
    if (!name.isNull() && name != other.name) return false;
    if (bodies.count() != other.bodies.count()) return false;
    for (int i = 0; i < bodies.count(); ++i) {
        const VtStr& a = bodies[i];
        const VtStr& b = other.bodies[i];
        if (a.isNull() != b.isNull()) return false;
        if (!a.isNull() && a != b) return false;
    }
    return framesPerSecond == other.framesPerSecond && dropFrame == other.dropFrame &&
           userValue == other.userValue && userValueSet == other.userValueSet &&
           userFlag == other.userFlag;
}

int VtTimecodeStream::timecodeRate() const
{
    if (framesPerSecond == 0.0f || dropFrame == -1) return vtTimecodeRateNone;
    return VtTimecodeRateFromFps(dropFrame == 1, true, framesPerSecond);
}

void VtTimecodeStream::setTimecodeRate(int rate)
{
    // If the lookup leaves these untouched, the stream ends with 0 fps, which timecodeRate()
    // reports as none. dropFrame becomes 0 or 1 here, not -1.
    float fps = 0.0f;
    bool drop = false;
    VtTimecodeRateInfo(rate, &fps, &drop);
    framesPerSecond = fps;
    dropFrame = drop ? 1 : 0;
}

VtTimecodeStream VtTimecodeStream::defaultMaster()
{
    VtTimecodeStream stream;
    stream.name = "master";
    stream.framesPerSecond = 30.0f;
    stream.dropFrame = 0;
    return stream;
}

bool VaTimecodeStreamsEqual(const VtDArray<VtTimecodeStream>& a, const VtDArray<VtTimecodeStream>& b)
{
    if (a.count() != b.count()) return false;
    for (int i = 0; i < a.count(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}
