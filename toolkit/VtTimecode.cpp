// Timecode arithmetic, text and fitting.
#include "toolkit/VtTimecode.h"

#include "toolkit/VtMessage.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// The fractional rates are the single-precision values one unit in the last
// place below the nearest float of the quotient; they come from their bit
// patterns so that no compiler rounding can change them.
float floatFromBits(std::uint32_t bits)
{
    // memcpy reinterprets the bits without breaking the aliasing rules, as a pointer cast would.
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

struct RateEntry {
    const char* name;
    float fps;
    bool dropFrame;
};

// The row number is the rate number, so rows cannot move without the rate constants. Leaving out
// the drop-frame row, the rates rise from row to row, and the searches for the nearest lower or
// higher rate depend on that.
const RateEntry* rateTable()
{
    static const RateEntry table[10] = {
        {"23.976", floatFromBits(0x41BFCEE5u), false},
        {"24", 24.0f, false},
        {"25", 25.0f, false},
        {"29.97", floatFromBits(0x41EFC29Eu), false},
        {"29.97df", floatFromBits(0x41EFC29Eu), true},
        {"30", 30.0f, false},
        {"47.952", floatFromBits(0x423FCEE5u), false},
        {"48", 48.0f, false},
        {"59.94", floatFromBits(0x426FC29Eu), false},
        {"60", 60.0f, false},
    };
    return table;
}

// The entry of a rate 0..9; 10 is a programming error; above it, none.
const RateEntry* rateEntry(int rate)
{
    if (rate == vtTimecodeRateInvalid) std::abort();
    if (rate < 0 || rate > 9) return nullptr;
    return &rateTable()[rate];
}

// Wide enough that 29.97 typed as a decimal matches the stored value of about 29.97003, yet far
// below the smallest gap between two neighbouring rates, such as 23.976 and 24.
const float kFpsTolerance = 1e-4f;

bool fpsMatches(float a, float b) { return std::fabs(a - b) <= kFpsTolerance; }

// Whether a rate takes part in a search with the given drop-frame setting.
bool rateConsidered(int rate, bool dropFrame)
{
    // 29.97 and 29.97df have the same fps, so fps alone cannot tell them apart. With dropFrame
    // only the drop-frame row is searched, without it all the others.
    return dropFrame ? rate == vtTimecodeRate29_97DF : rate != vtTimecodeRate29_97DF;
}

[[noreturn]] void invalidPart()
{
    std::fputs("Invalid timecode part.\n", stderr);
    std::abort();
}

const long long kSecondsPerDay = 86400;

// Frame count reduced into one day of fps frames (a full modulo, so counts
// of several days cannot push the hour past 23).
long long wrapToDay(long long count, int fps)
{
    // At 25 fps a day has 2160000 frames, so a count of -1 becomes 2159999, which is 23:59:59:24.
    // The % operator keeps the sign of count, hence the correction for negative remainders.
    long long day = kSecondsPerDay * fps;
    long long c = count % day;
    return c < 0 ? c + day : c;
}

// Drop-frame timecode skips frame numbers 0 and 1 at the start of every
// minute except every tenth; the constants assume the nominal rate 30.
long long addDroppedFrames(long long c)
{
    // Ten minutes hold 18000 - 18 = 17982 real frames, and a minute that drops two holds 1798.
    // Count 1799 stays 1799 (00:00:59;29), while 1800 becomes 1802 (00:01:00;02). Count 17982
    // becomes 18000 (00:10:00;00), as the tenth minute drops nothing. For m of 0 or 1 the division
    // truncates to 0.
    long long d = c / 17982;
    long long m = c % 17982;
    return c + 18 * d + 2 * ((m - 2) / 1798);
}

void setFromCount(VtTimecodeParts& p, long long count, int fps, bool dropFrame)
{
    if (fps <= 0) return;  // no rate: nothing to divide by, parts unchanged
    // The wrap comes first, on real frames; the skipped numbers are added only afterwards, so that
    // the divisions below see nominal frame numbers.
    long long c = wrapToDay(count, fps);
    if (dropFrame) c = addDroppedFrames(c);
    long long secs = c / fps;
    p.framesPerSecond = fps;
    p.frame = int(c % fps);
    // Drop-frame counts near the end of a nominal day can pass midnight.
    p.hour = int((secs / 3600) % 24);
    p.minute = int((secs % 3600) / 60);
    p.second = int(secs % 60);
}

long long countOf(const VtTimecodeParts& p, int fps, bool dropFrame)
{
    long long c = (long long)fps * ((long long)p.hour * 3600 + (long long)p.minute * 60 + p.second) +
                  p.frame;
    // The inverse of addDroppedFrames: two numbers for each minute begun, except every tenth.
    // 00:01:00;02 is nominally 1802 and gives 1800; 00:10:00;00 is 18000 and gives 18000 - 2 * (10
    // - 1) = 17982.
    if (dropFrame) c -= 2 * (c / 1800 - c / 18000);
    return c;
}

// printf-style text into a VtStr; the formats here are all our own.
VtStr formatText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Output longer than 127 characters is cut off, so this suits only short texts.
VtStr formatText(const char* fmt, ...)
{
    char buffer[128];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return VtStr(buffer);
}

}  // namespace

