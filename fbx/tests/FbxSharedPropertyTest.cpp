// Standard properties shared by the objects of a class until one is written
// or connected: an object whose properties were never touched must walk,
// compare, read, connect and export exactly like one whose properties all
// became its own, and a handle taken before a write must see the write.
#include "fbx/fbxsdk.h"
#include "fbx/tests/support/FbxTestFiles.h"
#include "fbx/tests/support/FbxTestImport.h"

#include "testing/FenwixTest.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fbx_test::sample;
using fbx_test::writeTemp;

// Every property of an object as one line each: name, types, flags, values.
std::string walk(const FbxObject* o)
{
    // Collects the lines into one string, so two objects can be compared with a single ==. The
    // object's own name is left out, which lets nodes b and c of the template test match.
    std::ostringstream out;
    // 17 significant digits are enough to tell any two different doubles apart, so no small
    // difference is lost in the text.
    out.precision(17);
    int count = 0;
    for (FbxProperty p = o->GetFirstProperty(); p.IsValid(); p = o->GetNextProperty(p), ++count) {
        // Uses read() rather than GetData(), because GetData() gives the object its own copy, as
        // touchAll relies on. Walking must leave an untouched object untouched, or the comparisons
        // would prove nothing.
        const FbxPropertyData* d = p.read();
        out << p.GetName() << '|' << p.GetPropertyDataType().GetName() << '|' << d->mTypeName << '|'
            << p.GetLabel() << '|' << p.GetFlags() << '|' << d->mValue[0] << ',' << d->mValue[1] << ','
            << d->mValue[2] << ',' << d->mValue[3] << '|' << d->mLong << '|' << d->mString.str() << '|'
            << d->mFromFile << '|' << p.GetSrcObjectCount() << '\n';
    }
    // The chain of first and next must visit as many properties as the object says it has.
    EXPECT_EQ(count, o->GetPropertyCount()) << o->GetName();
    // Two separate calls with the same index must return handles that compare equal.
    for (int i = 0; i < count; ++i) EXPECT_EQ(o->GetPropertyAt(i), o->GetPropertyAt(i)) << i;
    EXPECT_FALSE(o->GetPropertyAt(count).IsValid());
    return out.str();
}

// Gives an object its own copy of every property (nothing changes in value).
void touchAll(FbxObject* o)
{
    // The call to GetData() is what makes the copy; its result is only checked for null. Reading
    // through read() would leave the property shared.
    for (int i = 0; i < o->GetPropertyCount(); ++i) ASSERT_NE(o->GetPropertyAt(i).GetData(), nullptr);
}

// Create returns a different pointer type for each class. This wrapper gives them one signature,
// so they fit in a table of function pointers.
template <class T> FbxObject* make(FbxManager* m, const char* name) { return T::Create(m, name); }

} // namespace

TEST(FbxSharedProperties, UntouchedAndOwnedObjectsWalkAlike)
{
    typedef FbxObject* (*Make)(FbxManager*, const char*);
    const struct { const char* name; Make make; } kinds[] = {
        {"node", &make<FbxNode>},           {"camera", &make<FbxCamera>},
        {"light", &make<FbxLight>},         {"phong", &make<FbxSurfacePhong>},
        {"lambert", &make<FbxSurfaceLambert>}, {"texture", &make<FbxFileTexture>},
        {"layer", &make<FbxAnimLayer>},     {"stack", &make<FbxAnimStack>},
        {"settings", &make<FbxGlobalSettings>}, {"channel", &make<FbxBlendShapeChannel>},
    };
    FbxManager* m = FbxManager::Create();
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        // Four objects of one class with different histories: first and untouched exist before the
        // copies are made, owned gets the copies, and later is created after them.
        FbxObject* first = k.make(m, "x");
        FbxObject* untouched = k.make(m, "x");
        FbxObject* owned = k.make(m, "x");
        touchAll(owned);
        // Created after touchAll to show that copying for one object has no effect on what the
        // next one starts with.
        FbxObject* later = k.make(m, "x");
        std::string expected = walk(first);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(walk(untouched), expected);
        EXPECT_EQ(walk(owned), expected);
        EXPECT_EQ(walk(later), expected);
        // The same property of two objects is two properties.
        EXPECT_NE(untouched->GetPropertyAt(0), later->GetPropertyAt(0));
        // Also holds when just one side has its own copy: equality depends on which object a
        // handle belongs to, not on the values or on where they are stored.
        EXPECT_NE(untouched->GetPropertyAt(0), owned->GetPropertyAt(0));
    }
    // A material's shading model is written by its constructor.
    FbxSurfacePhong* phong = FbxSurfacePhong::Create(m, "p");
    // Both classes write the same property with different texts, so neither value may end up in
    // defaults that the other one sees.
    EXPECT_EQ(phong->ShadingModel.Get(), FbxString("Phong"));
    EXPECT_EQ(FbxSurfaceLambert::Create(m, "l")->ShadingModel.Get(), FbxString("Lambert"));
    m->Destroy();
}

