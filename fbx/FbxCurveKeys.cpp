// The curve key list, and the file forms of keys: the 6.x "Key" lists and
// the 7.x attribute runs.
#include "fbx/FbxCurveEval.h"
#include "fbx/detail/FbxScratchDetail.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <unordered_map>

using fbximpl::ScratchArray;

namespace {

typedef FbxAnimCurveDef Def;

// Entries searched one by one before a new entry is simply appended (a
// table with duplicates is compacted once it grows loose).
const size_t kLinearSearchLimit = 64;

FbxCurveKeyAttr attrOf(const FbxCurveKey& k)
{
    FbxCurveKeyAttr a;
    a.flags = k.flags;
    for (int w = 0; w < 4; ++w) a.data[w] = k.data[w];
    return a;
}

// Whether the double is exactly a float (bit for bit, so that -0 and NaN
// payloads survive the round trip).
bool isExactFloat(double v, float& out)
{
    if (std::isfinite(v) && std::fabs(v) > double(FLT_MAX)) return false;
    out = float(v);
    double back = double(out);
    return std::memcmp(&back, &v, sizeof(v)) == 0;
}

const double kSecondsPerTick = 1.0 / (double)FBXSDK_TC_SECOND;

// b - a in seconds; wide arithmetic, since extreme times would overflow.
double seconds(FbxLongLong a, FbxLongLong b) { return (double)((__int128)b - a) * kSecondsPerTick; }

int widthFor(size_t entries) { return entries <= 1 ? 0 : entries <= 256 ? 1 : entries <= 65536 ? 2 : 4; }

struct AttrHash
{
    size_t operator()(const FbxCurveKeyAttr& a) const
    {
        uint64_t h = a.flags;
        for (int w = 0; w < 4; ++w) h = h * 0x9E3779B97F4A7C15ull + a.data[w];
        return size_t(h ^ (h >> 29));
    }
};

} // namespace

// ---- FbxCurveKeyList ----

FbxCurveKeyList::FbxCurveKeyList() : mAttrs(1) {}

void FbxCurveKeyList::clear()
{
    mTimes.clear();
    mFloats.clear();
    mDoubles.clear();
    mWide = false;
    mAttrs.assign(1, FbxCurveKeyAttr());
    mIndex.clear();
    mWidth = 0;
}

void FbxCurveKeyList::reserve(size_t n)
{
    mTimes.reserve(n);
    if (mWide) mDoubles.reserve(n);
    else mFloats.reserve(n);
    mIndex.reserve(n * size_t(mWidth));
}

void FbxCurveKeyList::widenValues()
{
    if (mWide) return;
    mDoubles.assign(mFloats.begin(), mFloats.end());
    std::vector<float>().swap(mFloats);
    mWide = true;
}

void FbxCurveKeyList::setValue(size_t i, double v)
{
    float f;
    if (!mWide && isExactFloat(v, f)) {
        mFloats[i] = f;
        return;
    }
    widenValues();
    mDoubles[i] = v;
}

void FbxCurveKeyList::widenIndex(int width)
{
    if (width <= mWidth) return;
    size_t n = size();
    std::vector<uint8_t> wider(n * size_t(width));
    for (size_t i = 0; i < n; ++i) {
        uint32_t v = attrIndex(i);
        if (width == 1) wider[i] = uint8_t(v);
        else if (width == 2) { uint16_t h = uint16_t(v); std::memcpy(&wider[2 * i], &h, 2); }
        else std::memcpy(&wider[4 * i], &v, 4);
    }
    mIndex.swap(wider);
    mWidth = width;
}

void FbxCurveKeyList::setIndex(size_t i, uint32_t v)
{
    switch (mWidth) {
    case 0: break;
    case 1: mIndex[i] = uint8_t(v); break;
    case 2: { uint16_t h = uint16_t(v); std::memcpy(&mIndex[2 * i], &h, 2); break; }
    default: std::memcpy(&mIndex[4 * i], &v, 4); break;
    }
}