// --- Rates -----------------------------------------------------------------

VtStr VtTimecodeRateName(int rate)
{
    const RateEntry* e = rateEntry(rate);
    return e ? VtStr(e->name) : VtStr();
}

float VtTimecodeRateFps(int rate)
{
    const RateEntry* e = rateEntry(rate);
    return e ? e->fps : 0.0f;
}

void VtTimecodeRateInfo(int rate, float* fps, bool* dropFrame)
{
    const RateEntry* e = rateEntry(rate);
    // Either output pointer may be null. A rate without a table row gives 0 fps and no drop-frame.
    if (fps) *fps = e ? e->fps : 0.0f;
    if (dropFrame) *dropFrame = e ? e->dropFrame : false;
}

float VtTimecodeRateInfo(int rate, bool* dropFrame)
{
    float fps = 0;
    VtTimecodeRateInfo(rate, &fps, dropFrame);
    return fps;
}

int VtTimecodeRateFromName(const char* name)
{
    // Names must match exactly, so "24.0" is not found. A null name and an unknown one give the
    // same answer.
    if (!name) return vtTimecodeRateNone;
    for (int r = 0; r < 10; ++r)
        if (std::strcmp(rateTable()[r].name, name) == 0) return r;
    return vtTimecodeRateNone;
}

int VtTimecodeRateFromFps(bool dropFrame, bool exactOnly, float fps)
{
    // Holds the last considered row below fps, which is the nearest one since the rates rise. For
    // 26 without drop-frame that is the row of 25, answered only when exactOnly is false.
    int below = vtTimecodeRateNone;
    for (int r = 0; r < 10; ++r) {
        if (!rateConsidered(r, dropFrame)) continue;
        float rateFps = rateTable()[r].fps;
        if (fpsMatches(rateFps, fps)) return r;
        if (rateFps < fps) below = r;
    }
    return exactOnly ? int(vtTimecodeRateNone) : below;
}

float VtSupportedTimecodeFps(bool dropFrame, float fps)
{
    // A supported rate is answered as the caller gave it, not as the table's value.
    if (VtTimecodeRateFromFps(dropFrame, true, fps) != vtTimecodeRateNone) return fps;
    if (dropFrame) return rateTable()[vtTimecodeRate29_97DF].fps;
    if (fps - rateTable()[vtTimecodeRate60].fps > kFpsTolerance) return rateTable()[vtTimecodeRate60].fps;
    // Otherwise the next higher rate is taken: 26 lies above 25 and gives 29.97. Rates above 60
    // were handled before, so a row always follows below.
    int below = VtTimecodeRateFromFps(false, false, fps);
    if (below == vtTimecodeRateNone) return rateTable()[vtTimecodeRate23_976].fps;
    int next = below + 1;
    // The drop-frame row is skipped, so 29.98 gives 30 and not 29.97 again.
    if (next == vtTimecodeRate29_97DF) ++next;
    return rateTable()[next].fps;
}

// --- Parts -----------------------------------------------------------------

