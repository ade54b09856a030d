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

// Two forms of the same key sequence: an array of key records (the form
// tests and callers build) and a curve's key list. The evaluation below is
// written once for both, so both give the same bits.
struct KeyArray
{
    const FbxCurveKey* keys;
    const FbxCurveKey& operator[](size_t i) const { return keys[i]; }
    FbxLongLong time(size_t i) const { return keys[i].time; }
    void prefetch(size_t i) const
    {
        __builtin_prefetch(keys + i);
        __builtin_prefetch(reinterpret_cast<const char*>(keys + i + 1) + sizeof(FbxCurveKey) - 1);
    }
};

// A key list read through its columns; the value type and whether all keys
// share one attribute are fixed per instance, so that reading a key costs
// two loads and, for indexed attributes, one more.
float wordAsFloat(uint32_t w);

// A key of a list as the evaluation reads it: time and value, and the
// flags and data words where the list keeps them (read only when used).
// Its accessors are those of FbxCurveKey, bit for bit.
struct KeyRef
{
    FbxLongLong time;
    double value;
    const uint32_t& flags;
    const uint32_t (&data)[4];
    float GetTension() const { return wordAsFloat(data[0]); }
    float GetContinuity() const { return wordAsFloat(data[1]); }
    float GetBias() const { return wordAsFloat(data[2]); }
    float GetRightSlope() const { return wordAsFloat(data[0]); }
    float GetNextLeftSlope() const { return wordAsFloat(data[1]); }
};

// A key list read through its columns; the value type and whether all keys
// share one attribute are fixed per instance, so that reading a key costs
// two loads and, for indexed attributes, one more.
template <class Value, bool Shared>
struct KeyColumns
{
    const int64_t* times;
    const Value* values;
    const FbxCurveKeyAttr* attrs;
    const FbxCurveKeyList* list;
    KeyRef operator[](size_t i) const
    {
        const FbxCurveKeyAttr& a = attrs[Shared ? 0 : list->attrIndex(i)];
        return KeyRef{times[i], double(values[i]), a.flags, a.data};
    }
    FbxLongLong time(size_t i) const { return times[i]; }
    void prefetch(size_t i) const
    {
        __builtin_prefetch(times + i + 1);
        __builtin_prefetch(values + i + 1);
    }
};

// Calls f with the view that fits the list.
template <class F>
auto withColumns(const FbxCurveKeyList& l, F f)
{
    bool shared = l.indexBits() == 0;
    const FbxCurveKeyAttr* a = l.attrTable().data();
    if (const float* v = l.floatValues())
        return shared ? f(KeyColumns<float, true>{l.times(), v, a, &l})
                      : f(KeyColumns<float, false>{l.times(), v, a, &l});
    const double* v = l.doubleValues();
    return shared ? f(KeyColumns<double, true>{l.times(), v, a, &l}) : f(KeyColumns<double, false>{l.times(), v, a, &l});
}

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

template <class Key>
unsigned interpolationOf(const Key& k)
{
    unsigned bits = k.flags & Def::kInterpolationMask;
    if (bits & Def::eInterpolationConstant) return Def::eInterpolationConstant;
    if (bits & Def::eInterpolationLinear) return Def::eInterpolationLinear;
    return Def::eInterpolationCubic;
}

template <class Key>
bool isUser(const Key& k) { return (k.flags & Def::eTangentUser) != 0; }
template <class Key>
bool isTCB(const Key& k) { return !isUser(k) && (k.flags & Def::eTangentTCB) != 0; }
template <class Key>
bool hasBit(const Key& k, unsigned bit) { return (k.flags & bit) == bit; }

template <class Key>
double rightWeight(const Key& k)
{
    if (!(k.flags & Def::eWeightedRight)) return Def::kDefaultWeight;
    return (k.data[2] & 0xffffu) * 0.0001;
}

template <class Key>
double nextLeftWeight(const Key& k)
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

