// A model goes into a drawable model and back without losing bodies,
// transforms, elements, effects, materials with their textures or lights;
// the comparison is on the keyword form, which both sides share.
#include "drawable/VagModel.h"

#include "model/VaModel.h"
#include "model/VaModelData.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Turns a model into the text that the tests compare. The model is first copied into keyword data
// and then written to a string, so two models count as equal when they would write the same text,
// whatever differences in memory the writer does not show.
std::string keywordText(const VaModel& model)
{
    VaModelData data;
    data.fromModel(model, true);
    std::ostringstream os;
    data.write(os);
    return os.str();
}

std::string modelFixture(const char* name)
{
    return std::string(FENWIX_SOURCE_DIR) + "/model/testdata/" + name;
}

// Compares the lights pairwise in list order, so the same lights in another order count as
// different. The count check must come first: it keeps the index valid in the second list. The
// entries are dereferenced without a test, so neither list may hold a null light.
bool sameLights(const VaModel& a, const VaModel& b)
{
    if (a.lightList.count() != b.lightList.count()) return false;
    for (int i = 0; i < a.lightList.count(); ++i) {
        const VaLight& x = **a.lightList[i];
        const VaLight& y = **b.lightList[i];
        if (x.id != y.id || x.on != y.on || !VaLightAttrListEqual(x.attributes, y.attributes)) return false;
    }
    return true;
}

// The parameter is the name of a fixture file. The message stack is global, so it is emptied after
// a test; an error left there would make the next test's topIsError() check fail.
class RoundTrip : public ::testing::TestWithParam<const char*> {
protected:
    void TearDown() override { vtMessages.clear(); }
};

TEST_P(RoundTrip, StoreGivesBackTheModel)
{
    VaModel original;
    original.load(modelFixture(GetParam()).c_str());
    // The streamed text is evaluated only when the assertion fails, so top() is not dereferenced
    // on an empty stack.
    ASSERT_FALSE(vtMessages.topIsError()) << vtMessages.top()->text().c_str();
    // Emptied so that the next check speaks for the conversion alone and not for messages from
    // reading the file.
    vtMessages.clear();

    VagModel drawable;
    drawable.loadFromModel(original);
    ASSERT_FALSE(vtMessages.topIsError()) << vtMessages.top()->text().c_str();
    EXPECT_FALSE(drawable.isEmpty());
    EXPECT_TRUE(drawable.isValid());
    EXPECT_TRUE(drawable.checkFlex2References());

    VaModel stored;
    drawable.storeToModel(stored);
    EXPECT_FALSE(vtMessages.topIsError());
    // Lines and flexible polygons are not drawable-model elements that are
    // stored back; everything else must come back as it was.
    VaModel expected(original);
    for (int i = 0; i < expected.bodies().count(); ++i) {
        // The body table can have holes, and the index here is the body id, so empty slots are
        // skipped.
        if (!expected.body(i)) continue;
        expected.removeBodyFlexiblePolygons(i);
        expected.removeBodyLines(i);
    }
    EXPECT_EQ(keywordText(expected), keywordText(stored));
    // Lights and the number of lighting models are compared straight from the lists, so this part
    // does not depend on what the keyword text contains.
    EXPECT_TRUE(sameLights(original, stored));
    EXPECT_EQ(original.lightingModelList.count(), stored.lightingModelList.count());

    // A second pass changes nothing more.
    VagModel again;
    again.loadFromModel(stored);
    VaModel storedAgain;
    again.storeToModel(storedAgain);
    EXPECT_EQ(keywordText(stored), keywordText(storedAgain));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RoundTrip, ::testing::Values("full_v1.mdl", "kw_example.mdl"));

TEST(RoundTripDetail, KeywordFixtureKeepsTexturesEffectsAndSliders)
{
    VaModel original;
    original.load(modelFixture("kw_example.mdl").c_str());
    // Whatever the load reported is dropped here; this test looks at the converted content,
    // starting with the material count.
    vtMessages.clear();
    VagModel drawable;
    drawable.loadFromModel(original);
    ASSERT_EQ(drawable.numMaterials(), 1);
    const VagMaterial* skin = drawable.material(1);
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->textureSpecs.size(), 1u);  // kept although the image is missing
    EXPECT_TRUE(skin->textureSpecs[0].fileName().endsWith("skin.png")) << skin->textureSpecs[0].fileName().c_str();
    ASSERT_EQ(drawable.sliderGroups.size(), 1u);
    EXPECT_EQ(drawable.sliderGroups[0]->id, 1);
    VagBody* hips = drawable.bodyByName("hips");
    ASSERT_NE(hips, nullptr);
    EXPECT_EQ(hips->vertices.size(), 3u);
    // Counts the blend effects found. Without the final check for exactly one, a model that had
    // lost its effects would pass, since the assertions inside the loop would not run.
    int blends = 0;
    for (const VagVertex* v : hips->vertices)
        for (const Vag_VertexEffect* e : v->effects)
            if (e->kind == VaBlendEffectKind) {
                ++blends;
                // The cast is valid only because the kind was checked just before.
                const auto* b = static_cast<const VagVertexBlendEffect*>(e);
                ASSERT_NE(b->group, nullptr);
                EXPECT_STREQ(b->group->sliderNames[size_t(b->sliderIndex)].c_str(), "smile");
            }
    EXPECT_EQ(blends, 1);
    vtMessages.clear();
}