int VtTimecodePartIndex(int part)
{
    if (part < vtTimecodeHour || part > vtTimecodeFrame) std::abort();
    // Parts are numbered from 1 (hour) to 4 (frame), while field and the name table count from 0.
    return part - 1;
}

int VtTimecodePartAt(int index)
{
    if (index < 0 || index > 3) std::abort();
    return index + 1;
}

int VtTimecodePartMax(int part, int fps)
{
    switch (part) {
    case vtTimecodeHour: return 23;
    case vtTimecodeMinute:
    case vtTimecodeSecond: return 59;
    // Without a rate the frame limit is not known, so the general maximum applies.
    case vtTimecodeFrame: return fps > 0 ? fps - 1 : vtTimecodeMaxFrame;
    default: invalidPart();
    }
    return 0;
}

const char* VtTimecodePartName(int part)
{
    // All calls share this buffer: the text holds only until the next call, so a caller that needs
    // two names at once must copy the first.
    static char buffer[8];
    static const char* const names[4] = {"hour", "minute", "second", "frame"};
    if (part < vtTimecodeHour || part > vtTimecodeFrame) invalidPart();
    std::snprintf(buffer, sizeof buffer, "%s", names[part - 1]);
    return buffer;
}

int& VtTimecodeParts::field(int index)
{
    switch (index) {
    case 0: return hour;
    case 1: return minute;
    case 2: return second;
    case 3: return frame;
    default: std::abort();
    }
}

int VtTimecodeParts::field(int index) const
{
    // The cast reuses the switch of the other overload; the field is only read, so the const
    // object is not changed.
    return const_cast<VtTimecodeParts*>(this)->field(index);
}

double VtTimecodeParts::seconds(int fps) const
{
    // 01:00:00:12 at 24 fps gives 3600.5. The rate is the argument, not framesPerSecond.
    double s = hour * 3600.0 + minute * 60.0 + second;
    // Without a rate the frames cannot be turned into time.
    return fps != 0 ? s + double(frame) / fps : s;
}

int VtTimecodeParts::frameCount(int fps, bool dropFrame) const
{
    return int(countOf(*this, fps, dropFrame));
}

void VtTimecodeParts::setFromFrameCount(int count, int fps, bool dropFrame)
{
    setFromCount(*this, count, fps, dropFrame);
}

void VtTimecodeParts::setFromSeconds(double secs, int fps)
{
    // A missing rate or a time that is infinite or not a number leaves the parts as they were.
    if (fps <= 0 || !std::isfinite(secs)) return;
    // floor rather than truncation, so that a time before midnight falls into the frame that
    // contains it: -0.5 s at 24 fps is frame -12, which wraps to 23:59:59:12.
    double frames = std::floor(secs * fps);
    // Whole days drop out either way; fmod keeps the cast in range.
    frames = std::fmod(frames, double(kSecondsPerDay * fps));
    setFromCount(*this, (long long)frames, fps, false);
}

void VtTimecodeParts::increment(int fps)
{
    if (fps <= 0) return;
    // Each part that is still in range ends the carry. 23:59:59:23 at 24 fps runs through all four
    // and becomes 00:00:00:00. Drop-frame numbering is not considered.
    if (++frame < fps) return;
    frame = 0;
    if (++second <= 59) return;
    second = 0;
    if (++minute <= 59) return;
    minute = 0;
    hour = hour >= 23 ? 0 : hour + 1;
}

void VtTimecodeParts::decrement(int fps)
{
    if (fps <= 0) return;
    // The mirror of increment: a part that falls below 0 is set to its maximum and borrows from
    // the next, so 00:00:00:00 at 24 fps becomes 23:59:59:23.
    if (--frame >= 0) return;
    frame = fps - 1;
    if (--second >= 0) return;
    second = 59;
    if (--minute >= 0) return;
    minute = 59;
    hour = hour <= 0 ? 23 : hour - 1;
}

