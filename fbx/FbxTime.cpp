/*
 * Converts between integer ticks, frame counts, seconds and timecode. Calls first resolve the mode
 * against the process-wide default, then look up its rate as an exact fraction, or as a double for
 * the custom rate. Setters turn frames into ticks with rounding and saturation; getters take the
 * floor and then correct it against that same rounding, so a frame set and read back agrees. The
 * global mode and custom rate are plain shared variables without locking, and changing them alters
 * how existing times are read, not their ticks.
 */
#include "fbx/FbxTime.h"

#include <cmath>
#include <cstdlib>

namespace {

// Ticks multiplied by a rate numerator can exceed 64 bits, so products are formed in 128 bits and
// clamped afterwards.
typedef __int128 Wide;

FbxTime::EMode gGlobalMode = FbxTime::eFrames30;
FbxTime::EProtocol gGlobalProtocol = FbxTime::eDefaultProtocol;
double gCustomRate = 30.0;

// Frame rate of a resolved mode as the fraction num / den; den 0 for the
// custom rate, which is a plain double.
struct Rate {
    long long num;
    long long den;
};

Rate rateOf(FbxTime::EMode mode)
{
    switch (mode) {
    case FbxTime::eFrames120: return {120, 1};
    case FbxTime::eFrames100: return {100, 1};
    case FbxTime::eFrames60: return {60, 1};
    case FbxTime::eFrames50: return {50, 1};
    case FbxTime::eFrames48: return {48, 1};
    case FbxTime::eFrames30: return {30, 1};
    case FbxTime::eFrames30Drop: return {30, 1};
    // The exact fraction avoids the drift that a rounded 29.97 would build up over long times.
    case FbxTime::eNTSCDropFrame: return {30000, 1001};
    case FbxTime::eNTSCFullFrame: return {30000, 1001};
    case FbxTime::ePAL: return {25, 1};
    case FbxTime::eFrames24: return {24, 1};
    case FbxTime::eFrames1000: return {1000, 1};
    case FbxTime::eFilmFullFrame: return {24000, 1001};
    case FbxTime::eFrames96: return {96, 1};
    case FbxTime::eFrames72: return {72, 1};
    case FbxTime::eFrames59dot94: return {60000, 1001};
    case FbxTime::eFrames119dot88: return {120000, 1001};
    default: return {0, 0};  // eCustom
    }
}

FbxLongLong clampToLongLong(Wide v)
{
    const Wide hi = FBXSDK_TC_INFINITY;
    const Wide lo = FBXSDK_TC_MINFINITY;
    if (v > hi) return FBXSDK_TC_INFINITY;
    if (v < lo) return FBXSDK_TC_MINFINITY;
    return (FbxLongLong)v;
}

FbxLongLong clampToLongLong(double v)
{
    if (std::isnan(v)) return 0;
    // This literal is 2^63 as a double, one past the largest 64-bit value, so llround must not see
    // it. NaN was already turned into 0 above.
    if (v >= 9.2233720368547758e18) return FBXSDK_TC_INFINITY;
    if (v <= -9.2233720368547758e18) return FBXSDK_TC_MINFINITY;
    return std::llround(v);
}

// a / b rounded half away from zero, b > 0.
Wide divRound(Wide a, Wide b)
{
    // Division truncates toward zero, so negatives are rounded by magnitude: -7 / 2 becomes -((7 +
    // 1) / 2) = -4.
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

// a / b rounded down, b > 0.
Wide divFloor(Wide a, Wide b)
{
    Wide q = a / b;
    // Truncation has already rounded a negative quotient up: -7 / 2 gives -3 with a remainder, so
    // this makes it -4.
    if ((a % b) != 0 && a < 0) --q;
    return q;
}

double customRate()
{
    return gCustomRate > 0.0 ? gCustomRate : 30.0;
}

// Time of a (possibly fractional) frame count of a resolved mode.
FbxLongLong framesToTicks(FbxLongLong frames, FbxTime::EMode mode)
{
    Rate r = rateOf(mode);
    if (r.den == 0) return clampToLongLong((double)frames * (double)FBXSDK_TC_SECOND / customRate());
    // Multiplying before the one division limits rounding to half a tick. For example, 30 frames
    // at 30000/1001 last 30 * 1001 / 30000 = 1.001 seconds.
    return clampToLongLong(divRound((Wide)frames * FBXSDK_TC_SECOND * r.den, (Wide)r.num));
}

// Nominal frames per timecode second, and frame numbers dropped per minute.
int nominalFps(FbxTime::EMode mode)
{
    return (int)std::lround(FbxTime::GetFrameRate(mode));
}

int droppedPerMinute(FbxTime::EMode mode)
{
    return FbxTime::IsDropFrame(mode) ? 2 : 0;
}

} // namespace

FbxTime::EMode FbxTime::ResolveMode(EMode mode)
{
    if (mode == eDefaultMode) mode = gGlobalMode;
    if (mode <= eDefaultMode || mode >= eModesCount) return eFrames30;
    return mode;
}

double FbxTime::GetFrameRate(EMode mode)
{
    mode = ResolveMode(mode);
    Rate r = rateOf(mode);
    if (r.den == 0) return customRate();
    return (double)r.num / (double)r.den;
}

FbxTime::EMode FbxTime::ConvertFrameRateToTimeMode(double frameRate, double precision)
{
    for (int m = eFrames120; m < eModesCount; ++m) {
        // The custom rate would match whatever is currently set, and the drop-frame modes share
        // their rate with other modes. Of several rates within the precision, the lowest enum
        // value wins: for 29.97, a precision of 0.01 excludes 30 fps but 0.05 admits it.
        if (m == eCustom || m == eFrames30Drop || m == eNTSCDropFrame) continue;
        if (std::fabs(GetFrameRate((EMode)m) - frameRate) <= precision) return (EMode)m;
    }
    return eCustom;
}

bool FbxTime::IsDropFrame(EMode mode)
{
    mode = ResolveMode(mode);
    return mode == eFrames30Drop || mode == eNTSCDropFrame;
}

FbxLongLong FbxTime::GetOneFrameValue(EMode mode)
{
    return framesToTicks(1, ResolveMode(mode));
}

void FbxTime::SetGlobalTimeMode(EMode mode, double frameRate)
{
    gGlobalMode = (mode <= eDefaultMode || mode >= eModesCount) ? eFrames30 : mode;
    // The rate counts only for the custom mode; a zero, negative or non-finite one leaves the
    // previous custom rate in place.
    if (gGlobalMode == eCustom && frameRate > 0.0 && std::isfinite(frameRate)) gCustomRate = frameRate;
}

FbxTime::EMode FbxTime::GetGlobalTimeMode() { return gGlobalMode; }
void FbxTime::SetGlobalTimeProtocol(EProtocol protocol) { gGlobalProtocol = protocol; }
FbxTime::EProtocol FbxTime::GetGlobalTimeProtocol() { return gGlobalProtocol; }

void FbxTime::SetGlobalCustomFrameRate(double frameRate)
{
    if (frameRate > 0.0 && std::isfinite(frameRate)) gCustomRate = frameRate;
}

double FbxTime::GetGlobalCustomFrameRate() { return customRate(); }

void FbxTime::SetMilliSeconds(FbxLongLong ms)
{
    mTime = clampToLongLong((Wide)ms * FBXSDK_TC_MILLISECOND);
}

FbxLongLong FbxTime::GetMilliSeconds() const { return mTime / FBXSDK_TC_MILLISECOND; }

void FbxTime::SetSecondDouble(double seconds)
{
    mTime = clampToLongLong(seconds * (double)FBXSDK_TC_SECOND);
}

double FbxTime::GetSecondDouble() const
{
    // Whole seconds and the rest separately keep full precision for large times.
    FbxLongLong whole = mTime / FBXSDK_TC_SECOND;
    FbxLongLong rest = mTime % FBXSDK_TC_SECOND;
    return (double)whole + (double)rest / (double)FBXSDK_TC_SECOND;
}

void FbxTime::SetTime(int hour, int minute, int second, int frame, int field, EMode mode)
{
    SetTime(hour, minute, second, frame, field, 0, mode);
}

void FbxTime::SetTime(int hour, int minute, int second, int frame, int field, int residual,
                      EMode mode)
{
    mode = ResolveMode(mode);
    FbxLongLong oneFrame = GetOneFrameValue(mode);
    FbxLongLong seconds = (FbxLongLong)hour * 3600 + (FbxLongLong)minute * 60 + second;
    Wide ticks;
    if (rateOf(mode).den == 0) {
        // A custom rate may have no whole number of frames per second, so hours, minutes and
        // seconds are real time here and only the frame part uses the rate.
        ticks = (Wide)seconds * FBXSDK_TC_SECOND + framesToTicks(frame, mode);
    } else {
        // Timecode seconds count nominal frames (30 for 29.97 fps); drop-frame
        // timecode skips two frame numbers per minute, except every tenth.
        FbxLongLong frames = seconds * nominalFps(mode) + frame;
        FbxLongLong minutes = (FbxLongLong)hour * 60 + minute;
        // Turns timecode numbers into a true count. For 00:01:00:02, 60 * 30 + 2 = 1802 less 2 *
        // (1 - 0) gives frame 1800.
        frames -= droppedPerMinute(mode) * (minutes - minutes / 10);
        ticks = framesToTicks(frames, mode);
    }
    // A field is half a frame and a residual unit is a hundredth of a field, hence the divisors 2
    // and 200.
    ticks += (Wide)field * oneFrame / 2 + (Wide)residual * oneFrame / 200;
    mTime = clampToLongLong(ticks);
}

bool FbxTime::GetTime(int& hour, int& minute, int& second, int& frame, int& field, int& residual,
                      EMode mode) const
{
    mode = ResolveMode(mode);
    // The fields describe the magnitude, and the sign survives only in the return value. The
    // subtraction saturates because the lowest 64-bit value has no positive counterpart.
    FbxTime t(mTime < 0 ? FbxTime::SaturatedSub(0, mTime) : mTime);
    FbxLongLong frames = t.GetFrameCount(mode);
    FbxLongLong rest = t.mTime - framesToTicks(frames, mode);
    FbxLongLong oneFrame = GetOneFrameValue(mode);
    // A very high custom rate can make a frame shorter than two ticks; the minimum of 1 avoids
    // dividing by zero.
    FbxLongLong halfFrame = oneFrame / 2 > 0 ? oneFrame / 2 : 1;
    field = (int)(rest / halfFrame);
    residual = (int)(((rest % halfFrame) * 100) / halfFrame);
    if (field > 1) field = 1;
    if (rateOf(mode).den == 0) {
        double rate = customRate();
        // A custom rate can be any positive number: keep every step in range.
        FbxLongLong secs = clampToLongLong(std::floor((double)frames / rate));
        // Takes off the frames used by whole seconds. At 12.5 fps, frame 30 is in second 2, which
        // starts at frame 25, leaving frame 5.
        double within = (double)frames - std::round((double)secs * rate);
        frame = within > 0 && within < 2147483647.0 ? (int)within : 0;
        if (frame < 0) frame = 0;
        second = (int)(secs % 60);
        minute = (int)((secs / 60) % 60);
        hour = (int)(secs / 3600);
        return mTime >= 0;
    }
    int fps = nominalFps(mode);
    int drop = droppedPerMinute(mode);
    if (drop > 0) {
        // Frame count to drop-frame timecode numbers.
        FbxLongLong perTenMinutes = (FbxLongLong)fps * 600 - drop * 9;
        FbxLongLong perMinute = (FbxLongLong)fps * 60 - drop;
        FbxLongLong tens = frames / perTenMinutes;
        FbxLongLong within = frames % perTenMinutes;
        FbxLongLong add = drop * 9 * tens;
        // The first minute of each ten keeps its full 1800 numbers, so subtracting drop shifts the
        // step to frame 1800. That frame gets 1798 / 1798 * 2 = 2 added, and 1802 reads as
        // 00:01:00:02, while 1799 stays 00:00:59:29.
        if (within >= drop) add += drop * ((within - drop) / perMinute);
        frames += add;
    }
    frame = (int)(frames % fps);
    FbxLongLong secs = frames / fps;
    second = (int)(secs % 60);
    minute = (int)((secs / 60) % 60);
    hour = (int)(secs / 3600);
    return mTime >= 0;
}

// These three give the whole time in one unit, truncated toward zero, not timecode fields: 90
// seconds count as 1 minute and as 90 seconds.
int FbxTime::GetHourCount() const { return (int)(mTime / FBXSDK_TC_HOUR); }
int FbxTime::GetMinuteCount() const { return (int)(mTime / FBXSDK_TC_MINUTE); }
int FbxTime::GetSecondCount() const { return (int)(mTime / FBXSDK_TC_SECOND); }

void FbxTime::SetFrame(FbxLongLong frames, EMode mode)
{
    mTime = framesToTicks(frames, ResolveMode(mode));
}

void FbxTime::SetFramePrecise(double frames, EMode mode)
{
    mTime = clampToLongLong(frames * (double)FBXSDK_TC_SECOND / GetFrameRate(mode));
}

FbxLongLong FbxTime::GetFrameCount(EMode mode) const
{
    mode = ResolveMode(mode);
    Rate r = rateOf(mode);
    FbxLongLong q;
    if (r.den == 0) {
        q = clampToLongLong(std::floor((double)mTime * customRate() / (double)FBXSDK_TC_SECOND));
    } else {
        // Floor rather than truncation puts a time just before zero in frame -1 instead of frame
        // 0.
        q = (FbxLongLong)divFloor((Wide)mTime * r.num, (Wide)FBXSDK_TC_SECOND * r.den);
    }
    // Frame times are rounded to ticks: step to the last frame whose rounded
    // time is not after this time.
    while (q > FBXSDK_TC_MINFINITY && framesToTicks(q, mode) > mTime) --q;
    // The bound keeps q + 1 from overflowing. Stopping when neighbouring frames share a tick value
    // prevents a long climb where times saturate or frames are shorter than a tick.
    while (q < FBXSDK_TC_INFINITY && framesToTicks(q + 1, mode) <= mTime &&
           framesToTicks(q + 1, mode) != framesToTicks(q, mode))
        ++q;
    return q;
}

double FbxTime::GetFrameCountPrecise(EMode mode) const
{
    return GetSecondDouble() * GetFrameRate(mode);
}

// Gives the frame number within the timecode second, with drop-frame numbering applied, whereas
// GetFrameCount gives the total.
int FbxTime::GetFrame(EMode mode) const
{
    int hour, minute, second, frame, field, residual;
    GetTime(hour, minute, second, frame, field, residual, mode);
    return frame;
}

bool FbxTimeSpan::IsInside(FbxTime t) const
{
    // Both ends belong to the span, and a reversed span covers the same times as its forward form.
    if (mStart <= mStop) return t >= mStart && t <= mStop;
    return t >= mStop && t <= mStart;
}

void FbxTimeSpan::UnionAssignment(const FbxTimeSpan& span)
{
    // Orders the other span's ends first, so adding 30..5 to 10..20 gives 5..30.
    FbxTime lo = span.mStart < span.mStop ? span.mStart : span.mStop;
    FbxTime hi = span.mStart < span.mStop ? span.mStop : span.mStart;
    if (lo < mStart) mStart = lo;
    if (hi > mStop) mStop = hi;
}