TEST(RoundTripDetail, KeywordFileWrittenAndReadBack)
{
    VaModel original;
    original.load(modelFixture("kw_example.mdl").c_str());
    vtMessages.clear();
    VagModel first;
    first.loadFromModel(original);
    // The reference text is what the first model writes, not the fixture file itself, so
    // differences in layout between the fixture and the writer do not matter here.
    std::ostringstream os;
    first.write(os);
    std::istringstream is(os.str());
    VagModel second;
    second.loadFromStream(is, VtStr("."));
    ASSERT_FALSE(vtMessages.topIsError());
    std::ostringstream again;
    second.write(again);
    EXPECT_EQ(os.str(), again.str());
    vtMessages.clear();
}

TEST(RoundTripDetail, KeywordBodiesKeepTheirRotations)
{
    VaModel original;
    original.load(modelFixture("full_v1.mdl").c_str());
    vtMessages.clear();
    VagModel drawable;
    drawable.loadFromModel(original);
    VaModelData data;
    drawable.toModelData(data, true);
    // The reference body in slot 0 is neither exported nor part of bodyCount, so the two counts
    // agree.
    ASSERT_EQ(data.bodies.count(), drawable.bodyCount);
    for (int i = 0; i < data.bodies.count(); ++i) {
        const VaMDBody& b = *data.bodies[i];
        VtCoordSystem m;
        // Rebuilds a matrix from the exported form of the body, which is then compared with the
        // rest transform within 1e-5 because the way there and back rounds.
        b.transformation(m);
        const VagBody* body = drawable.body(b.id);
        ASSERT_NE(body, nullptr);
        // Rows 0 to 2 carry the rotation and row 3 the translation; the fourth column is not
        // compared.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[r][c], body->restTransform.m[r][c], 1e-5f) << b.name.c_str();
    }
    vtMessages.clear();
}

TEST(RoundTripDetail, TexturesLoadWithoutAContextAndAreStoredBack)
{
    FENWIX_REQUIRE_SHARED("images/rgba64.png");
    const std::string image = fenwix_test::sharedPath("images/rgba64.png");
    VaMDMaterial r;
    r.name = "painted";
    VaMDTexture t;
    t.name = image.c_str();
    r.textures.add(t);
    VaMDTexture missing;
    missing.name = "/nonexistent/texture.png";
    r.textures.add(missing);
    // The material is built directly from its data with id 1, without a model around it. The
    // missing image must not leave an error on top of the stack.
    VagMaterial m(r, 1);
    EXPECT_FALSE(vtMessages.topIsError());
    ASSERT_EQ(m.textures.size(), 1u);  // the missing one is not loaded...
    EXPECT_EQ(m.enabledTexture(), m.textures[0]);
    VaMaterial back;
    m.toModelMaterial(back);
    ASSERT_EQ(back.textures().count(), 2);  // ...but it is stored back
    EXPECT_STREQ(back.textures()[0].fileName().c_str(), image.c_str());
    EXPECT_STREQ(back.textures()[1].fileName().c_str(), "/nonexistent/texture.png");
    vtMessages.clear();
}

TEST(RoundTripDetail, LoadRefusesAFileThatIsNoModel)
{
    // The second line looks like a version, but the first is not the model file header, and that
    // alone must stop the load.
    std::istringstream is("Something else\nv2.00\n");
    VagModel m;
    m.loadFromStream(is, VtStr("."));
    ASSERT_TRUE(vtMessages.topIsError());
    EXPECT_STREQ(vtMessages.top()->text().c_str(), "File is not a valid Vek Graphic Model File.");
    EXPECT_TRUE(m.isEmpty());
    vtMessages.clear();
}

TEST(RoundTripDetail, LoadOfAMissingPathClearsAndReports)
{
    VagModel m;
    m.load("/nonexistent/dir/model.mdl");
    EXPECT_TRUE(vtMessages.topIsError());
    // Not even the reference body is left, unlike a load of empty data, which succeeds and keeps
    // that one body.
    EXPECT_TRUE(m.bodies.empty());
    vtMessages.clear();
}

}  // namespace