void VtTimecodeParts::normalize(int fps)
{
    if (fps <= 0) return;
    int carry = 0;
    // The smallest part comes first because carries move upward. 10:59:59:24 at 24 fps becomes
    // 11:00:00:00. One range at most is taken off each part, so parts must be less than twice
    // their range; negative ones are not changed. A carry out of the hour is dropped.
    int* parts[4] = {&frame, &second, &minute, &hour};
    int maxima[4] = {fps - 1, 59, 59, 23};
    for (int i = 0; i < 4; ++i) {
        *parts[i] += carry;
        carry = 0;
        if (*parts[i] > maxima[i]) {
            *parts[i] -= maxima[i] + 1;
            carry = 1;
        }
    }
}

bool VtTimecodeParts::isPartValid(int part) const
{
    if (part < vtTimecodeHour || part > vtTimecodeFrame) invalidPart();
    int v = this->part(part);
    // The frame limit follows framesPerSecond, so the same frame number can be valid at 30 and
    // invalid at 24.
    return v >= 0 && v <= VtTimecodePartMax(part, framesPerSecond);
}

bool VtTimecodeParts::isValid() const
{
    for (int p = vtTimecodeHour; p <= vtTimecodeFrame; ++p)
        if (!isPartValid(p)) return false;
    return true;
}

int VtTimecodeParts::pack() const
{
    return VtPackTimecode(hour, minute, second, frame, framesPerSecond);
}

void VtTimecodeParts::unpack(int packed) { VtUnpackTimecode(packed, *this); }

VtStr VtTimecodeParts::toText(bool dropFrame, bool withRate, float fraction) const
{
    VtStr text = formatText("%02d:%02d:%02d%c%02d", hour, minute, second, dropFrame ? ';' : ':',
                            frame);
    // A fraction of exactly -1 means that there is none, the same mark the parser sets.
    if (fraction != -1.0f) {
        VtStr digits = formatText("%.4f", double(fraction));
        int dot = 0;
        // Only the part from the point on is appended, so 0.25 adds ".2500" straight after the
        // frame.
        if (digits.findChar('.', &dot)) text.append(digits.c_str() + dot);
    }
    if (withRate && framesPerSecond > 0) text.appendFormat("/%d", framesPerSecond);
    return text;
}

VtStr VtTimecodeParts::toText(bool withRate) const { return toText(false, withRate, -1.0f); }

bool VtTimecodeParts::operator==(const VtTimecodeParts& o) const
{
    return hour == o.hour && minute == o.minute && second == o.second && frame == o.frame &&
           framesPerSecond == o.framesPerSecond;
}

int VtPackTimecode(int hour, int minute, int second, int frame, int fps)
{
    // Unsigned arithmetic: parts outside their ranges wrap instead of
    // overflowing a signed int.
    std::uint32_t r = std::uint32_t(hour) * 565200u + std::uint32_t(minute) * 9420u +
                      std::uint32_t(second) * 157u + std::uint32_t(frame);
    // A mixed-radix number with 157 frame values and 158 rate values; 9420 is 60 * 157 and 565200
    // is 60 * 9420. 01:00:00:00 at 24 fps packs to 565200 * 158 + 24 = 89301624. The largest valid
    // result, 24 * 565200 * 158 - 1 = 2143238399, still fits an int. With the hour on top,
    // timecodes of one rate compare as plain ints in time order.
    return int(r * 158u + std::uint32_t(fps));
}

void VtUnpackTimecode(int packed, VtTimecodeParts& parts)
{
    // The rate is the lowest digit and must be split off first. 89301624 leaves 24 as the rate and
    // 565200 as the rest, which is hour 1 with every other part 0.
    parts.framesPerSecond = packed % 158;
    int r = packed / 158;
    parts.hour = r / 565200;
    parts.minute = (r % 565200) / 9420;
    parts.second = (r % 9420) / 157;
    parts.frame = r % 157;
}

int VtPackedTimecodeFps(int packed) { return packed % 158; }

void VtSetPackedTimecodeFps(int& packed, int fps)
{
    VtTimecodeParts p;
    VtUnpackTimecode(packed, p);
    // Only the rate label changes; the frame number is not rescaled. Frame 12 at 24 fps stays
    // frame 12 at 30.
    p.framesPerSecond = fps;
    packed = p.pack();
}

int VtPackedTimecodeWithFps(int packed, int fps)
{
    VtSetPackedTimecodeFps(packed, fps);
    return packed;
}

