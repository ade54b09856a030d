/*
 * Tests the evaluation of animation curves, first on small key lists built in code and then on
 * sample files. For the samples, a reference table names the file copies of each scene and the
 * values expected at given frames. One test digs the keys out of the 6.x or 7.x records and
 * evaluates them directly, another goes through the importer's scene curves, and both are held to
 * the same rows. The last two tests compare the plain evaluation with the search hint and the
 * cursor, which carry state between calls. A cursor needs a reset when key values change but their
 * count does not.
 */
#include "fbx/FbxCurveEval.h"
#include "fbx/FbxDocument.h"
#include "fbx/fbxsdk.h"
#include "testing/FenwixTest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace {

typedef FbxAnimCurveDef Def;

// Ticks in one frame at 24 frames per second. The division leaves no remainder: the result is
// 1924423250, the same number that appears as the second key's time in the legacy key list further
// down.
const FbxLongLong kFrame24 = FBXSDK_TC_SECOND / 24;

// The fallback of -99 is not among the values expected through this helper, so a static value
// returned in place of a key's value makes the test fail.
double eval(const std::vector<FbxCurveKey>& keys, FbxLongLong t, double fallback = -99.0)
{
    return FbxEvaluateCurve(keys.data(), keys.size(), t, fallback);
}

TEST(FbxCurveEval, KeylessCurveGivesStaticValueAndOneKeyItsValue)
{
    // With a count of 0 there is no key to read, so a null key pointer is allowed and the static
    // value comes back unchanged.
    EXPECT_EQ(FbxEvaluateCurve(nullptr, 0, 12345, 4.5), 4.5);
    std::vector<FbxCurveKey> keys{FbxCurveKey::Linear(kFrame24 * 3, 7.0)};
    EXPECT_EQ(eval(keys, 0), 7.0);
    EXPECT_EQ(eval(keys, kFrame24 * 100), 7.0);
}

TEST(FbxCurveEval, ConstantLinearAndEndValues)
{
    // A segment is shaped by the key at its left end. The key at 10 is of the constant-next kind,
    // so the times between 10 and 20 already show the 4.0 of the key at 20.
    std::vector<FbxCurveKey> keys{FbxCurveKey::Constant(0, 1.0), FbxCurveKey::Constant(10, 2.0, true),
                                  FbxCurveKey::Linear(20, 4.0), FbxCurveKey::Linear(30, 0.0)};
    EXPECT_EQ(eval(keys, -5), 1.0);   // before the first key: its value
    EXPECT_EQ(eval(keys, 5), 1.0);    // stepped
    EXPECT_EQ(eval(keys, 15), 4.0);   // constant-next takes the next key's value
    EXPECT_EQ(eval(keys, 10), 2.0);   // at a key: its own value
    EXPECT_DOUBLE_EQ(eval(keys, 25), 2.0);
    EXPECT_EQ(eval(keys, 1000), 0.0);
}

TEST(FbxCurveEval, CubicUserTangentsAreHermiteWithSlopesPerSecond)
{
    // Slopes of 1 value per second over one second, 0 -> 0: the Hermite
    // curve h10 + h11.
    std::vector<FbxCurveKey> keys{FbxCurveKey::CubicUser(0, 0.0, 1.0f, 1.0f),
                                  FbxCurveKey::CubicUser(FBXSDK_TC_SECOND, 0.0, 0.0f, 0.0f)};
    // Both slopes of the segment sit on its left key: the third argument is the slope leaving it,
    // the fourth the slope arriving at the next key. At u = 0.25 the terms are 0.140625 and
    // -0.046875, which gives 0.09375. The second key's own slopes belong to a segment after it and
    // play no part.
    for (double u : {0.1, 0.25, 0.5, 0.8}) {
        FbxTime t;
        t.SetSecondDouble(u);
        EXPECT_NEAR(eval(keys, t.Get()), u * (1 - u) * (1 - u) + u * u * (u - 1), 1e-9) << u;
    }
}

TEST(FbxCurveEval, WeightsBendTheSegment)
{
    // Weighted right tangent with weight ~0 and next-left weight ~0: the
    // control points sit on the ends, so the curve is a smooth step.
    std::vector<FbxCurveKey> keys{FbxCurveKey::CubicUser(0, 0.0, 0.0f, 0.0f),
                                  FbxCurveKey::CubicUser(FBXSDK_TC_SECOND, 1.0, 0.0f, 0.0f)};
    // The weights of a segment are also held by its left key, so only keys[0] is changed although
    // one of the weights bends the arrival at keys[1].
    keys[0].SetTangentWeightMode(Def::eWeightedAll);
    keys[0].SetRightWeight(0.0001);
    keys[0].SetNextLeftWeight(0.0001);
    FbxTime half;
    half.SetSecondDouble(0.5);
    EXPECT_NEAR(eval(keys, half.Get()), 0.5, 1e-9);
    FbxTime quarter;
    quarter.SetSecondDouble(0.25);
    // With control points on the ends, x(u) and y(u) are the same cubic.
    EXPECT_NEAR(eval(keys, quarter.Get()), 0.25, 1e-4);
    // The first control point moves to x = 0.9 while its value stays 0, since the slope is 0. Time
    // 0.25 is then reached at a curve parameter near 0.1, where the value is only about 0.03.
    keys[0].SetRightWeight(0.9);  // pulls the curve towards the first value
    EXPECT_LT(eval(keys, quarter.Get()), 0.1);
}

