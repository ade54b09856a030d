// Curve evaluation. The rules for cubic keys whose slopes the file does not
// store ("auto" keys) are reconstructed from values that the authoring tools
// give for test scenes; they reproduce those values to about 1e-3 (the
// references are printed with three to six decimals):
//
// - Time-independent auto keys (Maya's default): the slope of the line
//   through the two neighbours.
// - Other auto keys (MotionBuilder's smooth keys): the left and right
//   difference quotients blended by the key's bias b (word 0 of the key for
//   its right side, word 1 of the previous key for its left side, in percent;
//   the right side is stored negated): s = (1+b)/2 * left + (1-b)/2 * right.
//   Biases beyond +-500 % add an absolute slope of 40 * (|b|-5)^2 value units
//   per second against the sign of the bias, turned over when the key is a
//   peak (left quotient above the right one). Keys without the break bit
//   store equal biases on both sides.
// - End keys: the one-sided quotient, or 0 with clamp-progressive.
// - Clamp (0x1000): slope 0 when the key's value is within 0.05 of a
//   neighbour's. Clamp-progressive (0x4000): the slope is limited so that
//   the curve does not overshoot its neighbours, and is 0 at an extremum.
// - Velocity words are ignored: the references match without them.
#include "fbx/FbxCurveEval.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

typedef FbxAnimCurveDef Def;

const double kSecondsPerTick = 1.0 / (double)FBXSDK_TC_SECOND;
const double kClampThreshold = 0.05;

float wordAsFloat(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, sizeof(f));
    return f;
}

uint32_t floatAsWord(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, sizeof(w));
    return w;
}

// b - a in seconds; wide arithmetic, since extreme times would overflow.
double seconds(FbxLongLong a, FbxLongLong b) { return (double)((__int128)b - a) * kSecondsPerTick; }

unsigned interpolationOf(const FbxCurveKey& k)
{
    unsigned bits = k.flags & Def::kInterpolationMask;
    if (bits & Def::eInterpolationConstant) return Def::eInterpolationConstant;
    if (bits & Def::eInterpolationLinear) return Def::eInterpolationLinear;
    return Def::eInterpolationCubic;
}

bool isUser(const FbxCurveKey& k) { return (k.flags & Def::eTangentUser) != 0; }
bool isTCB(const FbxCurveKey& k) { return !isUser(k) && (k.flags & Def::eTangentTCB) != 0; }
bool hasBit(const FbxCurveKey& k, unsigned bit) { return (k.flags & bit) == bit; }

double rightWeight(const FbxCurveKey& k)
{
    if (!(k.flags & Def::eWeightedRight)) return Def::kDefaultWeight;
    return (k.data[2] & 0xffffu) * 0.0001;
}

double nextLeftWeight(const FbxCurveKey& k)
{
    if (!(k.flags & Def::eWeightedNextLeft)) return Def::kDefaultWeight;
    return ((k.data[2] >> 16) & 0xffffu) * 0.0001;
}

// The slope of an auto key from its bias and its difference quotients.
double biasedSlope(double bias, double left, double right)
{
    double b = std::max(-5.0, std::min(5.0, bias));
    double s = (1.0 + b) / 2.0 * left + (1.0 - b) / 2.0 * right;
    if (std::fabs(bias) > 5.0) {
        double extra = 40.0 * (std::fabs(bias) - 5.0) * (std::fabs(bias) - 5.0);
        if (bias > 0) extra = -extra;
        if (left > right) extra = -extra;
        s += extra;
    }
    return s;
}

