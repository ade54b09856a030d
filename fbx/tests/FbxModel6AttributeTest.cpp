// A 6.x Model's property records hold its attribute's properties too: the
// reader applies to the attribute every record whose name the attribute
// holds, and skips the others without searching for each of them.
#include "fbx/fbxsdk.h"
#include "fbx/FbxDocument.h"
#include "fbx/detail/FbxSceneBuilder.h"
#include "fbx/tests/support/FbxTestImport.h"
#include "testing/FenwixTest.h"

#include <map>
#include <set>
#include <string>

namespace {

// Of the attribute's properties, exactly those a record of its Model names
// hold a value stated by the file.
TEST(FbxModel6Attribute, TheAttributeTakesExactlyTheRecordsItHolds)
{
    const char* samples[] = {
        "maya_camera_light_axes_y_up_6100_ascii.fbx", "maya_camera_light_axes_y_up_6100_binary.fbx",
        "maya_ortho_camera_size_6100_ascii.fbx",      "maya_lod_group_6100_binary.fbx",
        "maya_null_pivots_6100_ascii.fbx",
        "max2009_cube_texture_6100_binary.fbx",       "maya_textured_cube_6100_binary.fbx",
    };
    int applied = 0, skipped = 0;
    for (const char* sample : samples) {
        SCOPED_TRACE(sample);
        const std::string relative = std::string("fbx-samples/") + sample;
        FENWIX_REQUIRE_SHARED(relative);
        const std::string path = fenwix_test::sharedPath(relative);
        FbxDocument doc;
        ASSERT_TRUE(doc.readFile(path));
        FbxTestImport in;
        ASSERT_TRUE(in.load(path)) << in.error;

        // Nodes by name; a name used twice is left out.
        std::map<std::string, FbxNode*> nodes;
        std::set<std::string> twice;
        for (int i = 0; i < in.scene->GetSrcObjectCount<FbxNode>(); ++i) {
            FbxNode* n = in.scene->GetSrcObject<FbxNode>(i);
            if (!nodes.emplace(n->GetName(), n).second) twice.insert(n->GetName());
        }
        const FbxDocRecord* objects = doc.root().child("Objects");
        ASSERT_NE(objects, nullptr);
        int attributes = 0;
        for (const FbxDocRecord& r : objects->children()) {
            if (r.name() != "Model") continue;
            std::string name, cls;
            FbxDocument::splitObjectName(r.stringAt(0), name, cls);
            auto found = nodes.find(name);
            if (found == nodes.end() || twice.count(name)) continue;
            FbxNodeAttribute* attr = found->second->GetNodeAttribute();
            const FbxDocRecord* props = r.child("Properties60");
            if (!attr || !props) continue;
            // An attribute from a Geometry object joined to the Model holds
            // that object's own records instead.
            if (attr->GetName() != name) continue;
            std::set<std::string> named;
            for (const FbxDocRecord& p : props->children())
                if (p.name() == "Property" && p.valueCount() > 0) named.insert(p.stringAt(0).c_str());
            ++attributes;
            for (int i = 0; i < attr->GetPropertyCount(); ++i) {
                const FbxPropertyData* d = attr->GetPropertyAt(i).read();
                ASSERT_NE(d, nullptr);
                const bool stated = named.count(d->mName) > 0;
                EXPECT_EQ(d->mFromFile, stated) << name << ": " << d->mName;
                ++(stated ? applied : skipped);
            }
        }
        EXPECT_GT(attributes, 0);
    }
    // Both kinds were seen (the samples' cameras and lights hold some of
    // their Models' records, their meshes hardly any).
    EXPECT_GT(applied, 0);
    EXPECT_GT(skipped, 0);
}

// The key that joins a 6.x connection to its object: "Class::Name" for both
// encodings, the name itself without a class; the same as the split name.
TEST(FbxModel6Attribute, ObjectKeysOfBothEncodings)
{
    using namespace std::string_literals;  // "..."s keeps the NULs
    const std::string cases[] = {"Model::Cube"s, "Cube\0\1Model"s, "Cube"s,     "Cube\0\1"s, "a::b\0\1Model"s,
                                 "x\0y\0\1Model"s, "\0\1Model"s,    ""s,         "Model::"s,  "a\0b"s};
    for (const std::string& raw : cases) {
        SCOPED_TRACE(raw);
        std::string name, cls, tmp = "left over";
        FbxDocument::splitObjectName(raw, name, cls);
        EXPECT_EQ(fbx_scene_detail::key6(raw, tmp), cls.empty() ? raw : cls + "::" + name);
    }
    std::string tmp;
    EXPECT_EQ(fbx_scene_detail::key6("Cube\0\1Model"s, tmp), "Model::Cube");
}

} // namespace

namespace {

// Maya writes a 6.x NURBS surface as an empty Model with its data in a
// Geometry object joined to it: that geometry is the node's attribute, as
// the 7.x file of the same scene has it.
TEST(FbxModel6Attribute, AGeometryJoinedToAnEmptyModelIsItsAttribute)
{
    for (const char* sample : {"maya_nurbs_surface_plane_6100_ascii.fbx", "maya_nurbs_surface_plane_6100_binary.fbx",
                               "maya_nurbs_surface_plane_7500_ascii.fbx"}) {
        SCOPED_TRACE(sample);
        const std::string relative = std::string("fbx-samples/") + sample;
        FENWIX_REQUIRE_SHARED(relative);
        FbxTestImport in;
        ASSERT_TRUE(in.load(fenwix_test::sharedPath(relative))) << in.error;
        FbxNode* node = in.scene->GetRootNode()->FindChild("nurbsPlane1");
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetNodeAttributeCount(), 1);
        FbxGeometry* g = node->GetGeometry();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->GetControlPointsCount(), 30);
        EXPECT_EQ(node->GetNodeAttribute()->GetAttributeType(), FbxNodeAttribute::eNurbsSurface);
    }
}

} // namespace