// The table entry for an attribute, added when no entry near the key or in
// a small table has it; the index is widened when the table outgrows it.
uint32_t FbxCurveKeyList::intern(const FbxCurveKeyAttr& a, size_t near)
{
    size_t n = size();
    for (size_t j = near > 0 ? near - 1 : 0; j < n && j <= near + 1; ++j)
        if (mAttrs[attrIndex(j)] == a) return attrIndex(j);
    if (mAttrs.size() <= kLinearSearchLimit)
        for (size_t e = 0; e < mAttrs.size(); ++e)
            if (mAttrs[e] == a) return uint32_t(e);
    mAttrs.push_back(a);
    widenIndex(widthFor(mAttrs.size()));
    return uint32_t(mAttrs.size() - 1);
}

void FbxCurveKeyList::compactIfLoose()
{
    if (mAttrs.size() <= kLinearSearchLimit || mAttrs.size() <= 2 * size()) return;
    std::vector<uint32_t> index(size());
    for (size_t i = 0; i < size(); ++i) index[i] = attrIndex(i);
    assignAttrs(mAttrs, index);
}

void FbxCurveKeyList::setAttr(size_t i, const FbxCurveKeyAttr& a)
{
    if (mAttrs[attrIndex(i)] == a) return;
    if (mAttrs.size() == 1 && size() == 1) {
        mAttrs[0] = a;
        return;
    }
    setIndex(i, intern(a, i));
    compactIfLoose();
}

void FbxCurveKeyList::set(size_t i, const FbxCurveKey& key)
{
    mTimes[i] = key.time;
    setValue(i, key.value);
    setAttr(i, attrOf(key));
}

void FbxCurveKeyList::insert(size_t at, const FbxCurveKey& key)
{
    FbxCurveKeyAttr a = attrOf(key);
    uint32_t entry;
    if (empty()) {
        mAttrs.assign(1, a);
        mIndex.clear();
        mWidth = 0;
        entry = 0;
    } else {
        entry = intern(a, at);
    }
    mTimes.insert(mTimes.begin() + long(at), key.time);
    float f;
    if (!mWide && isExactFloat(key.value, f)) {
        mFloats.insert(mFloats.begin() + long(at), f);
    } else {
        widenValues();
        mDoubles.insert(mDoubles.begin() + long(at), key.value);
    }
    if (mWidth > 0) {
        mIndex.insert(mIndex.begin() + long(at * size_t(mWidth)), size_t(mWidth), uint8_t(0));
        setIndex(at, entry);
    }
    compactIfLoose();
}

void FbxCurveKeyList::erase(size_t at)
{
    mTimes.erase(mTimes.begin() + long(at));
    if (mWide) mDoubles.erase(mDoubles.begin() + long(at));
    else mFloats.erase(mFloats.begin() + long(at));
    if (mWidth > 0)
        mIndex.erase(mIndex.begin() + long(at * size_t(mWidth)), mIndex.begin() + long((at + 1) * size_t(mWidth)));
    if (empty()) clear();
    else compactIfLoose();
}

void FbxCurveKeyList::append(const int64_t* times, const float* values, size_t n)
{
    if (n == 0) return;
    if (empty()) clear();
    uint32_t entry = empty() ? 0 : intern(FbxCurveKeyAttr(), size());
    size_t from = size();
    mTimes.insert(mTimes.end(), times, times + n);
    if (mWide) mDoubles.insert(mDoubles.end(), values, values + n);
    else mFloats.insert(mFloats.end(), values, values + n);
    if (mWidth > 0) {
        mIndex.resize(size() * size_t(mWidth));
        for (size_t i = from; i < size(); ++i) setIndex(i, entry);
    }
}

bool FbxCurveKeyList::adopt(std::vector<int64_t>& times, std::vector<float>& values, size_t n)
{
    if (!empty() || n > times.size() || n > values.size()) return false;
    clear();
    mTimes.swap(times);
    mFloats.swap(values);
    if (mTimes.size() != n || mFloats.size() != n) {
        mTimes.resize(n);
        mFloats.resize(n);
        mTimes.shrink_to_fit();
        mFloats.shrink_to_fit();
    }
    return true;
}

