// The importer and the scene: status codes, versions, global settings, takes,
// and every sample file imported (or refused) without a crash.
#include "fbx/fbxsdk.h"

#include "fbx/tests/support/FbxTestFiles.h"
#include "fbx/tests/support/FbxTestSamples.h"
#include "testing/FenwixTest.h"

#include <dirent.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A manager, a scene and an importer per test; media go to a private folder.
struct Import {
    // Declared before the scene because members are initialized in declaration order and the scene
    // is created from this manager.
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxStatus::EStatusCode code = FbxStatus::eSuccess;
    // The text is held as a string of its own, since load destroys the importer before a test
    // looks at the result.
    std::string error;
    std::string take;
    int version[3] = {0, 0, 0};
    bool initialized = false;

    // Runs one import and keeps all that the tests ask about afterwards. It returns true only when
    // both Initialize and Import succeed; on failure the reason is in code and error, and
    // initialized tells which of the two steps refused the file.
    bool load(const std::string& path, const std::string& mediaFolder = "/tmp")
    {
        FbxImporter* importer = FbxImporter::Create(manager, "");
        importer->SetEmbeddingExtractionFolder(mediaFolder.c_str());
        initialized = importer->Initialize(path.c_str(), -1, nullptr);
        // Read before the outcome is looked at, so that a refused file still reports its version.
        // The tests of unsupported versions depend on this.
        importer->GetFileVersion(version[0], version[1], version[2]);
        // Import is not tried after a failed Initialize, so the status read below still belongs to
        // the step that failed.
        bool ok = initialized && importer->Import(scene);
        // The take name stays empty when Initialize fails. It can also be empty for a file that
        // loads, which StacksOfSeveralTakes allows for.
        if (initialized) take = importer->GetActiveAnimStackName().Buffer();
        // The status belongs to the importer, so code and text have to be copied out before
        // Destroy.
        code = importer->GetStatus().GetCode();
        error = importer->GetStatus().GetErrorString();
        importer->Destroy();
        return ok;
    }
    // Destroying the manager takes the scene and its objects with it, so no pointer obtained from
    // an Import may be used after its scope ends. Loops that declare one per file free each scene
    // before the next is loaded.
    ~Import() { manager->Destroy(); }
};

using fbx_test::sample;

// Turns the names found in a folder into paths that load can open, each one prefixed with the
// folder.
std::vector<std::string> listFbx(const std::string& dir)
{
    std::vector<std::string> files = FbxTestFilesIn(dir);
    for (std::string& f : files) f = dir + "/" + f;
    return files;
}

using fbx_test::writeTemp;

} // namespace

TEST(FbxSceneManager, CreatesAndDestroysEverything)
{
    FbxManager* m = FbxManager::Create();
    ASSERT_NE(m, nullptr);
    FbxScene* s = FbxScene::Create(m, "");
    ASSERT_NE(s->GetRootNode(), nullptr);
    // The root is a plain node at the top: it has neither a parent nor an attribute, and code that
    // climbs the tree can stop at the null parent.
    EXPECT_EQ(s->GetRootNode()->GetParent(), nullptr);
    EXPECT_EQ(s->GetRootNode()->GetNodeAttribute(), nullptr);
    FbxNode* a = FbxNode::Create(s, "a");
    FbxNode* b = FbxNode::Create(s, "b");
    EXPECT_TRUE(s->GetRootNode()->AddChild(a));
    EXPECT_TRUE(a->AddChild(b));
    // b is already a child of a, so putting a under b would close a loop. The refusal must also
    // leave the tree as it was, which the count on the next line shows.
    EXPECT_FALSE(b->AddChild(a));  // a cycle is refused
    // With true the count covers all descendants: a and b make 2, although the root has just one
    // direct child.
    EXPECT_EQ(s->GetRootNode()->GetChildCount(true), 2);
    // Destroying a child must also take it out of its parent's list, or a would be left with a
    // dangling entry.
    b->Destroy();
    EXPECT_EQ(a->GetChildCount(), 0);
    int major = 0, minor = 0, revision = 0;
    FbxManager::GetFileFormatVersion(major, minor, revision);
    // The three parts are folded into the usual four-digit form, as in 7 * 1000 + 7 * 100 + 0 =
    // 7700.
    EXPECT_EQ(major * 1000 + minor * 100 + revision, 7700);
    EXPECT_EQ(FbxManager::GetVersionNumber(), 201601);
    m->Destroy();  // the scene and its objects go with it (leaks show under ASan)
}

