// The skin import (groups to bodies, faces, surfaces, curves, materials)
// and the export of a model as a Wavefront document.
#include "wavefront/tests/support/WFTestSupport.h"

#include "model/VaModel.h"
#include "testing/FenwixTest.h"
#include "model/VaModelData.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "wavefront/VaModelToWF.h"
#include "wavefront/VaSkinGeometry.h"
#include "wavefront/VaSkinImport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using wftest::readText;
using wftest::texts;
using wftest::topText;

namespace {

// Checks the path from Wavefront and model files into the bodies of a model, and the way back from
// a model to a Wavefront document. The import tests write small files into a temporary directory,
// import them onto a skeleton built in memory, and then compare polygon counts, stored points,
// materials and the exact message texts. Further tests drive the geometry builder, the material
// resolver and the exporter directly, and two round trips join export and import. Messages, the
// list of missing materials and the environment are shared by the whole process, so tests clear or
// restore what they touch.
VtCoordSystem translation(float x, float y, float z)
{
    VtCoordSystem m(1.0f);
    // The translation sits in the fourth row; the identity start leaves the rotation part neutral.
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
    return m;
}

// Reference body, arm (1, at x = 1) with its child hand (2, one up), leg (3).
void buildSkeleton(VaModel& model)
{
    // The reference body takes id 0 and is the parent of arm and leg. Transformations are relative
    // to the parent, so hand's world origin is (1,0,0) + (0,1,0) = (1,1,0). The localized points
    // expected below depend on these offsets.
    model.addReferenceBody();
    model.addBody(1, 0, "arm", translation(1, 0, 0));
    model.addBody(2, 1, "hand", translation(0, 1, 0));
    model.addBody(3, 0, "leg", VtCoordSystem(1.0f));
}

// Compares whole messages, not parts of them: a missing full stop or line break makes it answer
// false.
bool hasText(const std::vector<std::string>& all, const std::string& text)
{
    for (const std::string& t : all)
        if (t == text) return true;
    return false;
}

// The body must hold at least one polygon of either sort, since nothing is checked before element
// 0 is read. Textured polygons are preferred, so for a body with both sorts the answer need not be
// the first face of the file.
const VtPoint& firstPoint(const VaBody& b)
{
    if (b.numTexturedPolygons() > 0) return b.texturedPolygons()[0]->vertexArray[0];
    return b.polygons()[0]->vertexArray[0];
}

// ---------------------------------------------------------------- whole import

class SkinImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The message stack, the report switch and the list of missing names outlive a single
        // test. Without this reset a name left by an earlier test would change the wording of the
        // missing-material message.
        vtMessages.clear();
        VaWFSetMissingMaterialReportOff(false);
        VaWFMissingMaterials().clear();
        dir.write("skin.mtl", "newmtl skin\nKd 1 0 0\nmap_Kd tex/skin.png\n");
        // One file covers the main cases: arm gets a textured and a plain face, hand names a
        // material the library lacks, and elbow matches no body of the skeleton. The line record
        // in elbow is not counted when stray elements are reported, so the message speaks of 1
        // element although the group has two.
        dir.write("skin.obj",
                  "mtllib skin.mtl\n"
                  "v 1 0 0\nv 2 0 0\nv 1 1 0\nv 1 1 1\nvt 0 0\nvt 1 0\nvt 0 1\n"
                  "g arm\nusemtl skin\nf 1/1 2/2 3/3\nf 1 3 4\n"
                  "g hand\nusemtl nothere\nf 2 3 4\n"
                  "g elbow\nf 1 2 4\nl 1 2\n");
    }
    void TearDown() override { vtMessages.clear(); }
    wftest::TempDir dir;
};

TEST_F(SkinImport, GroupsBecomeBodiesWithMaterialsAndAStrayBody)
{
    VaModel model;
    buildSkeleton(model);
    VtFileStamp stamp;
    VaImportSkinFile(model, dir.file("skin.obj").c_str(), VtStr(), "", "", "", 1.0f, "", &stamp, false, false);
    std::vector<std::string> messages = texts(vtMessages);
    ASSERT_FALSE(vtMessages.topIsError()) << topText(vtMessages);
    EXPECT_TRUE(hasText(messages, "Added 1 elements from group(s) elbow to body 'stray_element_body'."));
    // With a single missing name the message uses the singular wording and quotes the name.
    // Several names give the list form that ResolverAndReport expects.
    EXPECT_TRUE(hasText(messages, "Material library \"" + dir.file("skin.mtl") +
                                      "\" does not contain the material named \"nothere\".\n"
                                      "Using material \"default_material\" (gray)."));
    // The stamp names the material library that was found beside the OBJ file, not the OBJ file
    // itself.
    EXPECT_STREQ(stamp.path.c_str(), dir.file("skin.mtl").c_str());

    const VaBody* arm = model.findBodyByName("arm");
    const VaBody* hand = model.findBodyByName("hand");
    const VaBody* stray = model.findBodyByName("stray_element_body");
    ASSERT_TRUE(arm && hand && stray);
    EXPECT_EQ(arm->numTexturedPolygons(), 1);
    EXPECT_EQ(arm->numPolygons(), 1);
    EXPECT_EQ(hand->numPolygons(), 1);
    EXPECT_EQ(stray->numPolygons(), 1);
    EXPECT_EQ(model.findBodyByName("leg")->numPolygons(), 0);
    EXPECT_EQ(stray->parentId(), 0);
    // The skeleton uses ids 1 to 3, so the new body takes 4 and hangs from the reference body.
    EXPECT_EQ(stray->id(), 4);

    // The skin arrives in world coordinates and is localized to each body.
    EXPECT_TRUE(firstPoint(*arm) == VtPoint(0, 0, 0));
    // The first corner of hand's face is vertex 2 at (2,0,0) in the world. Taking away hand's
    // world origin (1,1,0) leaves (1,-1,0); using only hand's own offset (0,1,0) would wrongly
    // give (2,-1,0).
    EXPECT_TRUE(firstPoint(*hand) == VtPoint(1, -1, 0));

    const VaMaterial* skin = model.findMaterialByName("skin");
    ASSERT_TRUE(skin);
    ASSERT_EQ(skin->textures().count(), 1);
    // The library writes "tex/skin.png"; the stored name has been joined to the directory of the
    // files.
    EXPECT_STREQ(skin->textures()[0].fileName().c_str(), dir.file("tex/skin.png").c_str());
    ASSERT_TRUE(model.findMaterialByName("default_material"));
    EXPECT_EQ(arm->texturedPolygons()[0]->materialId, skin->id());
    EXPECT_EQ(hand->polygons()[0]->materialId, model.findMaterialByName("default_material")->id());
    EXPECT_TRUE(VaModelIsConsistent(model));

    // Saved as a keyword model file, it loads back equal.
    model.saveVersion2(dir.file("skinned.mdl").c_str());
    ASSERT_FALSE(vtMessages.topIsError()) << topText(vtMessages);
    VaModel back;
    back.load(dir.file("skinned.mdl").c_str());
    ASSERT_FALSE(vtMessages.topIsError()) << topText(vtMessages);
    VtStr why;
    EXPECT_TRUE(VaModelEqual(model, back, &why)) << (why.isNull() ? "" : why.c_str());
}

