// Memory running out in the middle of an import, an export or a conversion
// gives a clear status, not an abort. This program replaces the global
// operator new so that, while armed, every allocation of at least a given
// size fails as an exhausted allocator's would.
#include "fbx/FbxCurveEval.h"
#include "fbx/FbxDocument.h"
#include "fbx/FbxExporter.h"
#include "fbx/fbxsdk.h"
#include "testing/FenwixTest.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::atomic<size_t> gFailFrom{0};  // 0: allocations succeed

void* allocate(size_t size)
{
    size_t limit = gFailFrom.load();
    if (limit && size >= limit) return nullptr;
    return std::malloc(size ? size : 1);
}

// Arms the failure for the lifetime of the guard.
struct FailAllocations {
    explicit FailAllocations(size_t from) { gFailFrom = from; }
    ~FailAllocations() { gFailFrom = 0; }
};

} // namespace

// The replacements pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size)
{
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// A 7.x text scene with one mesh of many quads: its arrays are a few MB.
std::string bigScene()
{
    const int quads = 40000;
    std::string v, idx;
    for (int i = 0; i < quads; ++i) {
        for (int k = 0; k < 4; ++k) v += std::to_string(i) + "." + std::to_string(k) + ",0,1,";
        idx += std::to_string(4 * i) + "," + std::to_string(4 * i + 1) + "," + std::to_string(4 * i + 2) + "," +
               std::to_string(-(4 * i + 3) - 1) + ",";
    }
    v.pop_back();
    idx.pop_back();
    return "; FBX 7.5.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7500\n}\nObjects:  {\n"
           "\tGeometry: 1, \"Geometry::g\", \"Mesh\" {\n\t\tVertices: *" + std::to_string(quads * 12) + " {\n\t\t\ta: " +
           v + "\n\t\t}\n\t\tPolygonVertexIndex: *" + std::to_string(quads * 4) + " {\n\t\t\ta: " + idx +
           "\n\t\t}\n\t}\n\tModel: 2, \"Model::m\", \"Mesh\" {\n\t}\n}\n"
           "Connections:  {\n\tC: \"OO\",2,0\n\tC: \"OO\",1,2\n}\n";
}

std::string scenePath()
{
    std::string path = ::testing::TempDir() + "alloc-big.fbx";
    std::ofstream(path) << bigScene();
    return path;
}

const size_t kBig = 1 << 20;  // the scene's arrays are larger, everything else smaller

TEST(FbxAllocationFailure, ReadingTheFile)
{
    std::string path = scenePath();
    FbxManager* manager = FbxManager::Create();
    FbxImporter* importer = FbxImporter::Create(manager, "");
    bool ok;
    {
        FailAllocations fail(kBig);
        ok = importer->Initialize(path.c_str());
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(importer->GetStatus().GetCode(), FbxStatus::eInsufficientMemory);
    EXPECT_NE(std::string(importer->GetStatus().GetErrorString()).find("Not enough memory"), std::string::npos);
    // Nothing is left half-done: the same importer reads the file afterwards.
    FbxScene* scene = FbxScene::Create(manager, "");
    EXPECT_TRUE(importer->Initialize(path.c_str()) && importer->Import(scene));

    // A small binary file whose deflated array is large: the file is read,
    // the array's memory is not there.
    FbxDocument doc;
    doc.reset(7400, true);
    doc.root().addChild("Vertices").addValue(FbxDocValue::fromDoubles(std::vector<double>(500000, 0.0)));
    std::string small = ::testing::TempDir() + "alloc-deflated.fbx";
    ASSERT_TRUE(FbxWriteDocumentFile(doc, 7400, true, small));
    {
        FailAllocations fail(kBig);
        ok = importer->Initialize(small.c_str());
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(importer->GetStatus().GetCode(), FbxStatus::eInsufficientMemory);
    EXPECT_TRUE(importer->Initialize(small.c_str())) << importer->GetStatus().GetErrorString();
    manager->Destroy();
}

TEST(FbxAllocationFailure, BuildingTheScene)
{
    std::string path = scenePath();
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxImporter* importer = FbxImporter::Create(manager, "");
    ASSERT_TRUE(importer->Initialize(path.c_str()));
    bool ok;
    {
        FailAllocations fail(kBig);
        ok = importer->Import(scene);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(importer->GetStatus().GetCode(), FbxStatus::eInsufficientMemory);
    manager->Destroy();
}

TEST(FbxAllocationFailure, ConvertingAndWriting)
{
    std::string path = scenePath();
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxImporter* importer = FbxImporter::Create(manager, "");
    ASSERT_TRUE(importer->Initialize(path.c_str()) && importer->Import(scene));
    FbxMesh* mesh = scene->GetRootNode()->GetChild(0)->GetMesh();
    ASSERT_NE(mesh, nullptr);
    for (int ascii = 0; ascii < 2; ++ascii) {
        FbxExporter* exporter = FbxExporter::Create(manager, "");
        std::string out = ::testing::TempDir() + "alloc-out.fbx";
        ASSERT_TRUE(exporter->Initialize(out.c_str(), ascii));
        bool ok;
        {
            FailAllocations fail(kBig);
            ok = exporter->Export(scene);
        }
        EXPECT_FALSE(ok) << ascii;
        EXPECT_EQ(exporter->GetStatus().GetCode(), FbxStatus::eInsufficientMemory) << ascii;
        EXPECT_TRUE(exporter->Export(scene)) << exporter->GetStatus().GetErrorString();
        exporter->Destroy();
    }
    FbxGeometryConverter converter(manager);
    bool ok;
    {
        FailAllocations fail(kBig / 4);
        ok = converter.TriangulateInPlace(mesh);
    }
    EXPECT_FALSE(ok);
    std::ostringstream obj;
    std::string error;
    {
        FailAllocations fail(kBig);
        ok = FbxDumpWorldPointsObj(path.c_str(), false, 0, ::testing::TempDir().c_str(), obj, &error);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.compare(0, 6, "error "), 0) << error;
    manager->Destroy();
}

} // namespace

// Key attributes given out when the room for the new key index runs out:
// the list keeps its table and index as they were, each key at an entry
// the table has.
TEST(FbxAllocationFailure, KeyAttributesStayWhole)
{
    const size_t keys = 100000, runs = 300;
    std::vector<int64_t> times(keys);
    std::vector<double> values(keys, 1.0);
    for (size_t i = 0; i < keys; ++i) times[i] = int64_t(i);
    FbxCurveKeyList list;
    list.append(times.data(), values.data(), keys);
    std::vector<int32_t> flags(runs), counts(runs, int32_t(keys / runs));
    counts.back() += int32_t(keys % runs);
    for (size_t r = 0; r < runs; ++r) flags[r] = int32_t(r + 1);
    std::vector<uint32_t> words(4 * runs, 0);
    bool thrown = false;
    try {
        FailAllocations fail(keys);  // a 16-bit index of every key is twice that
        FbxApplyKeyAttributes(list, flags.data(), runs, words.data(), words.size(), counts.data(), runs);
    } catch (const std::bad_alloc&) {
        thrown = true;
    }
    ASSERT_TRUE(thrown);
    ASSERT_EQ(list.size(), keys);
    EXPECT_EQ(list.attrTable().size(), 1u);
    for (size_t i = 0; i < keys; i += 997) EXPECT_LT(list.attrIndex(i), list.attrTable().size()) << i;
    EXPECT_LT(list.attrIndex(keys - 1), list.attrTable().size());
}