// Connection lists hold their first entries in the object and the rest in
// a block: a run of connections and disconnections, checked against plain
// lists after every step, keeps every list in connection order (first
// entries, later ones and the move from one to the other).
TEST(FbxSceneManager, ConnectionListsKeepTheirOrder)
{
    FbxManager* manager = FbxManager::Create();
    // Few objects make repeated pairs frequent, so refused duplicates and real disconnections both
    // come up often. As an object can't connect to itself, a list reaches six entries at most.
    const int kObjects = 7;
    FbxObject* objects[kObjects];
    for (int i = 0; i < kObjects; ++i) objects[i] = FbxObject::Create(manager, std::to_string(i).c_str());
    FbxProperty props[kObjects];
    // Each object owns exactly one property, so the owner's index is enough to identify a property
    // in the model below.
    for (int i = 0; i < kObjects; ++i) props[i] = objects[i]->AddProperty("P", FbxDoubleDT);
    // The model of what the lists should hold, as object numbers in connection order. src[a] has
    // the sources of a, dst[a] the objects a is a source of, and dstProps[a] the owners of the
    // properties a is connected to.
    std::vector<int> src[kObjects], dst[kObjects], dstProps[kObjects];
    // Returns the position of v in a list, or end() when there is no such connection.
    auto index = [&](std::vector<int>& list, int v) { return std::find(list.begin(), list.end(), v); };
    unsigned seed = 12345;
    // A fixed seed gives the same sequence in each run, so a failing step number can be
    // reproduced. The low bits of such a generator repeat quickly, hence the upper half is used.
    // The first draw makes seed 3554416254, whose upper half is 54236, and 54236 % 7 = 0, so step
    // 0 starts with a = 0.
    auto next = [&](int n) { seed = seed * 1103515245u + 12345u; return int((seed >> 16) % unsigned(n)); };
    for (int step = 0; step < 3000; ++step) {
        // Of the five values of what, 0 and 1 connect objects, 2 disconnects them, 3 connects a
        // property and 4 disconnects one. Object connections are tried twice as often as their
        // removal, which lets the lists grow.
        int a = next(kObjects), b = next(kObjects), what = next(5);
        bool want = false, got = false;
        if (what <= 1) {
            // A connection must be refused when it joins an object to itself or already exists.
            // The expected answer is worked out before the call and is the only thing that decides
            // whether the model changes.
            want = a != b && index(src[a], b) == src[a].end();
            got = objects[a]->ConnectSrcObject(objects[b]);
            // One connection shows up in two lists: b becomes a source of a, and a becomes a
            // destination of b. Both go to the end, since order is part of the check.
            if (want) src[a].push_back(b), dst[b].push_back(a);
        } else if (what == 2) {
            // Removing a connection that isn't there must return false and change nothing. A pair
            // with a == b always ends up here as false, because it can never have been connected.
            want = index(src[a], b) != src[a].end();
            got = objects[a]->DisconnectSrcObject(objects[b]);
            // Erasing closes the gap without reordering: taking 5 out of 2, 5, 3 leaves 2, 3. The
            // SDK's lists must do the same, also when the entry removed is one of the first.
            if (want) src[a].erase(index(src[a], b)), dst[b].erase(index(dst[b], a));
        } else if (what == 3) {
            // The same two refusals hold for properties: an object's own property, and one it is
            // already connected to.
            want = a != b && index(dstProps[a], b) == dstProps[a].end();
            got = objects[a]->ConnectDstProperty(props[b]);
            if (want) dstProps[a].push_back(b);
        } else {
            want = index(dstProps[a], b) != dstProps[a].end();
            got = objects[a]->DisconnectDstProperty(props[b]);
            if (want) dstProps[a].erase(index(dstProps[a], b));
        }
        // A fatal check, since after the first disagreement the model and the objects have parted
        // and later steps would say nothing new.
        ASSERT_EQ(got, want) << "step " << step;
        // All objects are compared, not just a and b, so a change that disturbs someone else's
        // list is found at the step that caused it.
        for (int i = 0; i < kObjects; ++i) {
            ASSERT_EQ(objects[i]->GetSrcObjectCount(), int(src[i].size()));
            ASSERT_EQ(objects[i]->GetDstObjectCount(), int(dst[i].size()));
            ASSERT_EQ(objects[i]->GetDstPropertyCount(), int(dstProps[i].size()));
            for (size_t k = 0; k < src[i].size(); ++k) ASSERT_EQ(objects[i]->GetSrcObject(int(k)), objects[src[i][k]]);
            for (size_t k = 0; k < dst[i].size(); ++k) ASSERT_EQ(objects[i]->GetDstObject(int(k)), objects[dst[i][k]]);
            for (size_t k = 0; k < dstProps[i].size(); ++k)
                ASSERT_EQ(objects[i]->GetDstProperty(int(k)).GetFbxObject(), objects[dstProps[i][k]]);
        }
    }
    // Destroying an object takes it out of every list it is in.
    objects[0]->Destroy();
    // Starts at 1 because objects[0] has been destroyed and its pointer may no longer be used.
    for (int i = 1; i < kObjects; ++i) {
        for (int k = 0; k < objects[i]->GetSrcObjectCount(); ++k) EXPECT_NE(objects[i]->GetSrcObject(k), nullptr);
        // The model wasn't told about the destruction, so the entries equal to 0 are subtracted
        // here. A model list of 4, 0, 6 must now have a count of 2.
        EXPECT_EQ(objects[i]->GetSrcObjectCount(), int(src[i].size() - std::count(src[i].begin(), src[i].end(), 0)));
        EXPECT_EQ(objects[i]->GetDstObjectCount(), int(dst[i].size() - std::count(dst[i].begin(), dst[i].end(), 0)));
    }
    manager->Destroy();
}