TEST_F(SkinImport, LinkPrefixAndFailingFiles)
{
    VaModel model;
    buildSkeleton(model);
    VaSkinFileParams bad, good;
    // The missing file is put first to show that its failure neither stops the loop nor counts as
    // an error: the second entry must still reach the model.
    bad.fileName = dir.file("missing.obj").c_str();
    good.fileName = dir.file("skin.obj").c_str();
    // Limits the candidates to arm and the bodies below it, which brings in hand as its child.
    good.link = "arm";
    VtDArray<VaSkinFileParams> entries;
    entries.add(bad);
    entries.add(good);
    VaImportSkinFiles(model, entries, nullptr, true, false, false);
    std::vector<std::string> messages = texts(vtMessages);
    ASSERT_FALSE(vtMessages.topIsError());
    // Searched for in the whole stack, because the second entry pushes messages of its own on top
    // of this one.
    EXPECT_TRUE(hasText(messages, "Unable to import skin file '" + dir.file("missing.obj") + "' into model."));
    // Only arm and hand may take groups: elbow goes to the stray body.
    EXPECT_EQ(model.findBodyByName("hand")->numPolygons(), 1);
    EXPECT_EQ(model.findBodyByName("stray_element_body")->numPolygons(), 1);

    vtMessages.clear();
    VaModel other;
    buildSkeleton(other);
    good.link = "nobody";
    VaImportSkinFileIntoModel(other, good, nullptr, false, false, false);
    EXPECT_EQ(topText(vtMessages), "The skin specifies link \"nobody\" that has no corresponding body name in the model.");
    // An unknown link stops the import before any body is made; otherwise the whole skin would
    // have ended up in a stray body.
    EXPECT_FALSE(other.findBodyByName("stray_element_body"));
}

// A coordinate that no float holds used to arrive as inf and nan in the
// model without a word; the file is refused instead (a skin file that
// cannot be read is a warning of the import).
TEST_F(SkinImport, ACoordinateBeyondTheFloatRangeRefusesTheFile)
{
    // 1e39 is an ordinary double but exceeds the largest float, about 3.4e38. The number therefore
    // converts, and it is the float check in parseFinite that refuses it.
    dir.write("far.obj", "v 1 0 0\nv 1e39 0 0\nv 1 1 0\ng arm\nf 1 2 3\n");
    VaModel model;
    buildSkeleton(model);
    VaImportSkinFile(model, dir.file("far.obj").c_str(), VtStr(), "", "", "", 1.0f, "", nullptr, false, false);
    std::vector<std::string> messages = texts(vtMessages);
    // The messages run from cause to consequence: the vertex line, the file that could not be
    // read, and on top the import's own summary. Only the summary can be checked with topText.
    EXPECT_EQ(topText(vtMessages), "Unable to import skin file '" + dir.file("far.obj") + "' into model.");
    EXPECT_TRUE(hasText(messages, "Unable to read vertex coordinates."));
    EXPECT_TRUE(hasText(messages, "Unable to read '" + dir.file("far.obj") + "'."));
    // The face names arm, so a partial import would show up here.
    EXPECT_EQ(model.findBodyByName("arm")->numPolygons(), 0);
    EXPECT_FALSE(model.findBodyByName("stray_element_body"));
}

TEST_F(SkinImport, WavefrontEntriesFirstThenModelFilesWithExternalMaterials)
{
    // A body-local model file whose materials come from a library that
    // does not exist: its faces fall back to "default_material".
    VaModel part;
    part.addReferenceBody();
    part.addBody(1, 0, "leg", VtCoordSystem(1.0f));
    VaMaterial m;
    m.setId(1);
    m.setName("fur");
    part.addMaterial(m);
    VaPolygon p;
    p.setMaterialId(1);
    VtDArray<VaVertex> v;
    v.add(VaVertex(0, 0, 5));
    v.add(VaVertex(1, 0, 5));
    v.add(VaVertex(0, 1, 5));
    p.setVertices(v);
    part.addPolygon(1, p);
    VaModelData data;
    data.fromModel(part, true);
    // The saved file then refers to its materials by name without carrying them, which is what
    // makes the lookup of "fur" fail later.
    data.materialsExternal = true;
    data.save(dir.file("leg.mdl").c_str());
    ASSERT_FALSE(vtMessages.topIsError()) << topText(vtMessages);

    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    const char* lib = getenv("WF_MTL_LIB");
    // Copied into a string because the pointer getenv returns may no longer be valid once the
    // environment is changed below.
    std::string oldLib = lib ? lib : "";
    // HOME points to the temporary directory and WF_MTL_LIB is unset, so the outcome does not
    // depend on the environment of whoever runs the test.
    setenv("HOME", dir.path.c_str(), 1);
    unsetenv("WF_MTL_LIB");
    VaModel model;
    buildSkeleton(model);
    // Moves leg away from the origin so that a wrong localization becomes visible: a point at z =
    // 5 would turn into 5 - 100 = -95.
    model.findBodyByName("leg")->setTransformation(translation(0, 0, 100));
    VaSkinFileParams mdl, obj;
    mdl.fileName = dir.file("leg.mdl").c_str();
    obj.fileName = dir.file("skin.obj").c_str();
    VtDArray<VaSkinFileParams> entries;
    // The model file is listed first on purpose. The import takes Wavefront entries before model
    // files whatever the order of the list.
    entries.add(mdl);
    entries.add(obj);
    VtDArray<VtFileStamp> stamps(2);
    VaImportSkinFiles(model, entries, &stamps, false, false, false);
    // Restored before the next ASSERT, which returns from the test on failure and would leave
    // later tests with the changed environment.
    setenv("HOME", oldHome.c_str(), 1);
    if (!oldLib.empty()) setenv("WF_MTL_LIB", oldLib.c_str(), 1);
    ASSERT_FALSE(vtMessages.topIsError()) << topText(vtMessages);

    // The model file came after the localization: its points stay as written.
    const VaBody* leg = model.findBodyByName("leg");
    ASSERT_EQ(leg->numPolygons(), 1);
    EXPECT_TRUE(leg->polygons()[0]->vertexArray[0] == VtPoint(0, 0, 5));
    EXPECT_STREQ(model.findMaterialById(leg->polygons()[0]->materialId)->name().c_str(), "default_material");
    EXPECT_TRUE(firstPoint(*model.findBodyByName("arm")) == VtPoint(0, 0, 0));
    // Stamps follow the order of the entries, not the order of import: slot 1 belongs to skin.obj
    // although that file was handled first. The model file leaves its slot empty.
    EXPECT_STREQ(stamps[1].path.c_str(), dir.file("skin.mtl").c_str());
    EXPECT_TRUE(stamps[0].path.isNull());
}