double autoSlope(const FbxCurveKey* keys, size_t count, size_t i, bool leftSide)
{
    const FbxCurveKey& k = keys[i];
    bool progressive = hasBit(k, Def::eTangentGenericClampProgressive);
    bool independent = hasBit(k, Def::eTangentGenericTimeIndependent);
    if (count < 2) return 0.0;
    if (i == 0 || i == count - 1) {
        const FbxCurveKey& a = i == 0 ? keys[0] : keys[count - 2];
        const FbxCurveKey& b = i == 0 ? keys[1] : keys[count - 1];
        double dt = seconds(a.time, b.time);
        double q = (progressive || dt <= 0.0) ? 0.0 : (b.value - a.value) / dt;
        if (independent) return q;
        double bias = i == 0 ? -wordAsFloat(k.data[0]) / 100.0 : wordAsFloat(keys[i - 1].data[1]) / 100.0;
        return biasedSlope(bias, q, q);
    }
    const FbxCurveKey& p = keys[i - 1];
    const FbxCurveKey& q = keys[i + 1];
    double dl = seconds(p.time, k.time);
    double dr = seconds(k.time, q.time);
    if (dl <= 0.0 || dr <= 0.0) return 0.0;
    double sl = (k.value - p.value) / dl;
    double sr = (q.value - k.value) / dr;
    double s;
    if (independent) {
        s = (q.value - p.value) / (dl + dr);
    } else {
        // The left side's bias is stored on the previous key (word 1), the
        // right side's negated on this key (word 0).
        double bias = leftSide ? wordAsFloat(p.data[1]) / 100.0 : -wordAsFloat(k.data[0]) / 100.0;
        s = biasedSlope(bias, sl, sr);
    }
    if (k.flags & Def::eTangentGenericClamp) {
        if (std::fabs(k.value - p.value) <= kClampThreshold || std::fabs(k.value - q.value) <= kClampThreshold)
            s = 0.0;
    }
    if (progressive) {
        if (sl * sr <= 0.0) return 0.0;
        double limit = std::min(std::fabs(k.value - p.value) / (nextLeftWeight(p) * dl),
                                std::fabs(q.value - k.value) / (rightWeight(k) * dr));
        if (std::fabs(s) > limit) s = std::copysign(limit, s);
    }
    return s;
}

// Kochanek-Bartels tangents from tension, continuity and bias.
double tcbSlope(const FbxCurveKey* keys, size_t count, size_t i, bool leftSide)
{
    const FbxCurveKey& k = keys[i];
    double t = k.GetTension(), c = k.GetContinuity(), b = k.GetBias();
    if (count < 2) return 0.0;
    if (i == 0 || i == count - 1) {
        const FbxCurveKey& a = i == 0 ? keys[0] : keys[count - 2];
        const FbxCurveKey& e = i == 0 ? keys[1] : keys[count - 1];
        double dt = seconds(a.time, e.time);
        return dt > 0.0 ? (1.0 - t) * (e.value - a.value) / dt : 0.0;
    }
    const FbxCurveKey& p = keys[i - 1];
    const FbxCurveKey& q = keys[i + 1];
    double dl = seconds(p.time, k.time), dr = seconds(k.time, q.time);
    if (dl <= 0.0 || dr <= 0.0) return 0.0;
    double sl = (k.value - p.value) / dl, sr = (q.value - k.value) / dr;
    if (leftSide) return 0.5 * (1 - t) * ((1 + b) * (1 - c) * sl + (1 - b) * (1 + c) * sr);
    return 0.5 * (1 - t) * ((1 + b) * (1 + c) * sl + (1 - b) * (1 - c) * sr);
}

// Solves x(u) = x for a Bezier curve from 0 to 1 with inner abscissae x1, x2
// (monotone when both lie in [0, 1]).
double solveBezier(double x1, double x2, double x)
{
    if (std::fabs(x1 - 1.0 / 3.0) < 1e-12 && std::fabs(x2 - 2.0 / 3.0) < 1e-12) return x;
    double lo = 0.0, hi = 1.0, u = x;
    for (int it = 0; it < 60; ++it) {
        double v = 1.0 - u;
        double xu = 3 * v * v * u * x1 + 3 * v * u * u * x2 + u * u * u;
        double dx = 3 * v * v * x1 + 6 * v * u * (x2 - x1) + 3 * u * u * (1.0 - x2);
        if (std::fabs(xu - x) < 1e-14) return u;
        if (xu < x) lo = u;
        else hi = u;
        double next = dx > 1e-12 ? u - (xu - x) / dx : -1.0;
        u = (next > lo && next < hi) ? next : 0.5 * (lo + hi);
    }
    return u;
}