// The lists of one class (GetSrcObject<T>, GetDstObject<T>) are kept up to
// date as connections come and go instead of being made again after each:
// with every typed list read after every step, a run of connections and
// disconnections between objects of several classes (one derived from
// another) must give each typed list exactly the matching entries of the
// plain list, in its order.
TEST(FbxSceneManager, TypedConnectionListsFollowEveryChange)
{
    FbxManager* manager = FbxManager::Create();
    const int kObjects = 8;
    FbxObject* objects[kObjects];
    // Objects 0 and 4 are nodes, 1 and 5 stacks, 2 and 6 Phong materials, 3 and 7 Lambert
    // materials. A list of FbxSurfaceMaterial can therefore hold 2, 3, 6 and 7, while one of
    // FbxSurfacePhong holds just 2 and 6.
    for (int i = 0; i < kObjects; ++i) {
        std::string name = std::to_string(i);
        if (i % 4 == 0) objects[i] = FbxNode::Create(manager, name.c_str());
        else if (i % 4 == 1) objects[i] = FbxAnimStack::Create(manager, name.c_str());
        else if (i % 4 == 2) objects[i] = FbxSurfacePhong::Create(manager, name.c_str());
        else objects[i] = FbxSurfaceLambert::Create(manager, name.c_str());
    }
    // Works out each typed list afresh by casting the entries of the plain list, then compares it
    // with what the typed calls return. The plain list is the reference here;
    // ConnectionListsKeepTheirOrder covers its own correctness.
    auto check = [&](int step) {
        for (int i = 0; i < kObjects; ++i) {
            FbxObject* o = objects[i];
            // A slot is null once its object has been destroyed, which happens near the end of the
            // test.
            if (!o) continue;
            std::vector<FbxObject*> nodes, stacks, materials, phongs, dstNodes, dstMaterials;
            for (int k = 0; k < o->GetSrcObjectCount(); ++k) {
                FbxObject* s = o->GetSrcObject(k);
                if (FbxCast<FbxNode>(s)) nodes.push_back(s);
                if (FbxCast<FbxAnimStack>(s)) stacks.push_back(s);
                // A Phong material is entered in both materials and phongs, so a base class list
                // must also pick up objects of derived classes.
                if (FbxCast<FbxSurfaceMaterial>(s)) materials.push_back(s);
                if (FbxCast<FbxSurfacePhong>(s)) phongs.push_back(s);
            }
            for (int k = 0; k < o->GetDstObjectCount(); ++k) {
                FbxObject* d = o->GetDstObject(k);
                if (FbxCast<FbxNode>(d)) dstNodes.push_back(d);
                if (FbxCast<FbxSurfaceMaterial>(d)) dstMaterials.push_back(d);
            }
            // The parameter at is generic because each call passes a different lambda. A failed
            // ASSERT leaves just this lambda, not check or the test, which is why the loop below
            // asks HasFatalFailure.
            auto same = [&](const std::vector<FbxObject*>& want, int count, auto at) {
                ASSERT_EQ(count, int(want.size())) << "step " << step << " object " << i;
                for (int k = 0; k < count; ++k) ASSERT_EQ(at(k), want[size_t(k)]) << "step " << step;
                // One index past the end must give null rather than an old entry. This catches a
                // list whose count shrank while its last element is still handed out.
                ASSERT_EQ(at(count), nullptr);
            };
            same(nodes, o->GetSrcObjectCount<FbxNode>(),
                 [&](int k) -> FbxObject* { return o->GetSrcObject<FbxNode>(k); });
            same(stacks, o->GetSrcObjectCount<FbxAnimStack>(),
                 [&](int k) -> FbxObject* { return o->GetSrcObject<FbxAnimStack>(k); });
            same(materials, o->GetSrcObjectCount<FbxSurfaceMaterial>(),
                 [&](int k) -> FbxObject* { return o->GetSrcObject<FbxSurfaceMaterial>(k); });
            same(phongs, o->GetSrcObjectCount<FbxSurfacePhong>(),
                 [&](int k) -> FbxObject* { return o->GetSrcObject<FbxSurfacePhong>(k); });
            same(dstNodes, o->GetDstObjectCount<FbxNode>(),
                 [&](int k) -> FbxObject* { return o->GetDstObject<FbxNode>(k); });
            same(dstMaterials, o->GetDstObjectCount<FbxSurfaceMaterial>(),
                 [&](int k) -> FbxObject* { return o->GetDstObject<FbxSurfaceMaterial>(k); });
        }
    };
    unsigned seed = 4242;
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % unsigned(n));
    };
    // The same kind of generator as in the test above, with another seed, so the sequence is again
    // repeatable.
    for (int step = 0; step < 3000; ++step) {
        int a = next(kObjects), b = next(kObjects);
        // Two draws in three connect and one disconnects. The return values are ignored on
        // purpose: a refused call must leave typed and plain lists in agreement just like one that
        // succeeds.
        if (next(3) < 2) objects[a]->ConnectSrcObject(objects[b]);
        else objects[a]->DisconnectSrcObject(objects[b]);
        check(step);
        // Stops after the first bad step, as the same mismatch would otherwise be reported again
        // for the steps that follow.
        if (HasFatalFailure()) break;
    }
    // A scene's typed lists follow its members joining and leaving, and an
    // object destroyed leaves every typed list it was in.
    FbxScene* scene = FbxScene::Create(manager, "");
    // Counts are taken relative to this, so the test doesn't depend on what a new scene already
    // contains. It also reads the typed list once before the stacks join.
    int before = scene->GetSrcObjectCount<FbxAnimStack>();
    // Creating an object with the scene as its container makes it a member, so no separate connect
    // call is needed for it to be found.
    FbxAnimStack* first = FbxAnimStack::Create(scene, "first");
    EXPECT_EQ(scene->FindAnimStack("first"), first);
    FbxAnimStack* second = FbxAnimStack::Create(scene, "second");
    EXPECT_EQ(scene->GetSrcObjectCount<FbxAnimStack>(), before + 2);
    EXPECT_EQ(scene->FindAnimStack("second"), second);
    first->Destroy();
    EXPECT_EQ(scene->FindAnimStack("first"), nullptr);
    EXPECT_EQ(scene->GetSrcObjectCount<FbxAnimStack>(), before + 1);
    // While first existed, second was at before + 1. It must move down to before when first goes,
    // with no gap left.
    EXPECT_EQ(scene->GetSrcObject<FbxAnimStack>(before), second);
    objects[1]->Destroy();
    // The pointer is cleared so that check skips this slot instead of reading a destroyed object.
    objects[1] = nullptr;
    // Object 1 was a stack connected to others at random, so the remaining objects must have
    // dropped it. Step -1 in a failure message stands for this last check.
    check(-1);
    manager->Destroy();
}