void FbxCurveKeyList::append(const int64_t* times, const double* values, size_t n)
{
    if (n == 0) return;
    if (empty()) clear();
    if (!mWide) {
        // Floats while every value is one.
        std::vector<float> f(n);
        size_t i = 0;
        while (i < n && isExactFloat(values[i], f[i])) ++i;
        if (i == n) {
            append(times, f.data(), n);
            return;
        }
        widenValues();
    }
    uint32_t entry = empty() ? 0 : intern(FbxCurveKeyAttr(), size());
    size_t from = size();
    mTimes.insert(mTimes.end(), times, times + n);
    mDoubles.insert(mDoubles.end(), values, values + n);
    if (mWidth > 0) {
        mIndex.resize(size() * size_t(mWidth));
        for (size_t i = from; i < size(); ++i) setIndex(i, entry);
    }
}

namespace {

// A key list's table as it is filled anew: each value once, in the order
// of the calls. Most curves use a handful of entries: those are told apart
// one by one, with no hash table.
class EntryTable
{
public:
    uint32_t entryOf(const FbxCurveKeyAttr& a)
    {
        if (mEntries.size() < kLinearEntries) {
            for (size_t j = 0; j < mEntries.size(); ++j)
                if (mEntries[j] == a) return uint32_t(j);
        } else {
            if (mSeen.empty())
                for (size_t j = 0; j < mEntries.size(); ++j) mSeen.emplace(mEntries[j], uint32_t(j));
            uint32_t at = mSeen.emplace(a, uint32_t(mEntries.size())).first->second;
            if (at < mEntries.size()) return at;
        }
        mEntries.push_back(a);
        return uint32_t(mEntries.size() - 1);
    }

    // The table as kept: never empty, no spare room.
    std::vector<FbxCurveKeyAttr>& finish()
    {
        if (mEntries.empty()) mEntries.push_back(FbxCurveKeyAttr());
        mEntries.shrink_to_fit();
        return mEntries;
    }

private:
    static const size_t kLinearEntries = 16;
    std::vector<FbxCurveKeyAttr> mEntries;
    std::unordered_map<FbxCurveKeyAttr, uint32_t, AttrHash> mSeen;  // once the entries are many
};

} // namespace

void FbxCurveKeyList::assignAttrs(std::vector<FbxCurveKeyAttr> table, const std::vector<uint32_t>& index)
{
    // Only the entries keys use, each once, in the order keys first use
    // them.
    const uint32_t unset = UINT32_MAX;
    ScratchArray<uint32_t> remap(table.size(), unset);
    EntryTable entries;
    for (uint32_t e : index)
        if (remap[e] == unset) remap[e] = entries.entryOf(table[e]);
    installTable(entries.finish());
    if (mWidth > 0)
        for (size_t i = 0; i < index.size() && i < size(); ++i) setIndex(i, remap[index[i]]);
}

// The new table, with every key at its first entry. The index is made
// before anything changes: running out of memory leaves the list as it
// was.
void FbxCurveKeyList::installTable(std::vector<FbxCurveKeyAttr>& table)
{
    int width = widthFor(table.size());
    std::vector<uint8_t> index(size() * size_t(width), 0);
    mAttrs.swap(table);
    mIndex.swap(index);
    mWidth = width;
}

void FbxCurveKeyList::assignRuns(const FbxCurveKeyAttr* attrs, const int32_t* counts, size_t runs)
{
    // As assignAttrs with one entry per run: the runs that hold keys, in
    // their order, give the table.
    ScratchArray<uint32_t> entry(runs, 0);
    EntryTable entries;
    for (size_t r = 0; r < runs; ++r)
        if (counts[r] > 0) entry[r] = entries.entryOf(attrs[r]);
    installTable(entries.finish());
    if (mWidth == 0) return;
    size_t k = 0;
    for (size_t r = 0; r < runs; ++r)
        for (int32_t c = 0; c < counts[r] && k < size(); ++c) setIndex(k++, entry[r]);
}