double evaluateSegment(const FbxCurveKey* keys, size_t count, size_t i, FbxLongLong time)
{
    const FbxCurveKey& a = keys[i];
    const FbxCurveKey& b = keys[i + 1];
    unsigned interp = interpolationOf(a);
    if (interp == Def::eInterpolationConstant)
        return (a.flags & Def::eConstantNext) ? b.value : a.value;
    double span = seconds(a.time, b.time);
    if (span <= 0.0) return b.value;
    double x = seconds(a.time, time) / span;
    if (interp == Def::eInterpolationLinear) return a.value + (b.value - a.value) * x;
    double sr = FbxCurveRightSlope(keys, count, i);
    double sl = FbxCurveLeftSlope(keys, count, i + 1);
    double wr = rightWeight(a), wl = nextLeftWeight(a);
    double u = solveBezier(wr, 1.0 - wl, x);
    double y0 = a.value, y1 = a.value + sr * wr * span, y2 = b.value - sl * wl * span, y3 = b.value;
    double v = 1.0 - u;
    return v * v * v * y0 + 3 * v * v * u * y1 + 3 * v * u * u * y2 + u * u * u * y3;
}

double evaluateInside(const FbxCurveKey* keys, size_t count, FbxLongLong time, size_t* hint)
{
    if (time <= keys[0].time) return keys[0].value;
    if (time >= keys[count - 1].time) return keys[count - 1].value;
    long i = hint ? FbxCurveFindKey(keys, count, time, *hint) : FbxCurveFindKey(keys, count, time);
    if (keys[i].time == time) return keys[i].value;
    return evaluateSegment(keys, count, (size_t)i, time);
}

// The slope at an end key for keep-slope extrapolation (value per second).
double endSlope(const FbxCurveKey* keys, size_t count, bool atStart)
{
    if (count < 2) return 0.0;
    size_t i = atStart ? 0 : count - 2;
    const FbxCurveKey& a = keys[i];
    const FbxCurveKey& b = keys[i + 1];
    unsigned interp = interpolationOf(a);
    if (interp == Def::eInterpolationConstant) return 0.0;
    double span = seconds(a.time, b.time);
    if (interp == Def::eInterpolationLinear) return span > 0 ? (b.value - a.value) / span : 0.0;
    return atStart ? FbxCurveRightSlope(keys, count, 0) : FbxCurveLeftSlope(keys, count, count - 1);
}

// Folds a time outside the key range into it for the repeating modes. The
// arithmetic is 128-bit: key times from a file may lie anywhere in the
// 64-bit range, and their difference need not fit in it.
double extrapolate(const FbxCurveKey* keys, size_t count, FbxLongLong time, int type, int repetition,
                   bool before, size_t* hint)
{
    typedef __int128 Wide;
    const FbxCurveKey& first = keys[0];
    const FbxCurveKey& last = keys[count - 1];
    Wide period = (Wide)last.time - first.time;
    FbxLongLong end = before ? first.time : last.time;
    if (type == Def::eKeepSlope) {
        return (before ? first.value : last.value) + endSlope(keys, count, before) * seconds(end, time);
    }
    if (period <= 0 || (type != Def::eRepetition && type != Def::eMirrorRepetition &&
                        type != Def::eRelativeRepetition))
        return before ? first.value : last.value;
    Wide distance = before ? (Wide)first.time - time : (Wide)time - last.time;
    Wide cycle = (distance - 1) / period + 1;  // 1 for the first repetition
    if (repetition >= 0 && cycle > repetition) {
        cycle = repetition;
        if (cycle == 0) return before ? first.value : last.value;
        distance = cycle * period;
    }
    Wide offset = distance - (cycle - 1) * period;  // in (0, period]
    bool mirrored = type == Def::eMirrorRepetition && (cycle % 2) == 1;
    Wide local;
    if (before) local = mirrored ? (Wide)first.time + offset : (Wide)last.time - offset;
    else local = mirrored ? (Wide)last.time - offset : (Wide)first.time + offset;
    // Inside [first.time, last.time] by construction, so it fits.
    double v = evaluateInside(keys, count, (FbxLongLong)local, hint);
    if (type == Def::eRelativeRepetition) {
        double delta = last.value - first.value;
        v += (before ? -1.0 : 1.0) * (double)cycle * delta;
    }
    return v;
}

} // namespace

// ---- FbxCurveKey ----

FbxAnimCurveDef::EInterpolationType FbxCurveKey::GetInterpolation() const
{
    return (FbxAnimCurveDef::EInterpolationType)interpolationOf(*this);
}