// Faces whose corners coincide in position (two Wavefront vertices at one
// point): clean-up removes the repeated corners and drops what is left
// degenerate; with clean-up off no clean-up runs, in the skin step or in
// the conversion into the model.
TEST_F(SkinImport, CleanUpOffKeepsFacesWithCoincidingCorners)
{
    // Vertices 2 and 3 share the point (1,0,0). Face 1 2 4 is sound, 1 2 3 collapses to two
    // corners, and the quad 1 2 3 4 shrinks to a triangle. The last two faces repeat the
    // collapsing and the shrinking case with texture coordinates.
    dir.write("flat.obj", "v 0 0 0\nv 1 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                          "g leg\nf 1 2 4\nf 1 2 3\nf 1 2 3 4\nf 1/1 2/2 3/3\nf 1/1 2/2 3/2 4/3\n");
    struct Case {
        bool cleanUp;
        int polygons, textured;
        std::vector<int> corners;  // of the plain polygons, in order
        // Without clean-up the 3 plain and 2 textured faces stay, with 3, 3 and 4 corners on the
        // plain ones. With it the collapsed face of each sort goes and the plain quad drops to 3
        // corners, which leaves 2 plain and 1 textured.
        bool warned;
    } cases[] = {{false, 3, 2, {3, 3, 4}, false}, {true, 2, 1, {3, 3}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cleanUp ? "clean-up on" : "clean-up off");
        vtMessages.clear();
        VaModel model;
        buildSkeleton(model);
        VaSkinFileParams entry;
        entry.fileName = dir.file("flat.obj").c_str();
        VtDArray<VaSkinFileParams> entries;
        entries.add(entry);
        VaImportSkinFiles(model, entries, nullptr, c.cleanUp, false, false);
        ASSERT_FALSE(vtMessages.topIsError()) << topText(vtMessages);
        const VaBody* leg = model.findBodyByName("leg");
        ASSERT_EQ(leg->numPolygons(), c.polygons);
        EXPECT_EQ(leg->numTexturedPolygons(), c.textured);
        std::vector<int> corners;
        for (int i = 0; i < leg->numPolygons(); ++i) corners.push_back(leg->polygons()[i]->vertexArray.count());
        EXPECT_EQ(corners, c.corners);
        std::vector<std::string> messages = texts(vtMessages);
        // Any of these texts counts as a warning. The first two differ only in the full stop and
        // both have to be listed, since hasText compares complete messages.
        bool warned = hasText(messages, "Degenerate polygon removed.") ||
                      hasText(messages, "Degenerate polygon removed") ||
                      hasText(messages, "Duplicate vertex coordinates in polygon removed.");
        EXPECT_EQ(warned, c.warned);
        EXPECT_TRUE(VaModelIsConsistent(model));
    }
}

// Blender's default export: objects named with o, no g. Each object's
// faces reach the body of its name; none is stray.
TEST_F(SkinImport, ObjectNamesFindTheirBodiesInAFileWithoutGroups)
{
    // Vertex numbers run through the whole file, not per object: hand's faces use vertices 1 to 3,
    // written under arm, together with its own vertex 4.
    dir.write("blender.obj", "# Blender 4.0.2\no arm\nv 1 0 0\nv 2 0 0\nv 1 1 0\nf 1 2 3\n"
                             "o hand\nv 1 1 1\nf 2 3 4\nf 1 3 4\n");
    VaModel model;
    buildSkeleton(model);
    VaSkinFileParams entry;
    entry.fileName = dir.file("blender.obj").c_str();
    VtDArray<VaSkinFileParams> entries;
    entries.add(entry);
    VaImportSkinFiles(model, entries, nullptr, true, false, false);
    ASSERT_FALSE(vtMessages.topIsError()) << topText(vtMessages);
    EXPECT_EQ(model.findBodyByName("arm")->numPolygons(), 1);
    EXPECT_EQ(model.findBodyByName("hand")->numPolygons(), 2);
    EXPECT_FALSE(model.findBodyByName("stray_element_body"));
}

// Libraries written on Windows: ".\tex.png" is the file beside the OBJ file,
// and a library named that way is found too; a texture that is not there is
// named in one warning, however many materials use it.
TEST_F(SkinImport, BackslashNamesAndTexturesThatAreNotThere)
{
    ::mkdir(dir.file("maps").c_str(), 0755);
    // Only the existence of the two images matters here; their content is a plain text that no
    // image reader would accept.
    dir.write("tex.png", "not read");
    dir.write("maps/wood.png", "not read");
    // Materials b and c name the same absent file in two spellings, ".\gone.png" and "gone.png".
    // Both resolve to one path, which is the condition for getting a single warning. Textures a
    // and d exist, one beside the library and one in a subdirectory.
    dir.write("lib.mtl", "newmtl a\nmap_Kd .\\tex.png\nnewmtl b\nmap_Kd .\\gone.png\n"
                         "newmtl c\nKd 1 1 1\nmap_Kd gone.png\nnewmtl d\nmap_Kd maps\\wood.png\n");
    // Each of the four materials is used by a face of its own, so all of them reach the model and
    // can be looked up below.
    dir.write("win.obj", "mtllib .\\lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\ng arm\n"
                         "usemtl a\nf 1 2 3\nusemtl b\nf 3 2 1\nusemtl c\nf 1 3 2\nusemtl d\nf 2 1 3\n");
    VaModel model;
    buildSkeleton(model);
    VtFileStamp stamp;
    VaImportSkinFile(model, dir.file("win.obj").c_str(), VtStr(), "", "", "", 1.0f, "", &stamp, false, false);
    ASSERT_FALSE(vtMessages.topIsError()) << topText(vtMessages);
    EXPECT_STREQ(stamp.path.c_str(), dir.file("lib.mtl").c_str());
    // Gives an empty string when the material is absent or does not have exactly one texture. The
    // comparisons then fail with a readable difference and no null pointer is followed.
    auto textureOf = [&](const char* name) {
        const VaMaterial* m = model.findMaterialByName(name);
        return m && m->textures().count() == 1 ? std::string(m->textures()[0].fileName().c_str()) : std::string();
    };
    EXPECT_EQ(textureOf("a"), dir.file("tex.png"));
    EXPECT_EQ(textureOf("b"), dir.file("gone.png"));
    EXPECT_EQ(textureOf("c"), dir.file("gone.png"));
    EXPECT_EQ(textureOf("d"), dir.file("maps/wood.png"));
    std::vector<std::string> missing;
    for (const std::string& t : texts(vtMessages))
        if (t.find("Texture file") == 0) missing.push_back(t);
    // Comparing the whole vector checks the number of warnings as well as the text. The one
    // warning names b, the first material that uses the absent file.
    EXPECT_EQ(missing, std::vector<std::string>{"Texture file \"" + dir.file("gone.png") +
                                                "\" of material \"b\" does not exist."});
}

TEST(SkinRealFile, MayaCubesIntoTheirBodies)
{
    FENWIX_REQUIRE_SHARED("fbx-samples/maya_parented_cubes.obj");
    vtMessages.clear();
    VaModel model;
    model.addReferenceBody();
    model.addBody(1, 0, "Parent", VtCoordSystem(1.0f));
    model.addBody(2, 1, "Child", translation(0, 3, 0));
    VaImportSkinFile(model, fenwix_test::sharedPath("fbx-samples/maya_parented_cubes.obj").c_str(), VtStr(), "", "",
                     "", 1.0f, "", nullptr, false, true);
    ASSERT_FALSE(vtMessages.topIsError()) << topText(vtMessages);
    // Six faces are expected in each body, one per side of a cube; with the two bodies in a parent
    // and child relation this also shows that Child's faces are not taken by Parent.
    EXPECT_EQ(model.findBodyByName("Parent")->numTexturedPolygons(), 6);
    EXPECT_EQ(model.findBodyByName("Child")->numTexturedPolygons(), 6);
    EXPECT_EQ(model.findBodyByName("Child")->numPolygons(), 0);
    // The library the file names is not there: every face takes the default.
    ASSERT_EQ(model.materials().count(), 1);
    EXPECT_TRUE(model.findMaterialByName("default_material"));
    const VaBody* stray = model.findBodyByName("stray_element_body");
    EXPECT_TRUE(stray && stray->numPolygons() + stray->numTexturedPolygons() == 0);  // forced by the single-file entry
    EXPECT_TRUE(VaModelIsConsistent(model));
    vtMessages.clear();
}

// assimp's spider: a MilkShape export whose library names its textures
// ".\SpiderTex.jpg", and whose faces include 56 with coinciding corners.
TEST(SkinRealFile, AssimpSpiderTexturesAndFacesWithCleanUpOff)
{
    const std::string spider = "/usr/share/assimp/models/OBJ/spider.obj";
    // The sample comes from a system package, so a machine without it skips the test and does not
    // fail.
    if (!VtFileExists(spider.c_str())) GTEST_SKIP() << "assimp-testmodels not installed";
    struct Case {
        bool cleanUp;
        // With clean-up the 56 faces with coinciding corners fall away, leaving 1368 - 56 = 1312.
        int faces;
    } cases[] = {{false, 1368}, {true, 1368 - 56}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cleanUp ? "clean-up on" : "clean-up off");
        vtMessages.clear();
        VaModel model;
        model.addReferenceBody();
        VaSkinFileParams entry;
        entry.fileName = spider.c_str();
        VtDArray<VaSkinFileParams> entries;
        entries.add(entry);
        VaImportSkinFiles(model, entries, nullptr, c.cleanUp, false, false);
        ASSERT_FALSE(vtMessages.topIsError()) << topText(vtMessages);
        // The model has nothing but its reference body, so no group finds a body of its name and
        // the stray body must hold the complete face count.
        const VaBody* stray = model.findBodyByName("stray_element_body");
        ASSERT_TRUE(stray);
        EXPECT_EQ(stray->numPolygons() + stray->numTexturedPolygons(), c.faces);
        // A missing-texture warning here would mean that a name with a leading ".\" had not been
        // resolved to the file beside the library.
        for (const std::string& t : texts(vtMessages)) EXPECT_EQ(t.find("Texture file"), std::string::npos) << t;
        const VaMaterial* body = model.findMaterialByName("HLeibTex");
        ASSERT_TRUE(body && body->textures().count() == 1);
        EXPECT_STREQ(body->textures()[0].fileName().c_str(), "/usr/share/assimp/models/OBJ/SpiderTex.jpg");
    }
    vtMessages.clear();
}

