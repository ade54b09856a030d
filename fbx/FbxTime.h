// Time in FBX scenes: 64-bit ticks at 46,186,158,000 per second, the time
// modes (frame rates) that scenes declare, and time spans.
#ifndef FENWIX_FBX_FBXTIME_H
#define FENWIX_FBX_FBXTIME_H

typedef long long FbxLongLong;

// Ticks per second. Every standard integer frame rate divides it exactly,
// so frame times of those rates are exact integers.
#define FBXSDK_TC_SECOND FbxLongLong(46186158000LL)
#define FBXSDK_TC_MILLISECOND FbxLongLong(46186158LL)
#define FBXSDK_TC_MINUTE (FBXSDK_TC_SECOND * 60)
#define FBXSDK_TC_HOUR (FBXSDK_TC_SECOND * 3600)
#define FBXSDK_TC_ZERO FbxLongLong(0)
// The largest times that can be stored; a key range starts from these.
#define FBXSDK_TC_INFINITY FbxLongLong(0x7fffffffffffffffLL)
#define FBXSDK_TC_MINFINITY (-FBXSDK_TC_INFINITY - 1)

class FbxTime
{
public:
    // Codes as stored in GlobalSettings "TimeMode".
    enum EMode {
        eDefaultMode = 0,     // the global time mode (30 fps unless set)
        eFrames120 = 1,
        eFrames100 = 2,
        eFrames60 = 3,
        eFrames50 = 4,
        eFrames48 = 5,
        eFrames30 = 6,
        eFrames30Drop = 7,    // 30 fps, drop-frame timecode
        eNTSCDropFrame = 8,   // 29.97 fps, drop-frame timecode
        eNTSCFullFrame = 9,   // 29.97 fps
        ePAL = 10,            // 25 fps
        eFrames24 = 11,
        eFrames1000 = 12,
        eFilmFullFrame = 13,  // 23.976 fps
        eCustom = 14,         // the global custom frame rate
        eFrames96 = 15,
        eFrames72 = 16,
        eFrames59dot94 = 17,
        eFrames119dot88 = 18,
        eModesCount = 19
    };

    enum EProtocol { eSMPTE, eFrameCount, eDefaultProtocol };

    FbxTime(FbxLongLong ticks = 0) : mTime(ticks) {}

    void Set(FbxLongLong ticks) { mTime = ticks; }
    FbxLongLong Get() const { return mTime; }

    void SetMilliSeconds(FbxLongLong ms);
    FbxLongLong GetMilliSeconds() const;

    // Seconds to ticks, rounded to the nearest tick. NaN gives 0 and values
    // beyond the 64-bit range clamp to its ends.
    void SetSecondDouble(double seconds);
    double GetSecondDouble() const;

    // A time from a timecode: hours, minutes, seconds, frames and fields
    // (half frames) of a time mode. Drop-frame modes skip frame numbers 0 and
    // 1 of every minute except each tenth, as SMPTE drop-frame timecode does.
    void SetTime(int hour, int minute, int second, int frame = 0, int field = 0,
                 EMode mode = eDefaultMode);
    void SetTime(int hour, int minute, int second, int frame, int field, int residual,
                 EMode mode);
    // The timecode of this time; residual is the leftover in ticks' thousandths
    // of a frame. Returns false for negative times (the parts are then those
    // of the absolute value).
    bool GetTime(int& hour, int& minute, int& second, int& frame, int& field, int& residual,
                 EMode mode = eDefaultMode) const;
    int GetHourCount() const;
    int GetMinuteCount() const;
    int GetSecondCount() const;

    // Frame numbers. A frame's time is rounded to the nearest tick, and the
    // frame count of a time is the last frame whose time is at or before it,
    // so SetFrame(n) followed by GetFrameCount() gives n back for every rate.
    void SetFrame(FbxLongLong frames, EMode mode = eDefaultMode);
    void SetFramePrecise(double frames, EMode mode = eDefaultMode);
    FbxLongLong GetFrameCount(EMode mode = eDefaultMode) const;
    double GetFrameCountPrecise(EMode mode = eDefaultMode) const;
    // Frame count within the current second.
    int GetFrame(EMode mode = eDefaultMode) const;
    // Frame rate of a mode (eDefaultMode: the global mode; eCustom: the
    // global custom rate).
    double GetFrameRate() const { return GetFrameRate(eDefaultMode); }

    // The length of one frame, rounded to the nearest tick.
    static FbxLongLong GetOneFrameValue(EMode mode = eDefaultMode);
    static double GetFrameRate(EMode mode);
    // The mode whose rate is within precision of the rate, else eCustom.
    static EMode ConvertFrameRateToTimeMode(double frameRate, double precision = 0.00000001);
    static bool IsDropFrame(EMode mode = eDefaultMode);