// --- Text ------------------------------------------------------------------

VtStr VtPackedTimecodeToText(int packed, bool dropFrame, bool withRate, float fraction)
{
    VtTimecodeParts p;
    VtUnpackTimecode(packed, p);
    return p.toText(dropFrame, withRate, fraction);
}

VtStr VtPackedTimecodeToText(int packed, bool withRate)
{
    return VtPackedTimecodeToText(packed, false, withRate, -1.0f);
}

namespace {

// Parses one part's digits at *p; reports as the part's name says.
bool parsePart(const char*& p, int part, int fps, VtTimecodeParts& parts, bool report)
{
    const char* name = VtTimecodePartName(part);
    if (*p == '\0') {
        if (report) VtGlobalErrorF("No value given for %s.", name);
        return false;
    }
    // The cast to unsigned char is needed because the character tests are undefined for negative
    // char values.
    if (std::isspace((unsigned char)*p)) {
        if (report) VtGlobalError("Invalid character ' ' in timecode.");
        return false;
    }
    if (!std::isdigit((unsigned char)*p)) {
        if (report) {
            // The message quotes the text up to the next ':', so "x5:10" names x5. When the ':'
            // comes at once, the part is reported as missing.
            const char* colon = std::strchr(p, ':');
            VtStr upTo = colon ? VtStr(p, int(colon - p)) : VtStr(p);
            if (upTo.length() == 0) VtGlobalErrorF("No value given for %s.", name);
            else VtGlobalErrorF("Invalid value (%s) for %s.", upTo.c_str(), name);
        }
        return false;
    }
    long long value = 0;
    while (std::isdigit((unsigned char)*p)) {
        // Saturate: a huge digit run is out of range anyway.
        if (value < INT_MAX) value = value * 10 + (*p - '0');
        ++p;
    }
    if (value > INT_MAX) value = INT_MAX;
    int max = VtTimecodePartMax(part, fps);
    // Stored before the range test, so a failed parse can leave some parts overwritten; callers
    // must not use them then.
    parts.part(part) = int(value);
    if (value > max) {
        if (report)
            VtGlobalErrorF("Invalid value (%d) for %s.  Valid range of value is 0-%d.", int(value),
                           VtTimecodePartName(part), max);
        return false;
    }
    return true;
}

// The separator after hour, minute or second. An empty remainder is left
// for the next part to report.
bool parseSeparator(const char*& p, int part, bool* dropFrame, bool report)
{
    // For "01:02" this accepts the end after the minute, and the next parsePart reports that the
    // second is missing.
    if (*p == '\0') return true;
    if (*p == ':') {
        ++p;
        return true;
    }
    // A ';' counts only before the frame, where it marks drop-frame, as in 01:02:03;04.
    if (part == vtTimecodeSecond && *p == ';') {
        *dropFrame = true;
        ++p;
        return true;
    }
    // The message names the character found in place of the separator.
    if (report) VtGlobalErrorF("Expecting separator character '%c' after %s.", *p, VtTimecodePartName(part));
    return false;
}

// "/rate" at the end of the text; answers the rate or -1 on failure.
int parseRate(const char* rateText, bool report)
{
    if (*rateText == '\0') {
        if (report) VtGlobalError("No value given for timecode frame rate.");
        return -1;
    }
    int rate = 0;
    // A written rate of 0 is refused, since 0 stands for text without any rate.
    if (!VtStr(rateText).toInt(&rate) || rate <= 0) {
        if (report) VtGlobalErrorF("Invalid value \"%s\" given for timecode frame rate.", rateText);
        return -1;
    }
    if (rate > vtTimecodeMaxFps) {
        if (report) VtGlobalErrorF("The timecode frame rate cannot be greater than %d.", vtTimecodeMaxFps);
        return -1;
    }
    return rate;
}

bool parseFraction(const char* rest, float* fraction, bool report)
{
    // rest begins with the point, so ".25" is read as "0.25".
    VtStr number = VtStr("0") + rest;
    double value = 0;
    if (!number.toDouble(&value)) {
        if (report) VtGlobalErrorF("Invalid value \"%s\" for timecode fraction.", rest);
        return false;
    }
    *fraction = float(value);
    return true;
}

}  // namespace