TEST(FbxCurveEval, AutoKeysWithTimeIndependentSlopeAndClamp)
{
    // Maya's auto keys: slope of the neighbours' line, clamped against
    // overshoot, 0 at the ends.
    std::vector<FbxCurveKey> keys(3);
    const int x[3] = {0, 10, 20};
    const double v[3] = {0, 5, 6};
    for (int i = 0; i < 3; ++i) {
        keys[i].time = x[i] * kFrame24;
        keys[i].value = v[i];
        keys[i].flags = Def::eInterpolationCubic | Def::eTangentAuto | Def::eTangentGenericClampProgressive;
    }
    // An auto key at the end of the list has a neighbour on one side only, and its slope is
    // exactly 0.
    EXPECT_EQ(FbxCurveRightSlope(keys.data(), 3, 0), 0.0);
    double s = FbxCurveRightSlope(keys.data(), 3, 1);
    // The neighbours' line: 6 / (20 / 24 s) = 7.2; the right side limits it
    // to 1 / (1/3 * 10/24) = 7.2 exactly.
    EXPECT_NEAR(s, 7.2, 1e-9);
    // The neighbours' line is now 5.5 / (20/24 s) = 6.6, but the right side allows only 0.5 / (1/3
    // * 10/24) = 3.6, so the clamp decides the result.
    keys[2].value = 5.5;
    EXPECT_NEAR(FbxCurveRightSlope(keys.data(), 3, 1), 3.6, 1e-9);
    // The middle value 5 now lies above both neighbours, 0 and 4. Any slope other than 0 would
    // carry the curve past the key's value on one side.
    keys[2].value = 4.0;  // an extremum: flat
    EXPECT_EQ(FbxCurveRightSlope(keys.data(), 3, 1), 0.0);
}

TEST(FbxCurveEval, ExtrapolationModes)
{
    std::vector<FbxCurveKey> keys{FbxCurveKey::Linear(0, 0.0), FbxCurveKey::Linear(10, 1.0)};
    FbxCurveExtrapolation ex;
    // The keys span 10 ticks and rise by 1, so time 13 is 3 ticks into the first repetition. Plain
    // repetition reads time 3 and gives 0.3, mirroring reads 10 - 3 = 7 and gives 0.7, and
    // relative repetition adds the rise of one span and gives 1.3. At 23 the mirrored copy runs
    // forwards again.
    ex.postType = Def::eRepetition;
    EXPECT_NEAR(FbxEvaluateCurve(keys.data(), 2, 13, 0, ex), 0.3, 1e-12);
    ex.postType = Def::eMirrorRepetition;
    EXPECT_NEAR(FbxEvaluateCurve(keys.data(), 2, 13, 0, ex), 0.7, 1e-12);
    EXPECT_NEAR(FbxEvaluateCurve(keys.data(), 2, 23, 0, ex), 0.3, 1e-12);
    ex.postType = Def::eRelativeRepetition;
    EXPECT_NEAR(FbxEvaluateCurve(keys.data(), 2, 13, 0, ex), 1.3, 1e-12);
    // The slope continues at 0.1 per tick here, so a time one second past the last key gives a
    // value in the billions. That is why the tolerance is wider than in the lines above.
    ex.postType = Def::eKeepSlope;
    EXPECT_NEAR(FbxEvaluateCurve(keys.data(), 2, FBXSDK_TC_SECOND + 10, 0, ex),
                1.0 + 0.1 * (double)FBXSDK_TC_SECOND, 1e-3);
    ex.postType = Def::eRepetition;
    ex.postRepetition = 1;  // one repetition, then the end of that repetition
    // The single repetition covers times 10 to 20. Time 35 lies beyond it and holds the end value
    // 1.0; with further repetitions it would read time 5 and give 0.5.
    EXPECT_NEAR(FbxEvaluateCurve(keys.data(), 2, 35, 0, ex), 1.0, 1e-12);
    ex.preType = Def::eMirrorRepetition;
    EXPECT_NEAR(FbxEvaluateCurve(keys.data(), 2, -3, 0, ex), 0.3, 1e-12);
    // The extreme times of key ranges do not overflow.
    ex.preType = ex.postType = Def::eRepetition;
    ex.preRepetition = ex.postRepetition = -1;
    EXPECT_TRUE(std::isfinite(FbxEvaluateCurve(keys.data(), 2, FBXSDK_TC_MINFINITY, 0, ex)));
    EXPECT_TRUE(std::isfinite(FbxEvaluateCurve(keys.data(), 2, FBXSDK_TC_INFINITY, 0, ex)));
    ex.preType = ex.postType = Def::eKeepSlope;
    // A slope of 0.1 per tick, followed down to a time near the lowest 64-bit integer, gives about
    // -9.2e17. A time difference that wrapped round would come out with the wrong sign or size.
    EXPECT_LT(FbxEvaluateCurve(keys.data(), 2, FBXSDK_TC_MINFINITY, 0, ex), -1e17);
    // A letter that stands for no mode falls back to constant extrapolation instead of failing.
    EXPECT_EQ(FbxExtrapolationFromLetter('Z'), Def::eConstant);
    EXPECT_EQ(FbxExtrapolationLetter(FbxExtrapolationFromLetter('M')), 'M');
}

