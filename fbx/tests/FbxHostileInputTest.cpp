// Files made to hurt the reader: arrays that claim gigabytes, key times at
// the ends of the 64-bit range, values no integer can hold, hierarchies
// thousands of levels deep.
#include "fbx/FbxDocument.h"
#include "fbx/fbxsdk.h"
#include "fbx/tests/support/FbxTestFiles.h"
#include "fbx/tests/support/FbxTestImport.h"
#include "testing/FenwixTest.h"

#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

typedef FbxAnimCurveDef Def;

// ---- binary files built byte by byte (7.4 layout: 32-bit record headers) ----

void put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
}

struct ArrayRecord {
    std::string name;
    uint32_t count;     // doubles claimed
    uint32_t encoding;  // 0 plain, 1 deflated
    std::string data;   // the stored bytes
};

// A file of top-level records, each holding one 'd' array.
std::string binaryFile(const std::vector<ArrayRecord>& records)
{
    std::string out("Kaydara FBX Binary  \0\x1a\0", 23);
    put32(out, 7400);
    for (const ArrayRecord& r : records) {
        uint32_t props = 1 + 12 + uint32_t(r.data.size());
        uint32_t end = uint32_t(out.size()) + 13 + uint32_t(r.name.size()) + props;
        put32(out, end);
        put32(out, 1);
        put32(out, props);
        out += char(r.name.size());
        out += r.name;
        out += 'd';
        put32(out, r.count);
        put32(out, r.encoding);
        put32(out, uint32_t(r.data.size()));
        out += r.data;
    }
    out += std::string(13, '\0');
    return out;
}

std::string plainDoubles(size_t n) { return std::string(n * 8, '\0'); }

using fbx_test::writeTemp;