TEST(FbxSceneImporter, ReportsUnreadableAndRefusedFiles)
{
    {
        Import in;
        EXPECT_FALSE(in.load("/nonexistent/file.fbx"));
        // A missing file already fails in Initialize. The exact code is left open here, but there
        // must be one other than success, along with a text.
        EXPECT_FALSE(in.initialized);
        EXPECT_NE(in.code, FbxStatus::eSuccess);
        EXPECT_FALSE(in.error.empty());
    }
    {
        Import in;
        // This file can be opened and read but is not FBX, which has to be told apart from a
        // missing file by the code eInvalidFile.
        EXPECT_FALSE(in.load(writeTemp("notfbx.fbx", "hello world\n")));
        EXPECT_EQ(in.code, FbxStatus::eInvalidFile);
    }
    // An importer used without Initialize fails cleanly.
    FbxManager* m = FbxManager::Create();
    FbxImporter* i = FbxImporter::Create(m, "");
    // The scene is created in place and never destroyed by hand, since it belongs to the manager.
    EXPECT_FALSE(i->Import(FbxScene::Create(m, "")));
    EXPECT_EQ(i->GetStatus().GetCode(), FbxStatus::eFailure);
    EXPECT_FALSE(i->IsFBX());
    m->Destroy();
}

TEST(FbxSceneImporter, NewerAndOlderVersionsAreInvalidFileVersion)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/synthetic_unsupported_cube_fail_8000_ascii.fbx");
    struct Case { const char* file; int version; };
    // The version expected is the one the importer reports, which need not match the number in the
    // file name: the max7 sample is named 5000 and reports 3000.
    const Case cases[] = {{"synthetic_unsupported_cube_fail_8000_ascii.fbx", 8000},
                          {"synthetic_unsupported_cube_fail_2000_binary.fbx", 2000},
                          {"max7_cube_normals_5000_binary.fbx", 3000},
                          {"synthetic_legacy_nonzero_material_5800_ascii.fbx", 5800}};
    for (const Case& c : cases) {
        Import in;
        EXPECT_FALSE(in.load(sample(c.file))) << c.file;
        EXPECT_EQ(in.code, FbxStatus::eInvalidFileVersion) << c.file;
        // The three parts are joined into one number for comparison, so a reported 5, 8, 0 becomes
        // 5800. That it is filled in at all shows the version survives the refusal.
        EXPECT_EQ(in.version[0] * 1000 + in.version[1] * 100 + in.version[2], c.version) << c.file;
    }
}