template <class K>
double autoSlope(const K& keys, size_t count, size_t i, bool leftSide)
{
    const auto& k = keys[i];
    bool progressive = hasBit(k, Def::eTangentGenericClampProgressive);
    bool independent = hasBit(k, Def::eTangentGenericTimeIndependent);
    if (count < 2) return 0.0;
    if (i == 0 || i == count - 1) {
        const auto& a = i == 0 ? keys[0] : keys[count - 2];
        const auto& b = i == 0 ? keys[1] : keys[count - 1];
        double dt = seconds(a.time, b.time);
        double q = (progressive || dt <= 0.0) ? 0.0 : (b.value - a.value) / dt;
        if (independent) return q;
        double bias = i == 0 ? -wordAsFloat(k.data[0]) / 100.0 : wordAsFloat(keys[i - 1].data[1]) / 100.0;
        return biasedSlope(bias, q, q);
    }
    const auto& p = keys[i - 1];
    const auto& q = keys[i + 1];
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
template <class K>
double tcbSlope(const K& keys, size_t count, size_t i, bool leftSide)
{
    const auto& k = keys[i];
    double t = k.GetTension(), c = k.GetContinuity(), b = k.GetBias();
    if (count < 2) return 0.0;
    if (i == 0 || i == count - 1) {
        const auto& a = i == 0 ? keys[0] : keys[count - 2];
        const auto& e = i == 0 ? keys[1] : keys[count - 1];
        double dt = seconds(a.time, e.time);
        return dt > 0.0 ? (1.0 - t) * (e.value - a.value) / dt : 0.0;
    }
    const auto& p = keys[i - 1];
    const auto& q = keys[i + 1];
    double dl = seconds(p.time, k.time), dr = seconds(k.time, q.time);
    if (dl <= 0.0 || dr <= 0.0) return 0.0;
    double sl = (k.value - p.value) / dl, sr = (q.value - k.value) / dr;
    if (leftSide) return 0.5 * (1 - t) * ((1 + b) * (1 - c) * sl + (1 - b) * (1 + c) * sr);
    return 0.5 * (1 - t) * ((1 + b) * (1 + c) * sl + (1 - b) * (1 - c) * sr);
}

template <class K>
long findKey(const K& keys, size_t count, FbxLongLong time)
{
    size_t lo = 0, hi = count;  // first key with time > t lies in [lo, hi]
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (keys.time(mid) <= time) lo = mid + 1;
        else hi = mid;
    }
    return (long)lo - 1;
}

template <class K>
long findKey(const K& keys, size_t count, FbxLongLong time, size_t& hint)
{
    // The segment found last time, or the one after it, when the time lies
    // in it: playback asks for times in order. Checked against the keys as
    // they are now, so it gives what the full search gives.
    for (size_t i = hint; i < count && i <= hint + 1; ++i)
        if (keys.time(i) <= time && (i + 1 == count || time < keys.time(i + 1))) {
            hint = i;
            // The keys the next time in order will read; asked for now, they
            // arrive while the rest of the scene is evaluated (a hint only:
            // no value depends on it).
            if (i + 3 < count) keys.prefetch(i + 2);
            return long(i);
        }
    long found = findKey(keys, count, time);
    hint = found > 0 ? size_t(found) : 0;
    return found;
}

template <class K>
double rightSlope(const K& keys, size_t count, size_t i)
{
    if (i >= count) return 0.0;
    const auto& k = keys[i];
    if (isUser(k)) return k.GetRightSlope();
    if (isTCB(k)) return tcbSlope(keys, count, i, false);
    return autoSlope(keys, count, i, false);
}