TEST(FbxCurveEval, KeyAttributesRunLengthRoundTripAndMismatch)
{
    std::vector<FbxCurveKey> keys(5);
    for (int i = 0; i < 5; ++i) keys[i] = FbxCurveKey::Linear(i * 10, i);
    keys[3] = FbxCurveKey::CubicUser(30, 3, 2.5f, -1.0f);
    std::vector<int32_t> flags, refs;
    std::vector<uint32_t> words;
    FbxCollectKeyAttributes(keys.data(), keys.size(), flags, words, refs);
    // Runs cover neighbouring keys only. Keys 0 to 2 share one entry, key 3 differs, and key 4
    // gets an entry of its own although its attributes equal those of the first run. Each run has
    // four data words, hence 12.
    ASSERT_EQ(refs, (std::vector<int32_t>{3, 1, 1}));
    ASSERT_EQ(words.size(), 12u);
    // The third word of a run packs two weights in units of 0.0001, one in each 16-bit half.
    // 0x0D05 is 3333, about one third, for both sides of a linear key.
    EXPECT_EQ(words[2], 0x0D050D05u);

    std::vector<FbxCurveKey> back(5);
    // The attribute arrays carry neither times nor values, and the run lengths must add up to the
    // number of keys, so the list has its full size before the attributes are applied.
    for (int i = 0; i < 5; ++i) back[i].time = i * 10;
    ASSERT_TRUE(FbxApplyKeyAttributes(back, flags.data(), flags.size(), words.data(), words.size(),
                                      refs.data(), refs.size()));
    EXPECT_EQ(back[3].flags, keys[3].flags);
    EXPECT_EQ(back[3].GetRightSlope(), 2.5f);
    EXPECT_EQ(back[4].flags, (uint32_t)Def::eInterpolationLinear);

    refs[0] = 4;  // adds up to 6 for 5 keys
    EXPECT_FALSE(FbxApplyKeyAttributes(back, flags.data(), flags.size(), words.data(), words.size(),
                                       refs.data(), refs.size()));
    // A negative run length is refused as well; here the total would be -1 + 1 + 1 = 1.
    refs[0] = -1;
    EXPECT_FALSE(FbxApplyKeyAttributes(back, flags.data(), flags.size(), words.data(), words.size(),
                                       refs.data(), refs.size()));
}

// Turns comma-separated text into the mixed list of letters and numbers that the legacy decoder
// takes. A token counts as a letter by its first character alone. Tokens must not be empty,
// because stod throws on one.
std::vector<FbxLegacyKeyItem> items(const std::string& text)
{
    std::vector<FbxLegacyKeyItem> out;
    std::stringstream in(text);
    std::string token;
    while (std::getline(in, token, ',')) {
        FbxLegacyKeyItem item;
        // The cast matters: isalpha is undefined for negative values, which a plain char may hold.
        if (std::isalpha((unsigned char)token[0])) {
            item.isLetter = true;
            item.letter = token[0];
        } else {
            item.number = std::stod(token);
        }
        out.push_back(item);
    }
    return out;
}