TEST(FbxSharedProperties, HandlesTakenBeforeAWriteSeeIt)
{
    FbxManager* m = FbxManager::Create();
    FbxNode* n = FbxNode::Create(m, "n");
    FbxNode* other = FbxNode::Create(m, "other");
    // Four handles to one property are gathered in four ways while it is still shared: a plain
    // copy, a typed copy, a lookup by name and a walk.
    FbxProperty early = n->LclTranslation;
    FbxPropertyT<FbxDouble3> copied = n->LclTranslation;
    FbxProperty found = n->FindProperty("Lcl Translation");
    FbxProperty walked;
    for (FbxProperty p = n->GetFirstProperty(); p.IsValid(); p = n->GetNextProperty(p))
        if (std::strcmp(p.GetName(), "Lcl Translation") == 0) walked = p;
    ASSERT_TRUE(walked.IsValid());
    // Remembered before the write, because the walk must go on to the same neighbour once this
    // property has its own data.
    FbxProperty nextBefore = n->GetNextProperty(early);

    // This write makes the property the node's own. The older handles were taken when there was no
    // such copy and must find it now.
    n->LclTranslation.Set(FbxDouble3(1, 2, 3));
    // Pointers are used so that the original handles are tested; copying them here would create
    // new ones after the write.
    const FbxProperty* handles[] = {&early, &copied, &found, &walked};
    for (const FbxProperty* p : handles) {
        FbxDouble3 v = p->Get<FbxDouble3>();
        EXPECT_EQ(v[0], 1.0);
        EXPECT_EQ(v[2], 3.0);
        EXPECT_EQ(*p, n->LclTranslation);
        // Equal values aren't enough: all handles must reach the same data, or a later write
        // through one would be missed by the others.
        EXPECT_EQ(p->GetData(), n->LclTranslation.GetData());
    }
    EXPECT_EQ(copied.Get()[1], 2.0);
    EXPECT_EQ(n->GetNextProperty(early), nextBefore);
    EXPECT_EQ(n->GetNextProperty(n->LclTranslation), nextBefore);
    // The false argument turns off case sensitivity, so the lower-case name still finds Lcl
    // Translation.
    EXPECT_EQ(n->FindProperty("lcl translation", false), early);

    // Flags and the other object.
    early.ModifyFlag(FbxPropertyFlags::eLocked, true);
    EXPECT_TRUE(n->LclTranslation.GetFlag(FbxPropertyFlags::eLocked));
    EXPECT_FALSE(other->LclTranslation.GetFlag(FbxPropertyFlags::eLocked));
    EXPECT_EQ(other->LclTranslation.Get()[0], 0.0);
    EXPECT_NE(other->LclTranslation, n->LclTranslation);
    EXPECT_NE(other->FindProperty("Lcl Translation"), early);

    // A write through a handle taken from the walk of a fresh object.
    FbxNode* fresh = FbxNode::Create(m, "fresh");
    FbxProperty v = fresh->FindProperty("Visibility");
    v.Set(0.25);
    EXPECT_EQ(fresh->Visibility.Get(), 0.25);
    // A node created after the write still starts at 1, so 0.25 went into the copy of fresh and
    // not into the shared default.
    EXPECT_EQ(FbxNode::Create(m, "after")->Visibility.Get(), 1.0);
    m->Destroy();
}