long peakKilobytes()
{
    struct rusage u;
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// One array of 268,435,455 doubles (2 GB) claimed by 2 MB of "compressed"
// bytes passes the per-array checks; the file's budget refuses it before
// anything is allocated, naming the array and the sizes.
TEST(FbxHostileInput, TheDecodingBudgetRefusesAZipBombBeforeAllocating)
{
    const uint32_t count = 268435455u;
    std::string bomb = binaryFile({{"Vertices", count, 1, std::string(2u << 20, '\0')}});
    long before = peakKilobytes();
    FbxDocument doc;
    EXPECT_FALSE(doc.readMemory(bomb.data(), bomb.size()));
    EXPECT_EQ(doc.errorKind(), FbxDocument::eOverBudget);
    EXPECT_NE(doc.errorText().find("\"Vertices\""), std::string::npos) << doc.errorText();
    EXPECT_NE(doc.errorText().find(std::to_string(uint64_t(count) * 8)), std::string::npos) << doc.errorText();
    EXPECT_NE(doc.errorText().find(std::to_string(FbxDocument::kDecodeFloor)), std::string::npos) << doc.errorText();
    EXPECT_LT(peakKilobytes() - before, 64 * 1024);

    // Through the importer: a clear status, whatever the cap.
    std::string path = writeTemp("bomb.fbx", bomb);
    FbxManager* manager = FbxManager::Create();
    FbxIOSettings* ios = FbxIOSettings::Create(manager, IOSROOT);
    ios->SetIntProp(FBXSDK_IMPORT_DECODE_LIMIT_MB, 1 << 20);
    FbxImporter* importer = FbxImporter::Create(manager, "");
    EXPECT_FALSE(importer->Initialize(path.c_str(), -1, ios));
    EXPECT_EQ(importer->GetStatus().GetCode(), FbxStatus::eInsufficientMemory);
    EXPECT_NE(std::string(importer->GetStatus().GetErrorString()).find("Vertices"), std::string::npos);
    manager->Destroy();
    EXPECT_LT(peakKilobytes() - before, 64 * 1024);
}

// The budget is for the whole file: arrays that each fit add up past it.
// The import setting sets the cap, lower or higher than the default.
TEST(FbxHostileInput, TheBudgetCountsEveryArrayOfTheFile)
{
    std::vector<ArrayRecord> arrays;
    for (const char* name : {"Vertices", "Normals", "UV"}) arrays.push_back({name, 60000, 0, plainDoubles(60000)});
    std::string bytes = binaryFile(arrays);  // 3 x 480,000 bytes
    FbxDocument doc;
    doc.setDecodeCap(1 << 20);
    EXPECT_FALSE(doc.readMemory(bytes.data(), bytes.size()));
    EXPECT_EQ(doc.errorKind(), FbxDocument::eOverBudget);
    EXPECT_NE(doc.errorText().find("\"UV\""), std::string::npos) << doc.errorText();
    EXPECT_NE(doc.errorText().find("1440000"), std::string::npos) << doc.errorText();
    doc.setDecodeCap(0);  // the default
    EXPECT_TRUE(doc.readMemory(bytes.data(), bytes.size())) << doc.errorText();
    EXPECT_EQ(doc.decodedArrayBytes(), 1440000u);

    std::string path = writeTemp("three-arrays.fbx", bytes);
    for (int capMB : {1, 2}) {
        FbxManager* manager = FbxManager::Create();
        FbxIOSettings* ios = FbxIOSettings::Create(manager, IOSROOT);
        ios->SetIntProp(FBXSDK_IMPORT_DECODE_LIMIT_MB, capMB);
        FbxImporter* importer = FbxImporter::Create(manager, "");
        bool read = importer->Initialize(path.c_str(), -1, ios);
        EXPECT_EQ(read, capMB == 2) << capMB << ": " << importer->GetStatus().GetErrorString();
        if (!read) {
            EXPECT_EQ(importer->GetStatus().GetCode(), FbxStatus::eInsufficientMemory);
        }
        manager->Destroy();
    }
    EXPECT_EQ(FbxDocument::decodeLimitFor(1000, FbxDocument::kDefaultDecodeCap), FbxDocument::kDecodeFloor);
    EXPECT_EQ(FbxDocument::decodeLimitFor(uint64_t(1) << 30, FbxDocument::kDefaultDecodeCap),
              FbxDocument::kDefaultDecodeCap);
    EXPECT_EQ(FbxDocument::decodeLimitFor(uint64_t(10) << 20, FbxDocument::kDefaultDecodeCap), uint64_t(640) << 20);
}

// ---- extreme times and values ----

// Key times at the ends of the 64-bit range: extrapolation, time
// differences and the time arithmetic stay defined (the sanitizers of the
// test build stop the program otherwise).
TEST(FbxHostileInput, ExtremeKeyTimesEvaluateWithoutOverflow)
{
    const FbxLongLong lo = std::numeric_limits<FbxLongLong>::min();
    const FbxLongLong hi = std::numeric_limits<FbxLongLong>::max();
    std::vector<FbxCurveKey> keys = {FbxCurveKey::Linear(lo, 0.0), FbxCurveKey::Linear(1000, 10.0)};
    for (int type : {Def::eRepetition, Def::eMirrorRepetition, Def::eRelativeRepetition, Def::eKeepSlope,
                     Def::eConstant}) {
        FbxCurveExtrapolation ex;
        ex.preType = ex.postType = type;
        for (FbxLongLong t : {lo, lo + 1, FbxLongLong(0), FbxLongLong(2000), hi}) {
            double v = FbxEvaluateCurve(keys.data(), keys.size(), t, 0.0, ex);
            EXPECT_FALSE(std::isnan(v)) << type << " at " << t;
        }
        ex.postRepetition = 3;
        FbxEvaluateCurve(keys.data(), keys.size(), hi, 0.0, ex);
    }
    keys = {FbxCurveKey::Linear(lo, 0.0), FbxCurveKey::Linear(hi, 1.0)};
    EXPECT_NEAR(FbxEvaluateCurve(keys.data(), keys.size(), 0, 0.0), 0.5, 1e-9);

    EXPECT_EQ((FbxTime(lo) - FbxTime(1)).Get(), lo);
    EXPECT_EQ((FbxTime(hi) + FbxTime(1)).Get(), hi);
    EXPECT_EQ((-FbxTime(lo)).Get(), hi);
    EXPECT_EQ((FbxTime(hi) * 2).Get(), hi);
    EXPECT_EQ((FbxTime(lo) / FbxTime(-1)).Get(), hi);
    EXPECT_EQ(FbxTimeSpan(FbxTime(lo), FbxTime(hi)).GetDuration().Get(), hi);
    int h, m, s, f, field, residual;
    FbxTime(lo).GetTime(h, m, s, f, field, residual, FbxTime::eFrames24);
    FbxTime::SetGlobalCustomFrameRate(1e-300);
    FbxTime(hi).GetTime(h, m, s, f, field, residual, FbxTime::eCustom);
    FbxTime::SetGlobalCustomFrameRate(1e300);
    FbxTime(hi).GetTime(h, m, s, f, field, residual, FbxTime::eCustom);
    FbxTime(hi).GetFrameCount(FbxTime::eCustom);
    FbxTime::SetGlobalCustomFrameRate(30.0);
}

// The same in files: a 7.x curve whose first key lies at the earliest time,
// and channel values (7.x curve node, 6.x channel default) of 1e308,
// infinity and NaN, which no 64-bit integer holds. They are read, the
// numbers kept as the file gives them.
TEST(FbxHostileInput, ExtremeTimesAndValuesInFiles)
{
    std::string v7 =
        "; FBX 7.5.0 project file\n"
        "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7500\n}\n"
        "Objects:  {\n"
        "\tModel: 1, \"Model::n\", \"Null\" {\n\t}\n"
        "\tAnimationStack: 2, \"AnimStack::s\", \"\" {\n\t\tProperties70:  {\n"
        "\t\t\tP: \"LocalStop\", \"double\", \"Number\", \"\",1e308\n\t\t}\n\t}\n"
        "\tAnimationLayer: 3, \"AnimLayer::l\", \"\" {\n\t}\n"
        "\tAnimationCurveNode: 4, \"AnimCurveNode::T\", \"\" {\n\t\tProperties70:  {\n"
        "\t\t\tP: \"d|X\", \"Number\", \"\", \"A\",1e308\n"
        "\t\t\tP: \"d|Y\", \"Number\", \"\", \"A\",inf\n"
        "\t\t\tP: \"d|Z\", \"Number\", \"\", \"A\",nan\n\t\t}\n\t}\n"
        "\tAnimationCurve: 5, \"AnimCurve::\", \"\" {\n\t\tDefault: 0\n\t\tKeyVer: 4009\n"
        "\t\tKeyTime: *2 {\n\t\t\ta: -9223372036854775808,9223372036854775807\n\t\t}\n"
        "\t\tKeyValueFloat: *2 {\n\t\t\ta: 0,1\n\t\t}\n"
        "\t\tKeyAttrFlags: *1 {\n\t\t\ta: 24840\n\t\t}\n"
        "\t\tKeyAttrDataFloat: *4 {\n\t\t\ta: 0,0,218434821,0\n\t\t}\n"
        "\t\tKeyAttrRefCount: *1 {\n\t\t\ta: 2\n\t\t}\n\t}\n"
        "}\n"
        "Connections:  {\n\tC: \"OO\",1,0\n\tC: \"OO\",3,2\n\tC: \"OO\",4,3\n"
        "\tC: \"OP\",4,1, \"Lcl Translation\"\n\tC: \"OP\",5,4, \"d|X\"\n}\n";
    std::string v6 =
        "; FBX 6.1.0 project file\n"
        "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 6100\n}\n"
        "Objects:  {\n\tModel: \"Model::n\", \"Null\" {\n\t\tVersion: 232\n\t}\n}\n"
        "Connections:  {\n\tConnect: \"OO\", \"Model::n\", \"Model::Scene\"\n}\n"
        "Takes:  {\n\tCurrent: \"t\"\n\tTake: \"t\" {\n\t\tModel: \"Model::n\" {\n"
        "\t\t\tChannel: \"Transform\" {\n\t\t\t\tChannel: \"T\" {\n"
        "\t\t\t\t\tChannel: \"X\" {\n\t\t\t\t\t\tDefault: 1e308\n\t\t\t\t\t}\n"
        "\t\t\t\t\tChannel: \"Y\" {\n\t\t\t\t\t\tDefault: -inf\n\t\t\t\t\t}\n"
        "\t\t\t\t\tChannel: \"Z\" {\n\t\t\t\t\t\tDefault: nan\n"
        "\t\t\t\t\t\tKey: 0,1,L,46186158000,2,L\n\t\t\t\t\t}\n"
        "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
    for (const std::string* text : {&v7, &v6}) {
        FbxTestImport in;
        ASSERT_TRUE(in.load(writeTemp("extreme.fbx", *text))) << in.error;
        FbxNode* n = in.node("n");
        ASSERT_NE(n, nullptr);
        FbxAnimCurveNode* cn = n->LclTranslation.GetCurveNode(in.scene->GetCurrentAnimationStack()->GetMember<FbxAnimLayer>(0));
        ASSERT_NE(cn, nullptr);
        EXPECT_EQ(cn->GetChannelValue(0), 1e308);
        EXPECT_TRUE(std::isinf(cn->GetChannelValue(1)));
        EXPECT_TRUE(std::isnan(cn->GetChannelValue(2)));
        for (FbxLongLong t : {std::numeric_limits<FbxLongLong>::min(), FbxLongLong(0),
                              std::numeric_limits<FbxLongLong>::max()})
            n->EvaluateLocalTranslation(FbxTime(t));
        if (text == &v7) {
            // The stack's stop time cannot hold 1e308: 0, with a warning.
            bool told = false;
            for (const std::string& w : in.scene->GetImportWarnings())
                told = told || w.find("LocalStop") != std::string::npos;
            EXPECT_TRUE(told);
            EXPECT_EQ(in.scene->GetCurrentAnimationStack()->LocalStop.Get().Get(), 0);
        }
        FbxTimeSpan span;
        if (FbxAnimCurve* c = n->LclTranslation.GetCurve(in.scene->GetCurrentAnimationStack()->GetMember<FbxAnimLayer>(0), "X"))
            if (c->GetTimeInterval(span)) span.GetDuration();
    }
}

// ---- fbxdump on a deep chain ----

using fbx_test::run;

// A chain of 10,000 nodes, each the child of the one before: the dump grows
// with the file, not with the square of the depth (two blanks a level would
// print about 700 MB); deep lines say their depth.
TEST(FbxHostileInput, TheDumpOfADeepChainIsLinearInItsSize)
{
    std::string tool = std::string(FENWIX_BINARY_DIR) + "/fbx/fbxdump";
    if (!fenwix_test::pathExists(tool)) GTEST_SKIP() << "fbxdump not built";
    const int depth = 10000;
    std::string objects, connections;
    for (int i = 1; i <= depth; ++i) {
        objects += "\tModel: " + std::to_string(i) + ", \"Model::n" + std::to_string(i) + "\", \"Null\" {\n\t}\n";
        connections += "\tC: \"OO\"," + std::to_string(i) + "," + std::to_string(i - 1) + "\n";
    }
    std::string text = "; FBX 7.5.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7500\n}\nObjects:  {\n" +
                       objects + "}\nConnections:  {\n" + connections + "}\n";
    std::string path = writeTemp("chain.fbx", text);
    int status = -1;
    std::string out = run("'" + tool + "' '" + path + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_LT(out.size(), 10 * text.size());
    EXPECT_NE(out.find("\n                [10000] node \"n10000\" none\n"), std::string::npos);
    EXPECT_NE(out.find("\n                node \"n8\" none\n"), std::string::npos);
}

} // namespace