TEST(FbxSceneImporter, VersionTakeAndFormat)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_parented_cubes_7500_ascii.fbx");
    Import in;
    ASSERT_TRUE(in.load(sample("maya_parented_cubes_7500_ascii.fbx"))) << in.error;
    EXPECT_EQ(in.version[0], 7);
    EXPECT_EQ(in.version[1], 5);
    EXPECT_EQ(in.take, "Take 001");
    EXPECT_EQ(in.scene->GetSrcObjectCount<FbxAnimStack>(), 1);
    EXPECT_STREQ(in.scene->GetCurrentAnimationStack()->GetName(), "Take 001");
    // Compares pointers, not names: the lookup by name must return the very stack that is current,
    // not a second one with the same name.
    EXPECT_EQ(in.scene->FindAnimStack("Take 001"), in.scene->GetCurrentAnimationStack());
    EXPECT_EQ(in.scene->FindAnimStack("nope"), nullptr);
}

TEST(FbxSceneImporter, StacksOfSeveralTakes)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/blender_279_sausage_7400_binary.fbx");
    Import in;
    ASSERT_TRUE(in.load(sample("blender_279_sausage_7400_binary.fbx"))) << in.error;
    EXPECT_EQ(in.scene->GetSrcObjectCount<FbxAnimStack>(), 3);
    // Each take gets a stack with a single layer, so the curves of different takes don't end up in
    // one stack.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(in.scene->GetSrcObject<FbxAnimStack>(i)->GetMemberCount<FbxAnimLayer>(), 1);
    // The stack the evaluator uses is the one of the active take, else the first.
    FbxAnimStack* expected = in.take.empty() ? in.scene->GetSrcObject<FbxAnimStack>(0)
                                             : in.scene->FindAnimStack(in.take.c_str());
    EXPECT_EQ(in.scene->GetCurrentAnimationStack(), expected);
}

TEST(FbxSceneImporter, SixTakesBecomeStacks)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/blender_279_default_6100_ascii.fbx");
    Import in;
    ASSERT_TRUE(in.load(sample("blender_279_default_6100_ascii.fbx"))) << in.error;
    EXPECT_EQ(in.take, "Default Take");
    ASSERT_GE(in.scene->GetSrcObjectCount<FbxAnimStack>(), 1);
    FbxAnimStack* stack = in.scene->FindAnimStack("Default Take");
    // Fatal, because the checks below go through this pointer.
    ASSERT_NE(stack, nullptr);
    // LocalTime: 0,479181389250
    EXPECT_EQ(stack->GetLocalTimeSpan().GetStop().Get(), 479181389250LL);
    EXPECT_EQ(stack->GetMemberCount<FbxAnimLayer>(), 1);
}

TEST(FbxSceneGlobalSettings, AxesUnitsAndTimeModes)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/revit_wall_square_7700_binary.fbx");
    // The unit is given in centimetres: 30.48 is a foot, 2.54 an inch and 1.0 a centimetre.
    struct Case { const char* file; int up; int upSign; double unit; FbxTime::EMode mode; };
    const Case cases[] = {
        {"revit_wall_square_7700_binary.fbx", FbxAxisSystem::eZAxis, 1, 30.48, FbxTime::eDefaultMode},
        {"maya_parented_cubes_7500_ascii.fbx", FbxAxisSystem::eYAxis, 1, 1.0, FbxTime::eFrames24},
        {"maya_keyframe_spacing_7700_ascii.fbx", FbxAxisSystem::eYAxis, 1, 1.0, FbxTime::eFrames120},
        {"max_quote_7500_ascii.fbx", FbxAxisSystem::eZAxis, 1, 2.54, FbxTime::eFrames30},
        {"blender_279_default_6100_ascii.fbx", FbxAxisSystem::eYAxis, 1, 1.0, FbxTime::eFrames24},
    };
    for (const Case& c : cases) {
        Import in;
        ASSERT_TRUE(in.load(sample(c.file))) << c.file << ": " << in.error;
        FbxGlobalSettings& gs = in.scene->GetGlobalSettings();
        int sign = 0;
        EXPECT_EQ(gs.GetAxisSystem().GetUpVector(sign), c.up) << c.file;
        EXPECT_EQ(sign, c.upSign) << c.file;
        EXPECT_NEAR(gs.GetSystemUnit().GetScaleFactor(), c.unit, 1e-9) << c.file;
        // eDefaultMode in the table marks a file whose time mode is not checked, so nothing is
        // claimed about the mode of the first sample.
        if (c.mode != FbxTime::eDefaultMode) {
            EXPECT_EQ(gs.GetTimeMode(), c.mode) << c.file;
        }
    }
}