bool VtParseTimecodeParts(const char* text, VtTimecodeParts& parts, float* fraction,
                          bool* dropFrame, bool reportErrors)
{
    float fractionValue = -1.0f;
    bool dropValue = false;
    // The outputs get their defaults before parsing, so a failure leaves them defined.
    if (fraction) *fraction = -1.0f;
    if (dropFrame) *dropFrame = false;
    VtStr body(text ? text : "");
    int fps = 0;
    int slash = 0;
    // The rate stands last in the text but is read first, because it limits the frame:
    // "01:02:03:24/24" is refused, as the highest frame is 23.
    if (body.findChar('/', &slash)) {
        fps = parseRate(body.c_str() + slash + 1, reportErrors);
        if (fps < 0) return false;
        body = body.left(slash);
    }
    // p points into body, which therefore must not change from here on.
    const char* p = body.c_str();
    for (int part = vtTimecodeHour; part <= vtTimecodeFrame; ++part) {
        if (!parsePart(p, part, fps, parts, reportErrors)) return false;
        if (part < vtTimecodeFrame && !parseSeparator(p, part, &dropValue, reportErrors)) return false;
    }
    if (*p == '.') {
        if (!parseFraction(p, &fractionValue, reportErrors)) return false;
    } else if (*p != '\0') {
        if (reportErrors) VtGlobalErrorF("Unexpected extra characters \"%s\" in timecode.", p);
        return false;
    }
    // The rate is stored only after the whole text has been accepted.
    parts.framesPerSecond = fps;
    if (fraction) *fraction = fractionValue;
    if (dropFrame) *dropFrame = dropValue;
    return true;
}

bool VtParseTimecodeParts(const char* text, VtTimecodeParts& parts, bool reportErrors)
{
    return VtParseTimecodeParts(text, parts, nullptr, nullptr, reportErrors);
}

bool VtParsePackedTimecode(const char* text, int* packed, float* fraction, bool* dropFrame,
                           bool reportErrors)
{
    VtTimecodeParts parts;
    // On failure packed keeps its old value, while fraction and dropFrame have been reset by the
    // parser.
    if (!VtParseTimecodeParts(text, parts, fraction, dropFrame, reportErrors)) return false;
    *packed = parts.pack();
    return true;
}

bool VtParsePackedTimecode(const char* text, int* packed, bool reportErrors)
{
    return VtParsePackedTimecode(text, packed, nullptr, nullptr, reportErrors);
}

// --- Arithmetic ------------------------------------------------------------

bool VtFractionalTimecode::operator<(const VtFractionalTimecode& o) const
{
    // Packed values order by time and, for equal times, by rate; the fraction decides last. The
    // candidate set in VtTimecodeFitCandidates is sorted by this.
    if (timecode != o.timecode) return timecode < o.timecode;
    return fraction < o.fraction;
}

bool VtFractionalTimecode::operator==(const VtFractionalTimecode& o) const
{
    return timecode == o.timecode && fraction == o.fraction;
}

namespace {

int addFrames(int packed, long long n)
{
    VtTimecodeParts p;
    VtUnpackTimecode(packed, p);
    int fps = p.framesPerSecond;
    if (fps <= 0) return packed;  // no rate: the timecode stays as it is
    // n is wrapped into one day first, which keeps the sum small and turns steps back into steps
    // forward. At 24 fps, -1 becomes 2073599, so 00:00:00:00 goes to 23:59:59:23.
    setFromCount(p, countOf(p, fps, false) + wrapToDay(n, fps), fps, false);
    return p.pack();
}

double wrapDifference(double d)
{
    // Picks the shorter way around midnight: 00:00:01 minus 23:59:59 is -86398, which becomes 2.
    // Exactly half a day keeps its sign.
    if (d > 43200.0) return d - 86400.0;
    if (d < -43200.0) return d + 86400.0;
    return d;
}

}  // namespace

int VtAddTimecodeFrames(int packed, int n) { return addFrames(packed, n); }