bool FbxCurveKeyList::isSorted() const { return std::is_sorted(mTimes.begin(), mTimes.end()); }

void FbxCurveKeyList::stableSortByTime()
{
    if (isSorted()) return;
    size_t n = size();
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return mTimes[a] < mTimes[b]; });
    std::vector<int64_t> times(n);
    std::vector<uint8_t> index(mIndex.size());
    size_t w = size_t(mWidth);
    for (size_t i = 0; i < n; ++i) {
        times[i] = mTimes[order[i]];
        if (w) std::memcpy(&index[i * w], &mIndex[order[i] * w], w);
    }
    mTimes.swap(times);
    mIndex.swap(index);
    if (mWide) {
        std::vector<double> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = mDoubles[order[i]];
        mDoubles.swap(v);
    } else {
        std::vector<float> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = mFloats[order[i]];
        mFloats.swap(v);
    }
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
void markLinearKeys(FbxCurveKeyList& keys, size_t from)
{
    for (size_t i = from; i < keys.size(); ++i) {
        FbxCurveKey k = keys.get(i);
        if (k.GetInterpolation() != Def::eInterpolationLinear) continue;
        k.flags |= Def::eTangentUser;
        double slope = 0.0;
        if (i + 1 < keys.size()) {
            double dt = seconds(k.time, keys.time(i + 1));
            if (dt > 0.0) slope = (keys.value(i + 1) - k.value) / dt;
        }
        if (!std::isfinite(slope) || std::fabs(slope) > 3.0e38) slope = 0.0;
        k.SetRightSlope((float)slope);
        k.SetNextLeftSlope((float)slope);
        keys.setAttr(i, attrOf(k));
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

bool decodeLegacyKeys(LegacyReader& in, FbxCurveKeyList& keys)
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

bool FbxDecodeLegacyKeys(const FbxLegacyKeyItem* items, size_t count, int keyVersion, FbxCurveKeyList& keys)
{
    (void)keyVersion;  // the weight blocks are recognised by their letters
    LegacyReader in(items, count);
    size_t first = keys.size();
    bool ok = decodeLegacyKeys(in, keys);
    markLinearKeys(keys, first);
    return ok;
}

bool FbxDecodeLegacyKeys(const FbxLegacyKeyItem* items, size_t count, int keyVersion,
                         std::vector<FbxCurveKey>& keys)
{
    FbxCurveKeyList list;
    bool ok = FbxDecodeLegacyKeys(items, count, keyVersion, list);
    for (size_t i = 0; i < list.size(); ++i) keys.push_back(list.get(i));
    return ok;
}

namespace {

// Attribute a of the file's runs (data words past the array's end take
// their defaults).
FbxCurveKeyAttr runAttr(size_t a, const int32_t* flags, const uint32_t* dataWords, size_t wordCount)
{
    FbxCurveKeyAttr attr;
    attr.flags = (uint32_t)flags[a];
    for (size_t w = 0; w < 4; ++w) {
        size_t index = a * 4 + w;
        attr.data[w] = index < wordCount ? dataWords[index] : (w == 2 ? Def::kDefaultWeightWord : 0u);
    }
    return attr;
}

// Whether the runs give every key its attribute, as applyRuns would
// without failing.
bool runsCoverKeys(size_t keyCount, size_t flagCount, const int32_t* refCounts, size_t refCount)
{
    if (refCount > flagCount) return false;
    size_t total = 0;
    for (size_t a = 0; a < refCount; ++a) {
        if (refCounts[a] < 0) return false;
        total += size_t(refCounts[a]);
        if (total > keyCount) return false;
    }
    return total == keyCount;
}

// Gives keys 0, 1, ... the attributes of the runs; false (keys from the
// mismatch on untouched) when the counts do not add up to the keys.
template <class SetKey>
bool applyRuns(size_t keyCount, const int32_t* flags, size_t flagCount, const uint32_t* dataWords,
               size_t wordCount, const int32_t* refCounts, size_t refCount, SetKey setKey)
{
    size_t k = 0;
    for (size_t a = 0; a < refCount; ++a) {
        if (refCounts[a] < 0 || a >= flagCount) return false;
        FbxCurveKeyAttr attr = runAttr(a, flags, dataWords, wordCount);
        for (int32_t n = 0; n < refCounts[a]; ++n, ++k) {
            if (k >= keyCount) return false;
            setKey(k, a, attr);
        }
    }
    return k == keyCount;
}

} // namespace

bool FbxApplyKeyAttributes(FbxCurveKeyList& keys, const int32_t* flags, size_t flagCount,
                           const uint32_t* dataWords, size_t wordCount, const int32_t* refCounts,
                           size_t refCount)
{
    // The usual case: the runs cover the keys, so the keys' attributes
    // before do not matter and the runs make the table themselves.
    if (!keys.empty() && runsCoverKeys(keys.size(), flagCount, refCounts, refCount)) {
        ScratchArray<FbxCurveKeyAttr> attrs(refCount, FbxCurveKeyAttr());
        for (size_t a = 0; a < refCount; ++a) attrs[a] = runAttr(a, flags, dataWords, wordCount);
        keys.assignRuns(attrs.data(), refCounts, refCount);
        return true;
    }
    // Else the table of the keys as they are plus one entry per attribute
    // of the file, shared out in one pass and compacted once.
    std::vector<FbxCurveKeyAttr> table;
    table.reserve(keys.attrTable().size() + std::min(std::min(refCount, flagCount), keys.size()));
    table = keys.attrTable();
    size_t base = table.size();
    std::vector<uint32_t> index(keys.size());
    if (keys.indexBits() > 0)
        for (size_t i = 0; i < keys.size(); ++i) index[i] = keys.attrIndex(i);
    bool ok = applyRuns(keys.size(), flags, flagCount, dataWords, wordCount, refCounts, refCount,
                        [&](size_t k, size_t a, const FbxCurveKeyAttr& attr) {
                            if (table.size() <= base + a) {
                                table.resize(base + a + 1);
                                table[base + a] = attr;
                            }
                            index[k] = uint32_t(base + a);
                        });
    keys.assignAttrs(std::move(table), index);
    return ok;
}

bool FbxApplyKeyAttributes(std::vector<FbxCurveKey>& keys, const int32_t* flags, size_t flagCount,
                           const uint32_t* dataWords, size_t wordCount, const int32_t* refCounts,
                           size_t refCount)
{
    return applyRuns(keys.size(), flags, flagCount, dataWords, wordCount, refCounts, refCount,
                     [&](size_t k, size_t, const FbxCurveKeyAttr& attr) {
                         keys[k].flags = attr.flags;
                         for (int w = 0; w < 4; ++w) keys[k].data[w] = attr.data[w];
                     });
}

namespace {

template <class AttrAt>
void collectRuns(size_t count, AttrAt attrAt, std::vector<int32_t>& flags, std::vector<uint32_t>& dataWords,
                 std::vector<int32_t>& refCounts)
{
    flags.clear();
    dataWords.clear();
    refCounts.clear();
    for (size_t i = 0; i < count; ++i) {
        FbxCurveKeyAttr k = attrAt(i);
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

} // namespace

void FbxCollectKeyAttributes(const FbxCurveKeyList& keys, std::vector<int32_t>& flags,
                             std::vector<uint32_t>& dataWords, std::vector<int32_t>& refCounts)
{
    collectRuns(keys.size(), [&](size_t i) { return keys.attr(i); }, flags, dataWords, refCounts);
}

void FbxCollectKeyAttributes(const FbxCurveKey* keys, size_t count, std::vector<int32_t>& flags,
                             std::vector<uint32_t>& dataWords, std::vector<int32_t>& refCounts)
{
    collectRuns(count, [&](size_t i) { return attrOf(keys[i]); }, flags, dataWords, refCounts);
}