TEST(SkinRename, PrefixAndSuffixRules)
{
    // A row holds the name, the prefix to find and its replacement, the suffix to find and its
    // replacement, and the result. A prefix or suffix that is not there leaves its end of the name
    // alone, and the match respects case. An empty search text always matches, so the replacement
    // is simply added: "arm" with "skin_" gives "skin_arm". "L_arm_geo" loses "L_", then "_geo"
    // becomes "_R", giving "arm_R". The row with "_longer_suffix" covers a suffix longer than the
    // name.
    struct Case {
        const char *name, *rp, *wp, *rs, *ws, *want;
    } cases[] = {
        {"L_arm", "L_", "left_", "", "", "left_arm"}, {"arm", "L_", "left_", "", "", "arm"},
        {"arm", "", "skin_", "", "", "skin_arm"},    {"arm", "", "", "_longer_suffix", "_x", "arm"},
        {"arm_geo", "", "", "_geo", "", "arm"},     {"arm", "", "", "", "_R", "arm_R"},
        {"L_arm_geo", "L_", "", "_geo", "_R", "arm_R"}, {"Arm", "a", "x", "", "", "Arm"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(VaSkinRenameGroup(c.name, c.rp, c.wp, c.rs, c.ws).c_str(), c.want) << c.name;
}

TEST(SkinGroups, TwentyOneStrayGroupNamesAtMost)
{
    // 21 is the largest number of names listed in full and 25 lies beyond it, so the two runs sit
    // on either side of the limit.
    for (int n : {21, 25}) {
        vtMessages.clear();
        std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
        // Every group gets one face, which makes the number of elements equal to the number of
        // groups.
        for (int i = 0; i < n; ++i) text += "g n" + std::to_string(i) + "\nf 1 2 3\n";
        VaWFObjectWithMaterials doc;
        VtMessageStack stack;
        readText(text, doc, stack);
        VaModel model;
        buildSkeleton(model);
        VaAddWFSkinToModel(model, doc, VtStr(), "", "", 1, "", "", false, false, false, false);
        std::string names;
        // Builds "n0, n1, ..., n20". The list is cut after 21 names, yet the count at the start of
        // the message remains the full 25.
        for (int i = 0; i < 21; ++i) names += (i ? ", n" : "n") + std::to_string(i);
        if (n > 21) names += " [TRUNCATED]";
        EXPECT_EQ(topText(vtMessages), "Added " + std::to_string(n) + " elements from group(s) " + names +
                                           " to body 'stray_element_body'.");
    }
    // Every face matched, the stray body forced: created empty, no warning.
    vtMessages.clear();
    VaWFObjectWithMaterials doc;
    VtMessageStack stack;
    // The bare g line ends group leg, so the line record belongs to no group. It must cause no
    // stray report, as the loop below checks.
    readText("v 0 0 0\nv 1 0 0\nv 0 1 0\ng leg\nf 1 2 3\ng\nl 1 2\n", doc, stack);
    VaModel model;
    buildSkeleton(model);
    // The last argument asks for the stray body even when nothing goes into it; the calls above
    // pass false and get one only because faces were left over.
    VaAddWFSkinToModel(model, doc, VtStr(), "", "", 1, "", "", false, false, false, true);
    ASSERT_TRUE(model.findBodyByName("stray_element_body"));
    EXPECT_EQ(model.findBodyByName("stray_element_body")->numPolygons(), 0);
    EXPECT_EQ(model.findBodyByName("leg")->numPolygons(), 1);
    for (const std::string& t : texts(vtMessages)) EXPECT_EQ(t.find("Added"), std::string::npos) << t;
    vtMessages.clear();
}

TEST(SkinGroups, RenamedOntoOneBodyAndWholeDocumentsIntoOneBody)
{
    vtMessages.clear();
    VaWFObjectWithMaterials doc;
    VtMessageStack stack;
    // Two groups for one body: L_arm loses its prefix in the import below and becomes arm, beside
    // the group that already has that name. The line record is there to show that it adds no
    // polygon and no stray body.
    readText("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\ng L_arm\nf 1 2 3\ng arm\nf 2 4 3\nl 1 4\n", doc, stack);
    ASSERT_FALSE(stack.hasMessages());
    VaModel model;
    buildSkeleton(model);
    VaAddWFSkinToModel(model, doc, VtStr(), "L_", "", 1, "", "", false, false, false, false);
    const VaBody* arm = model.findBodyByName("arm");
    ASSERT_EQ(arm->numPolygons(), 2);
    // Both groups reach arm: the second step appends to the first's vertex set.
    EXPECT_TRUE(arm->polygons()[1]->vertexArray[0] == VtPoint(1, 0, 0));
    EXPECT_FALSE(model.findBodyByName("stray_element_body"));

    VaModel whole;
    buildSkeleton(whole);
    // A null group takes the whole document. The result counts faces, so the line record is left
    // out and 2 comes back.
    EXPECT_EQ(VaAddWFGroupToBody(whole, doc, 3, nullptr, false, 2.0f, false, false), 2);
    EXPECT_EQ(whole.findBodyByName("leg")->numPolygons(), 2);
    // leg sits at the origin, so the scale alone shows: vertex 2 at (1,0,0) times 2 gives (2,0,0).
    EXPECT_TRUE(whole.findBodyByName("leg")->polygons()[0]->vertexArray[1] == VtPoint(2, 0, 0));
    // There is no body 42; the call answers 0 for that and does not create one.
    EXPECT_EQ(VaAddWFGroupToBody(whole, doc, 42, nullptr, false, 1.0f, false, false), 0);
    VaModelData data;
    data.fromModel(whole, true);
    // The keyword-data form with a single group: arm holds one face, and the face of L_arm is left
    // out because no renaming takes place here.
    EXPECT_EQ(VaAddWFGroupToBody(data, doc, 1, doc.findGroup("arm"), true, 1.0f, false, false), 1);
    vtMessages.clear();
}

// ---------------------------------------------------------------- faces

class SkinFaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        vtMessages.clear();
        model.addReferenceBody();
        model.addBody(1, 0, "b", VtCoordSystem(1.0f));
        VtMessageStack stack;
        // The records are chosen for the cases below: vertices 1 to 4 form a unit square, vertex 5
        // lies on vertex 2, and the first two texture pairs are equal. With three texture records,
        // index 4 is out of range.
        readText("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 1 0 0\nvt 0 0\nvt 0 0\nvt 1 1\n", doc, stack);
        ASSERT_FALSE(stack.hasMessages());
    }
    void TearDown() override { vtMessages.clear(); }

    // Takes 1-based indices and passes them on unchecked, so a case can hand in a texture index of
    // 0 or one beyond the records.
    VaWFElement face(std::vector<int> v, std::vector<int> t = {})
    {
        VaWFElement e;
        e.kind = VaWFElement::Face;
        for (int i : v) e.appendVertexIndex(i);
        for (size_t i = 0; i < t.size(); ++i) e.textureIndices.add(t[i]);
        return e;
    }

    VaModel model;
    VaModelData data;
    VaWFObjectWithMaterials doc;
};