double VtTimecodeDifferenceSeconds(int a, int b, int fps)
{
    VtTimecodeParts pa, pb;
    VtUnpackTimecode(a, pa);
    VtUnpackTimecode(b, pb);
    // fps replaces the rates stored in both timecodes.
    return wrapDifference(pa.seconds(fps) - pb.seconds(fps));
}

double VtTimecodeDifferenceSeconds(int a, int b)
{
    VtTimecodeParts pa, pb;
    VtUnpackTimecode(a, pa);
    VtUnpackTimecode(b, pb);
    // Each timecode uses its own rate, so frame 12 at 24 fps and frame 15 at 30 fps of the same
    // second differ by 0.
    return wrapDifference(pa.seconds(pa.framesPerSecond) - pb.seconds(pb.framesPerSecond));
}

int VtComparePackedTimecodes(int a, int b)
{
    VtTimecodeParts pa, pb;
    VtUnpackTimecode(a, pa);
    VtUnpackTimecode(b, pb);
    // Runs from the hour to the frame and leaves the rates out, so equal times at 24 and 30 fps
    // compare as 0. Midnight is not considered.
    for (int i = 0; i < 4; ++i) {
        if (pa.field(i) < pb.field(i)) return -1;
        if (pa.field(i) > pb.field(i)) return 1;
    }
    return 0;
}

VtFractionalTimecode VtInterpolateFractionalTimecode(const VtFractionalTimecode& a,
                                                     const VtFractionalTimecode& b, float t)
{
    // Different timecodes are treated as neighbours, b one frame after a, however far apart they
    // are. With fractions 0.5 and 0.25, t = 0.5 gives 0.25 + 0.625 = 0.875 on a; t = 0.8 gives 0.1
    // + 1.0 = 1.1, which is 0.1 on b.
    float fb = b.fraction + (a.timecode != b.timecode ? 1.0f : 0.0f);
    float f = (1.0f - t) * a.fraction + t * fb;
    if (f >= 1.0f) return VtFractionalTimecode(b.timecode, f - 1.0f);
    return VtFractionalTimecode(a.timecode, f);
}

void VtInterpolateFractionalTimecode(int* packed, float* fraction, int a, int b, float fractionA,
                                     float fractionB, float t)
{
    VtFractionalTimecode r = VtInterpolateFractionalTimecode(VtFractionalTimecode(a, fractionA),
                                                             VtFractionalTimecode(b, fractionB), t);
    *packed = r.timecode;
    *fraction = r.fraction;
}

int VtTimecodeAtFrame(const char* text, bool dropFrame, int fromFrame, int toFrame, float* fraction,
                      float timecodeRate, float frameRate)
{
    VtTimecodeParts parts;
    // An unparsable text counts from midnight.
    if (!VtParseTimecodeParts(text, parts, false)) parts = VtTimecodeParts();
    // Frames are counted at the nominal rate, so 29.97 counts as 30.
    int fps = int(std::floor(timecodeRate + 0.5f));
    parts.framesPerSecond = fps;
    // The rates' quotient is the number of timecode frames per frame: 13 frames at 120 with
    // timecode at 24 advance by 2.6.
    float advance = frameRate != 0 ? timecodeRate / frameRate * float(toFrame - fromFrame) : 0.0f;
    if (fps <= 0 || !std::isfinite(advance)) {
        if (fraction) *fraction = 0.0f;
        return parts.pack();
    }
    // floor keeps the fraction at or above 0 when going back: -2.6 gives -3 whole frames and a
    // fraction of 0.4.
    float whole = std::floor(advance);
    if (fraction) *fraction = advance - whole;
    // The remainder within one day keeps the cast in range for huge advances.
    long long steps = (long long)std::fmod(double(whole), double(kSecondsPerDay * fps));
    setFromCount(parts, countOf(parts, fps, dropFrame) + steps, fps, dropFrame);
    return parts.pack();
}

VtTimecodeMapper::VtTimecodeMapper(const VtFractionalTimecode& b, int bf, float tcRate, float fRate)
    : timecodeRate(tcRate), frameRate(fRate), base(b), baseFrame(bf)
{
}