template <class K>
double leftSlope(const K& keys, size_t count, size_t i)
{
    if (i >= count) return 0.0;
    const auto& k = keys[i];
    if (isUser(k)) return i > 0 ? keys[i - 1].GetNextLeftSlope() : k.GetRightSlope();
    if (isTCB(k)) return tcbSlope(keys, count, i, true);
    return autoSlope(keys, count, i, true);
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

// What the evaluation of segment i (keys i and i + 1) takes from the keys
// alone, worked out once for a cursor or for one time.
template <class K>
void prepareSegment(const K& keys, size_t count, size_t i, FbxCurveCursor::Segment& s)
{
    const auto& a = keys[i];
    const auto& b = keys[i + 1];
    s.start = a.time;
    s.end = b.time;
    unsigned interp = interpolationOf(a);
    if (interp == Def::eInterpolationConstant) {
        s.kind = 0;
        s.value = (a.flags & Def::eConstantNext) ? b.value : a.value;
        return;
    }
    double span = seconds(a.time, b.time);
    if (span <= 0.0) {
        s.kind = 0;
        s.value = b.value;
        return;
    }
    s.span = span;
    if (interp == Def::eInterpolationLinear) {
        s.kind = 1;
        s.a = a.value;
        s.difference = b.value - a.value;
        return;
    }
    double sr = rightSlope(keys, count, i);
    double sl = leftSlope(keys, count, i + 1);
    double wr = rightWeight(a), wl = nextLeftWeight(a);
    s.kind = 2;
    s.x1 = wr;
    s.x2 = 1.0 - wl;
    s.y0 = a.value;
    s.y1 = a.value + sr * wr * span;
    s.y2 = b.value - sl * wl * span;
    s.y3 = b.value;
}

// The segment's value at a time inside it.
double valueInSegment(const FbxCurveCursor::Segment& s, FbxLongLong time)
{
    if (s.kind == 0) return s.value;
    double x = seconds(s.start, time) / s.span;
    if (s.kind == 1) return s.a + s.difference * x;
    double u = solveBezier(s.x1, s.x2, x);
    double v = 1.0 - u;
    return v * v * v * s.y0 + 3 * v * v * u * s.y1 + 3 * v * u * u * s.y2 + u * u * u * s.y3;
}

template <class K>
double evaluateSegment(const K& keys, size_t count, size_t i, FbxLongLong time)
{
    FbxCurveCursor::Segment s;
    prepareSegment(keys, count, i, s);
    return valueInSegment(s, time);
}

template <class K>
double evaluateInside(const K& keys, size_t count, FbxLongLong time, size_t* hint)
{
    if (time <= keys.time(0)) return keys[0].value;
    if (time >= keys.time(count - 1)) return keys[count - 1].value;
    long i = hint ? findKey(keys, count, time, *hint) : findKey(keys, count, time);
    if (keys.time(size_t(i)) == time) return keys[size_t(i)].value;
    return evaluateSegment(keys, count, (size_t)i, time);
}

// The slope at an end key for keep-slope extrapolation (value per second).
template <class K>
double endSlope(const K& keys, size_t count, bool atStart)
{
    if (count < 2) return 0.0;
    size_t i = atStart ? 0 : count - 2;
    const auto& a = keys[i];
    const auto& b = keys[i + 1];
    unsigned interp = interpolationOf(a);
    if (interp == Def::eInterpolationConstant) return 0.0;
    double span = seconds(a.time, b.time);
    if (interp == Def::eInterpolationLinear) return span > 0 ? (b.value - a.value) / span : 0.0;
    return atStart ? rightSlope(keys, count, 0) : leftSlope(keys, count, count - 1);
}

// Folds a time outside the key range into it for the repeating modes. The
// arithmetic is 128-bit: key times from a file may lie anywhere in the
// 64-bit range, and their difference need not fit in it.
template <class K>
double extrapolate(const K& keys, size_t count, FbxLongLong time, int type, int repetition,
                   bool before, size_t* hint)
{
    typedef __int128 Wide;
    const auto& first = keys[0];
    const auto& last = keys[count - 1];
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

template <class K>
double evaluate(const K& keys, size_t count, FbxLongLong time, const FbxCurveExtrapolation& ex, size_t* hint)
{
    if (time < keys.time(0)) return extrapolate(keys, count, time, ex.preType, ex.preRepetition, true, hint);
    if (time > keys.time(count - 1))
        return extrapolate(keys, count, time, ex.postType, ex.postRepetition, false, hint);
    return evaluateInside(keys, count, time, hint);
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
    return findKey(KeyArray{keys}, count, time);
}

long FbxCurveFindKey(const FbxCurveKey* keys, size_t count, FbxLongLong time, size_t& hint)
{
    return findKey(KeyArray{keys}, count, time, hint);
}

long FbxCurveFindKey(const FbxCurveKeyList& keys, FbxLongLong time)
{
    return withColumns(keys, [&](const auto& view) { return findKey(view, keys.size(), time); });
}

long FbxCurveFindKey(const FbxCurveKeyList& keys, FbxLongLong time, size_t& hint)
{
    return withColumns(keys, [&](const auto& view) { return findKey(view, keys.size(), time, hint); });
}

double FbxCurveRightSlope(const FbxCurveKey* keys, size_t count, size_t i)
{
    return rightSlope(KeyArray{keys}, count, i);
}

double FbxCurveLeftSlope(const FbxCurveKey* keys, size_t count, size_t i)
{
    return leftSlope(KeyArray{keys}, count, i);
}

double FbxCurveRightSlope(const FbxCurveKeyList& keys, size_t i)
{
    return withColumns(keys, [&](const auto& view) { return rightSlope(view, keys.size(), i); });
}

double FbxCurveLeftSlope(const FbxCurveKeyList& keys, size_t i)
{
    return withColumns(keys, [&](const auto& view) { return leftSlope(view, keys.size(), i); });
}

double FbxEvaluateCurve(const FbxCurveKey* keys, size_t count, FbxLongLong time, double staticValue)
{
    if (!keys || count == 0) return staticValue;
    return evaluateInside(KeyArray{keys}, count, time, nullptr);
}

double FbxEvaluateCurve(const FbxCurveKey* keys, size_t count, FbxLongLong time, double staticValue,
                        const FbxCurveExtrapolation& ex, size_t* hint)
{
    if (!keys || count == 0) return staticValue;
    return evaluate(KeyArray{keys}, count, time, ex, hint);
}

double FbxEvaluateCurve(const FbxCurveKeyList& keys, FbxLongLong time, double staticValue,
                        const FbxCurveExtrapolation& ex, size_t* hint)
{
    if (keys.empty()) return staticValue;
    return withColumns(keys, [&](const auto& view) { return evaluate(view, keys.size(), time, ex, hint); });
}

double FbxCurveCursor::evaluate(const FbxCurveKeyList& keys, FbxLongLong time, double staticValue,
                                const FbxCurveExtrapolation& extrapolation)
{
    // Inside the segment held every other key lies before its start or
    // from its end on: the search would find it again, and no key's time.
    if (held == &keys && heldCount == keys.size() && segment.start < time && time < segment.end)
        return valueInSegment(segment, time);
    const size_t count = keys.size();
    if (count == 0) return staticValue;
    if (time <= keys.time(0) || time >= keys.time(count - 1))
        return FbxEvaluateCurve(keys, time, staticValue, extrapolation, &hint);
    return withColumns(keys, [&](const auto& view) {
        long i = findKey(view, count, time, hint);
        if (view.time(size_t(i)) == time) return view[size_t(i)].value;
        prepareSegment(view, count, size_t(i), segment);
        held = &keys;
        heldCount = count;
        return valueInSegment(segment, time);
    });
}