TEST(FbxSceneGlobalSettings, AxisSystemTable)
{
    // Axes are numbered 0, 1, 2 for X, Y, Z, each with a sign of 1 or -1. The third row has Z as
    // its up axis but points down, so zUp is false there even though expected is eZAxis.
    struct Case { int up, upSign, front, frontSign; FbxAxisSystem::EUpVector expected; int sign; bool zUp; };
    const Case cases[] = {{1, 1, 2, 1, FbxAxisSystem::eYAxis, 1, false},
                          {2, 1, 1, -1, FbxAxisSystem::eZAxis, 1, true},
                          {2, -1, 1, 1, FbxAxisSystem::eZAxis, -1, false},
                          {0, 1, 2, 1, FbxAxisSystem::eXAxis, 1, false}};
    for (const Case& c : cases) {
        FbxAxisSystem a = FbxAxisSystem::FromFileAxes(c.up, c.upSign, c.front, c.frontSign, 0, 1);
        int sign = 0;
        FbxAxisSystem::EUpVector up = a.GetUpVector(sign);
        EXPECT_EQ(up, c.expected);
        EXPECT_EQ(sign, c.sign);
        // Axis and sign have to be tested together. For the third row the axis matches but the
        // sign is -1, which gives false.
        EXPECT_EQ(up == FbxAxisSystem::eZAxis && sign == 1, c.zUp);
    }
    int sign = 0;
    EXPECT_EQ(FbxAxisSystem::MayaYUp.GetCoorSystem(), FbxAxisSystem::eRightHanded);
    EXPECT_EQ(FbxAxisSystem::Max.GetUpVector(sign), FbxAxisSystem::eZAxis);
}

TEST(FbxSceneGlobalSettings, AssimpEmbeddedAsciiBoxIsZUp)
{
    const std::string path = "/usr/share/assimp/models/FBX/embedded_ascii/box.FBX";
    // These models come from a system package, so the test is skipped where they are absent
    // instead of failing.
    if (!fenwix_test::pathExists(path)) GTEST_SKIP() << "assimp test models not installed";
    Import in;
    ASSERT_TRUE(in.load(path, ::testing::TempDir())) << in.error;
    int sign = 0;
    EXPECT_EQ(in.scene->GetGlobalSettings().GetAxisSystem().GetUpVector(sign), FbxAxisSystem::eZAxis);
    EXPECT_EQ(sign, 1);
}

TEST(FbxSceneImporter, ParentCycleIsRefusedAndTwoParentsKeepTheFirst)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/synthetic_node_cycle_fail_7700_ascii.fbx");
    {
        Import in;
        EXPECT_FALSE(in.load(sample("synthetic_node_cycle_fail_7700_ascii.fbx")));
        // The file opens normally and only Import refuses it, because the cycle lies in the
        // connections between its nodes.
        EXPECT_TRUE(in.initialized);
        EXPECT_EQ(in.code, FbxStatus::eInvalidFile);
        // Only the word is looked for, so the message may be reworded as long as it still names
        // the cycle.
        EXPECT_NE(in.error.find("cycle"), std::string::npos);
    }
    Import in;
    ASSERT_TRUE(in.load(sample("synthetic_node_dag_7700_ascii.fbx"))) << in.error;
    // D sits below C, so this works only because FindChild searches further down than the direct
    // children of the root.
    FbxNode* d = in.scene->GetRootNode()->FindChild("D");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->GetParent()->GetName(), "C");
    // A second parent isn't an error: the file loads, the node stays under its first parent, and
    // the conflict is reported as a warning.
    EXPECT_FALSE(in.scene->GetImportWarnings().empty());
}