    // The process-wide time mode that eDefaultMode stands for. With eCustom
    // the frame rate becomes the custom rate (when it is above 0).
    static void SetGlobalTimeMode(EMode mode, double frameRate = 0.0);
    static EMode GetGlobalTimeMode();
    static void SetGlobalTimeProtocol(EProtocol protocol);
    static EProtocol GetGlobalTimeProtocol();
    // The rate of eCustom (the scene's "CustomFrameRate"); 30 until set.
    static void SetGlobalCustomFrameRate(double frameRate);
    static double GetGlobalCustomFrameRate();
    // eDefaultMode resolved to the global mode, and an out-of-range code to
    // eFrames30.
    static EMode ResolveMode(EMode mode);

    // Arithmetic saturates at the largest times instead of wrapping: times
    // come from files, and a difference of two extreme key times must not
    // overflow.
    FbxTime& operator+=(const FbxTime& t) { mTime = SaturatedAdd(mTime, t.mTime); return *this; }
    FbxTime& operator-=(const FbxTime& t) { mTime = SaturatedSub(mTime, t.mTime); return *this; }
    FbxTime operator+(const FbxTime& t) const { return FbxTime(SaturatedAdd(mTime, t.mTime)); }
    FbxTime operator-(const FbxTime& t) const { return FbxTime(SaturatedSub(mTime, t.mTime)); }
    FbxTime operator-() const { return FbxTime(SaturatedSub(0, mTime)); }
    FbxTime operator*(int factor) const { return FbxTime(SaturatedMul(mTime, factor)); }
    FbxTime operator/(const FbxTime& t) const
    {
        if (t.mTime == 0) return FbxTime(0);
        if (t.mTime == -1) return -*this;
        return FbxTime(mTime / t.mTime);
    }
    FbxTime operator*(const FbxTime& t) const { return FbxTime(SaturatedMul(mTime, t.mTime)); }
    static FbxLongLong SaturatedAdd(FbxLongLong a, FbxLongLong b)
    {
        FbxLongLong r;
        if (!__builtin_add_overflow(a, b, &r)) return r;
        return b > 0 ? FBXSDK_TC_INFINITY : FBXSDK_TC_MINFINITY;
    }
    static FbxLongLong SaturatedSub(FbxLongLong a, FbxLongLong b)
    {
        FbxLongLong r;
        if (!__builtin_sub_overflow(a, b, &r)) return r;
        return b < 0 ? FBXSDK_TC_INFINITY : FBXSDK_TC_MINFINITY;
    }
    static FbxLongLong SaturatedMul(FbxLongLong a, FbxLongLong b)
    {
        FbxLongLong r;
        if (!__builtin_mul_overflow(a, b, &r)) return r;
        return (a < 0) != (b < 0) ? FBXSDK_TC_MINFINITY : FBXSDK_TC_INFINITY;
    }
    bool operator==(const FbxTime& t) const { return mTime == t.mTime; }
    bool operator!=(const FbxTime& t) const { return mTime != t.mTime; }
    bool operator<(const FbxTime& t) const { return mTime < t.mTime; }
    bool operator<=(const FbxTime& t) const { return mTime <= t.mTime; }
    bool operator>(const FbxTime& t) const { return mTime > t.mTime; }
    bool operator>=(const FbxTime& t) const { return mTime >= t.mTime; }

private:
    FbxLongLong mTime;
};

#define FBXSDK_TIME_INFINITE FbxTime(FBXSDK_TC_INFINITY)
#define FBXSDK_TIME_MINUS_INFINITE FbxTime(FBXSDK_TC_MINFINITY)
#define FBXSDK_TIME_ZERO FbxTime(0)
#define FBXSDK_TIME_ONE_SECOND FbxTime(FBXSDK_TC_SECOND)

// A closed range of times, as an animation stack's local and reference spans.
class FbxTimeSpan
{
public:
    FbxTimeSpan() {}
    FbxTimeSpan(FbxTime start, FbxTime stop) : mStart(start), mStop(stop) {}
    void Set(FbxTime start, FbxTime stop) { mStart = start; mStop = stop; }
    void SetStart(FbxTime start) { mStart = start; }
    void SetStop(FbxTime stop) { mStop = stop; }
    FbxTime GetStart() const { return mStart; }
    FbxTime GetStop() const { return mStop; }
    FbxTime GetDuration() const { return mStop - mStart; }
    // The direction of the span: -1 when the stop lies before the start.
    int GetDirection() const { return mStop < mStart ? -1 : 1; }
    bool IsInside(FbxTime t) const;
    // Widens this span so that it holds the other one too.
    void UnionAssignment(const FbxTimeSpan& span);
    bool operator==(const FbxTimeSpan& s) const { return mStart == s.mStart && mStop == s.mStop; }
    bool operator!=(const FbxTimeSpan& s) const { return !(*this == s); }

private:
    FbxTime mStart;
    FbxTime mStop;
};

#endif
