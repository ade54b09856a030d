// Animation curve keys as FBX files store them, and the evaluation of a
// curve at a time.
//
// A key carries the file's "KeyAttrFlags" bits and the four words of its
// "KeyAttrDataFloat" attribute verbatim, so that a curve read from a file and
// written back keeps every bit. Words 0 and 1 are floats (right slope and
// next-left slope of user keys, tension and continuity of TCB keys, the auto
// biases of auto keys); word 2 holds the packed weights (bias for TCB keys)
// and word 3 the packed velocities.
#ifndef FENWIX_FBX_FBXCURVEEVAL_H
#define FENWIX_FBX_FBXCURVEEVAL_H

#include "fbx/FbxTime.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Flag values of keys; the numbers are the file's KeyAttrFlags bits.
struct FbxAnimCurveDef
{
    enum EInterpolationType {
        eInterpolationConstant = 0x00000002,
        eInterpolationLinear = 0x00000004,
        eInterpolationCubic = 0x00000008
    };
    enum ETangentMode {
        eTangentAuto = 0x00000100,
        eTangentTCB = 0x00000200,
        eTangentUser = 0x00000400,
        eTangentGenericBreak = 0x00000800,
        eTangentBreak = eTangentGenericBreak | eTangentUser,
        eTangentAutoBreak = eTangentGenericBreak | eTangentAuto,
        eTangentGenericClamp = 0x00001000,
        eTangentGenericTimeIndependent = 0x00002000,
        eTangentGenericClampProgressive = 0x00004000 | eTangentGenericTimeIndependent
    };
    enum EConstantMode {
        eConstantStandard = 0x00000000,
        eConstantNext = 0x00000100
    };
    enum EWeightedMode {
        eWeightedNone = 0x00000000,
        eWeightedRight = 0x01000000,
        eWeightedNextLeft = 0x02000000,
        eWeightedAll = eWeightedRight | eWeightedNextLeft
    };
    enum EVelocityMode {
        eVelocityNone = 0x00000000,
        eVelocityRight = 0x10000000,
        eVelocityNextLeft = 0x20000000,
        eVelocityAll = eVelocityRight | eVelocityNextLeft
    };
    // Indices of the data words.
    enum EDataIndex {
        eRightSlope = 0,
        eNextLeftSlope = 1,
        eWeights = 2,
        eRightWeight = 2,
        eNextLeftWeight = 3,
        eVelocity = 4,
        eRightVelocity = 4,
        eNextLeftVelocity = 5,
        eTCBTension = 0,
        eTCBContinuity = 1,
        eTCBBias = 2
    };
    // Extrapolation before the first and after the last key ("Type").
    enum EExtrapolationType {
        eConstant = 1,
        eRepetition = 2,
        eMirrorRepetition = 3,
        eKeepSlope = 4,
        eRelativeRepetition = 5
    };

    // Bits that choose the interpolation, the tangent and the other modes.
    static const unsigned kInterpolationMask = 0x0000000e;
    static const unsigned kTangentMask = 0x00007f00;
    static const unsigned kWeightedMask = 0x03000000;
    static const unsigned kVelocityMask = 0x30000000;
    // Weight used when a side is not weighted.
    static constexpr double kDefaultWeight = 1.0 / 3.0;
    // The packed weight word of two default weights (3333 and 3333).
    static const uint32_t kDefaultWeightWord = 0x0D050D05u;
};

// One key of a curve.
struct FbxCurveKey
{
    FbxLongLong time = 0;  // ticks
    double value = 0.0;
    // KeyAttrFlags: cubic with auto tangents unless set.
    uint32_t flags = FbxAnimCurveDef::eInterpolationCubic | FbxAnimCurveDef::eTangentAuto;
    // KeyAttrDataFloat words as raw 32-bit patterns.
    uint32_t data[4] = {0, 0, FbxAnimCurveDef::kDefaultWeightWord, 0};