TEST(FbxCurveEval, LegacyKeyListsOfEveryMode)
{
    std::vector<FbxCurveKey> keys;
    // Each key is a time, a value and an interpolation letter, then whatever that letter calls
    // for. L takes nothing, C takes s or n, and U takes a tangent letter with its own numbers. The
    // key at 30 reads as user tangents with slopes 1.5 and -2, then a weight block "a" with 0.25
    // and 0.5, while "n" at 40 and 50 means no weights. The key at 60 has three TCB numbers and
    // goes straight on to the next time.
    auto list = items("0,1,L,10,2,C,s,20,3,C,n,30,4,U,s,1.5,-2,a,0.25,0.5,40,5,U,b,0,0,n,50,6,U,a,n,"
                      "60,7,U,t,0.1,0.2,0.3,70,8,U,s,0,0");
    ASSERT_TRUE(FbxDecodeLegacyKeys(list.data(), list.size(), 4005, keys));
    ASSERT_EQ(keys.size(), 8u);
    EXPECT_EQ(keys[0].GetInterpolation(), Def::eInterpolationLinear);
    EXPECT_EQ(keys[1].GetConstantMode(), Def::eConstantStandard);
    EXPECT_EQ(keys[2].GetConstantMode(), Def::eConstantNext);
    EXPECT_EQ(keys[3].GetTangentMode(), Def::eTangentUser);
    EXPECT_EQ(keys[3].GetTangentWeightMode(), Def::eWeightedAll);
    EXPECT_NEAR(keys[3].GetNextLeftWeight(), 0.5, 1e-9);
    EXPECT_EQ(keys[3].GetNextLeftSlope(), -2.0f);
    EXPECT_EQ(keys[4].GetTangentMode(), Def::eTangentBreak);
    EXPECT_EQ(keys[5].GetTangentMode(), Def::eTangentAuto);
    EXPECT_EQ(keys[6].GetTangentMode(), Def::eTangentTCB);
    EXPECT_FLOAT_EQ(keys[6].GetBias(), 0.3f);
    EXPECT_EQ(keys[7].time, 70);  // KeyVer 4003 style: no weight block

    // As 7.x writers store the same keys: auto keys clamp-progressive, linear
    // keys with user tangents holding the line's slope, weights cut (not
    // rounded) to 0.0001 units.
    EXPECT_EQ(keys[5].flags & Def::eTangentGenericClampProgressive, (uint32_t)Def::eTangentGenericClampProgressive);
    EXPECT_EQ(keys[0].flags, (uint32_t)(Def::eInterpolationLinear | Def::eTangentUser));
    keys.clear();
    auto spelled = items("0,0,L,1924423250,2,U,s,1,1,a,0.722972273826599,0.333333343267441,3848846500,3,L");
    ASSERT_TRUE(FbxDecodeLegacyKeys(spelled.data(), spelled.size(), 4005, keys));
    // The line from 0 to 2 takes one frame, 1/24 s, so its slope is 2 * 24 = 48 per second. The
    // last key has no segment after it and gets 0.
    EXPECT_FLOAT_EQ(keys[0].GetRightSlope(), 48.0f);
    EXPECT_FLOAT_EQ(keys[0].GetNextLeftSlope(), 48.0f);
    EXPECT_EQ(keys[2].GetRightSlope(), 0.0f);
    // The right weight 0.72297 is cut to 7229 and goes into the low half, the next-left weight
    // 0.33333 is cut to 3333 and goes into the high half.
    EXPECT_EQ(keys[1].data[2], (3333u << 16) | 7229u);
    keys.clear();
    auto printed = items("0,0,U,s,0,0,a,0.29,0.5");  // weights as floats: 0.29 is 2900
    ASSERT_TRUE(FbxDecodeLegacyKeys(printed.data(), printed.size(), 4005, keys));
    EXPECT_EQ(keys[0].data[2], (5000u << 16) | 2900u);

    keys.clear();
    // The list ends after one of the two slopes, which must make the decoder fail. A missing
    // weight block at the end of a list, as with the key at 70 above, is accepted.
    auto broken = items("0,1,U,s,1");
    EXPECT_FALSE(FbxDecodeLegacyKeys(broken.data(), broken.size(), 4005, keys));
    auto unknown = items("0,1,Q");
    EXPECT_FALSE(FbxDecodeLegacyKeys(unknown.data(), unknown.size(), 4005, keys));
}

// ---- against the authoring tools' values ----

struct ReferenceRow {
    int frame;
    double value;
    double tol;
};

// Reads the table in one pass. The "# files:" line fills the caller's map from a scene to its
// version names, and the data lines become rows grouped by scene. Callers join both parts into the
// path scene_version.fbx.
std::map<std::string, std::vector<ReferenceRow>> readReference(std::map<std::string, std::vector<std::string>>& files)
{
    std::map<std::string, std::vector<ReferenceRow>> rows;
    std::ifstream in(fenwix_test::sharedPath("fbx-samples/curve-reference.tsv"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# files:", 0) == 0) {
            // "scene -> a, b; scene -> c. ..."
            std::string list = line.substr(9, line.find(". One table") - 9);
            std::stringstream entries(list);
            std::string entry;
            while (std::getline(entries, entry, ';')) {
                // For "scene -> a, b" the text before the arrow, without leading spaces, is the
                // key, and what follows the four characters of the arrow is split at commas into a
                // and b.
                size_t arrow = entry.find(" -> ");
                std::string scene = entry.substr(entry.find_first_not_of(' '), arrow - entry.find_first_not_of(' '));
                std::stringstream versions(entry.substr(arrow + 4));
                std::string v;
                while (std::getline(versions, v, ',')) files[scene].push_back(v.substr(v.find_first_not_of(' ')));
            }
        }
        // rfind with position 0 tests only the start of the line. The column header is skipped
        // this way, so a data row whose scene name began with "scene" would be skipped too.
        if (line.empty() || line[0] == '#' || line.rfind("scene", 0) == 0) continue;
        std::stringstream fields(line);
        std::string scene, node, prop, channel, frame, fps, value, tol;
        std::getline(fields, scene, '\t');
        std::getline(fields, node, '\t');
        std::getline(fields, prop, '\t');
        std::getline(fields, channel, '\t');
        std::getline(fields, frame, '\t');
        std::getline(fields, fps, '\t');
        std::getline(fields, value, '\t');
        std::getline(fields, tol, '\t');
        // Node, property, channel and rate are read just to get past their columns. The tests take
        // the X translation of pCube1 and convert frames at 24 per second for each row.
        rows[scene].push_back({std::stoi(frame), std::stod(value), std::stod(tol)});
    }
    return rows;
}

uint32_t floatBits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, sizeof(w));
    return w;
}