void FbxCurveKey::SetInterpolation(FbxAnimCurveDef::EInterpolationType type)
{
    flags = (flags & ~Def::kInterpolationMask) | (uint32_t)type;
    if (type != Def::eInterpolationCubic) flags &= ~(Def::kWeightedMask | Def::kVelocityMask);
    if (type == Def::eInterpolationCubic && !(flags & Def::kTangentMask)) flags |= Def::eTangentAuto;
}

FbxAnimCurveDef::ETangentMode FbxCurveKey::GetTangentMode(bool includeOverrides) const
{
    unsigned bits = flags & (includeOverrides ? Def::kTangentMask
                                              : (unsigned)(Def::eTangentAuto | Def::eTangentTCB |
                                                           Def::eTangentUser | Def::eTangentGenericBreak));
    if (bits == 0) bits = Def::eTangentAuto;
    return (FbxAnimCurveDef::ETangentMode)bits;
}

void FbxCurveKey::SetTangentMode(FbxAnimCurveDef::ETangentMode mode)
{
    flags = (flags & ~Def::kTangentMask) | ((uint32_t)mode & Def::kTangentMask);
}

FbxAnimCurveDef::EConstantMode FbxCurveKey::GetConstantMode() const
{
    return (flags & Def::eConstantNext) ? Def::eConstantNext : Def::eConstantStandard;
}

void FbxCurveKey::SetConstantMode(FbxAnimCurveDef::EConstantMode mode)
{
    flags = (flags & ~(uint32_t)Def::eConstantNext) | (uint32_t)mode;
}

FbxAnimCurveDef::EWeightedMode FbxCurveKey::GetTangentWeightMode() const
{
    return (FbxAnimCurveDef::EWeightedMode)(flags & Def::kWeightedMask);
}

void FbxCurveKey::SetTangentWeightMode(FbxAnimCurveDef::EWeightedMode mode)
{
    flags = (flags & ~Def::kWeightedMask) | ((uint32_t)mode & Def::kWeightedMask);
}

FbxAnimCurveDef::EVelocityMode FbxCurveKey::GetTangentVelocityMode() const
{
    return (FbxAnimCurveDef::EVelocityMode)(flags & Def::kVelocityMask);
}

void FbxCurveKey::SetTangentVelocityMode(FbxAnimCurveDef::EVelocityMode mode)
{
    flags = (flags & ~Def::kVelocityMask) | ((uint32_t)mode & Def::kVelocityMask);
}

bool FbxCurveKey::GetBreak() const { return (flags & Def::eTangentGenericBreak) != 0; }

void FbxCurveKey::SetBreak(bool on)
{
    if (on) flags |= Def::eTangentGenericBreak;
    else flags &= ~(uint32_t)Def::eTangentGenericBreak;
}

float FbxCurveKey::GetDataFloat(int word) const
{
    if (word < 0 || word > 3) return 0.0f;
    return wordAsFloat(data[word]);
}

void FbxCurveKey::SetDataFloat(int word, float value)
{
    if (word < 0 || word > 3) return;
    data[word] = floatAsWord(value);
}

static uint32_t packUnit(double w)
{
    if (!(w >= 0.0)) w = 0.0;
    double units = std::floor(w * 10000.0 + 0.5);
    if (units > 65535.0) units = 65535.0;
    return (uint32_t)units;
}

double FbxCurveKey::GetRightWeight() const { return (data[2] & 0xffffu) * 0.0001; }
double FbxCurveKey::GetNextLeftWeight() const { return ((data[2] >> 16) & 0xffffu) * 0.0001; }
void FbxCurveKey::SetRightWeight(double w) { data[2] = (data[2] & 0xffff0000u) | packUnit(w); }
void FbxCurveKey::SetNextLeftWeight(double w) { data[2] = (data[2] & 0x0000ffffu) | (packUnit(w) << 16); }
double FbxCurveKey::GetRightVelocity() const { return (int16_t)(data[3] & 0xffffu) * 0.0001; }
double FbxCurveKey::GetNextLeftVelocity() const { return (int16_t)((data[3] >> 16) & 0xffffu) * 0.0001; }
float FbxCurveKey::GetBias() const { return wordAsFloat(data[2]); }

void FbxCurveKey::SetTCB(float tension, float continuity, float bias)
{
    data[0] = floatAsWord(tension);
    data[1] = floatAsWord(continuity);
    data[2] = floatAsWord(bias);
}