TEST_F(SkinFaces, RepeatedCornersDegenerateFacesAndTextures)
{
    // Duplicates are recognized by index (1 2 2 3) and by position (1 2 5 3). What is left with
    // fewer than three corners is dropped, even when duplicate removal is off. A texture index of
    // 0 or 4 makes the face plain without a message, whereas a bad vertex index drops it: index 9
    // is reported as 8 because the message counts from 0.
    struct Case {
        std::vector<int> v, t;
        bool removeDuplicates;
        int corners;  // 0: dropped
        bool textured;
        // Null means that the message is not compared in this case; an empty text expects none.
        const char* top;
    } cases[] = {
        {{1, 2, 2, 3}, {}, true, 3, false,
         "Duplicate vertex position of 1,0,0 removed from polygon.  Offending OBJ (f)ace element has these vertex "
         "indices: 1 2 2 3 \n"},
        {{1, 2, 2, 3}, {}, false, 4, false, ""},
        {{1, 2, 5, 3}, {}, true, 3, false, nullptr},  // vertex 5 lies on vertex 2
        {{1, 2, 1}, {}, true, 0, false, "Degenerate polygon removed."},
        {{1, 2}, {}, false, 0, false, "Degenerate polygon removed."},
        {{1, 2, 3}, {1, 2, 3}, false, 3, true, ""},
        {{1, 2, 3}, {1, 0, 3}, false, 3, false, ""},
        {{1, 2, 3}, {1, 2, 4}, false, 3, false, ""},
        {{1, 2, 9}, {}, false, 0, false, "Element references coordinate index 8, which does not exist."},
    };
    for (const Case& c : cases) {
        vtMessages.clear();
        // Fresh data for each case, so the counts below come from this one face and not from those
        // before it.
        VaModelData d;
        VaSkinGeometryBuilder builder("b", d);
        VaSkinPlacement p{&builder, false, 1.0f, VtCoordSystem(1.0f)};
        VaWFElement e = face(c.v, c.t);
        VaSkinAddFace(model, p, doc, e, c.removeDuplicates, true);
        // A dropped face may leave no material group behind. The pointer is null then and both
        // counts read 0.
        VaMDMaterialGroup* g = builder.groups.count("default_material") ? builder.groups["default_material"] : nullptr;
        int plain = g ? g->polygons.numRuns() : 0, textured = g ? g->texturedPolygons.numRuns() : 0;
        if (c.corners == 0) {
            EXPECT_EQ(plain + textured, 0);
        } else {
            ASSERT_EQ(plain + textured, 1);
            EXPECT_EQ(textured == 1, c.textured);
            EXPECT_EQ(textured ? g->texturedPolygons.runLength(0) : g->polygons.runLength(0), c.corners);
        }
        if (c.top) {
            EXPECT_EQ(topText(vtMessages), c.top);
        }
    }
    // Equal texture pairs share one texture coordinate.
    VaSkinGeometryBuilder builder("b", data);
    VaSkinPlacement p{&builder, false, 1.0f, VtCoordSystem(1.0f)};
    VaSkinAddFace(model, p, doc, face({1, 2, 3}, {1, 2, 3}), false, false);
    // Three corners, but texture records 1 and 2 are both (0,0), so two coordinates are enough.
    // This holds although vertex sharing is off.
    EXPECT_EQ(builder.textureCoords.size(), 2u);
}

TEST_F(SkinFaces, SharingScaleAndBodyFrame)
{
    VaSkinGeometryBuilder builder("b", data);
    VtCoordSystem toBody = translation(-10, 0, 0);
    // The second member switches vertex sharing on. The two triangles below have six corners but
    // meet along an edge, which leaves the four vertices of the square.
    VaSkinPlacement p{&builder, true, 2.0f, toBody};
    VaSkinAddFace(model, p, doc, face({1, 2, 3}), false, false);
    VaSkinAddFace(model, p, doc, face({1, 3, 4}), false, false);
    ASSERT_EQ(builder.vertices.size(), 4u);
    // Scaled first, then moved into the body's frame.
    EXPECT_TRUE(builder.vertices[1] == VtPoint(-8, 0, 0));
    // Hands the collected geometry over to data. Without this call the next builder would start
    // empty and the numbering checked below would begin again at 1.
    builder.writeBack();

    // A later builder starts from what the body holds: numbering goes on.
    VaSkinGeometryBuilder again("b", data);
    EXPECT_EQ(again.vertices.size(), 4u);
    VaSkinPlacement q{&again, false, 1.0f, VtCoordSystem(1.0f)};
    VaSkinAddFace(model, q, doc, face({1, 2, 3}), false, false);
    // Sharing is off now, so the triangle adds three vertices to the four already there, although
    // their coordinates may repeat.
    EXPECT_EQ(again.vertices.size(), 7u);
    const VaMDMaterialGroup* g = again.groups["default_material"];
    EXPECT_EQ(g->polygons.numRuns(), 3);
    // Polygon indices are 1-based: after the four old vertices the first new one is 5. Run 2 is
    // the new polygon, following the two written back before.
    EXPECT_EQ(g->polygons.run(2)[0], 5);
}

// ---------------------------------------------------------------- surfaces and curves

TEST_F(SkinFaces, SurfacesAndCurvesAreSampled)
{
    // A flat 4 by 4 net of control points with x and y from 0 to 3. The x position changes
    // fastest, so vertex 1 is (0,0) and vertex 16 is (3,3).
    std::string text;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) text += "v " + std::to_string(i) + " " + std::to_string(j) + " 0\n";
    text += "cstype bspline\ndeg 3 3\nsurf 0 1 0 1";
    for (int k = 1; k <= 16; ++k) text += " " + std::to_string(k);
    // A B-spline needs as many knots as control points plus degree plus 1: 4 + 3 + 1 = 8 in each
    // direction. Repeating the end knots four times makes the surface reach the corners of the
    // net.
    text += "\nparm u 0 0 0 0 1 1 1 1\nparm v 0 0 0 0 1 1 1 1\nend\n";
    // Degree 1 with two control points needs 2 + 1 + 1 = 4 knots. The curve is the straight line
    // from vertex 1 to vertex 16.
    text += "cstype bspline\ndeg 1\ncurv 0 1 1 16\nparm u 0 0 1 1\nend\n";
    VaWFObjectWithMaterials ff;
    VtMessageStack stack;
    readText(text, ff, stack);
    ASSERT_FALSE(stack.hasMessages()) << topText(stack);
    ASSERT_EQ(ff.surfaces.size(), 1u);
    ASSERT_EQ(ff.bsplineCurves.size(), 1u);

    VaSkinGeometryBuilder surfaceBuilder("b", data);
    VaSkinPlacement p{&surfaceBuilder, false, 1.0f, VtCoordSystem(1.0f)};
    EXPECT_TRUE(VaSkinAddSurface(model, p, ff, *ff.surfaces[0]));
    // 20 steps in each direction give 21 * 21 = 441 points and 20 * 20 * 2 = 800 triangles. The
    // curve below uses the same 20 steps, hence 21 points and 20 lines.
    EXPECT_EQ(surfaceBuilder.vertices.size(), 441u);
    EXPECT_EQ(surfaceBuilder.groups["default_material"]->polygons.numRuns(), 800);
    // The corners of the net are on the surface.
    EXPECT_NEAR(surfaceBuilder.vertices.back().x, 3.0f, 1e-4);
    EXPECT_NEAR(surfaceBuilder.vertices.back().y, 3.0f, 1e-4);

    VaModelData curveData;
    VaSkinGeometryBuilder curveBuilder("b", curveData);
    VaSkinPlacement q{&curveBuilder, false, 1.0f, VtCoordSystem(1.0f)};
    EXPECT_TRUE(VaSkinAddCurve(model, q, ff, *ff.bsplineCurves[0]));
    EXPECT_EQ(curveBuilder.vertices.size(), 21u);
    EXPECT_EQ(curveBuilder.groups["default_material"]->lines.numRuns(), 20);

    // Records built in memory that do not fit their degrees are skipped.
    VaWFSurface broken(*ff.surfaces[0]);
    // Three knots where the degree and the net call for eight. Sampling must refuse this before it
    // reads the knots.
    broken.knotsU.setLength(3);
    vtMessages.clear();
    EXPECT_FALSE(VaSkinAddSurface(model, p, ff, broken));
    EXPECT_TRUE(vtMessages.topIsWarning());
    VaWFSurface farIndex(*ff.surfaces[0]);
    // The document has 16 vertices, so this control point refers to nothing.
    farIndex.controlPoints.vertexIndices[5] = 1000;
    EXPECT_FALSE(VaSkinAddSurface(model, p, ff, farIndex));
    VaWFCurve shortCurve(*ff.bsplineCurves[0]);
    // A curve of degree 1 needs at least two control points.
    shortCurve.controlPoints.vertexCount = 1;
    EXPECT_FALSE(VaSkinAddCurve(model, q, ff, shortCurve));
    VaWFCurve trimming(*ff.bsplineCurves[0]);
    // A curv2 record lies in the parameter space of a surface and has no points in the model to
    // draw.
    trimming.isCurv2 = true;
    EXPECT_FALSE(VaSkinAddCurve(model, q, ff, trimming));
}