    FbxAnimCurveDef::EInterpolationType GetInterpolation() const;
    void SetInterpolation(FbxAnimCurveDef::EInterpolationType type);
    // The tangent bits of a cubic key (auto when none is set).
    FbxAnimCurveDef::ETangentMode GetTangentMode(bool includeOverrides = false) const;
    void SetTangentMode(FbxAnimCurveDef::ETangentMode mode);
    FbxAnimCurveDef::EConstantMode GetConstantMode() const;
    void SetConstantMode(FbxAnimCurveDef::EConstantMode mode);
    FbxAnimCurveDef::EWeightedMode GetTangentWeightMode() const;
    void SetTangentWeightMode(FbxAnimCurveDef::EWeightedMode mode);
    FbxAnimCurveDef::EVelocityMode GetTangentVelocityMode() const;
    void SetTangentVelocityMode(FbxAnimCurveDef::EVelocityMode mode);
    bool GetBreak() const;
    void SetBreak(bool on);

    // Words 0 and 1 as floats.
    float GetDataFloat(int word) const;
    void SetDataFloat(int word, float value);
    // The stored slopes of user and broken keys (value per second).
    float GetRightSlope() const { return GetDataFloat(0); }
    float GetNextLeftSlope() const { return GetDataFloat(1); }
    void SetRightSlope(float s) { SetDataFloat(0, s); }
    void SetNextLeftSlope(float s) { SetDataFloat(1, s); }
    // Packed weights of word 2 (bits 0..15 right, 16..31 next-left) and
    // velocities of word 3, each in units of 0.0001.
    double GetRightWeight() const;
    double GetNextLeftWeight() const;
    void SetRightWeight(double w);
    void SetNextLeftWeight(double w);
    double GetRightVelocity() const;
    double GetNextLeftVelocity() const;
    // TCB parameters (words 0, 1 and 2 as floats).
    float GetTension() const { return GetDataFloat(0); }
    float GetContinuity() const { return GetDataFloat(1); }
    float GetBias() const;
    void SetTCB(float tension, float continuity, float bias);

    // A linear key, and a cubic key with user tangents.
    static FbxCurveKey Linear(FbxLongLong time, double value);
    static FbxCurveKey Constant(FbxLongLong time, double value, bool next = false);
    static FbxCurveKey CubicUser(FbxLongLong time, double value, float rightSlope, float nextLeftSlope);
};

// The flags and data words of a key, as the curve key list shares them.
struct FbxCurveKeyAttr
{
    uint32_t flags = FbxAnimCurveDef::eInterpolationCubic | FbxAnimCurveDef::eTangentAuto;
    uint32_t data[4] = {0, 0, FbxAnimCurveDef::kDefaultWeightWord, 0};

    bool operator==(const FbxCurveKeyAttr& o) const
    {
        return flags == o.flags && data[0] == o.data[0] && data[1] == o.data[1] && data[2] == o.data[2] &&
               data[3] == o.data[3];
    }
    bool operator!=(const FbxCurveKeyAttr& o) const { return !(*this == o); }
};

// The keys of a curve, stored by column so that a key costs little more than
// its time and value: times as 64-bit ticks; values as floats while every
// value is exactly a float (what 7.x files store), switching the whole list
// to doubles the first time one is not, so that nothing is ever rounded;
// flags and data words in a table of entries that keys share, with a
// per-key index as wide as the table needs (none for one entry, else 8, 16
// or 32 bits). Keys are handed out and taken by value as FbxCurveKey.
class FbxCurveKeyList
{
public:
    FbxCurveKeyList();

    size_t size() const { return mTimes.size(); }
    bool empty() const { return mTimes.empty(); }
    FbxLongLong time(size_t i) const { return mTimes[i]; }
    const int64_t* times() const { return mTimes.data(); }
    double value(size_t i) const { return mWide ? mDoubles[i] : double(mFloats[i]); }
    // The value column in its stored form (null when the other one is).
    const float* floatValues() const { return mWide ? nullptr : mFloats.data(); }
    const double* doubleValues() const { return mWide ? mDoubles.data() : nullptr; }
    const FbxCurveKeyAttr& attr(size_t i) const { return mAttrs[attrIndex(i)]; }
    uint32_t flags(size_t i) const { return attr(i).flags; }
    FbxCurveKey get(size_t i) const
    {
        FbxCurveKey k;
        k.time = mTimes[i];
        k.value = value(i);
        const FbxCurveKeyAttr& a = attr(i);
        k.flags = a.flags;
        for (int w = 0; w < 4; ++w) k.data[w] = a.data[w];
        return k;
    }
    FbxCurveKey operator[](size_t i) const { return get(i); }