VtFractionalTimecode VtTimecodeMapper::timecodeAt(int frame) const
{
    // Multiplied by 1001 and rounded, the fractional rates become whole numbers (29.97 gives
    // 30000, 24 gives 24024), so the steps below are exact integer arithmetic and do not drift
    // over long takes.
    long long t = (long long)std::floor(double(timecodeRate) * 1001.0 + 0.5);
    long long f = (long long)std::floor(double(frameRate) * 1001.0 + 0.5);
    // Without a frame rate, or a base without a timecode rate, there is
    // nothing to advance by: the base stays as it is.
    if (f <= 0 || VtPackedTimecodeFps(base.timecode) <= 0) return VtFractionalTimecode(base.timecode, 0.0f);
    // n counts in units of 1/f timecode frame. With rates 24 and 120, t is 24024 and f is 120120;
    // 13 frames after a base without a fraction n is 312312, so q is 2 and the fraction 72072 /
    // 120120 = 0.6.
    long long n = ((long long)frame - baseFrame) * t + (long long)(base.fraction * float(f));
    long long q = n / f;
    // Integer division truncates toward 0. One frame before that base n is -24024 and q would be
    // 0; lowering it to -1 gives r = 96096 and the fraction 0.8.
    if (n % f != 0 && n < 0) --q;  // floor, also for negative n
    long long r = n - q * f;
    return VtFractionalTimecode(addFrames(base.timecode, q), float(r) / float(f));
}

int VtTimecodeFrameArray::countMismatches(const VtArray<VtTimecodeFrame>& samples,
                                          const VtTimecodeMapper& mapper)
{
    int mismatches = 0;
    for (int i = 0; i < samples.count(); ++i) {
        int expected = mapper.timecodeAt(samples[i].frame).timecode;
        // Both rates are set to 0 so that only hour, minute, second and frame are compared; the
        // fraction of the expected timecode is ignored.
        if (VtPackedTimecodeWithFps(expected, 0) != VtPackedTimecodeWithFps(samples[i].timecode, 0))
            ++mismatches;
    }
    return mismatches;
}

VtDArray<VtFractionalTimecode> VtTimecodeFitCandidates(const VtArray<VtTimecodeFrame>& samples,
                                                       float timecodeRate, float frameRate)
{
    int fps = int(std::floor(timecodeRate + 0.5f));
    // The set merges equal candidates and sorts them, and VtBestTimecodeFit relies on the
    // ascending order when scores tie.
    std::set<VtFractionalTimecode> ordered;
    for (int i = 0; i < samples.count(); ++i) {
        // The sample's own rate label is replaced, because the mapper wraps frames at the rate
        // packed into its base.
        VtFractionalTimecode base(VtPackedTimecodeWithFps(samples[i].timecode, fps), 0.0f);
        VtTimecodeMapper mapper(base, samples[i].frame, timecodeRate, frameRate);
        // Each sample proposes the timecode that frame 1 would have if that sample were right.
        VtFractionalTimecode c = mapper.timecodeAt(1);
        // Rounding up to hundredths lets samples that differ only slightly propose the same
        // candidate: 0.604 becomes 0.61.
        c.fraction = std::ceil(100.0f * c.fraction) / 100.0f;
        ordered.insert(c);
    }
    VtDArray<VtFractionalTimecode> result;
    for (const VtFractionalTimecode& c : ordered) result.add(c);
    return result;
}

VtFractionalTimecode VtBestTimecodeFit(const VtArray<VtTimecodeFrame>& samples, float timecodeRate,
                                       float frameRate)
{
    VtDArray<VtFractionalTimecode> candidates = VtTimecodeFitCandidates(samples, timecodeRate, frameRate);
    VtFractionalTimecode best;
    // Starts at the largest int so that the first candidate is always taken. Without samples there
    // are no candidates, and the default timecode is answered.
    int fewest = INT_MAX;
    for (int i = 0; i < candidates.count(); ++i) {
        // The base frame must be 1, the frame for which the candidates were computed.
        VtTimecodeMapper mapper(candidates[i], 1, timecodeRate, frameRate);
        int m = VtTimecodeFrameArray::countMismatches(samples, mapper);
        // <=: on a tie the later, greater candidate wins.
        if (m <= fewest) {
            fewest = m;
            best = candidates[i];
        }
    }
    return best;
}