// ---------------------------------------------------------------- materials

TEST(SkinMaterials, ResolverAndReport)
{
    vtMessages.clear();
    VaWFSetMissingMaterialReportOff(false);
    VaWFMissingMaterials().clear();
    VaModel model;
    model.addReferenceBody();
    VaMaterial own;
    // Id 3 is taken and 1 is free, so the first new material shows whether ids fill the gap or
    // continue after the highest.
    own.setId(3);
    own.setName("own");
    model.addMaterial(own);
    VaModelData data;
    VaWFObjectWithMaterials doc;
    VaWFMaterial skin("skin");
    skin.diffuse.set(1, 0, 0);
    skin.reflectionMap = "$HOME/env.rfl";
    // The library has an "own" as well. The material already in the model must win, which is why
    // id 3 is expected below and nothing is created.
    VaWFMaterial ownInLib("own");
    doc.materialLib.appendMaterial(skin);
    doc.materialLib.appendMaterial(ownInLib);
    doc.materialLib.path = VtFileStamp("lib.mtl");
    doc.materialLib.directory = "/models";

    VaSkinMaterialResolver r(model, data);
    bool created = false;
    int id = r.materialId(doc, "skin", &created);
    EXPECT_TRUE(created);
    EXPECT_EQ(id, 1);  // the first free id
    EXPECT_EQ(r.materialId(doc, "skin", &created), id);
    EXPECT_FALSE(created);
    EXPECT_EQ(r.materialId(doc, "own", &created), 3);
    EXPECT_FALSE(created);
    // "a" is in neither the model nor the library, so default_material is created for it. The
    // requests for "b" and for a null name then share that one material.
    int def = r.materialId(doc, "a", &created);
    EXPECT_TRUE(created);
    EXPECT_EQ(r.materialId(doc, "b"), def);
    EXPECT_EQ(r.materialId(doc, VtStr()), def);
    // The two entries are skin and default_material. "own" was found in the model and is not
    // copied into the data.
    EXPECT_EQ(data.materials.count(), 2);
    const VaMaterial* made = model.findMaterialById(id);
    // skin has a reflection map and no texture map, so that map supplies its one texture.
    ASSERT_EQ(made->textures().count(), 1);
    EXPECT_EQ(made->textures()[0].usage, 1);
    EXPECT_EQ(made->textures()[0].fileName(), VaResolveWFMapPath("$HOME/env.rfl", "/models"));

    doc.materialLib.reportMissingMaterials();
    // The names appear in the order of the requests. The null name asked for above is not listed,
    // because a face without a material misses nothing.
    EXPECT_EQ(topText(vtMessages), "Material library \"lib.mtl\" does not contain the following materials: a, b.\n"
                                   "Using material \"default_material\" (gray).");
    // Reporting empties the shared list, so the same names are not reported again by the next
    // library.
    EXPECT_EQ(VaWFMissingMaterials().count(), 0);

    VaWFSetMissingMaterialReportOff(true);
    r.materialId(doc, "c");
    vtMessages.clear();
    doc.materialLib.reportMissingMaterials();
    EXPECT_FALSE(vtMessages.hasMessages());
    // With the report switched off nothing is pushed, and the name "c" stays in the list. The
    // lines below therefore reset both for the tests that follow.
    EXPECT_EQ(VaWFMissingMaterials().count(), 1);
    VaWFSetMissingMaterialReportOff(false);
    VaWFMissingMaterials().clear();
    vtMessages.clear();
}