    // Edits. Keys must stay sorted by time: set and setTime do not move keys.
    void set(size_t i, const FbxCurveKey& key);
    void setTime(size_t i, FbxLongLong t) { mTimes[i] = t; }
    void setValue(size_t i, double v);
    void setAttr(size_t i, const FbxCurveKeyAttr& a);
    void insert(size_t at, const FbxCurveKey& key);
    void push_back(const FbxCurveKey& key) { insert(size(), key); }
    void erase(size_t at);
    void clear();
    void reserve(size_t n);

    // Bulk forms for readers: appends keys with the default attributes.
    void append(const int64_t* times, const float* values, size_t n);
    void append(const int64_t* times, const double* values, size_t n);
    // Takes a file's arrays as they are into an empty list (the first n of
    // each; false, nothing taken, when the list is not empty).
    bool adopt(std::vector<int64_t>& times, std::vector<float>& values, size_t n);
    // Gives every key its attribute at once: table entries and one index
    // per key (into table).
    void assignAttrs(std::vector<FbxCurveKeyAttr> table, const std::vector<uint32_t>& index);
    // The same by runs: counts[r] keys in a row take attrs[r] (the counts,
    // none negative, add up to the keys).
    void assignRuns(const FbxCurveKeyAttr* attrs, const int32_t* counts, size_t runs);
    // The index of key i in the table (0 for a one-entry table) and the
    // table itself, for walks over runs of keys.
    uint32_t attrIndex(size_t i) const
    {
        switch (mWidth) {
        case 0: return 0;
        case 1: return mIndex[i];
        case 2: { uint16_t v; std::memcpy(&v, &mIndex[2 * i], 2); return v; }
        default: { uint32_t v; std::memcpy(&v, &mIndex[4 * i], 4); return v; }
        }
    }
    const std::vector<FbxCurveKeyAttr>& attrTable() const { return mAttrs; }
    bool isSorted() const;
    // Sorts by time, keeping the order of keys at equal times.
    void stableSortByTime();

    // The storage chosen: doubles or floats, and the index width in bits.
    bool valuesAreDouble() const { return mWide; }
    int indexBits() const { return 8 * mWidth; }

private:
    uint32_t intern(const FbxCurveKeyAttr& a, size_t near);
    void setIndex(size_t i, uint32_t v);
    void installTable(std::vector<FbxCurveKeyAttr>& table);
    void widenIndex(int width);
    void widenValues();
    void compactIfLoose();

    std::vector<int64_t> mTimes;
    std::vector<float> mFloats;
    std::vector<double> mDoubles;
    bool mWide = false;
    std::vector<FbxCurveKeyAttr> mAttrs;  // never empty
    std::vector<uint8_t> mIndex;          // mWidth bytes per key
    int mWidth = 0;
};

// What a curve gives outside its key range (the file's Pre-/Post-Extrapolation
// records). Repetition -1 means endless; for a repeating mode with a finite
// count the curve is constant beyond the last repetition.
struct FbxCurveExtrapolation
{
    int preType = FbxAnimCurveDef::eConstant;
    int preRepetition = -1;
    int postType = FbxAnimCurveDef::eConstant;
    int postRepetition = -1;
};

// The extrapolation code of a file's "Type" letter: C, R, A, M, K; any other
// letter gives constant.
int FbxExtrapolationFromLetter(char letter);
char FbxExtrapolationLetter(int type);

// The value of a curve at a time (ticks). The keys must be sorted by time
// (equal times allowed: the later key wins from its time on). With no keys
// the result is staticValue; before the first and after the last key it is
// the first or last key's value. A hint (a key index kept between calls,
// any value) speeds up the search when times come in order; the result does
// not depend on it.
double FbxEvaluateCurve(const FbxCurveKey* keys, size_t count, FbxLongLong time, double staticValue);
double FbxEvaluateCurve(const FbxCurveKey* keys, size_t count, FbxLongLong time, double staticValue,
                        const FbxCurveExtrapolation& extrapolation, size_t* hint = nullptr);

// A curve evaluated at times that mostly come in order, as a sampler walks
// its frames: the key search starts where the last one ended, and the
// segment found last keeps what its evaluation takes from the keys alone
// (its kind, span, slopes, weights and control values), so that another
// time inside it costs only the time's own part. Every value is
// FbxEvaluateCurve's, bit for bit, for times in any order. The keys must
// not change while a cursor holds a segment of them (reset forgets it).
class FbxCurveCursor {
public:
    double evaluate(const FbxCurveKeyList& keys, FbxLongLong time, double staticValue,
                    const FbxCurveExtrapolation& extrapolation);
    void reset() { held = nullptr; }

