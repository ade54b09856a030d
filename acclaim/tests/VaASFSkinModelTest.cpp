// The skeleton's skin files imported onto the model built from it: which
// body each polygon lands in, where (in that body's own frame), and what a
// missing skin file does.
#include "acclaim/VaASFModel.h"
#include "support/AcclaimTestSupport.h"
#include "model/VaBody.h"
#include "model/VaBone.h"
#include "model/VaModel.h"
#include "model/VaPolygon.h"
#include "wavefront/VaModelToWF.h"
#include "wavefront/VaSkinImport.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace acclaim_test;

namespace {

class ASFSkinModelTest : public MessageTest {};

std::string fixtureText(const std::string& name)
{
    std::ifstream in(fenwix_test::testdataPath(name));
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// skin_rig.asf up to its :skin section, for skeletons with other skins.
std::string skeletonText()
{
    std::string text = fixtureText("skin_rig.asf");
    size_t skin = text.find(":skin");
    return skin == std::string::npos ? std::string() : text.substr(0, skin);
}

bool anyError()
{
    for (VtMessage* m = vtMessages.top(); m; m = m->next())
        if (m->isError()) return true;
    return false;
}

const VtMessage* findMessage(const std::string& text)
{
    for (VtMessage* m = vtMessages.top(); m; m = m->next())
        if (!m->text().isNull() && text == m->text().c_str()) return m;
    return nullptr;
}

std::vector<VtPoint> corners(const VaBody& body, int polygon)
{
    std::vector<VtPoint> out;
    const VaPolygon& p = *body.polygons()[size_t(polygon)];
    for (int i = 0; i < p.vertexArray.count(); ++i) out.push_back(p.vertexArray[i]);
    return out;
}

void expectCorners(const VaBody& body, const std::vector<VtPoint>& expected)
{
    ASSERT_EQ(body.numPolygons(), 1) << body.name().c_str();
    std::vector<VtPoint> got = corners(body, 0);
    ASSERT_EQ(got.size(), expected.size()) << body.name().c_str();
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, expected[i].x, 1e-5) << body.name().c_str() << " corner " << i;
        EXPECT_NEAR(got[i].y, expected[i].y, 1e-5) << body.name().c_str() << " corner " << i;
        EXPECT_NEAR(got[i].z, expected[i].z, 1e-5) << body.name().c_str() << " corner " << i;
    }
}

// The skin file is in millimetres with "obj_" before each body name; the
// spine body sits at (1, 0, 0) unturned, the arm body at the spine's end
// (1, 2, 0) turned a quarter about z, so its x axis points along world y.
void expectRigSkin(const VaModel& model)
{
    const VaBody* hips = model.findBodyByName("hips");
    const VaBody* spine = model.findBodyByName("spine");
    const VaBody* arm = model.findBodyByName("arm");
    ASSERT_TRUE(hips && spine && arm);
    EXPECT_EQ(hips->numPolygons(), 0);
    // World (1,1,0) (2,1,0) (1,2,0) inches, less the spine's origin.
    expectCorners(*spine, {VtPoint(0, 1, 0), VtPoint(1, 1, 0), VtPoint(0, 2, 0)});
    // World (1,3,0) (0,2,0) (1,2,1): one along the arm's x, y and z.
    expectCorners(*arm, {VtPoint(1, 0, 0), VtPoint(0, 1, 0), VtPoint(0, 0, 1)});
    // The skeleton's own bone elements stay: the arm's bone runs along
    // world x, which is its body's -y.
    ASSERT_EQ(arm->bones().size(), 1u);
    EXPECT_NEAR(arm->bones()[0]->second.x, 0.0f, 1e-5);
    EXPECT_NEAR(arm->bones()[0]->second.y, -3.0f, 1e-5);
    EXPECT_NE(model.findMaterialById(arm->bones()[0]->materialId), nullptr);
    VtCoordSystem t;
    arm->transformation(t);
    EXPECT_NEAR(VtCoordSystemTranslation(t).y, 2.0f, 1e-5);  // the frames are not changed by the skin
    EXPECT_EQ(arm->parentId(), spine->id());
}

TEST_F(ASFSkinModelTest, SkinPolygonsLandInTheirBodiesInBodyCoordinates)
{
    // Read from its folder's fixture: the skin's relative path is taken
    // against the ASF's folder, not the test's working directory.
    VaModel model;
    VaASFBuildModelFromFile(model, fenwix_test::testdataPath("skin_rig.asf").c_str(), false, 1.0f);
    ASSERT_FALSE(anyError()) << joined();
    expectRigSkin(model);
    EXPECT_EQ(model.findBodyByName("stray_element_body"), nullptr);  // every group found its body

    // Without the prefix rule nothing matches: all goes to the stray body.
    VaASF asf;
    asf.read(fenwix_test::testdataPath("skin_rig.asf").c_str());
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    asf.skins[0]->replacePrefix = VtStr();
    asf.skins[0]->withPrefix = VtStr();
    vtMessages.clear();
    VaModel unrenamed;
    VaASFBuildModel(unrenamed, asf, VtStr(), nullptr, nullptr, 1.0f, false);
    ASSERT_FALSE(anyError()) << joined();
    const VaBody* stray = unrenamed.findBodyByName("stray_element_body");
    ASSERT_NE(stray, nullptr);
    EXPECT_EQ(stray->numPolygons(), 2);
    EXPECT_EQ(unrenamed.findBodyByName("arm")->numPolygons(), 0);
    EXPECT_TRUE(hasMessage("Added 2 elements from group(s) obj_spine, obj_arm to body 'stray_element_body'."));
}