// The keys of a 7.x AnimationCurve record.
bool keysOfCurve(const FbxDocRecord& curve, std::vector<FbxCurveKey>& keys)
{
    std::vector<int64_t> times;
    std::vector<double> values;
    std::vector<int32_t> flags, refs;
    std::vector<float> data;
    const FbxDocRecord* t = curve.child("KeyTime");
    const FbxDocRecord* v = curve.child("KeyValueFloat");
    const FbxDocRecord* f = curve.child("KeyAttrFlags");
    const FbxDocRecord* d = curve.child("KeyAttrDataFloat");
    const FbxDocRecord* r = curve.child("KeyAttrRefCount");
    // All five arrays are needed: times and values run per key, the flags, data and reference
    // counts per run of keys.
    if (!t || !v || !f || !d || !r) return false;
    if (!t->toInt64s(times) || !v->toDoubles(values) || !f->toInt32s(flags) || !d->toFloats(data) ||
        !r->toInt32s(refs) || times.size() != values.size())
        return false;
    keys.resize(times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        keys[i].time = times[i];
        keys[i].value = values[i];
    }
    std::vector<uint32_t> words;
    // The data words are kept bit for bit, not converted as numbers. Some of them hold packed
    // integers, such as the two 16-bit weights, which a conversion from float to integer would
    // destroy.
    for (float x : data) words.push_back(floatBits(x));
    return FbxApplyKeyAttributes(keys, flags.data(), flags.size(), words.data(), words.size(), refs.data(),
                                 refs.size());
}

// The X curve of "Lcl Translation" of the model named pCube1.
bool translationXKeys7(const FbxDocument& doc, std::vector<FbxCurveKey>& keys)
{
    const FbxDocRecord* objects = doc.root().child("Objects");
    const FbxDocRecord* connections = doc.root().child("Connections");
    if (!objects || !connections) return false;
    // The id 0 stands for "not found". In this layout a model's first value is its id and its
    // second the name, and connections refer to objects by id alone.
    int64_t model = 0;
    for (const FbxDocRecord* m : objects->childrenNamed("Model")) {
        std::string name, cls;
        FbxDocument::splitObjectName(m->stringAt(1), name, cls);
        if (name == "pCube1") model = m->int64At(0);
    }
    // The search goes from the model to the curve node on its translation, then to the curve on
    // that node's X channel. Two separate passes make the order of the connection records
    // irrelevant. If several records match, the last one counts.
    int64_t curveNode = 0, curve = 0;
    for (const FbxDocRecord& c : connections->children())
        if (c.stringAt(0) == "OP" && c.int64At(2) == model && c.stringAt(3) == "Lcl Translation")
            curveNode = c.int64At(1);
    for (const FbxDocRecord& c : connections->children())
        if (c.stringAt(0) == "OP" && curveNode && c.int64At(2) == curveNode && c.stringAt(3) == "d|X")
            curve = c.int64At(1);
    for (const FbxDocRecord* a : objects->childrenNamed("AnimationCurve"))
        if (curve && a->int64At(0) == curve) return keysOfCurve(*a, keys);
    return false;
}

// Returns the first child of that name whose first value matches. A null parent gives null, so
// calls can be nested and one check at the end covers a break at any level.
const FbxDocRecord* childWithValue(const FbxDocRecord* parent, const char* name, const std::string& value)
{
    if (!parent) return nullptr;
    for (const FbxDocRecord* c : parent->childrenNamed(name))
        if (c->stringAt(0) == value) return c;
    return nullptr;
}

// The same curve in a 6.x Take.
bool translationXKeys6(const FbxDocument& doc, std::vector<FbxCurveKey>& keys)
{
    const FbxDocRecord* take = doc.root().find("Takes/Take");
    const FbxDocRecord* model = nullptr;
    if (take)
        for (const FbxDocRecord* m : take->childrenNamed("Model")) {
            std::string name, cls;
            // The name is the first value here, not the second as in the 7.x layout, because these
            // models carry no id in front of it.
            FbxDocument::splitObjectName(m->stringAt(0), name, cls);
            if (name == "pCube1") model = m;
        }
    const FbxDocRecord* x = childWithValue(
        childWithValue(childWithValue(model, "Channel", "Transform"), "Channel", "T"), "Channel", "X");
    const FbxDocRecord* list = x ? x->child("Key") : nullptr;
    if (!list) return false;
    std::vector<FbxLegacyKeyItem> items;
    for (const FbxDocValue& v : list->values()) {
        FbxLegacyKeyItem item;
        // Letters can arrive as single characters, read as an integer code, or as strings, of
        // which the first character is taken. An empty string still counts as a letter, with code
        // 0.
        if (v.type() == 'C' || v.type() == 'S') {
            item.isLetter = true;
            item.letter = v.type() == 'C' ? (char)v.toInt64() : (v.toString().empty() ? 0 : v.toString()[0]);
        } else {
            item.number = v.toDouble();
        }
        items.push_back(item);
    }
    // A curve without a KeyVer record is decoded as version 4005, the version the hand-written
    // lists above use.
    int keyVersion = x->child("KeyVer") ? x->child("KeyVer")->int32At(0) : 4005;
    return FbxDecodeLegacyKeys(items.data(), items.size(), keyVersion, keys);
}