FbxCurveKey FbxCurveKey::Linear(FbxLongLong time, double value)
{
    FbxCurveKey k;
    k.time = time;
    k.value = value;
    k.flags = Def::eInterpolationLinear;
    return k;
}

FbxCurveKey FbxCurveKey::Constant(FbxLongLong time, double value, bool next)
{
    FbxCurveKey k;
    k.time = time;
    k.value = value;
    k.flags = Def::eInterpolationConstant | (next ? (uint32_t)Def::eConstantNext : 0u);
    return k;
}

FbxCurveKey FbxCurveKey::CubicUser(FbxLongLong time, double value, float rightSlope, float nextLeftSlope)
{
    FbxCurveKey k;
    k.time = time;
    k.value = value;
    k.flags = Def::eInterpolationCubic | Def::eTangentUser;
    k.SetRightSlope(rightSlope);
    k.SetNextLeftSlope(nextLeftSlope);
    return k;
}

// ---- evaluation ----

int FbxExtrapolationFromLetter(char letter)
{
    switch (letter) {
    case 'R': return Def::eRepetition;
    case 'A': return Def::eRelativeRepetition;
    case 'M': return Def::eMirrorRepetition;
    case 'K': return Def::eKeepSlope;
    default: return Def::eConstant;
    }
}

char FbxExtrapolationLetter(int type)
{
    switch (type) {
    case Def::eRepetition: return 'R';
    case Def::eRelativeRepetition: return 'A';
    case Def::eMirrorRepetition: return 'M';
    case Def::eKeepSlope: return 'K';
    default: return 'C';
    }
}

long FbxCurveFindKey(const FbxCurveKey* keys, size_t count, FbxLongLong time)
{
    size_t lo = 0, hi = count;  // first key with time > t lies in [lo, hi]
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (keys[mid].time <= time) lo = mid + 1;
        else hi = mid;
    }
    return (long)lo - 1;
}

long FbxCurveFindKey(const FbxCurveKey* keys, size_t count, FbxLongLong time, size_t& hint)
{
    // The segment found last time, or the one after it, when the time lies
    // in it: playback asks for times in order. Checked against the keys as
    // they are now, so it gives what the full search gives.
    for (size_t i = hint; i < count && i <= hint + 1; ++i)
        if (keys[i].time <= time && (i + 1 == count || time < keys[i + 1].time)) {
            hint = i;
            // The keys the next time in order will read; asked for now, they
            // arrive while the rest of the scene is evaluated (a hint only:
            // no value depends on it).
            if (i + 3 < count) {
                __builtin_prefetch(keys + i + 2);
                __builtin_prefetch(reinterpret_cast<const char*>(keys + i + 3) + sizeof(FbxCurveKey) - 1);
            }
            return long(i);
        }
    long found = FbxCurveFindKey(keys, count, time);
    hint = found > 0 ? size_t(found) : 0;
    return found;
}

double FbxCurveRightSlope(const FbxCurveKey* keys, size_t count, size_t i)
{
    if (i >= count) return 0.0;
    const FbxCurveKey& k = keys[i];
    if (isUser(k)) return k.GetRightSlope();
    if (isTCB(k)) return tcbSlope(keys, count, i, false);
    return autoSlope(keys, count, i, false);
}

double FbxCurveLeftSlope(const FbxCurveKey* keys, size_t count, size_t i)
{
    if (i >= count) return 0.0;
    const FbxCurveKey& k = keys[i];
    if (isUser(k)) return i > 0 ? keys[i - 1].GetNextLeftSlope() : k.GetRightSlope();
    if (isTCB(k)) return tcbSlope(keys, count, i, true);
    return autoSlope(keys, count, i, true);
}

double FbxEvaluateCurve(const FbxCurveKey* keys, size_t count, FbxLongLong time, double staticValue)
{
    if (!keys || count == 0) return staticValue;
    return evaluateInside(keys, count, time, nullptr);
}

double FbxEvaluateCurve(const FbxCurveKey* keys, size_t count, FbxLongLong time, double staticValue,
                        const FbxCurveExtrapolation& ex, size_t* hint)
{
    if (!keys || count == 0) return staticValue;
    if (time < keys[0].time) return extrapolate(keys, count, time, ex.preType, ex.preRepetition, true, hint);
    if (time > keys[count - 1].time)
        return extrapolate(keys, count, time, ex.postType, ex.postRepetition, false, hint);
    return evaluateInside(keys, count, time, hint);
}