TEST(FbxSceneImporter, DeepChainsImportAndEvaluate)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/synthetic_id_collision_7500_ascii.fbx");
    Import in;
    ASSERT_TRUE(in.load(sample("synthetic_id_collision_7500_ascii.fbx"))) << in.error;
    // The long chain hangs under the last top node.
    FbxNode* root = in.scene->GetRootNode();
    ASSERT_EQ(root->GetChildCount(), 2);
    FbxNode* n = root->GetChild(1);
    // Starts at 1 to count the top node itself, so the 10000 expected below means 9999 steps down.
    int depth = 1;
    while (n->GetChildCount() > 0) {
        n = n->GetChild(0);
        ++depth;
    }
    EXPECT_EQ(depth, 10000);
    FbxAMatrix m = n->EvaluateGlobalTransform();  // iterative: no stack overflow
    // Comparing a value with itself is false only for NaN, so this checks that 10000 multiplied
    // transforms still give a number.
    EXPECT_TRUE(m.GetT()[0] == m.GetT()[0]);
}

// Every sample of versions 6100 to 7700 imports, except those made to fail;
// damaged files are refused or load, never crash.
TEST(FbxSceneImporter, EverySampleImports)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/README.md");
    // Matched against the bare file name, without its folder. A sample added later is expected to
    // import unless it is entered here.
    const std::set<std::string> mustFail = {
        "synthetic_node_cycle_fail_7700_ascii.fbx", "synthetic_bad_inf_nan_fail_7500_ascii.fbx",
        "synthetic_bad_inf_nan_fail_7700_ascii.fbx", "synthetic_unsupported_cube_fail_2000_binary.fbx",
        "synthetic_unsupported_cube_fail_8000_ascii.fbx", "max2009_cube_texture_5800_ascii.fbx",
        "max2009_cube_texture_5800_binary.fbx", "max6_teapot_3000_binary.fbx",
        "max7_cube_normals_5000_binary.fbx", "max7_skin_5000_binary.fbx",
        "synthetic_legacy_nonzero_material_5800_ascii.fbx"};
    std::string media = ::testing::TempDir();
    int imported = 0;
    for (const std::string& path : listFbx(fenwix_test::sharedPath("fbx-samples"))) {
        std::string name = path.substr(path.find_last_of('/') + 1);
        Import in;
        bool ok = in.load(path, media);
        if (mustFail.count(name)) {
            EXPECT_FALSE(ok) << name;
            // A refusal has to explain itself, so an empty error text counts as a failure too.
            EXPECT_FALSE(in.error.empty()) << name;
        } else {
            EXPECT_TRUE(ok) << name << ": " << in.error;
            imported += ok;
        }
    }
    // Guards against an empty or shortened listing, with which the loop above would pass without
    // having tested much.
    EXPECT_GT(imported, 340);
    int refused = 0;
    for (const std::string& path : listFbx(fenwix_test::sharedPath("fbx-samples/broken"))) {
        Import in;
        // A damaged file may go either way, so neither result is an error by itself. Only a
        // refused one is examined, and it must carry a message.
        if (!in.load(path, media)) {
            ++refused;
            EXPECT_FALSE(in.error.empty()) << path;
        }
    }
    // Keeps the importer from accepting nearly everything in this folder without anyone noticing.
    EXPECT_GE(refused, 100);
}

TEST(FbxSceneImporter, AssimpSamplesImportAndTheDamagedOneIsRefused)
{
    const std::string dir = "/usr/share/assimp/models/FBX";
    if (!fenwix_test::pathExists(dir)) GTEST_SKIP() << "assimp test models not installed";
    std::vector<std::string> files = listFbx(dir);
    // The subfolder is listed separately and appended, so both sets go through the same loop.
    std::vector<std::string> more = listFbx(dir + "/embedded_ascii");
    files.insert(files.end(), more.begin(), more.end());
    for (const std::string& path : files) {
        Import in;
        bool ok = in.load(path, ::testing::TempDir());
        if (path.find("transparentTest") != std::string::npos) {
            EXPECT_FALSE(ok) << path;
        } else {
            EXPECT_TRUE(ok) << path << ": " << in.error;
        }
    }
}