TEST(SkinMaterials, MapPaths)
{
    // The variable really is set, so an expansion would show up as "/secret/wood.png" and not pass
    // unnoticed as an unknown name.
    setenv("FENWIX_WF_TEST_SECRET", "/secret", 1);
    // A null directory leaves a relative name relative. A trailing slash on the directory must not
    // be doubled, and ".." takes away the part before it, also when it is written with
    // backslashes.
    struct Case {
        const char *name, *dir, *want;
    } cases[] = {
        {"wood.png", "/models", "/models/wood.png"},
        {"tex/../wood.png", "/models/", "/models/wood.png"},
        {"/abs/wood.png", "/models", "/abs/wood.png"},
        {"wood.png", nullptr, "wood.png"},
        // Backslashes separate as slashes do.
        {".\\wood.png", "/models", "/models/wood.png"},
        {"tex\\old\\..\\wood.png", "/models", "/models/tex/wood.png"},
        {"tex\\wood.png", nullptr, "tex/wood.png"},
        // Only the application's directory variables are expanded.
        {"$FENWIX_WF_TEST_SECRET/wood.png", nullptr, "$FENWIX_WF_TEST_SECRET/wood.png"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(VaResolveWFMapPath(c.name, c.dir ? VtStr(c.dir) : VtStr()).c_str(), c.want) << c.name;
    std::string home = getenv("HOME") ? getenv("HOME") : "";
    // The check needs an absolute HOME, since a relative one would be joined to "/models".
    // Trailing slashes are cut because the resolved path does not contain them twice.
    if (!home.empty() && home[0] == '/') {
        while (home.size() > 1 && home.back() == '/') home.pop_back();
        EXPECT_STREQ(VaResolveWFMapPath("$HOME/wood.png", "/models").c_str(), (home + "/wood.png").c_str());
    }
    VaWFMaterial both("both");
    both.textureMap = "t.png";
    both.reflectionMap = "r.rfl";
    both.dissolveMap = "a.png";
    both.alpha = 0.5f;
    VaMaterial m;
    vtMessages.clear();
    VaWFMaterialToMaterial(m, both, 7, "/d");
    EXPECT_EQ(topText(vtMessages), "Material 'both' contains both a texture map and a reflection map.  The "
                                   "reflection map will be ignored.");
    ASSERT_EQ(m.textures().count(), 1);
    EXPECT_STREQ(m.textures()[0].fileName().c_str(), "/d/t.png");
    // The dissolve map does not become a second texture; it is attached to the first as the source
    // of its alpha.
    EXPECT_STREQ(m.textures()[0].alphaOverrideName.c_str(), "/d/a.png");
    EXPECT_EQ(m.id(), 7);
    vtMessages.clear();
}

// ---------------------------------------------------------------- model to Wavefront

VaVertex point(float x, float y, float z) { return VaVertex(x, y, z); }

// One triangle in body poly and a strip of five vertices in its child strip. Both bodies sit at
// the origin, so stored points and world points are the same and the expected indices can be read
// off directly.
void buildExportModel(VaModel& model)
{
    model.addReferenceBody();
    model.addBody(1, 0, "poly", VtCoordSystem(1.0f));
    model.addBody(2, 1, "strip", VtCoordSystem(1.0f));
    VaMaterial red;
    red.setId(1);
    red.setName("poly");  // named like a body
    red.addDiffuse()->setColor(1, 0, 0);
    model.addMaterial(red);
    VaMaterial blue;
    blue.setId(2);
    blue.setName("blue");
    blue.addSpecular()->setColor(0, 0, 1);
    model.addMaterial(blue);

    VaPolygon p;
    p.setMaterialId(1);
    VtDArray<VaVertex> v;
    v.add(point(0, 0, 0));
    v.add(point(2, 0, 0));
    v.add(point(0, 2, 0));
    p.setVertices(v);
    model.addPolygon(1, p);

    VaTMesh mesh;
    mesh.setMaterialId(2);
    mesh.setNumVertices(5);
    // The strip zigzags between y = 4 and y = 5. The next line then replaces its first vertex with
    // the triangle's second corner, so that exactly one point is shared across the two bodies.
    for (int i = 0; i < 5; ++i) mesh.vertexArray[i] = point(float(i), float(i % 2) + 4, 0);
    mesh.vertexArray[0] = point(2, 0, 0);  // shared with the polygon
    model.addTMesh(2, mesh);
}

TEST(ModelToWavefront, StripsMaterialsAndSharedVertices)
{
    VaModel model;
    buildExportModel(model);
    VaWFObjectWithMaterials doc;
    VaModelToWFObject(doc, model, 0, 0.5f);
    // One polygon and 5 - 2 = 3 triangles from the strip.
    ASSERT_EQ(doc.elements.size(), 4u);
    EXPECT_EQ(doc.vertices.size(), 7u);  // 3 + 5, one shared
    EXPECT_EQ(doc.vertices[1].x, 1.0f);  // scaled
    std::vector<std::vector<int>> strips;
    for (size_t i = 1; i < 4; ++i) strips.push_back(wftest::list(doc.elements[i]->vertexIndices));
    // The strip's vertices are numbered 2, 4, 5, 6, 7, where 2 is the point shared with the
    // polygon. The middle triangle lists its first two corners in reverse, 5 4 6 and not 4 5 6,
    // because neighbours in a strip would otherwise face opposite ways.
    EXPECT_EQ(strips, (std::vector<std::vector<int>>{{2, 4, 5}, {5, 4, 6}, {5, 6, 7}}));
    EXPECT_STREQ(doc.elements[0]->material.c_str(), "poly");
    // A face lists its body's group first and its material's group second. Since the material
    // "poly" has the name of a body, its group gets a suffix; without it, an import could take the
    // material group for the body. The usemtl name stays as it is.
    EXPECT_EQ(wftest::groupNames(doc.elements[0]->groups), "poly poly_material");
    EXPECT_EQ(wftest::groupNames(doc.elements[1]->groups), "strip blue");
    ASSERT_EQ(doc.materialLib.materials.count(), 2);
    // The library material carries the name the faces use.
    EXPECT_NE(doc.materialLib.findMaterial("poly"), nullptr);
    EXPECT_TRUE(doc.materialLib.findMaterial("poly")->diffuse.isSet());
    EXPECT_TRUE(doc.materialLib.findMaterial("blue")->specular.isSet());

    // Only the subtree of one body.
    VaWFObjectWithMaterials one;
    VaModelToWFObject(one, model, 2, 1.0f);
    EXPECT_EQ(one.elements.size(), 3u);
    // A swap flag changes the strip's next triangle.
    VaModel swapped;
    buildExportModel(swapped);
    // Exported alone, the strip is numbered 1 to 5. The flag leaves triangle 3 2 4 as it was and
    // makes the following one keep vertex 2 in place of vertex 3: 4 2 5 where 3 4 5 would come
    // without it.
    swapped.tmeshList[0]->swapFlags[3] = 1;
    VaWFObjectWithMaterials sw;
    VaModelToWFObject(sw, swapped, 2, 1.0f);
    EXPECT_EQ(wftest::list(sw.elements[1]->vertexIndices), (std::vector<int>{3, 2, 4}));
    EXPECT_EQ(wftest::list(sw.elements[2]->vertexIndices), (std::vector<int>{4, 2, 5}));
}

TEST(ModelToWavefront, WrittenAndImportedAgainGivesTheSameFacesPerBody)
{
    vtMessages.clear();
    VaModel model;
    buildExportModel(model);
    VaWFObjectWithMaterials doc;
    VaModelToWFObject(doc, model, 0, 1.0f);
    wftest::TempDir dir;
    // Has to be set before the document is written: the mtllib line comes from this name, and
    // through it the reader finds the library in the same directory.
    doc.materialLibName = "export.mtl";
    VtMessageStack stack;
    doc.write(dir.file("export.obj").c_str(), &stack);
    doc.materialLib.write(dir.file("export.mtl").c_str(), &stack);
    ASSERT_FALSE(stack.hasMessages()) << topText(stack);

    VaWFObjectWithMaterials back;
    back.read(dir.file("export.obj").c_str(), &stack, false);
    ASSERT_FALSE(stack.hasMessages()) << topText(stack);
    std::string why;
    EXPECT_TRUE(wftest::sameDocument(doc, back, &why)) << why;
    ASSERT_EQ(back.materialLib.materials.count(), 2);

    VaModel skinned;
    skinned.addReferenceBody();
    skinned.addBody(1, 0, "poly", VtCoordSystem(1.0f));
    skinned.addBody(2, 1, "strip", VtCoordSystem(1.0f));
    VaAddWFSkinToModel(skinned, back, VtStr(), "", "", 1, "", "", false, false, false, false);
    ASSERT_FALSE(vtMessages.topIsError()) << topText(vtMessages);
    const VaBody* poly = skinned.findBodyByName("poly");
    const VaBody* strip = skinned.findBodyByName("strip");
    ASSERT_TRUE(poly && strip);
    ASSERT_EQ(poly->numPolygons(), 1);
    EXPECT_EQ(strip->numPolygons(), 3);
    // The second group of each face, poly_material or blue, matches no body. One matching group is
    // enough to keep a face from being stray.
    EXPECT_FALSE(skinned.findBodyByName("stray_element_body"));
    const VaPolygon& p = *poly->polygons()[0];
    EXPECT_TRUE(p.vertexArray[1] == VtPoint(2, 0, 0));
    EXPECT_STREQ(skinned.findMaterialById(p.materialId)->name().c_str(), "poly");
    vtMessages.clear();
}

// Rotated about x, then y, then z (radians), then moved.
VtCoordSystem placed(float rx, float ry, float rz, float x, float y, float z)
{
    VtMatrix3 r(1.0f);
    VtMatrix3PostRotateX(r, rx);
    VtMatrix3PostRotateY(r, ry);
    VtMatrix3PostRotateZ(r, rz);
    VtCoordSystem m = translation(x, y, z);
    VtCoordSystemSetRotation(m, r);
    return m;
}

// Expects k from 0 to 2; other values read z.
float coord(const VtPoint& p, int k) { return k == 0 ? p.x : k == 1 ? p.y : p.z; }

// Corner points of the faces of each group, in file order.
std::map<std::string, std::vector<std::vector<VtPoint>>> facesByGroup(const VaWFObject& doc)
{
    std::map<std::string, std::vector<std::vector<VtPoint>>> out;
    for (const auto& e : doc.elements) {
        // Exported faces carry the body's group in first place, ahead of the material's. Keying on
        // the first group therefore makes an exported document comparable with a source file that
        // has body groups alone.
        if (e->kind != VaWFElement::Face || e->groups.count() == 0) continue;
        std::vector<VtPoint> corners;
        for (int i = 0; i < e->vertexIndices.count(); ++i) {
            // OBJ indices start at 1, the vector at 0.
            const VaWFVertex& v = doc.vertices[size_t(e->vertexIndices[i] - 1)];
            corners.push_back(VtPoint(v.x, v.y, v.z));
        }
        out[e->groups[0]->name.c_str()].push_back(corners);
    }
    return out;
}

TEST(ModelToWavefront, ASkinOnASkeletonComesBackWhereItWas)
{
    vtMessages.clear();
    VaModel model;
    model.addReferenceBody();
    model.addBody(1, 0, "hips", placed(0, 0, 0.5f, 1, 2, 3));
    model.addBody(2, 1, "spine", placed(1.5707964f, 0, 0, 0, 2, 0));
    model.addBody(3, 2, "arm", placed(0.3f, -0.7f, 0.2f, 0.5f, 1.5f, -0.25f));
    model.addBody(4, 1, "leg", placed(0, 3.1f, 0, -1, 0, 0.5f));
    // Each group's first corner is its body's origin: the same stored point
    // (0, 0, 0) in every body, four different points in the world.
    const char* names[] = {"hips", "spine", "arm", "leg"};
    std::vector<VtPoint> points;
    std::ostringstream obj;
    // Nine significant digits are enough to bring a float back unchanged, so the text file adds no
    // error of its own.
    obj.precision(9);
    for (int b = 0; b < 4; ++b) {
        VtCoordSystem world;
        // The world placement combines the body's transformation with those of its parents. arm,
        // for example, passes through spine and hips.
        VaBodyGlobalTransform(*model.findBodyByName(names[b]), world);
        VtPoint origin = VtCoordSystemTranslation(world);
        points.push_back(origin);
        // Offsets are added in world space, so after localization the stored points of rotated
        // bodies look quite different from these.
        points.push_back(VtPoint(origin.x + 1.0f, origin.y - 0.5f, origin.z + 0.25f * float(b)));
        points.push_back(VtPoint(origin.x - 0.3f, origin.y + 1.25f, origin.z - 2.0f));
        points.push_back(VtPoint(origin.x + 0.7f, origin.y + 0.9f, origin.z + 1.5f));
    }
    for (const VtPoint& p : points) obj << "v " << p.x << ' ' << p.y << ' ' << p.z << "\n";
    for (int b = 0; b < 4; ++b)
        obj << "g " << names[b] << "\nf " << 4 * b + 1 << ' ' << 4 * b + 2 << ' ' << 4 * b + 3 << "\nf " << 4 * b + 1
            << ' ' << 4 * b + 3 << ' ' << 4 * b + 4 << "\n";
    wftest::TempDir dir;
    dir.write("skin.obj", obj.str());
    VaWFObjectWithMaterials original;
    VtMessageStack stack;
    original.read(dir.file("skin.obj").c_str(), &stack, false);
    ASSERT_FALSE(stack.hasMessages()) << topText(stack);

    // As a skeleton's skin files are imported: clean-up on, no report.
    VtDArray<VaSkinFileParams> entries;
    VaSkinFileParams entry;
    entry.fileName = dir.file("skin.obj").c_str();
    entries.add(entry);
    VaImportSkinFiles(model, entries, nullptr, true, false, false);
    ASSERT_FALSE(vtMessages.topIsError()) << topText(vtMessages);
    const VaBody* arm = model.findBodyByName("arm");
    ASSERT_TRUE(arm && arm->numPolygons() == 2);
    EXPECT_NEAR(firstPoint(*arm).x, 0.0f, 1e-5f);  // stored in the body's own frame

    VaWFObjectWithMaterials exported;
    VaModelToWFObject(exported, model, 0, 1.0f);
    exported.write(dir.file("back.obj").c_str(), &stack);
    VaWFObjectWithMaterials back;
    back.read(dir.file("back.obj").c_str(), &stack, false);
    ASSERT_FALSE(stack.hasMessages()) << topText(stack);
    // 24 corners come down to 16 vertices. If sharing compared stored points instead of world
    // points, the four origins would merge into one and 13 would be left.
    EXPECT_EQ(back.vertices.size(), points.size());  // the four origins stay apart

    float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
    for (const VtPoint& p : points)
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], coord(p, k));
            high[k] = std::max(high[k], coord(p, k));
        }
    // The diagonal of the box around the points. The tolerance is scaled by it, since rounding in
    // the chain of rotations grows with the size of the coordinates.
    float size = std::sqrt((high[0] - low[0]) * (high[0] - low[0]) + (high[1] - low[1]) * (high[1] - low[1]) +
                           (high[2] - low[2]) * (high[2] - low[2]));
    auto want = facesByGroup(original);
    auto got = facesByGroup(back);
    ASSERT_EQ(got.size(), want.size());
    for (const auto& group : want) {
        // A group lost on the way gives an empty list here, which the size check in the next line
        // reports.
        const auto& faces = got[group.first];
        ASSERT_EQ(faces.size(), group.second.size()) << group.first;
        for (size_t f = 0; f < faces.size(); ++f) {
            ASSERT_EQ(faces[f].size(), group.second[f].size()) << group.first;
            for (size_t c = 0; c < faces[f].size(); ++c)
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(coord(faces[f][c], k), coord(group.second[f][c], k), 1e-5f * size)
                        << group.first << " face " << f << " corner " << c;
        }
    }

    // The scale applies to the world points.
    VaWFObjectWithMaterials half;
    VaModelToWFObject(half, model, 3, 0.5f);
    ASSERT_EQ(half.vertices.size(), 4u);
    // points[8] is arm's world origin, the first of its four points. That corner is stored as
    // (0,0,0), so a scale applied before the body's placement would leave it unscaled and fail
    // here.
    EXPECT_NEAR(half.vertices[0].x, 0.5f * points[8].x, 1e-5f * size);
    EXPECT_NEAR(half.vertices[0].z, 0.5f * points[8].z, 1e-5f * size);
    vtMessages.clear();
}