TEST_F(ASFSkinModelTest, TheSkinWrittenBackAsWavefrontIsWhereTheSkinFileHadIt)
{
    VaModel model;
    VaASFBuildModelFromFile(model, fenwix_test::testdataPath("skin_rig.asf").c_str(), false, 1.0f);
    ASSERT_FALSE(anyError()) << joined();
    VaWFObjectWithMaterials original;
    VtMessageStack stack;
    original.read(fenwix_test::testdataPath("skin_rig.obj").c_str(), &stack, false);
    ASSERT_FALSE(stack.hasMessages());
    // Back from inches to the file's millimetres.
    VaWFObjectWithMaterials exported;
    VaModelToWFObject(exported, model, 0, 25.4f);
    ASSERT_EQ(exported.vertices.size(), original.vertices.size());
    ASSERT_EQ(exported.elements.size(), original.elements.size());
    for (size_t e = 0; e < original.elements.size(); ++e) {
        const VaWFElement& want = *original.elements[e];
        const VaWFElement& got = *exported.elements[e];
        ASSERT_EQ(got.vertexIndices.count(), want.vertexIndices.count());
        EXPECT_STREQ(("obj_" + std::string(got.groups[0]->name.c_str())).c_str(), want.groups[0]->name.c_str());
        for (int c = 0; c < want.vertexIndices.count(); ++c) {
            const VaWFVertex& w = original.vertices[size_t(want.vertexIndices[c] - 1)];
            const VaWFVertex& g = exported.vertices[size_t(got.vertexIndices[c] - 1)];
            // Within 1e-5 of the skin's size (76.2 mm).
            EXPECT_NEAR(g.x, w.x, 1e-5 * 76.2) << "element " << e << " corner " << c;
            EXPECT_NEAR(g.y, w.y, 1e-5 * 76.2) << "element " << e << " corner " << c;
            EXPECT_NEAR(g.z, w.z, 1e-5 * 76.2) << "element " << e << " corner " << c;
        }
    }
}

TEST_F(ASFSkinModelTest, AMissingSkinFileIsAWarningAndTheNextSkinStillImports)
{
    VaASF asf;
    readAsf(asf, skeletonText() +
                     ":skin\n begin\n name gone\n units mm\n path no_such_skin.obj\n end\n"
                     " begin\n name rig_skin\n units mm\n prefix \"obj_\" \"\"\n path skin_rig.obj\n end\n",
            FENWIX_TESTDATA_DIR);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    ASSERT_EQ(asf.skins.count(), 2);
    VaModel model;
    VaASFBuildModel(model, asf, VtStr(), nullptr, nullptr, 1.0f, false);
    // The reader's own failure is turned into a warning below the import's.
    EXPECT_FALSE(vtMessages.topIsError()) << joined();
    std::string missing = fenwix_test::testdataPath("no_such_skin.obj");
    EXPECT_TRUE(hasMessage("Unable to import skin file '" + missing + "' into model.")) << joined();
    const VtMessage* reader = findMessage("Unable to read '" + missing + "'.");
    ASSERT_NE(reader, nullptr) << joined();
    EXPECT_TRUE(reader->isWarning());
    expectRigSkin(model);

    // The skin alone missing: the skeleton is still built, skinless.
    vtMessages.clear();
    VtArray<bool> firstOnly;
    firstOnly.append(true);
    VaModel bare;
    VaASFBuildModel(bare, asf, VtStr(), nullptr, &firstOnly, 1.0f, false);
    EXPECT_TRUE(vtMessages.topIsWarning());
    EXPECT_EQ(topMessage(), "Unable to import skin file '" + missing + "' into model.");
    ASSERT_NE(bare.findBodyByName("arm"), nullptr);
    EXPECT_EQ(bare.findBodyByName("arm")->numPolygons(), 0);
    EXPECT_EQ(bare.findBodyByName("arm")->bones().size(), 1u);
}

TEST_F(ASFSkinModelTest, VersionOneSkinListsTakeTheCallersScaleAndNoRenaming)
{
    // Version 1.1: a plain list of skin files, resolved against the reading
    // folder; the caller's skin scale applies and names are not changed,
    // so the prefixed groups find no body.
    VaASF asf;
    readAsf(asf, ":version 1.10\n:name old\n:units\n mass 1.0\n length 1.0\n angle deg\n"
                 ":root\n order TX TY TZ\n axis XYZ\n position 1 0 0\n orientation 0 0 0\n"
                 ":bonedata\n begin\n id 1\n name spine\n direction 0 1 0\n length 2\n axis 0 0 0 XYZ\n end\n"
                 ":hierarchy\n begin\n root spine\n end\n:skin skin_rig.obj\n",
            FENWIX_TESTDATA_DIR);
    ASSERT_FALSE(VtGlobalErrorPending()) << joined();
    ASSERT_EQ(asf.skinFiles.count(), 1);
    VaModel model;
    VaASFBuildModel(model, asf, VtStr(), nullptr, nullptr, 1.0f / 25.4f, false);
    ASSERT_FALSE(anyError()) << joined();
    const VaBody* stray = model.findBodyByName("stray_element_body");
    ASSERT_NE(stray, nullptr);
    ASSERT_EQ(stray->numPolygons(), 2);
    std::vector<VtPoint> first = corners(*stray, 0);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_NEAR(first[1].x, 2.0f, 1e-5);  // 50.8 mm at the caller's scale, in the unmoved stray body
    EXPECT_NEAR(first[1].y, 1.0f, 1e-5);
    EXPECT_EQ(model.findBodyByName("spine")->numPolygons(), 0);
}

} // namespace