// ---- file forms ----

namespace {

bool isWeightLetter(char c) { return c == 'n' || c == 'a' || c == 'r' || c == 'l' || c == 'c'; }

class LegacyReader
{
public:
    LegacyReader(const FbxLegacyKeyItem* items, size_t count) : mItems(items), mCount(count) {}
    bool atEnd() const { return mPos >= mCount; }
    bool number(double& out)
    {
        if (atEnd() || mItems[mPos].isLetter) return false;
        out = mItems[mPos++].number;
        return true;
    }
    bool letter(char& out)
    {
        if (atEnd() || !mItems[mPos].isLetter) return false;
        out = mItems[mPos++].letter;
        return true;
    }
    bool nextIsWeightLetter() const
    {
        return !atEnd() && mItems[mPos].isLetter && isWeightLetter(mItems[mPos].letter);
    }

private:
    const FbxLegacyKeyItem* mItems;
    size_t mCount;
    size_t mPos = 0;
};

// A 6.x weight in the packed units of the 7.x word, cut off as the 7.x
// writers do (0.722972 becomes 7229, not 7230), so that both copies bend
// their segments alike. Their weights are floats, so is the product here: a
// weight printed as 0.29 gives 2900 (in doubles it would be 2899.99...).
uint32_t legacyWeightUnits(double w)
{
    if (!(w >= 0.0)) return 0;
    if (w >= 6.5535) return 65535u;
    float units = std::floor((float)w * 10000.0f);
    return units > 65535.0f ? 65535u : (uint32_t)units;
}

void setLegacyWeights(FbxCurveKey& key, const double* right, const double* nextLeft)
{
    if (right) key.data[2] = (key.data[2] & 0xffff0000u) | legacyWeightUnits(*right);
    if (nextLeft) key.data[2] = (key.data[2] & 0x0000ffffu) | (legacyWeightUnits(*nextLeft) << 16);
}

// Weight blocks after a cubic key: n (none), a right nextLeft, r right,
// l nextLeft, c (none).
bool readWeights(LegacyReader& in, FbxCurveKey& key)
{
    while (in.nextIsWeightLetter()) {
        char w = 0;
        in.letter(w);
        double a = 0, b = 0;
        if (w == 'a') {
            if (!in.number(a) || !in.number(b)) return false;
            key.flags |= Def::eWeightedAll;
            setLegacyWeights(key, &a, &b);
        } else if (w == 'r') {
            if (!in.number(a)) return false;
            key.flags |= Def::eWeightedRight;
            setLegacyWeights(key, &a, nullptr);
        } else if (w == 'l') {
            if (!in.number(b)) return false;
            key.flags |= Def::eWeightedNextLeft;
            setLegacyWeights(key, nullptr, &b);
        }
    }
    return true;
}

// 7.x writers store linear keys as linear with user tangents whose slopes
// are the line's to the next key (0 on the last key). The tangent bit
// matters: a cubic key before a linear one then ends its segment with its
// own stored next-left slope, as in the 7.x copy, not with an automatic one.
void markLinearKeys(std::vector<FbxCurveKey>& keys, size_t from)
{
    for (size_t i = from; i < keys.size(); ++i) {
        FbxCurveKey& k = keys[i];
        if (interpolationOf(k) != Def::eInterpolationLinear) continue;
        k.flags |= Def::eTangentUser;
        double slope = 0.0;
        if (i + 1 < keys.size()) {
            double dt = seconds(k.time, keys[i + 1].time);
            if (dt > 0.0) slope = (keys[i + 1].value - k.value) / dt;
        }
        if (!std::isfinite(slope) || std::fabs(slope) > 3.0e38) slope = 0.0;
        k.SetRightSlope((float)slope);
        k.SetNextLeftSlope((float)slope);
    }
}

bool skipNumbers(LegacyReader& in, int n)
{
    double ignored;
    for (int i = 0; i < n; ++i)
        if (!in.number(ignored)) return false;
    return true;
}

bool readCubic(LegacyReader& in, FbxCurveKey& key)
{
    char mode = 0;
    if (!in.letter(mode)) return false;
    key.flags = Def::eInterpolationCubic;
    double r = 0, l = 0;
    switch (mode) {
    case 's':
    case 'b':
        if (!in.number(r) || !in.number(l)) return false;
        key.flags |= Def::eTangentUser | (mode == 'b' ? (uint32_t)Def::eTangentGenericBreak : 0u);
        key.SetRightSlope((float)r);
        key.SetNextLeftSlope((float)l);
        return readWeights(in, key);
    case 't': {
        double t = 0, c = 0, b = 0;
        if (!in.number(t) || !in.number(c) || !in.number(b)) return false;
        key.flags |= Def::eTangentTCB;
        key.SetTCB((float)t, (float)c, (float)b);
        return readWeights(in, key);
    }
    case 'a':
        // 7.x writers store these keys as auto with clamp-progressive (which
        // includes time-independent): flat slopes at the first and last key,
        // no overshoot between keys. Plain auto would give the end keys the
        // one-sided slope and turn a two-key curve into a straight line.
        key.flags |= Def::eTangentAuto | Def::eTangentGenericClampProgressive;
        return readWeights(in, key);
    case 'p':
    case 'q':
        // Rare modes of old writers with unknown meaning: read as auto.
        key.flags |= Def::eTangentAuto;
        return skipNumbers(in, 2) && readWeights(in, key);
    case 'd':
        key.flags |= Def::eTangentAuto;
        return skipNumbers(in, 1) && readWeights(in, key);
    default:
        return false;
    }
}

} // namespace