TEST(FbxCurveEval, MatchesTheAuthoringToolsValuesInEveryCopyOfTheTestScenes)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/curve-reference.tsv");
    std::map<std::string, std::vector<std::string>> files;
    auto table = readReference(files);
    ASSERT_EQ(table.size(), 14u);
    size_t checked = 0;
    for (const auto& scene : table) {
        // Indexing the map adds an empty list for a scene that the files line does not name.
        // Without this check such a scene would pass with no file opened.
        ASSERT_FALSE(files[scene.first].empty()) << scene.first;
        for (const std::string& version : files[scene.first]) {
            std::string path = "fbx-samples/" + scene.first + "_" + version + ".fbx";
            FbxDocument doc;
            ASSERT_TRUE(doc.readFile(fenwix_test::sharedPath(path))) << path << ": " << doc.errorText();
            std::vector<FbxCurveKey> keys;
            bool found = doc.version() < 7000 ? translationXKeys6(doc, keys) : translationXKeys7(doc, keys);
            ASSERT_TRUE(found) << path;
            for (const ReferenceRow& row : scene.second) {
                FbxTime t;
                // Dividing by 24.0 keeps the fraction: frame 12 becomes 0.5 s, while integer
                // division would give 0.
                t.SetSecondDouble(row.frame / 24.0);
                double value = FbxEvaluateCurve(keys.data(), keys.size(), t.Get(), 0.0);
                EXPECT_NEAR(value, row.value, row.tol) << path << " frame " << row.frame;
                ++checked;
            }
        }
    }
    // Guards against loops that run over too few rows or files and pass without comparing much.
    EXPECT_GT(checked, 600u);
}


// The same values through the scene: the importer's curves (7.x curves and
// 6.x takes) evaluated by FbxAnimCurve.
TEST(FbxCurveEval, SceneCurvesGiveTheSameValues)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/curve-reference.tsv");
    std::map<std::string, std::vector<std::string>> files;
    auto table = readReference(files);
    size_t checked = 0;
    for (const auto& scene : table)
        for (const std::string& version : files[scene.first]) {
            std::string path = fenwix_test::sharedPath("fbx-samples/" + scene.first + "_" + version + ".fbx");
            FbxManager* manager = FbxManager::Create();
            FbxScene* fbx = FbxScene::Create(manager, "");
            FbxImporter* importer = FbxImporter::Create(manager, "");
            // Import runs only if Initialize succeeded; the -1 leaves it to the SDK to detect the
            // file format.
            ASSERT_TRUE(importer->Initialize(path.c_str(), -1, nullptr) && importer->Import(fbx)) << path;
            importer->Destroy();
            FbxNode* node = fbx->GetRootNode()->FindChild("pCube1");
            ASSERT_NE(node, nullptr) << path;
            FbxAnimStack* stack = fbx->GetCurrentAnimationStack();
            ASSERT_NE(stack, nullptr) << path;
            // The last argument, false, asks for an existing curve only. A curve the importer did
            // not build therefore shows up as null instead of as a new, empty one.
            FbxAnimCurve* curve = node->LclTranslation.GetCurve(stack->GetMember<FbxAnimLayer>(0), "X", false);
            ASSERT_NE(curve, nullptr) << path;
            for (const ReferenceRow& row : scene.second) {
                FbxTime t;
                t.SetSecondDouble(row.frame / 24.0);
                EXPECT_NEAR(curve->Evaluate(t), row.value, row.tol) << path << " frame " << row.frame;
                ++checked;
            }
            // The manager owns the scene and the objects in it, so the curve and node pointers are
            // used only before this call.
            manager->Destroy();
        }
    EXPECT_GT(checked, 600u);
}

} // namespace

// The key search hint is a starting point only: whatever it holds and in
// whatever order times come, values equal the plain search's, and a curve
// evaluated after key edits gives the edited values.
TEST(FbxCurveEval, SearchHintNeverChangesAValue)
{
    std::vector<FbxCurveKey> keys;
    // The i % 4 term makes neighbours share a time: keys 3 and 4 both land on frame 12, keys 7 and
    // 8 on frame 24. The shift at 21 moves that key to frame 62, still between its neighbours at
    // 60 and 68, so the list stays sorted.
    for (int i = 0; i < 40; ++i) {
        // Equal times twice (the later key wins) and uneven spacing.
        FbxLongLong t = kFrame24 * (i * 3 + (i % 4)) - (i == 21 ? kFrame24 * 2 : 0);
        keys.push_back(i % 3 ? FbxCurveKey::Linear(t, std::sin(i * 0.7)) : FbxCurveKey::Constant(t, i * 0.1));
    }
    FbxCurveExtrapolation ex;
    ex.postType = Def::eMirrorRepetition;
    ex.preType = Def::eRepetition;
    ex.preRepetition = ex.postRepetition = -1;
    // With 40 keys, 38 starts the last segment and 39 is the last key. The values from 40 on point
    // past the list, so a hint must be checked before it is used as an index.
    const size_t starts[] = {0, 5, 38, 39, 40, 1000, size_t(-1)};
    for (size_t start : starts) {
        size_t hint = start;
        for (int step = 0; step < 600; ++step) {
            // Forwards, backwards, jumps, exact key times and outside the keys.
            FbxLongLong t = (step % 3 == 0) ? keys[size_t(step * 7) % keys.size()].time
                                            : kFrame24 * (((step * 37) % 400) - 100) / 3;
            double plain = FbxEvaluateCurve(keys.data(), keys.size(), t, 0, ex);
            // This hint lives on through all 600 steps and tests what one search leaves for the
            // next. The variable h below starts afresh each time and so tries every start value
            // against every time.
            double hinted = FbxEvaluateCurve(keys.data(), keys.size(), t, 0, ex, &hint);
            ASSERT_EQ(plain, hinted) << "start " << start << " step " << step;
            long a = FbxCurveFindKey(keys.data(), keys.size(), t);
            size_t h = start;
            ASSERT_EQ(FbxCurveFindKey(keys.data(), keys.size(), t, h), a) << "start " << start << " step " << step;
        }
    }

    FbxManager* manager = FbxManager::Create();
    FbxAnimCurve* curve = FbxAnimCurve::Create(manager, "");
    FbxTime t;
    for (int f = 0; f < 10; ++f) {
        t.SetFrame(f, FbxTime::eFrames24);
        int k = curve->KeyAdd(t);
        curve->KeySetValue(k, float(f));
        curve->KeySetInterpolation(k, FbxAnimCurveDef::eInterpolationLinear);
    }
    t.SetFrame(8, FbxTime::eFrames24);
    FbxTime half = t + FbxTime(kFrame24 / 2);
    EXPECT_NEAR(curve->EvaluateDouble(half), 8.5, 1e-6);  // the hint now sits on key 8
    // Changes the right end of the segment just evaluated. Halfway between 8 and 11 is 9.5; a
    // remembered old segment would still give 8.5.
    curve->KeySetValue(9, 11.0f);
    EXPECT_NEAR(curve->EvaluateDouble(half), 9.5, 1e-6);
    // The higher index goes first, so that 8 still names the key at frame 8. Afterwards the key at
    // frame 7 is the last, and the hint points past the end of the list.
    curve->KeyRemove(9);
    curve->KeyRemove(8);
    EXPECT_NEAR(curve->EvaluateDouble(half), 7.0, 1e-6);  // after the last key
    curve->KeyClear();
    // The new key sits at frame 8, where t still points. As the only key it gives its value at any
    // time, half a frame later included.
    int k = curve->KeyAdd(t);
    curve->KeySetValue(k, 3.0f);
    EXPECT_EQ(curve->EvaluateDouble(half), 3.0);
    manager->Destroy();
}