// Surfaces keep their orders in "NurbsSurfaceOrder", curves in "Order"; a
// surface of orders other than the default 4 shows which field was read.
TEST(FbxSceneImporter, NurbsOrdersComeFromTheirOwnFields)
{
    // The file is put together from pieces: head opens the Objects section, the surface and the
    // curve go into it, and tail adds the last model, closes the section and lists the
    // connections.
    const std::string head =
        "; FBX 7.5.0 project file\n"
        "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7500\n}\n"
        "Objects:  {\n";
    // The numbers fit a curve of order 3: the 12 values are 3 points of x, y, z and weight, and
    // the 3 points plus the order give 6 knots.
    const std::string curve =
        "\tGeometry: 11, \"Geometry::c\", \"NurbsCurve\" {\n\t\tType: \"NurbsCurve\"\n\t\tOrder: 3\n"
        "\t\tDimension: 3\n\t\tForm: \"Open\"\n\t\tPoints: *12 {\n\t\t\ta: 0,0,0,1,1,0,0,1,2,0,0,1\n\t\t}\n"
        "\t\tKnotVector: *6 {\n\t\t\ta: 0,0,0,1,1,1\n\t\t}\n\t}\n"
        "\tModel: 21, \"Model::curve\", \"NurbsCurve\" {\n\t}\n";
    // Each geometry is connected to its model and each model to 0, the root: 10 to 20 and 11 to
    // 21.
    const std::string tail =
        "\tModel: 20, \"Model::surface\", \"NurbsSurface\" {\n\t}\n"
        "}\nConnections:  {\n\tC: \"OO\",10,20\n\tC: \"OO\",20,0\n\tC: \"OO\",11,21\n\tC: \"OO\",21,0\n}\n";
    // The surface has 3 by 2 points of 4 values each, 24 in all. Orders 3 and 2 fit its knots, as
    // 3 + 3 = 6 along U and 2 + 2 = 4 along V. Only the order lines differ from case to case.
    auto surface = [](const std::string& orderLines) {
        return "\tGeometry: 10, \"Geometry::s\", \"NurbsSurface\" {\n\t\tType: \"NurbsSurface\"\n" + orderLines +
               "\t\tDimensions: 3,2\n\t\tStep: 4,4\n\t\tForm: \"Open\", \"Open\"\n"
               "\t\tPoints: *24 {\n\t\t\ta: 0,0,0,1,1,0,0,1,2,0,0,1,0,1,0,1,1,1,0,1,2,1,0,1\n\t\t}\n"
               "\t\tKnotVectorU: *6 {\n\t\t\ta: 0,0,0,1,1,1\n\t\t}\n"
               "\t\tKnotVectorV: *4 {\n\t\t\ta: 0,0,1,1\n\t\t}\n\t}\n";
    };
    struct Case {
        const char* what;
        std::string orderLines;
        int u, v;
    };
    // The pair 5,5 is a decoy that would show up if Order were preferred. Orders 3 and 2 differ
    // from each other as well as from the default 4, so swapped directions would be noticed too.
    const Case cases[] = {
        {"NurbsSurfaceOrder", "\t\tNurbsSurfaceOrder: 3,2\n", 3, 2},
        {"NurbsSurfaceOrder wins over Order", "\t\tOrder: 5,5\n\t\tNurbsSurfaceOrder: 3,2\n", 3, 2},
        {"bare Order pair", "\t\tOrder: 3,2\n", 3, 2},
        {"no order", "", 4, 4},
    };
    for (const Case& c : cases) {
        Import in;
        ASSERT_TRUE(in.load(writeTemp("nurbs_orders.fbx", head + surface(c.orderLines) + curve + tail),
                            ::testing::TempDir()))
            << c.what << ": " << in.error;
        FbxNurbs* s = in.scene->GetSrcObject<FbxNurbs>(0);
        FbxNurbsCurve* k = in.scene->GetSrcObject<FbxNurbsCurve>(0);
        // Checked before use, since asking for index 0 gives null when the file produced no such
        // object.
        ASSERT_TRUE(s && k) << c.what;
        EXPECT_EQ(s->GetUOrder(), c.u) << c.what;
        EXPECT_EQ(s->GetVOrder(), c.v) << c.what;
        EXPECT_EQ(s->GetUCount(), 3) << c.what;
        EXPECT_EQ(s->GetVCount(), 2) << c.what;
        // The curve is the same in all cases and must keep its own order 3 whatever the surface's
        // lines say.
        EXPECT_EQ(k->GetOrder(), 3) << c.what;
    }
    // A real writer's files: Maya's surfaces here are cubic both ways.
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_node_attribute_zoo_6100_ascii.fbx");
    // The cases above build their own files and so come before the check for the samples.
    for (const char* file : {"maya_node_attribute_zoo_6100_ascii.fbx", "maya_node_attribute_zoo_7500_binary.fbx"}) {
        Import in;
        ASSERT_TRUE(in.load(sample(file), ::testing::TempDir())) << file;
        // Without this the loop below would pass on a scene that has no surfaces.
        ASSERT_GT(in.scene->GetSrcObjectCount<FbxNurbs>(), 0) << file;
        for (int i = 0; i < in.scene->GetSrcObjectCount<FbxNurbs>(); ++i) {
            EXPECT_EQ(in.scene->GetSrcObject<FbxNurbs>(i)->GetUOrder(), 4) << file;
            EXPECT_EQ(in.scene->GetSrcObject<FbxNurbs>(i)->GetVOrder(), 4) << file;
        }
    }
}