// ---------------------------------------------------------------- model files as skin

TEST(SkinModelFiles, ClashingMaterialNamesIntoKeywordData)
{
    vtMessages.clear();
    wftest::TempDir dir;
    VaModel part;
    part.addReferenceBody();
    part.addBody(1, 0, "arm", VtCoordSystem(1.0f));
    VaMaterial skin;
    skin.setId(1);
    skin.setName("skin");
    skin.addDiffuse()->setColor(0, 1, 0);
    part.addMaterial(skin);
    VaPolygon p;
    p.setMaterialId(1);
    VtDArray<VaVertex> v;
    v.add(point(0, 0, 0));
    v.add(point(1, 0, 0));
    v.add(point(0, 1, 0));
    p.setVertices(v);
    part.addPolygon(1, p);
    part.saveVersion2(dir.file("part.mdl").c_str());
    ASSERT_FALSE(vtMessages.topIsError()) << topText(vtMessages);

    VaModelData target;
    // The target is made from the same model that was saved, so "skin" is certain to clash when
    // the file is imported.
    target.fromModel(part, true);
    ASSERT_NE(target.findMaterial("skin"), nullptr);
    VaSkinFileParams entry;
    entry.fileName = dir.file("part.mdl").c_str();
    ASSERT_TRUE(entry.isModelFile());
    VaImportSkinFileIntoModelData(target, entry, nullptr, false, false, false);
    ASSERT_FALSE(vtMessages.topIsError()) << topText(vtMessages);
    EXPECT_NE(target.findMaterial("skin2"), nullptr);
    VtDArray<VtStr> used;
    target.collectUsedMaterialNames(used);
    // Finding skin2 in the list is not enough: the imported polygon must refer to it, or it would
    // take on the look of the target's own skin.
    bool usesNew = false;
    for (int i = 0; i < used.count(); ++i) usesNew = usesNew || used[i] == "skin2";
    EXPECT_TRUE(usesNew);
    // Both "skin" and "skin2" are taken by now, so the next free name is "skin3".
    EXPECT_STREQ(VaUniqueMaterialName(target, "skin").c_str(), "skin3");

    // An entry written with a variable is classified on the expanded path.
    setenv("FENWIX_WF_SKINS", dir.path.c_str(), 1);
    VaSkinFileParams viaVariable;
    viaVariable.fileName = "$FENWIX_WF_SKINS/part.mdl";
    EXPECT_TRUE(viaVariable.isModelFile());
    vtMessages.clear();
}

}  // namespace
