// The compact key list of curves: its storage switches (index widths, float
// and double values), edits against a plain array of keys, the file forms,
// and evaluation over it equal bit for bit to evaluation over the array.
#include "fbx/FbxCurveEval.h"
#include "fbx/fbxsdk.h"
#include "testing/FenwixTest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <limits>
#include <random>
#include <string>

namespace {

typedef FbxAnimCurveDef Def;

// One frame at 24 frames per second, in integer time ticks. Times built as multiples of it compare
// exactly, with no rounding.
const FbxLongLong kFrame = FBXSDK_TC_SECOND / 24;

// Compares bit patterns, which is stricter than == for zeros (0.0 and -0.0 differ) and lets a NaN
// equal a NaN with the same payload.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Rebuilds the plain array through get(), so evaluation over it starts from the very keys the list
// gives back. A key the list stored wrongly would be wrong in both, which is why stored keys are
// checked separately by expectSameKeys.
std::vector<FbxCurveKey> toArray(const FbxCurveKeyList& list)
{
    std::vector<FbxCurveKey> keys;
    for (size_t i = 0; i < list.size(); ++i) keys.push_back(list.get(i));
    return keys;
}

void expectSameKeys(const std::vector<FbxCurveKey>& want, const FbxCurveKeyList& got, const std::string& where)
{
    // The sizes must agree before the loop, which indexes the list by the array's size. A failure
    // here leaves only this helper; the calling test goes on.
    ASSERT_EQ(want.size(), got.size()) << where;
    for (size_t i = 0; i < want.size(); ++i) {
        FbxCurveKey k = got.get(i);
        EXPECT_EQ(k.time, want[i].time) << where << " key " << i;
        EXPECT_TRUE(sameBits(k.value, want[i].value)) << where << " key " << i;
        EXPECT_EQ(k.flags, want[i].flags) << where << " key " << i;
        // The whole data block is compared as raw bytes, so slots that the key's flags don't use
        // must survive as well.
        EXPECT_EQ(std::memcmp(k.data, want[i].data, sizeof k.data), 0) << where << " key " << i;
    }
}

// Each variant gives its own attribute: 5 gives slopes 5 and -5. A float holds integers exactly up
// to 2^24, so even 65537 variants stay distinct.
FbxCurveKey keyWithAttr(FbxLongLong t, double v, uint32_t variant)
{
    FbxCurveKey k = FbxCurveKey::CubicUser(t, v, float(variant), -float(variant));
    return k;
}

// Compares both forms at times around, between and beyond the keys, with
// each extrapolation, and the slopes of every key.
void expectSameEvaluation(const FbxCurveKeyList& list, const std::string& where)
{
    std::vector<FbxCurveKey> keys = toArray(list);
    // front() and back() need at least one key.
    if (keys.empty()) return;
    FbxLongLong first = keys.front().time, last = keys.back().time;
    // With a single key the first and last times are equal. One frame as the least span still
    // gives the extrapolation a range to be sampled on.
    FbxLongLong span = std::max<FbxLongLong>(last - first, kFrame);
    // About 97 samples per span, so roughly 485 over the five spans from two before the first key
    // to two after the last. The floor of 1 keeps the loop advancing.
    FbxLongLong step = std::max<FbxLongLong>(span / 97, 1);
    const int types[] = {Def::eConstant, Def::eRepetition, Def::eMirrorRepetition, Def::eKeepSlope,
                         Def::eRelativeRepetition};
    for (int type : types) {
        FbxCurveExtrapolation ex;
        ex.preType = ex.postType = type;
        // Plain repetition runs with a count of 2 after the last key, the other types with -1, so
        // both settings of the count are used.
        ex.postRepetition = type == Def::eRepetition ? 2 : -1;
        // Each form gets its own search hint, carried from one time to the next. A shared one
        // would let the first form's search steer the second.
        size_t hintA = 0, hintB = 0;
        for (FbxLongLong t = first - 2 * span; t <= last + 2 * span; t += step) {
            double a = FbxEvaluateCurve(keys.data(), keys.size(), t, 1.5, ex, &hintA);
            double b = FbxEvaluateCurve(list, t, 1.5, ex, &hintB);
            // Stops at the first difference, since one wrong key would otherwise report hundreds
            // of samples.
            ASSERT_TRUE(sameBits(a, b)) << where << " type " << type << " at " << t << ": " << a << " vs " << b;
            EXPECT_EQ(hintA, hintB) << where;
        }
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_TRUE(sameBits(FbxCurveRightSlope(keys.data(), keys.size(), i), FbxCurveRightSlope(list, i))) << where;
        EXPECT_TRUE(sameBits(FbxCurveLeftSlope(keys.data(), keys.size(), i), FbxCurveLeftSlope(list, i))) << where;
        // Looks up exact key times, the boundary where a search could land one key too early or
        // too late.
        EXPECT_EQ(FbxCurveFindKey(keys.data(), keys.size(), keys[i].time), FbxCurveFindKey(list, keys[i].time));
    }
}

// The cases sit on both sides of each width change: one attribute needs no index, up to 256 fit in
// 8 bits, up to 65536 in 16, and one more needs 32.
TEST(FbxCurveKeyList, IndexWidthFollowsTheNumberOfDistinctAttributes)
{
    struct Case {
        size_t distinct;
        int bits;
    } cases[] = {{1, 0}, {2, 8}, {256, 8}, {257, 16}, {65536, 16}, {65537, 32}};
    for (const Case& c : cases) {
        FbxCurveKeyList list;
        // At least three keys, so the lists of one or two attributes have keys that share one.
        // With two attributes the variants run 0, 1, 0.
        size_t n = std::max<size_t>(c.distinct, 3);
        std::vector<FbxCurveKey> want;
        for (size_t i = 0; i < n; ++i) {
            FbxCurveKey k = keyWithAttr(FbxLongLong(i) * kFrame, double(i), uint32_t(i % c.distinct));
            want.push_back(k);
            list.push_back(k);
        }
        EXPECT_EQ(list.indexBits(), c.bits) << c.distinct;
        EXPECT_EQ(list.attrTable().size(), c.distinct);
        expectSameKeys(want, list, "distinct " + std::to_string(c.distinct));
        // Back to one attribute through the file form: no index at all.
        int32_t flags[] = {int32_t(Def::eInterpolationLinear)};
        uint32_t words[] = {1, 2, 3, 4};
        // One run that covers all n keys with the one flags entry and its four data words, so the
        // attributes added above drop out of use.
        int32_t refs[] = {int32_t(n)};
        ASSERT_TRUE(FbxApplyKeyAttributes(list, flags, 1, words, 4, refs, 1));
        EXPECT_EQ(list.indexBits(), 0);
        EXPECT_EQ(list.flags(n - 1), uint32_t(Def::eInterpolationLinear));
    }
}

TEST(FbxCurveKeyList, ValuesStayFloatsUntilOneIsNotExactlyAFloat)
{
    FbxCurveKeyList list;
    // Edge cases a float holds exactly: both zeros, a value near the float maximum, a subnormal,
    // infinity and the default NaN. None of them may switch the list to doubles.
    const float floats[] = {0.0f, -0.0f, 1.5f, 3.0e38f, -1e-45f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    std::vector<FbxCurveKey> want;
    for (float f : floats) {
        // The size is read before the push, so the times run 0, 1, 2 and so on.
        want.push_back(FbxCurveKey::Linear(FbxLongLong(want.size()), double(f)));
        list.push_back(want.back());
    }
    EXPECT_FALSE(list.valuesAreDouble());
    expectSameKeys(want, list, "floats");
    // Not floats: a decimal fraction, a double beyond float range, a NaN
    // whose payload a float cannot hold; each switches a fresh list.
    uint64_t nanBits = 0x7ff8000000000001ull;
    double payloadNaN;
    std::memcpy(&payloadNaN, &nanBits, sizeof payloadNaN);
    for (double d : {0.1, 1e300, -1e-300, payloadNaN}) {
        // Each value starts from a fresh copy that still stores floats. Otherwise the first switch
        // would hide whether the later values cause one.
        FbxCurveKeyList l = list;
        std::vector<FbxCurveKey> w = want;
        l.setValue(2, d);
        w[2].value = d;
        EXPECT_TRUE(l.valuesAreDouble()) << d;
        // The switch rewrites the other keys too, so -0.0, the infinity and the NaN must come
        // through it with the same bits.
        expectSameKeys(w, l, "double");
        // Later float values are kept as they are.
        l.setValue(3, 2.25);
        w[3].value = 2.25;
        expectSameKeys(w, l, "double then float");
    }
    // The bulk forms choose the same way.
    const int64_t times[] = {0, 10, 20};
    const double exact[] = {1.0, 0.5, -2.0};
    const double inexact[] = {1.0, 0.1, -2.0};
    FbxCurveKeyList a, b;
    a.append(times, exact, 3);
    // One inexact value in the middle is enough to make the whole list store doubles.
    b.append(times, inexact, 3);
    EXPECT_FALSE(a.valuesAreDouble());
    EXPECT_TRUE(b.valuesAreDouble());
    // Read back through a float, 0.1 would be about 0.1000000015, so exact equality proves the
    // double was kept.
    EXPECT_EQ(b.value(1), 0.1);
}

// Random edits through the curve's calls, mirrored on a sorted array.
TEST(FbxCurveKeyList, CurveEditsMatchAPlainArray)
{
    FbxManager* manager = FbxManager::Create();
    FbxAnimCurve* curve = FbxAnimCurve::Create(manager, "c");
    std::vector<FbxCurveKey> model;
    // A fixed seed repeats the same random numbers from run to run.
    std::mt19937 rng(7);
    // Gives the index of the first key not earlier than t. That is both where a new key goes and
    // where a key of the same time would be.
    auto find = [&](FbxLongLong t) {
        return size_t(std::lower_bound(model.begin(), model.end(), t,
                                       [](const FbxCurveKey& k, FbxLongLong v) { return k.time < v; }) -
                      model.begin());
    };
    for (int step = 0; step < 3000; ++step) {
        int op = int(rng() % 6);
        // Only 400 possible times for 3000 steps, so adds often hit a time that is already taken.
        FbxLongLong t = FbxLongLong(rng() % 400) * kFrame;
        if (op <= 1 || model.empty()) {
            // Up to 300 attributes in the first half, then only 3, so many table entries fall out
            // of use and the size check at the end has something to catch. Half of the values are
            // tenths, which mostly need doubles.
            FbxCurveKey k = keyWithAttr(t, (rng() % 2) ? double(rng() % 100) * 0.1 : double(rng() % 100),
                                        uint32_t(rng() % (step < 1500 ? 300 : 3)));
            size_t at = find(t);
            // A key at a taken time replaces the old one, so the model never holds two keys of one
            // time, and KeyAdd has to do the same.
            if (at < model.size() && model[at].time == t) model[at] = k;
            else model.insert(model.begin() + long(at), k);
            curve->KeyAdd(FbxTime(t), k);
        } else {
            size_t i = rng() % model.size();
            if (op == 2) {
                model.erase(model.begin() + long(i));
                curve->KeyRemove(int(i));
            } else if (op == 3) {
                // Quarters below 250 are exact floats, so the model's double and the curve's value
                // have the same bits.
                float v = float(rng() % 1000) * 0.25f;
                model[i].value = v;
                curve->KeySetValue(int(i), v);
            } else if (op == 4) {
                model[i].SetInterpolation(Def::eInterpolationConstant);
                curve->KeySetInterpolation(int(i), Def::eInterpolationConstant);
            } else {
                FbxCurveKey k = model[i];
                k.SetTangentMode(Def::eTangentTCB);
                k.SetTCB(0.5f, float(rng() % 3), 0.0f);
                // KeySet is modelled as taking the key out and putting it back by time. The time
                // is unchanged here, so it returns to its old index with new tangent data.
                model.erase(model.begin() + long(i));
                size_t at = find(k.time);
                if (at < model.size() && model[at].time == k.time) model[at] = k;
                else model.insert(model.begin() + long(at), k);
                curve->KeySet(int(i), k);
            }
        }
        if (step % 500 == 499) expectSameKeys(model, curve->Keys(), "step " + std::to_string(step));
    }
    expectSameKeys(model, curve->Keys(), "end");
    // Edits that leave most of the table unused compact it.
    EXPECT_LE(curve->Keys().attrTable().size(), std::max<size_t>(64, 2 * model.size()));
    expectSameEvaluation(curve->Keys(), "edited");
    manager->Destroy();
}

TEST(FbxCurveKeyList, FileFormsMatchTheArrayForms)
{
    // Runs of attributes, one of them empty, and a data array cut short.
    const int32_t flags[] = {int32_t(Def::eInterpolationLinear), int32_t(Def::eInterpolationConstant),
                             int32_t(Def::eInterpolationCubic | Def::eTangentTCB),
                             int32_t(Def::eInterpolationLinear)};
    // Four words belong to each flags entry, so 16 words serve the four attributes above.
    const uint32_t words[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // With 14 words the last attribute has only two of its four. The runs {2, 3} cover five of six
    // keys, {7} reaches past the end, {-1} is negative, and the last case has five runs for four
    // attributes. The array form is the reference for each.
    struct Case {
        std::vector<int32_t> refs;
        size_t keys;
        size_t wordCount;
    } cases[] = {{{2, 0, 3, 1}, 6, 14}, {{2, 3}, 6, 16}, {{7}, 6, 16}, {{-1}, 6, 16}, {{1, 1, 1, 1, 1}, 6, 16}};
    // Keys of one attribute and keys of their own before: the keys the runs
    // leave (when they fall short) keep theirs.
    for (bool ownBefore : {false, true})
    for (const Case& c : cases) {
        std::vector<FbxCurveKey> array;
        FbxCurveKeyList list;
        for (size_t i = 0; i < c.keys; ++i) {
            array.push_back(ownBefore ? keyWithAttr(0, 0.0, uint32_t(i)) : FbxCurveKey());
            array.back().time = FbxLongLong(i) * kFrame;
            array.back().value = double(i);
            list.push_back(array.back());
        }
        bool a = FbxApplyKeyAttributes(array, flags, 4, words, c.wordCount, c.refs.data(), c.refs.size());
        bool b = FbxApplyKeyAttributes(list, flags, 4, words, c.wordCount, c.refs.data(), c.refs.size());
        // Only agreement is asked for: whether a case is accepted is left to the array form.
        EXPECT_EQ(a, b);
        expectSameKeys(array, list, "apply");
        std::vector<int32_t> fa, fb, ra, rb;
        std::vector<uint32_t> wa, wb;
        FbxCollectKeyAttributes(array.data(), array.size(), fa, wa, ra);
        FbxCollectKeyAttributes(list, fb, wb, rb);
        // Equal flags, words and counts mean that both forms split the keys into the same runs in
        // the same order.
        EXPECT_EQ(fa, fb);
        EXPECT_EQ(wa, wb);
        EXPECT_EQ(ra, rb);
    }
    // Runs that repeat attributes share one entry each, in the order keys
    // first use them, whether few (told apart one by one) or many (hashed).
    for (uint32_t distinct : {3u, 40u}) {
        std::vector<int32_t> manyFlags, manyRefs;
        std::vector<uint32_t> manyWords;
        FbxCurveKeyList list;
        std::vector<FbxCurveKey> array;
        for (uint32_t a = 0; a < 3 * distinct; ++a) {
            // 7 shares no factor with 3 or 40, so each block of `distinct` runs visits every
            // attribute once: 0, 7, 14 and so on for 40. Three blocks use each attribute three
            // times.
            uint32_t v = (a * 7) % distinct;
            manyFlags.push_back(int32_t(Def::eInterpolationLinear));
            manyWords.insert(manyWords.end(), {v, 0, v, 0});
            // Run lengths alternate between 1 and 2, so the run index and the key index drift
            // apart.
            manyRefs.push_back(int32_t(a % 2 + 1));
            for (int32_t k = 0; k < manyRefs.back(); ++k) {
                array.push_back(FbxCurveKey::Linear(FbxLongLong(array.size()) * kFrame, double(a)));
                list.push_back(array.back());
            }
        }
        bool a = FbxApplyKeyAttributes(array, manyFlags.data(), manyFlags.size(), manyWords.data(), manyWords.size(),
                                       manyRefs.data(), manyRefs.size());
        bool b = FbxApplyKeyAttributes(list, manyFlags.data(), manyFlags.size(), manyWords.data(), manyWords.size(),
                                       manyRefs.data(), manyRefs.size());
        EXPECT_TRUE(a && b);
        expectSameKeys(array, list, "repeated runs");
        ASSERT_EQ(list.attrTable().size(), distinct);
        // Run e is the first to use entry e, so the table must hold the values in the order the
        // runs produced them.
        for (uint32_t e = 0; e < distinct; ++e) EXPECT_EQ(list.attrTable()[e].data[0], (e * 7) % distinct);
    }
    // Sorting keeps keys of equal times in their order, as a stable sort
    // of the array does.
    std::vector<FbxCurveKey> array;
    FbxCurveKeyList list;
    const FbxLongLong times[] = {5, 3, 5, 1, 3, 9, 0, 5};
    for (size_t i = 0; i < 8; ++i) {
        // Each key has its own value and attribute, so a sort that moved times without the rest
        // would show.
        array.push_back(keyWithAttr(times[i], double(i) * 0.1, uint32_t(i)));
        list.push_back(array.back());
    }
    std::stable_sort(array.begin(), array.end(),
                     [](const FbxCurveKey& x, const FbxCurveKey& y) { return x.time < y.time; });
    // push_back keeps the order given. Sorted by time, the keys come out as indices 6, 3, 1, 4, 0,
    // 2, 7, 5.
    EXPECT_FALSE(list.isSorted());
    list.stableSortByTime();
    expectSameKeys(array, list, "sorted");
}

// A curve of every kind of key evaluates alike over both forms.
TEST(FbxCurveKeyList, EvaluationEqualsTheArrayFormBitForBit)
{
    FbxCurveKeyList list;
    for (int i = 0; i < 60; ++i) {
        // In frames the times run 0, 3, 6, 6, 9, so every third key shares its time with the next.
        // Key 30 lands on frame 59, after key 29 on 60, so both forms must also agree on keys out
        // of order.
        FbxLongLong t = kFrame * (i * 2 + (i % 3)) - (i == 30 ? kFrame : 0);
        double v = std::sin(i * 0.9) * 10.0;
        FbxCurveKey k;
        switch (i % 7) {
        case 0: k = FbxCurveKey::Linear(t, v); break;
        // The indices that reach this case are alternately odd and even, so both settings of the
        // last argument occur.
        case 1: k = FbxCurveKey::Constant(t, v, i % 2 == 0); break;
        case 2: k = FbxCurveKey::CubicUser(t, v, 3.0f, -2.0f); break;
        case 3:
            k.time = t, k.value = v;
            k.SetTangentMode(Def::eTangentTCB);
            k.SetTCB(0.2f, -0.3f, 0.4f);
            break;
        case 4:
            k.time = t, k.value = v;
            // The flags are added to those a default key already has, so its interpolation stays.
            k.flags |= Def::eTangentGenericClampProgressive | Def::eWeightedAll;
            k.SetRightWeight(0.2);
            k.SetNextLeftWeight(0.6);
            break;
        case 5:
            k.time = t, k.value = v;
            k.flags |= Def::eTangentGenericClamp | Def::eTangentGenericBreak;
            k.SetDataFloat(0, 700.0f);
            k.SetDataFloat(1, -30.0f);
            break;
        default: k.time = t, k.value = v; break;
        }
        list.push_back(k);
    }
    EXPECT_TRUE(list.valuesAreDouble());
    expectSameEvaluation(list, "synthetic");
}

// Every curve of the animation samples, as the importer stores it.
TEST(FbxCurveKeyList, SampleCurvesEvaluateAsTheirArrays)
{
    FENWIX_REQUIRE_SHARED("fbx-samples");
    std::string dir = fenwix_test::sharedPath("fbx-samples");
    std::vector<std::string> files;
    // If the folder can't be opened the list stays empty, and the count check below fails the
    // test.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            bool animated = name.find("tangent") != std::string::npos || name.find("extrapolation") != std::string::npos ||
                            name.find("anim") != std::string::npos || name.find("interpolation") != std::string::npos ||
                            name.find("auto_clamp") != std::string::npos;
            // The length test comes first, because size() - 4 would wrap around for a shorter
            // name.
            if (animated && name.size() > 4 && name.compare(name.size() - 4, 4, ".fbx") == 0) files.push_back(name);
        }
        closedir(d);
    }
    // readdir gives no fixed order; sorting makes failures appear in the same order on each
    // machine.
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 20u);
    size_t curves = 0;
    for (const std::string& name : files) {
        FbxManager* manager = FbxManager::Create();
        FbxScene* scene = FbxScene::Create(manager, "");
        FbxImporter* importer = FbxImporter::Create(manager, "");
        std::string path = dir + "/" + name;
        ASSERT_TRUE(importer->Initialize(path.c_str(), -1, nullptr) && importer->Import(scene)) << name;
        // The importer goes before the curves are read, so these must belong to the scene.
        importer->Destroy();
        for (int i = 0; i < scene->GetSrcObjectCount<FbxAnimCurve>(); ++i) {
            const FbxAnimCurve* c = scene->GetSrcObject<FbxAnimCurve>(i);
            expectSameEvaluation(c->Keys(), name + " " + c->GetName());
            ++curves;
        }
        manager->Destroy();
    }
    // Guards against a pass in which the files load but hardly any curves are found and compared.
    EXPECT_GT(curves, 100u);
}

} // namespace