namespace {

bool decodeLegacyKeys(LegacyReader& in, std::vector<FbxCurveKey>& keys)
{
    while (!in.atEnd()) {
        FbxCurveKey key;
        double time = 0, value = 0;
        char mode = 0;
        if (!in.number(time) || !in.number(value) || !in.letter(mode)) return false;
        if (!(std::fabs(time) < 9.2e18)) return false;
        key.time = (FbxLongLong)time;
        key.value = value;
        if (mode == 'L') {
            key.flags = Def::eInterpolationLinear;
        } else if (mode == 'C') {
            char which = 0;
            if (!in.letter(which)) return false;
            key.flags = Def::eInterpolationConstant | (which == 'n' ? (uint32_t)Def::eConstantNext : 0u);
        } else if (mode == 'U') {
            if (!readCubic(in, key)) return false;
        } else {
            return false;
        }
        keys.push_back(key);
    }
    return true;
}

} // namespace

bool FbxDecodeLegacyKeys(const FbxLegacyKeyItem* items, size_t count, int keyVersion,
                         std::vector<FbxCurveKey>& keys)
{
    (void)keyVersion;  // the weight blocks are recognised by their letters
    LegacyReader in(items, count);
    size_t first = keys.size();
    bool ok = decodeLegacyKeys(in, keys);
    markLinearKeys(keys, first);
    return ok;
}

bool FbxApplyKeyAttributes(std::vector<FbxCurveKey>& keys, const int32_t* flags, size_t flagCount,
                           const uint32_t* dataWords, size_t wordCount, const int32_t* refCounts,
                           size_t refCount)
{
    size_t k = 0;
    for (size_t a = 0; a < refCount; ++a) {
        if (refCounts[a] < 0 || a >= flagCount) return false;
        for (int32_t n = 0; n < refCounts[a]; ++n, ++k) {
            if (k >= keys.size()) return false;
            keys[k].flags = (uint32_t)flags[a];
            for (size_t w = 0; w < 4; ++w) {
                size_t index = a * 4 + w;
                keys[k].data[w] = index < wordCount ? dataWords[index] : (w == 2 ? Def::kDefaultWeightWord : 0u);
            }
        }
    }
    return k == keys.size();
}

void FbxCollectKeyAttributes(const FbxCurveKey* keys, size_t count, std::vector<int32_t>& flags,
                             std::vector<uint32_t>& dataWords, std::vector<int32_t>& refCounts)
{
    flags.clear();
    dataWords.clear();
    refCounts.clear();
    for (size_t i = 0; i < count; ++i) {
        const FbxCurveKey& k = keys[i];
        bool same = !refCounts.empty() && (uint32_t)flags.back() == k.flags &&
                    std::equal(k.data, k.data + 4, dataWords.end() - 4);
        if (same) {
            ++refCounts.back();
            continue;
        }
        flags.push_back((int32_t)k.flags);
        dataWords.insert(dataWords.end(), k.data, k.data + 4);
        refCounts.push_back(1);
    }
}