TEST(FbxSharedProperties, ConnectionsToUntouchedProperties)
{
    FbxManager* m = FbxManager::Create();
    FbxSurfacePhong* phong = FbxSurfacePhong::Create(m, "p");
    // Taken while the property is untouched. Connecting makes it the material's own, and this
    // handle must follow, as the counts below show.
    FbxProperty diffuse = phong->FindProperty(FbxSurfaceMaterial::sDiffuse);
    FbxFileTexture* t = FbxFileTexture::Create(m, "t");
    ASSERT_TRUE(t->ConnectDstProperty(diffuse));
    // The handle and the member are the same property, so this is a duplicate even though the
    // first connection was made through the other one.
    EXPECT_FALSE(t->ConnectDstProperty(phong->Diffuse));  // already connected
    EXPECT_EQ(diffuse.GetSrcObjectCount(), 1);
    EXPECT_EQ(phong->Diffuse.GetSrcObject<FbxFileTexture>(0), t);
    EXPECT_EQ(t->GetDstProperty(0), diffuse);
    EXPECT_EQ(t->GetDstProperty(0), phong->Diffuse);
    // Removed from the property's side although it was made from the texture's side; both ends
    // must be empty afterwards.
    EXPECT_TRUE(phong->Diffuse.DisconnectSrcObject(t));
    EXPECT_EQ(diffuse.GetSrcObjectCount(), 0);
    EXPECT_EQ(t->GetDstPropertyCount(), 0);
    // Disconnecting a property that was never connected makes no copy of it.
    FbxSurfacePhong* other = FbxSurfacePhong::Create(m, "q");
    EXPECT_FALSE(other->Specular.DisconnectSrcObject(t));

    // Either end destroyed first leaves the other end clean.
    ASSERT_TRUE(phong->Specular.ConnectSrcObject(t));
    // The source goes first here, so the property has to lose its entry.
    t->Destroy();
    EXPECT_EQ(phong->Specular.GetSrcObjectCount(), 0);
    FbxFileTexture* u = FbxFileTexture::Create(m, "u");
    ASSERT_TRUE(other->Emissive.ConnectSrcObject(u));
    // The opposite order: the owner of the property goes first, and the texture must not keep a
    // handle to it.
    other->Destroy();
    EXPECT_EQ(u->GetDstPropertyCount(), 0);
    m->Destroy();
}

TEST(FbxSharedProperties, TemplateValuesAreSharedAndWritesStayOwn)
{
    // The template sets InheritType to 1, the scaling to 2 and TranslationMax to 7, 8, 9 for all
    // models in the file. Node a overrides just InheritType with 2, while b and c state nothing
    // and depend on the template alone.
    const char* file =
        "; FBX 7.5.0 project file\n"
        "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7500\n}\n"
        "Definitions:  {\n\tVersion: 100\n\tObjectType: \"Model\" {\n\t\tCount: 3\n"
        "\t\tPropertyTemplate: \"FbxNode\" {\n\t\t\tProperties70:  {\n"
        "\t\t\t\tP: \"InheritType\", \"enum\", \"\", \"\",1\n"
        "\t\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",2,2,2\n"
        "\t\t\t\tP: \"TranslationMax\", \"Vector3D\", \"Vector\", \"\",7,8,9\n"
        "\t\t\t}\n\t\t}\n\t}\n}\n"
        "Objects:  {\n"
        "\tModel: 10, \"Model::a\", \"Null\" {\n\t\tProperties70:  {\n"
        "\t\t\tP: \"InheritType\", \"enum\", \"\", \"\",2\n"
        "\t\t}\n\t}\n"
        "\tModel: 11, \"Model::b\", \"Null\" {\n\t}\n"
        "\tModel: 12, \"Model::c\", \"Null\" {\n\t}\n"
        "}\n"
        "Connections:  {\n\tC: \"OO\",10,0\n\tC: \"OO\",11,0\n\tC: \"OO\",12,0\n}\n";
    FbxTestImport in;
    ASSERT_TRUE(in.load(writeTemp("shared_template_7500_ascii.fbx", file))) << in.error;
    FbxNode* a = in.node("a");
    FbxNode* b = in.node("b");
    FbxNode* c = in.node("c");
    ASSERT_TRUE(a && b && c);
    // Node a has its own value 2, read as eInheritRrs, and b has the template's 1, read as
    // eInheritRSrs.
    EXPECT_EQ(a->InheritType.Get(), FbxTransform::eInheritRrs);
    EXPECT_EQ(b->InheritType.Get(), FbxTransform::eInheritRSrs);
    EXPECT_EQ(c->LclScaling.Get()[1], 2.0);
    // Also covers the mFromFile mark, which is part of the walk.
    EXPECT_EQ(walk(b), walk(c));
    EXPECT_EQ(c->FindProperty("TranslationMax").Get<FbxDouble3>()[2], 9.0);

    // Nodes b and c got the same values from the template, so a write to b that reached the shared
    // data would show on c in the checks below.
    b->LclScaling.Set(FbxDouble3(5, 5, 5));
    b->InheritType.Set(FbxTransform::eInheritRrs);
    EXPECT_EQ(c->LclScaling.Get()[1], 2.0);
    EXPECT_EQ(c->InheritType.Get(), FbxTransform::eInheritRSrs);
    EXPECT_EQ(a->LclScaling.Get()[0], 2.0);
    // A node created afterwards has the class defaults, not the file's.
    EXPECT_EQ(FbxNode::Create(in.manager, "new")->LclScaling.Get()[0], 1.0);
}