namespace {

// Comparing bits is stricter than comparing doubles: 0.0 and -0.0 count as different, while a NaN
// equals another with the same bits.
uint64_t doubleBits(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Works on a copy and keeps its time, value and remaining data words. The flags are replaced, not
// added to, so a key made as linear loses that mode when cubic flags are passed.
FbxCurveKey withFlags(FbxCurveKey k, uint32_t flags, uint32_t word0 = 0, uint32_t word1 = 0)
{
    k.flags = flags;
    k.data[0] = word0;
    k.data[1] = word1;
    return k;
}

}  // namespace

// A cursor gives the plain evaluation's values bit for bit, whatever the
// keys (every interpolation and tangent, weights, repeated times, one key)
// and the extrapolation, for times before the first key, after the last,
// at keys, going forwards in small steps, backwards and jumping about.
TEST(FbxCurveEval, CursorGivesThePlainValues)
{
    const uint32_t cubic = Def::eInterpolationCubic;
    const float bias = 37.5f, negativeBias = -620.0f;
    uint32_t biasWord, negativeWord;
    std::memcpy(&biasWord, &bias, 4);
    std::memcpy(&negativeWord, &negativeBias, 4);
    FbxCurveKey weighted = FbxCurveKey::CubicUser(kFrame24 * 20, 3.0, 0.5f, -2.0f);
    weighted.flags |= Def::eWeightedAll;
    weighted.SetRightWeight(0.6);
    weighted.SetNextLeftWeight(0.1);
    // withFlags overwrites the flags and the first two data words, so the TCB values are set after
    // it.
    FbxCurveKey tcb = withFlags(FbxCurveKey::Linear(kFrame24 * 30, -1.0), cubic | Def::eTangentTCB);
    tcb.SetTCB(0.3f, -0.2f, 0.5f);
    const std::vector<std::vector<FbxCurveKey>> curves = {
        // Maya's default: auto, time independent, and with clamps.
        {withFlags(FbxCurveKey::Linear(0, 0.0), cubic | Def::eTangentAuto | Def::eTangentGenericTimeIndependent),
         withFlags(FbxCurveKey::Linear(kFrame24 * 7, 4.0), cubic | Def::eTangentAuto | Def::eTangentGenericClamp),
         withFlags(FbxCurveKey::Linear(kFrame24 * 9, 4.02),
                   cubic | Def::eTangentAuto | Def::eTangentGenericClampProgressive),
         withFlags(FbxCurveKey::Linear(kFrame24 * 30, -2.0), cubic | Def::eTangentAuto, biasWord, negativeWord),
         withFlags(FbxCurveKey::Linear(kFrame24 * 31, 50.0), cubic | Def::eTangentAuto, negativeWord, biasWord)},
        // User, weighted and TCB tangents, linear and stepped keys.
        {FbxCurveKey::CubicUser(-kFrame24 * 5, 1.0, 2.0f, 0.25f), weighted, tcb,
         FbxCurveKey::Linear(kFrame24 * 40, 2.0), FbxCurveKey::Constant(kFrame24 * 45, 7.0),
         FbxCurveKey::Constant(kFrame24 * 50, -3.0, true), FbxCurveKey::Linear(kFrame24 * 55, 1.5),
         FbxCurveKey::CubicUser(kFrame24 * 60, 0.0, 0.0f, 0.0f)},
        // Repeated times: the later key wins from its time on.
        {FbxCurveKey::Linear(0, 1.0), FbxCurveKey::Linear(kFrame24 * 4, 2.0),
         withFlags(FbxCurveKey::Linear(kFrame24 * 4, 5.0), cubic | Def::eTangentAuto),
         withFlags(FbxCurveKey::Linear(kFrame24 * 4, -5.0), cubic | Def::eTangentAuto),
         withFlags(FbxCurveKey::Linear(kFrame24 * 12, 0.5), cubic | Def::eTangentAuto),
         FbxCurveKey::Linear(kFrame24 * 12, 9.0)},
        // One key, and two.
        {FbxCurveKey::Linear(kFrame24 * 3, 7.0)},
        {withFlags(FbxCurveKey::Linear(kFrame24 * 2, -1.0), cubic | Def::eTangentAuto),
         withFlags(FbxCurveKey::Linear(kFrame24 * 2000000, 50.0), cubic | Def::eTangentAuto)},
    };
    std::vector<FbxCurveExtrapolation> extrapolations(5);
    const int types[] = {Def::eConstant, Def::eRepetition, Def::eMirrorRepetition, Def::eKeepSlope,
                         Def::eRelativeRepetition};
    for (size_t e = 0; e < extrapolations.size(); ++e) {
        extrapolations[e].preType = types[e];
        // The offset of 2 pairs each mode before the keys with a different one after them, for
        // instance repetition before and kept slope after. Over the five entries each mode occurs
        // once on either side.
        extrapolations[e].postType = types[(e + 2) % 5];
        extrapolations[e].postRepetition = e == 1 ? 2 : -1;
    }
    for (size_t c = 0; c < curves.size(); ++c) {
        FbxCurveKeyList keys;
        for (const FbxCurveKey& k : curves[c]) keys.push_back(k);
        const FbxLongLong first = keys.time(0), last = keys.time(keys.size() - 1);
        // A single key has a span of 0, which would collapse the sample times into one; ten frames
        // is the least spread used.
        const FbxLongLong span = std::max<FbxLongLong>(last - first, kFrame24 * 10);
        // Times: small steps over the keys and beyond both ends, the keys'
        // own times and their neighbours, backwards, and jumps.
        std::vector<FbxLongLong> times;
        // Covers a quarter of the span beyond each end in steps of 1/200. The product is formed
        // before the division: for the two keys about 2000000 frames apart it reaches about 1.2e18
        // with the factor 300 used below, which still fits 64 bits.
        for (int i = -50; i <= 250; ++i) times.push_back(first + span * i / 200);
        for (size_t k = 0; k < keys.size(); ++k)
            for (FbxLongLong d : {FbxLongLong(-1), FbxLongLong(0), FbxLongLong(1)}) times.push_back(keys.time(k) + d);
        // The extra 7 ticks keep the backward run off the times already visited going forwards.
        for (int i = 250; i >= -50; i -= 3) times.push_back(first + span * i / 200 + 7);
        // 401 is prime and no divisor of 7919, so the 300 steps give 300 different offsets,
        // scattered from half a span before the first key to half a span after the last.
        for (int i = 0; i < 300; ++i) times.push_back(first + span * ((i * 7919) % 401 - 100) / 200);
        for (size_t e = 0; e < extrapolations.size(); ++e) {
            // One cursor serves all times of a pairing, so each evaluation starts from the state
            // the previous time left behind.
            FbxCurveCursor cursor;
            for (size_t i = 0; i < times.size(); ++i) {
                const double plain = FbxEvaluateCurve(keys, times[i], 0.0, extrapolations[e]);
                const double cursored = cursor.evaluate(keys, times[i], 0.0, extrapolations[e]);
                ASSERT_EQ(doubleBits(plain), doubleBits(cursored))
                    << "curve " << c << " extrapolation " << e << " time " << i << ": " << plain << " " << cursored;
            }
        }
    }
    // No keys: the static value. Keys changed after a reset: the new ones.
    FbxCurveKeyList none;
    FbxCurveCursor cursor;
    EXPECT_EQ(cursor.evaluate(none, 5, 2.5, FbxCurveExtrapolation()), 2.5);
    FbxCurveKeyList two;
    two.push_back(FbxCurveKey::Linear(0, 0.0));
    two.push_back(FbxCurveKey::Linear(100, 10.0));
    // No reset is needed between the empty list and this one, as the number of keys differs.
    EXPECT_EQ(cursor.evaluate(two, 50, 0.0, FbxCurveExtrapolation()), 5.0);
    two.setValue(1, 20.0);
    // The list still has two keys, so nothing in the count tells the cursor that a value changed.
    // The reset makes it drop the old segment, and halfway between 0 and 20 it gives 10.
    cursor.reset();
    EXPECT_EQ(cursor.evaluate(two, 50, 0.0, FbxCurveExtrapolation()), 10.0);
    two.push_back(FbxCurveKey::Linear(200, 0.0));  // another count: the segment is not taken
    two.setValue(1, 30.0);
    EXPECT_EQ(cursor.evaluate(two, 50, 0.0, FbxCurveExtrapolation()), 15.0);
}