    // What a segment's evaluation takes from its keys.
    struct Segment {
        int kind = 0;  // 0 one value, 1 linear, 2 cubic
        FbxLongLong start = 0, end = 0;
        double value = 0.0;  // kind 0
        double span = 0.0;
        double a = 0.0, difference = 0.0;                                   // kind 1
        double x1 = 0.0, x2 = 0.0, y0 = 0.0, y1 = 0.0, y2 = 0.0, y3 = 0.0;  // kind 2
    };

private:
    size_t hint = 0;
    const FbxCurveKeyList* held = nullptr;  // the keys of the segment, or none
    size_t heldCount = 0;
    Segment segment;
};

// The slopes (value per second) that cubic key i uses on its left and right
// side, as the evaluation computes them (stored, TCB or automatic).
double FbxCurveRightSlope(const FbxCurveKey* keys, size_t count, size_t i);
double FbxCurveLeftSlope(const FbxCurveKey* keys, size_t count, size_t i);
// The same over a key list (the same arithmetic, bit for bit).
double FbxEvaluateCurve(const FbxCurveKeyList& keys, FbxLongLong time, double staticValue,
                        const FbxCurveExtrapolation& extrapolation, size_t* hint = nullptr);
double FbxCurveRightSlope(const FbxCurveKeyList& keys, size_t i);
double FbxCurveLeftSlope(const FbxCurveKeyList& keys, size_t i);

// Index of the last key whose time is at or before the time, or -1 when the
// time lies before the first key.
long FbxCurveFindKey(const FbxCurveKey* keys, size_t count, FbxLongLong time);
// The same, trying the segment at the hint and the next one first; the hint
// becomes the segment found.
long FbxCurveFindKey(const FbxCurveKey* keys, size_t count, FbxLongLong time, size_t& hint);
long FbxCurveFindKey(const FbxCurveKeyList& keys, FbxLongLong time);
long FbxCurveFindKey(const FbxCurveKeyList& keys, FbxLongLong time, size_t& hint);

// Keys of an FBX 6.x "Key" list (KeyVer 4003 to 4008). The list is the run
// of numbers and letters that follows "Key:", in order; binary files give the
// letters as one-character strings. Keys get the flags and data 7.x writers
// give them, so that both copies of a scene evaluate alike: cubic auto keys
// ('a') are auto with clamp-progressive (flat end keys), linear keys are
// linear with user tangents holding the line's slope, and weights are cut
// to the packed 0.0001 units. Returns false, keeping the keys decoded so
// far, when the list ends early or holds an unknown mode.
struct FbxLegacyKeyItem
{
    bool isLetter = false;
    char letter = 0;
    double number = 0.0;
};
bool FbxDecodeLegacyKeys(const FbxLegacyKeyItem* items, size_t count, int keyVersion, FbxCurveKeyList& keys);
bool FbxDecodeLegacyKeys(const FbxLegacyKeyItem* items, size_t count, int keyVersion,
                         std::vector<FbxCurveKey>& keys);

// The attribute runs of a 7.x curve: KeyAttrFlags, KeyAttrDataFloat (raw
// words, 4 per attribute) and KeyAttrRefCount. Returns false when the counts
// do not add up to the keys (the keys then keep their defaults from the
// first mismatch on).
bool FbxApplyKeyAttributes(FbxCurveKeyList& keys, const int32_t* flags, size_t flagCount, const uint32_t* dataWords,
                           size_t wordCount, const int32_t* refCounts, size_t refCount);
bool FbxApplyKeyAttributes(std::vector<FbxCurveKey>& keys, const int32_t* flags, size_t flagCount,
                           const uint32_t* dataWords, size_t wordCount, const int32_t* refCounts,
                           size_t refCount);
// The inverse for writing: one attribute per run of keys with identical flags
// and data.
void FbxCollectKeyAttributes(const FbxCurveKeyList& keys, std::vector<int32_t>& flags,
                             std::vector<uint32_t>& dataWords, std::vector<int32_t>& refCounts);
void FbxCollectKeyAttributes(const FbxCurveKey* keys, size_t count, std::vector<int32_t>& flags,
                             std::vector<uint32_t>& dataWords, std::vector<int32_t>& refCounts);

#endif