TEST(FbxSharedProperties, OwnedAndSharedScenesExportTheSameBytes)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_character_6100_ascii.fbx");
    const char* files[] = {"maya_character_6100_ascii.fbx", "blender_279_sausage_7400_binary.fbx",
                           "maya_anim_interpolation_7700_ascii.fbx"};
    for (const char* f : files) {
        SCOPED_TRACE(f);
        // The same file is loaded twice under separate managers, so that what is done to one scene
        // can't affect the other.
        FbxTestImport shared, owned;
        ASSERT_TRUE(shared.load(sample(f))) << shared.error;
        ASSERT_TRUE(owned.load(sample(f))) << owned.error;
        int n = owned.scene->GetSrcObjectCount();
        ASSERT_EQ(n, shared.scene->GetSrcObjectCount());
        // From here on, the objects of this scene have their own copies, while the other scene is
        // left as imported.
        for (int i = 0; i < n; ++i) touchAll(owned.scene->GetSrcObject(i));
        // Compared before exporting, so that a difference is reported for one object and not just
        // as two unequal files.
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(walk(shared.scene->GetSrcObject(i)), walk(owned.scene->GetSrcObject(i))) << i;
        for (int ascii = 0; ascii < 2; ++ascii) {
            std::string out[2];
            FbxTestImport* scenes[2] = {&shared, &owned};
            for (int s = 0; s < 2; ++s) {
                std::string path = ::testing::TempDir() + "shared_export_" + std::to_string(s) + ".fbx";
                FbxExporter* e = FbxExporter::Create(scenes[s]->manager, "");
                // The second argument picks the format, 0 for binary and 1 for ASCII here. Both
                // are tried because each could treat shared properties differently when writing.
                ASSERT_TRUE(e->Initialize(path.c_str(), ascii, nullptr) && e->Export(scenes[s]->scene));
                e->Destroy();
                out[s] = fbx_test::fileBytes(path);
            }
            // Two empty files would be equal as well, so the first must have content for the
            // comparison to mean anything.
            EXPECT_FALSE(out[0].empty());
            // EXPECT_TRUE on the comparison keeps a failure from printing both files in full.
            EXPECT_TRUE(out[0] == out[1]) << (ascii ? "ascii" : "binary");
        }
    }
}

namespace {

// A manager that outlives the tests, as a program's static one would: its
// node's untouched properties are still read while the program's static
// objects are destroyed (ASan reports a read of a destroyed class table).
struct LateManager {
    // Stays null unless the test below has run, for instance when a filter leaves it out.
    FbxManager* manager = nullptr;
    FbxNode* node = nullptr;
    // Runs after main, together with the destructors of other static objects. Those first created
    // during the tests are destroyed before this one, so the node is read here when they are
    // already gone.
    ~LateManager()
    {
        if (!manager) return;
        // The tests are over by now, so a failed expectation would no longer be counted. Aborting
        // makes the process itself fail.
        if (node->LclScaling.Get()[0] != 1.0) std::abort();
        manager->Destroy();
    }
} late;

} // namespace

TEST(FbxSharedProperties, AManagerMayOutliveTheProgramsStaticObjects)
{
    // The manager is deliberately not destroyed here; the destructor of late does it at program
    // exit, after a last read.
    late.manager = FbxManager::Create();
    late.node = FbxNode::Create(late.manager, "late");
    EXPECT_EQ(late.node->LclScaling.Get()[0], 1.0);
}
