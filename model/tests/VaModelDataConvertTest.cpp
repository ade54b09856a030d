// Keyword model data to and from the in-memory model, VaModel::saveVersion2
// and the keyword branch of VaModel::load.
#include "model/VaModelData.h"

#include "model/VaModel.h"
#include "geometry/VtEuler.h"
#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Walks from the newest message to the oldest and puts each one in front of the text so far, so
// the result reads oldest first. Two messages A and B give "A | B | ", a form that the
// self-including file test searches for.
std::string joinedMessages()
{
    std::string s;
    for (const VtMessage* m = vtMessages.top(); m; m = m->next()) s = std::string(m->text().c_str()) + " | " + s;
    return s;
}

// The process id keeps test programs that run at the same time from writing to each other's files.
std::string tempPath(const char* name)
{
    return std::string("/tmp/fenwix_kw_") + std::to_string(getpid()) + "_" + name;
}

// Builds a body's placement from three angles, applied in axis order 3, 2, 1, and a translation.
// The rotation fills the upper left 3 x 3 block and the translation goes into row 3, not column 3,
// so points are taken as row vectors.
VtCoordSystem transform(float rx, float ry, float rz, float tx, float ty, float tz)
{
    VtMatrix3 r;
    const int order[3] = {3, 2, 1};
    VtMatrix3FromEulerPoint(r, VtPoint(rx, ry, rz), order);
    VtCoordSystem m(1.0f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = r[i][j];
    m[3][0] = tx;
    m[3][1] = ty;
    m[3][2] = tz;
    return m;
}

// Makes plain vertices without effects; callers that need effects add them to vertexArray
// afterwards.
VtDArray<VaVertex> vertices(std::initializer_list<VtPoint> points)
{
    VtDArray<VaVertex> out;
    for (const VtPoint& p : points) out.add(VaVertex(p));
    return out;
}

// A model with every element kind and every effect kind.
void buildModel(VaModel& m)
{
    // Has to come first: body 1 names id 0 as its parent. The bodies then form a chain 0, 1, 2, 3,
    // each added after its parent.
    m.addReferenceBody();
    m.addBody(1, 0, "hips", transform(0.1f, 0.2f, 0.3f, 0, 40, 0));
    // The angles and offsets differ from body to body, so a placement that ends up on the wrong
    // body shows in the comparison after loading. The blank in "left leg" checks how names are
    // written.
    m.addBody(2, 1, "left leg", transform(0, 0, -0.5f, 5, -2, 0));
    m.addBody(3, 2, "foot", transform(0, 0, 0, 0, -20, 1));
    VaMaterial skin;
    skin.setName("skin");
    skin.setId(1);
    skin.addDiffuse()->setColor(0.8f, 0.6f, 0.5f);
    skin.addAlpha()->setValue(1);
    // The texture's usage differs from a plain file name in that it has to travel as a value of
    // its own; the round trip test looks for the 1.
    VaTexture t;
    t.setFileName("/textures/skin.png");
    t.setUsage(1);
    skin.addTexture(t);
    m.addMaterial(skin);
    VaMaterial cloth;
    cloth.setName("cloth");
    cloth.setId(2);
    cloth.addSpecular()->setColor(1, 1, 1);
    cloth.addShininess()->setValue(20);
    m.addMaterial(cloth);

    VaMDSliderGroup face;
    face.name = "face";
    VtDArray<VtStr> sliders;
    sliders.add("smile");
    sliders.add("frown");
    VaMDSliderGroupSetSliders(face, sliders);  // unsorted on purpose
    VtArray<VaMDSliderGroup*> groups;
    groups.append(&face);
    m.setSliderGroups(groups);

    VaPolygon p;
    p.setVertices(vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    // One effect kind per vertex, so that a mix-up of vertices shows as a wrong kind: 0.5 on
    // vertex 0, 0.25 toward body 3 on vertex 1, a blend on vertex 2. The effects are made with new
    // and handed over; nothing here deletes them.
    p.vertexArray[0].addEffect(new VaVertexFlexEffect(0.5f));
    p.vertexArray[1].addEffect(new VaVertexFlex2Effect(0.25f, 3));
    VaVertexBlendEffect* blend = new VaVertexBlendEffect;
    blend->offset.set(0, 0.5f, 0);
    // A blend effect refers to its slider by group name and slider name, so both have to match the
    // group set on the model above.
    blend->sliderGroupName = "face";
    blend->sliderName = "smile";
    p.vertexArray[2].addEffect(blend);
    p.setMaterialId(1);
    m.addPolygon(2, p);

    VaTexturedPolygon tp;
    // Vertices and texture coordinates are parallel lists: entry i of one belongs to entry i of
    // the other, so both have four entries.
    tp.setVertices(vertices({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}));
    VtDArray<VaTextureCoords> tc;
    tc.add(VaTextureCoords(0, 0));
    tc.add(VaTextureCoords(1, 0));
    tc.add(VaTextureCoords(1, 1));
    tc.add(VaTextureCoords(0, 1));
    tp.setTextureCoords(tc);
    tp.setMaterialId(1);
    m.addTexturedPolygon(2, tp);

    VaTMesh strip;
    strip.vertexArray = vertices({{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {1, 1, 2}});
    // A strip carries one swap flag per vertex, so the flags are set to the same length as
    // vertexArray.
    strip.swapFlags.setLength(4, 0);
    strip.materialId = 2;
    m.addTMesh(2, strip);

    VaTexturedTMesh tstrip;
    tstrip.vertexArray = vertices({{0, 0, 3}, {1, 0, 3}, {0, 1, 3}});
    tstrip.swapFlags.setLength(3, 0);
    VtDArray<VaTextureCoords> tc3;
    tc3.add(VaTextureCoords(0, 0));
    // The 0.5 sits on the second vertex alone as s, which lets the test after loading tell whether
    // the coordinates kept their order.
    tc3.add(VaTextureCoords(0.5f, 0));
    tc3.add(VaTextureCoords(0, 0.5f));
    tstrip.setTextureCoords(tc3);
    tstrip.materialId = 1;
    m.addTexturedTMesh(2, tstrip);

    VaLine line;
    line.setVertices(vertices({{0, 0, 4}, {0, 0, 5}}));
    line.materialId = 2;
    m.addLine(3, line);

    // A bone holds its body id itself, unlike the elements above, whose body is an argument of the
    // add call.
    VaBone bone;
    bone.setBodyId(1);
    bone.setMaterialId(2);
    bone.setFirstPoint(VtPoint(0, 0, 0));
    bone.setSecondPoint(VtPoint(0, 5, 0));
    m.addBone(bone);
}

// Compares all 16 entries with a tolerance, since a rotation is turned from a matrix into angles
// and back on the way and cannot be expected to return bit for bit.
void expectNear(const VtCoordSystem& a, const VtCoordSystem& b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a[i][j], b[i][j], 1e-4) << i << "," << j;
}

// Returns the first effect of the kind, or null when there is none. The callers assert that it is
// not null before they cast it, because the cast itself checks nothing. The pointer refers to the
// vertex's own list and lasts no longer than that.
const Va_VertexEffect* effectOfKind(const VaVertex& v, int kind)
{
    for (int i = 0; i < v.effects.count(); ++i)
        if (v.effects[i]->kind == kind) return v.effects[i];
    return nullptr;
}

// A model of one body "mesh" (id 1) below the reference body, with one
// material "m" (id 1).
void addMeshBody(VaModel& model)
{
    model.addReferenceBody();
    model.addBody(1, 0, "mesh", VtCoordSystem(1.0f));
    VaMaterial m;
    m.setName("m");
    m.setId(1);
    model.addMaterial(m);
}

}  // namespace

TEST(VaModelDataConvert, SaveVersion2AndLoadGiveTheSameModel)
{
    // Called first by the tests that go through saveVersion2 or load; the tests that use
    // VaModelData directly do without it.
    VaInstallKeywordModelIO();
    vtMessages.clear();
    VaModel model;
    buildModel(model);
    ASSERT_FALSE(vtMessages.topIsError()) << joinedMessages();
    std::string path = tempPath("roundtrip.mdl");
    model.saveVersion2(path.c_str());
    ASSERT_FALSE(vtMessages.topIsError()) << joinedMessages();

    // A fresh model, so whatever is found below must have come from the file.
    VaModel back;
    back.load(path.c_str());
    ASSERT_FALSE(vtMessages.topIsError()) << joinedMessages();
    std::remove(path.c_str());
    EXPECT_TRUE(VaModelIsConsistent(back));
    ASSERT_EQ(back.maxBodyId(), 3);
    // Indexed by body id. The blank in "left leg" comes back as an underscore; the other names are
    // unchanged.
    const char* names[] = {"ReferenceSystemZero", "hips", "left_leg", "foot"};
    // The -1 for the reference body is a filler: parents are compared from id 1 on.
    const int parents[] = {-1, 0, 1, 2};
    for (int id = 0; id <= 3; ++id) {
        ASSERT_NE(back.body(id), nullptr);
        EXPECT_EQ(back.body(id)->name(), names[id]);
        if (id > 0) {
            EXPECT_EQ(back.body(id)->parentId(), parents[id]);
            VtCoordSystem a, b;
            // Compared as matrices, because the angles in the file may describe the same placement
            // in another way.
            model.body(id)->transformation(a);
            back.body(id)->transformation(b);
            expectNear(a, b);
        }
    }
    // One element of each kind went in, so a count of 1 shows both that none was lost and that
    // none moved to another list, such as a textured polygon to the plain ones.
    EXPECT_EQ(back.polygonList.size(), 1u);
    EXPECT_EQ(back.texturedPolygonList.size(), 1u);
    EXPECT_EQ(back.tmeshList.size(), 1u);
    EXPECT_EQ(back.texturedTMeshList.size(), 1u);
    EXPECT_EQ(back.lineList.size(), 1u);
    EXPECT_EQ(back.boneList.size(), 1u);
    // Materials are looked up by name, so the test does not depend on the ids they receive on
    // loading.
    ASSERT_NE(back.findMaterialByName("skin"), nullptr);
    ASSERT_NE(back.findMaterialByName("cloth"), nullptr);
    EXPECT_TRUE(back.findMaterialByName("skin")->sameAttributes(*model.findMaterialByName("skin")));
    EXPECT_EQ(back.findMaterialByName("skin")->textures()[0].fileName(), "/textures/skin.png");
    EXPECT_EQ(back.findMaterialByName("skin")->textures()[0].usage, 1);

    const VaPolygon& p = *back.polygonList[0];
    ASSERT_EQ(p.vertexArray.count(), 3);
    const Va_VertexEffect* flex = effectOfKind(p.vertexArray[0], VaFlexEffectKind);
    ASSERT_NE(flex, nullptr);
    // Exact comparison works here because 0.5 has an exact binary form and a short decimal one.
    EXPECT_EQ(static_cast<const VaVertexFlexEffect*>(flex)->weight, 0.5f);
    const Va_VertexEffect* flex2 = effectOfKind(p.vertexArray[1], VaFlex2EffectKind);
    ASSERT_NE(flex2, nullptr);
    // The file names the body rather than giving its id, so this 3 has been through the name
    // "foot" and back.
    EXPECT_EQ(static_cast<const VaVertexFlex2Effect*>(flex2)->bodyId, 3);
    const Va_VertexEffect* blend = effectOfKind(p.vertexArray[2], VaBlendEffectKind);
    ASSERT_NE(blend, nullptr);
    // The slider is named through the group's order, not its sorted position.
    EXPECT_EQ(static_cast<const VaVertexBlendEffect*>(blend)->sliderName, "smile");
    EXPECT_EQ(static_cast<const VaVertexBlendEffect*>(blend)->offset.y, 0.5f);
    ASSERT_NE(back.findSliderGroup("face"), nullptr);

    const VaTexturedTMesh& ts = *back.texturedTMeshList[0];
    ASSERT_EQ(ts.vertexArray.count(), 3);
    EXPECT_EQ(ts.textureCoords[1].s, 0.5f);
    EXPECT_EQ(back.tmeshList[0]->vertexArray.count(), 4);
}

// Covers two limits of the conversion: a strip too short for a triangle is left out while the rest
// is still written, and an element with an unknown material makes the whole save fail without
// leaving a file.
TEST(VaModelDataConvert, ShortStripsAndMissingMaterialsAreNotWrittenBroken)
{
    VaModel model;
    model.addReferenceBody();
    model.addBody(1, 0, "a", VtCoordSystem(1.0f));
    VaMaterial m;
    m.setName("m");
    m.setId(1);
    model.addMaterial(m);
    VaTMesh shortStrip;
    // Two points make no triangle. They occur nowhere else in the model, so they could have no
    // valid vertex number if the strip were written after all.
    shortStrip.vertexArray = vertices({{9, 9, 9}, {8, 8, 8}});
    shortStrip.swapFlags.setLength(2, 0);
    shortStrip.materialId = 1;
    model.addTMesh(1, shortStrip);
    VaPolygon p;
    p.setVertices(vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    p.setMaterialId(1);
    model.addPolygon(1, p);
    vtMessages.clear();
    VaModelData data;
    data.fromModel(model);
    ASSERT_FALSE(vtMessages.topIsError()) << joinedMessages();
    std::ostringstream out;
    data.write(out);
    // The strip was the model's sole one, so leaving it out has to remove the whole keyword block,
    // not just its contents.
    EXPECT_EQ(out.str().find("TRIANGLE_STRIPS"), std::string::npos);
    // The file is readable by its own reader (no vertex index 0).
    std::istringstream in(out.str());
    VaModelData back;
    back.readWithHeader(in, VtStr(), VtStr(), true);
    EXPECT_FALSE(vtMessages.topIsError()) << joinedMessages();

    VaPolygon stray;
    stray.setVertices(vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    // No material has id 7. The polygon is added after the first conversion, so the checks above
    // see a model that can be converted.
    stray.setMaterialId(7);
    model.addPolygon(1, stray);
    VaInstallKeywordModelIO();
    std::string path = tempPath("broken.mdl");
    model.saveVersion2(path.c_str());
    EXPECT_TRUE(vtMessages.topIsError());
    // The newest message is the general one from the save.
    EXPECT_EQ(std::string(vtMessages.top()->text().c_str()), "Unable to convert to vek format v2.0.");
    // A failed conversion must not leave an empty or half-written file under the requested name.
    EXPECT_FALSE(fenwix_test::pathExists(path));
    vtMessages.clear();
}

// A body of one long list of one material takes the table's numbers over
// and makes its runs' starts in pieces: every strip of 3 vertices or more
// keeps its run in order, the shorter ones (never written) leave none.
TEST(VaModelDataConvert, ALongStripListKeepsEveryRunItCanWrite)
{
    VaModel model;
    addMeshBody(model);
    std::vector<int> lengths;
    // The count is large so that the strip list goes through the path for long lists, with written
    // and skipped strips mixed all the way.
    for (int i = 0; i < 140000; ++i) {
        // Lengths run from 1 to 5. Strips 0 to 4 have 1, 3, 5, 2 and 4 vertices, and i / 1000
        // shifts this pattern by one every thousand strips, so the short ones do not keep the same
        // places. Three in five are long enough, which makes 84000 runs.
        const int n = 1 + (i * 7 + i / 1000) % 5;
        VaTMesh strip;
        VtDArray<VaVertex> v;
        // The strip number is x and the place in the strip is y, so no two vertices are equal.
        // Values below 140000 are exact in a float.
        for (int k = 0; k < n; ++k) v.add(VaVertex(VtPoint(float(i), float(k), 0.0f)));
        strip.vertexArray = v;
        strip.swapFlags.setLength(n, 0);
        strip.materialId = 1;
        model.addTMesh(1, strip);
        if (n >= 3) lengths.push_back(n);
    }
    vtMessages.clear();
    VaModelData data;
    data.fromModel(model);
    ASSERT_FALSE(vtMessages.topIsError()) << joinedMessages();
    const VaMDIndexList& runs = data.geometries[0]->materialGroups[0]->triangleStrips;
    ASSERT_EQ(runs.numRuns(), int(lengths.size()));
    // Vertex numbers start at 1. first moves on by the lengths of the written runs alone, so the
    // check also shows that skipped strips use up no numbers. For the strips of 3, 5 and 4
    // vertices at the start, the runs begin at 1, 4 and 9.
    int first = 1;
    for (int k = 0; k < runs.numRuns(); ++k) {
        ASSERT_EQ(runs.runLength(k), lengths[size_t(k)]) << k;
        // Every point is new: the numbers count up along the strips.
        for (int i = 0; i < runs.runLength(k); ++i) ASSERT_EQ(runs.run(k)[i], first + i) << k << "," << i;
        first += runs.runLength(k);
    }
}

TEST(VaModelDataConvert, BodyIdsAndParentsWhenConverting)
{
    // An id of 0 stands for a body that gives none; noId is what marks this in the body itself.
    auto body = [](const char* name, int id, const char* parent) {
        VaMDBody b;
        b.name = name;
        b.noId = id == 0;
        b.id = id;
        b.parentName = parent;
        return b;
    };
    // A body without an id gets one more than the highest so far: 5 is followed by 6 and 7, and 1
    // and 9 by 10. The last three cases are errors: a child whose id 1 is below its parent's 2, a
    // negative id, and a parent that does not exist. The root may be spelled GLOBAL or global.
    struct Case {
        std::vector<VaMDBody> bodies;
        std::vector<int> ids;  // expected ids in order; empty: an error
    } cases[] = {
        {{body("a", 5, "GLOBAL"), body("b", 0, "a"), body("c", 0, "global")}, {5, 6, 7}},
        {{body("a", 0, "GLOBAL"), body("b", 9, "a"), body("c", 0, "b")}, {1, 9, 10}},
        {{body("a", 2, "GLOBAL"), body("b", 1, "a"), body("c", 0, "a")}, {}},
        {{body("a", -1, "GLOBAL")}, {}},
        {{body("a", 0, "nobody")}, {}},
    };
    cases[3].bodies[0].noId = false;
    for (const Case& c : cases) {
        VaModelData data;
        for (const VaMDBody& b : c.bodies) data.addBody(b);
        VaModel model;
        vtMessages.clear();
        data.toModel(model);
        if (c.ids.empty()) {
            EXPECT_TRUE(vtMessages.topIsError());
        } else {
            ASSERT_FALSE(vtMessages.topIsError()) << joinedMessages();
            for (size_t i = 0; i < c.ids.size(); ++i) {
                ASSERT_NE(model.body(c.ids[i]), nullptr);
                EXPECT_EQ(model.body(c.ids[i])->name(), c.bodies[i].name);
            }
            // An id of 5 picks out the first case, where the third body hangs from the root, id 0.
            // In the other good case its parent is the second body, id 9.
            EXPECT_EQ(model.body(c.ids[2])->parentId(), c.ids[0] == 5 ? 0 : c.ids[1]);
        }
        // Checked after errors as well: a conversion that stops part of the way must still leave a
        // model that is consistent in itself.
        EXPECT_TRUE(VaModelIsConsistent(model));
    }
    vtMessages.clear();
}

// First a new material whose name is taken twice over, then a vertex set whose blend effect names
// a slider group that does not exist.
TEST(VaModelDataConvert, MaterialNamesAndGeometryErrors)
{
    VaModelData data;
    VaMDBody b;
    b.name = "a";
    b.parentName = "GLOBAL";
    data.addBody(b);
    VaMDMaterial m;
    m.name = "m";
    // noAlpha is cleared together with setting the value; the material made from this is expected
    // to have flag set.
    m.noAlpha = false;
    m.alpha = 0.5f;
    data.addMaterial(m);
    VaModel model;
    VaMaterial existing;
    existing.setName("m");
    existing.setId(1);
    model.addMaterial(existing);
    // The same object is renamed and added again, so the model has to hold both states, "m" with
    // id 1 and "m_2" with id 2.
    existing.setName("m_2");
    existing.setId(2);
    model.addMaterial(existing);
    vtMessages.clear();
    data.toModel(model);
    // Both "m" and "m_2" are in use, and the next free id is 3. The suffix is added to the name
    // "m_2" and does not replace its 2, hence "m_2_3".
    ASSERT_NE(model.findMaterialByName("m_2_3"), nullptr);
    EXPECT_EQ(model.findMaterialByName("m_2_3")->id(), 3);
    EXPECT_TRUE(model.findMaterialByName("m_2_3")->flag);

    VaModelData bad;
    bad.addBody(b);
    VaMDVertices set;
    set.name = "s";
    set.coordinates.add(VtPoint(0, 0, 0));
    VaMDBlendVEffects blend;
    // No slider group is added to bad, so the name cannot be resolved when the geometry below
    // brings this vertex set to body a.
    blend.sliderGroupName = "missing";
    blend.vectors.add({0, 0, 0, 1});
    set.effects.addBlend(blend);
    bad.addVertices(set);
    VaMDGeometry g;
    g.bodyName = "a";
    g.verticesName = "s";
    bad.addGeometry(g);
    VaModel target;
    vtMessages.clear();
    bad.toModel(target);
    ASSERT_TRUE(vtMessages.topIsError());
    EXPECT_EQ(std::string(vtMessages.top()->text().c_str()), "Invalid SLIDER_GROUP 'missing' specified.");
    vtMessages.clear();
}

TEST(VaModelDataConvert, EffectsClonesAndStops)
{
    // Body a has id 1; b and c give none and become 2 and 3, both children of a. Points 1 and 4
    // are equal. A weight line holds the weight and then a vertex number counted from 1, so point
    // 1 flexes toward a and point 2 toward c. The second geometry names a material that is not
    // defined, to stop the conversion after the first.
    const char* text =
        "MATERIALS: EXTERNAL\n"
        "BODY {\nNAME: a\nID: 1\nCOORDINATE_SYSTEM {\nTRANSLATION: 0 0 0\nROTATION: 0 0 0 Z Y X\n}\n"
        "PARENT_NAME: GLOBAL\n}\n"
        "BODY {\nNAME: b\nCOORDINATE_SYSTEM {\nTRANSLATION: 0 0 0\nROTATION: 0 0 0 X Y Z\n}\nPARENT_NAME: a\n}\n"
        "BODY {\nNAME: c\nCOORDINATE_SYSTEM {\nTRANSLATION: 0 0 0\nROTATION: 0 0 0 X Y Z\n}\nPARENT_NAME: a\n}\n"
        "VERTICES {\nNAME: s\nCOORDINATES {\n0 0 0\n1 0 0\n0 1 0\n0 0 0\n}\nEFFECTS {\n"
        "FLEX {\nBODY: a\nWEIGHTS {\n0.5 1\n}\n}\nFLEX {\nBODY: c\nWEIGHTS {\n0.25 2\n}\n}\n}\n}\n"
        "GEOMETRY {\nBODY: b\nVERTICES: s\nMATERIAL_GROUP {\nMATERIAL: m\nPOLYGONS {\n1 2 3 4\n1 2 3\n}\n}\n}\n"
        "GEOMETRY {\nBODY: c\nVERTICES: s\nMATERIAL_GROUP {\nMATERIAL: missing\nPOLYGONS {\n1 2 3\n}\n}\n}\n";
    VaModelData data;
    std::istringstream in(text);
    vtMessages.clear();
    // The text starts with the sections, without the two header lines that a model file has, so it
    // is read with readSections and not readWithHeader.
    data.readSections(in, VtStr(), nullptr);
    ASSERT_FALSE(vtMessages.topIsError()) << joinedMessages();
    // The text defines no materials, so "m" is added to a copy. The group that uses "missing"
    // still fails.
    VaModelData withMaterial(data);
    VaMDMaterial km;
    km.name = "m";
    withMaterial.materials.add(new VaMDMaterial(km));
    VaModel model;
    withMaterial.toModel(model);
    ASSERT_TRUE(vtMessages.topIsError());
    EXPECT_EQ(std::string(vtMessages.top()->text().c_str()),
              "MATERIAL_GROUP specifies a material, \"missing\", that does not exist.");
    vtMessages.clear();
    // The first geometry stays: the duplicate point leaves a triangle.
    ASSERT_EQ(model.polygonList.size(), 2u);
    const VaPolygon& p = *model.polygonList[0];
    // The four corners 1 2 3 4 end where they began, because point 4 repeats point 1. Three
    // remain.
    EXPECT_EQ(p.vertexArray.count(), 3);
    ASSERT_EQ(p.vertexArray[0].effects.count(), 1);
    EXPECT_EQ(p.vertexArray[0].effects[0]->kind, VaFlexEffectKind);  // toward the parent
    ASSERT_EQ(p.vertexArray[1].effects.count(), 1);
    EXPECT_EQ(p.vertexArray[1].effects[0]->kind, VaFlex2EffectKind);  // toward another body
    // Body c gave no id in the text and received 3, the number after b's 2.
    EXPECT_EQ(static_cast<const VaVertexFlex2Effect*>(p.vertexArray[1].effects[0])->bodyId, 3);
    // Shared coordinates get effects of their own.
    EXPECT_NE(p.vertexArray[0].effects[0], model.polygonList[1]->vertexArray[0].effects[0]);
    EXPECT_EQ(model.body(2)->parentId(), 1);
}

// The model keeps placements as matrices and the keyword data as angles with an axis order, so
// each of the six orders has to survive the way there and back.
TEST(VaModelDataConvert, EveryRotationOrderSurvivesTheRoundTrip)
{
    const int orders[6][3] = {{1, 2, 3}, {2, 3, 1}, {3, 1, 2}, {1, 3, 2}, {2, 1, 3}, {3, 2, 1}};
    for (const auto& order : orders) {
        VaModelData data;
        VaMDBody b;
        b.name = "a";
        b.parentName = "GLOBAL";
        // Three different angles, none of them zero: with a zero or equal angles, a wrong axis
        // order could give the same matrix and go unnoticed.
        b.coordinateSystem.rotation.set(0.3f, -0.2f, 0.5f);
        b.coordinateSystem.translation.set(1, 2, 3);
        for (int i = 0; i < 3; ++i) b.coordinateSystem.rotationOrder[i] = order[i];
        data.addBody(b);
        VaModel model;
        vtMessages.clear();
        data.toModel(model);
        VaModelData back;
        back.fromModel(model);
        ASSERT_EQ(back.bodies.count(), 1);
        // The angles and their order may differ after the way back, so the resulting matrices are
        // compared and not the fields.
        VtCoordSystem want, got;
        data.bodies[0]->transformation(want);
        back.bodies[0]->transformation(got);
        expectNear(want, got);
        EXPECT_EQ(back.bodies[0]->parentName, "GLOBAL");
        // The body gave no id, so it takes the first free one after the reference body.
        EXPECT_EQ(back.bodies[0]->id, 1);
    }
    EXPECT_FALSE(vtMessages.topIsError()) << joinedMessages();
}

TEST(VaModelDataConvert, LoadingAKeywordFileThatIncludesItselfFails)
{
    VaInstallKeywordModelIO();
    std::string path = tempPath("self.mdl");
    {
        // The inner block closes the file before load opens it; otherwise the text could still sit
        // in the stream's buffer.
        std::ofstream out(path);
        out << "Vek Graphic Model File\nv2.00\nINCLUDE {\nFILE_NAME: " << path << "\n}\n";
    }
    vtMessages.clear();
    VaModel model;
    model.load(path.c_str());
    ASSERT_TRUE(vtMessages.topIsError());
    // The inner message comes first and the one from the INCLUDE section after it, which checks
    // both their texts and their order.
    EXPECT_NE(joinedMessages().find("The model file '" + path + "' includes itself. | Unable to include sub-model."),
              std::string::npos)
        << joinedMessages();
    // The failed load must leave nothing behind, not even a reference body.
    EXPECT_TRUE(model.isEmpty());
    vtMessages.clear();
    std::remove(path.c_str());
}

TEST(VaModelDataConvert, NonFinitePointsStayDistinctInTheVertexSet)
{
    // Compares floats by their bits, since == says that a NaN differs from itself and that -0
    // equals +0, and both would hide what is tested here. memcpy reads the bits without breaking
    // the aliasing rules.
    auto bitsOf = [](float f) {
        std::uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    };
    // The way back, used to make a NaN whose bits differ from those of quiet_NaN.
    auto fromBits = [](std::uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A strip of triangles (k, k+1, k+2): NaN, -inf and +inf at the start,
    // in the middle and at the end, two NaNs of different bits, and -0 where
    // +0 came first (they are one point, as they always were).
    const std::vector<VtPoint> strip = {
        {nan, 0, 0},
        {0, 0, 0},
        {1, 0, 0},
        {-inf, 1, 0},
        {1, 1, 0},
        {2, nan, 0},
        {2, fromBits(0xffc00001u), 0},
        {2, 1, 0},
        {-0.0f, 0, 0},
        {3, 1, 0},
        {4, 0, inf},
        {4, 1, -inf},
        {nan, nan, nan},
    };
    // Thirteen points give twelve rows. Point 8, (-0, 0, 0), falls on row 1 with point 1, so each
    // later point sits one row lower than its index: point 9 is in row 8. Points 5 and 6 differ in
    // the bits of their NaN alone and keep separate rows.
    const std::vector<int> slot = {0, 1, 2, 3, 4, 5, 6, 7, 1, 8, 9, 10, 11};  // 0-based row of each strip point
    VaModel model;
    addMeshBody(model);
    // Inner strip points are used by up to three triangles. A NaN point must be recognised when it
    // comes again; if it were compared with ==, each use would add another row.
    for (size_t k = 0; k + 2 < strip.size(); ++k) {
        VaPolygon p;
        p.setVertices(vertices({strip[k], strip[k + 1], strip[k + 2]}));
        p.setMaterialId(1);
        model.addPolygon(1, p);
    }
    vtMessages.clear();
    VaModelData data;
    data.fromModel(model);
    ASSERT_FALSE(vtMessages.topIsError()) << joinedMessages();
    ASSERT_EQ(data.vertexSets.count(), 1);
    const VtDArray<VtPoint>& rows = data.vertexSets[0]->coordinates;
    ASSERT_EQ(rows.count(), 12);
    for (size_t k = 0; k < strip.size(); ++k) {
        const VtPoint& row = rows[slot[k]];
        // The shared row keeps the point that came first, so for point 8 the +0 of point 1 is
        // expected and not its own -0.
        const VtPoint want = k == 8 ? strip[1] : strip[k];
        EXPECT_EQ(bitsOf(row.x), bitsOf(want.x)) << k;
        EXPECT_EQ(bitsOf(row.y), bitsOf(want.y)) << k;
        EXPECT_EQ(bitsOf(row.z), bitsOf(want.z)) << k;
    }
    ASSERT_EQ(data.geometries.count(), 1);
    ASSERT_EQ(data.geometries[0]->materialGroups.count(), 1);
    const VaMDIndexList& polygons = data.geometries[0]->materialGroups[0]->polygons;
    ASSERT_EQ(polygons.numRuns(), int(strip.size()) - 2);
    for (int k = 0; k < polygons.numRuns(); ++k) {
        ASSERT_EQ(polygons.runLength(k), 3);
        // slot counts rows from 0 and the runs count from 1. Triangle 6 ends in point 8, which is
        // row 1, so its last number is 2.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(polygons.run(k)[c], slot[size_t(k + c)] + 1) << k << "," << c;
    }
}

// Mixes two materials in each kind of list and checks that every element ends up in its material's
// group, in its old order, with its own points and texture numbers.
TEST(VaModelDataConvert, EveryElementKeepsItsPointsAndCoordinatesAcrossGroups)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    VaModel model;
    model.addReferenceBody();
    model.addBody(1, 0, "mesh", VtCoordSystem(1.0f));
    for (int id : {1, 2}) {
        VaMaterial m;
        m.setName(id == 1 ? "one" : "two");
        m.setId(id);
        model.addMaterial(m);
    }
    // Each i gives a different point on a grid five wide, so a list of numbers describes an
    // element fully: 7 is (2, 1, 0). Multiples of 3 get a z of -0, such as 6 with (1, 1, -0).
    auto P = [](int i) { return VtPoint(float(i % 5), float(i / 5), i % 3 == 0 ? -0.0f : 0.0f); };
    auto points = [&](std::initializer_list<int> ids) {
        VtDArray<VaVertex> out;
        for (int i : ids) out.add(VaVertex(P(i)));
        return out;
    };
    auto coords = [](std::initializer_list<std::pair<float, float>> st) {
        VtDArray<VaTextureCoords> out;
        for (const auto& c : st) out.add(VaTextureCoords(c.first, c.second));
        return out;
    };
    // Elements of both materials alternating in every list, of different
    // sizes, with short strips (never written) between written ones.
    const std::vector<std::pair<int, std::vector<int>>> polygons = {
        {1, {0, 1, 2}}, {2, {2, 3, 4, 5}}, {1, {6, 7, 8, 9, 10}}, {2, {0, 2, 11}}};
    for (const auto& e : polygons) {
        VaPolygon p;
        p.setVertices(VtDArray<VaVertex>());
        for (int i : e.second) p.vertexArray.add(VaVertex(P(i)));
        p.setMaterialId(e.first);
        model.addPolygon(1, p);
    }
    // Texture pairs: +0 and -0 are one, NaNs come after some pairs.
    VaTexturedPolygon tp1;
    tp1.setVertices(points({12, 13, 14}));
    // The second pair equals the first apart from the sign of zero, so these three corners take
    // the numbers 1, 1 and 2.
    tp1.setTextureCoords(coords({{0.0f, 0.0f}, {-0.0f, 0.0f}, {0.5f, 0.25f}}));
    tp1.setMaterialId(2);
    model.addTexturedPolygon(1, tp1);
    VaTexturedPolygon tp2;
    tp2.setVertices(points({14, 15, 16, 1}));
    tp2.setTextureCoords(coords({{0.5f, nan}, {nan, 0.25f}, {0.5f, 0.25f}, {0.5f, nan}}));
    tp2.setMaterialId(1);
    model.addTexturedPolygon(1, tp2);
    const std::vector<std::pair<int, std::vector<int>>> strips = {
        {1, {17, 18}}, {2, {18, 19, 20, 21}}, {1, {21, 22}}, {1, {22, 23, 24, 0, 1}}};
    for (const auto& e : strips) {
        VaTMesh m;
        for (int i : e.second) m.vertexArray.add(VaVertex(P(i)));
        m.swapFlags.setLength(m.vertexArray.count(), 0);
        // A swap flag on the fourth vertex of the longer strips. The runs expected below still
        // list the vertices in their stored order.
        if (m.vertexArray.count() > 3) m.swapFlags[3] = 1;
        m.materialId = e.first;
        model.addTMesh(1, m);
    }
    VaTexturedTMesh ts1;
    ts1.vertexArray = points({3, 25, 26});
    ts1.swapFlags.setLength(3, 0);
    ts1.setTextureCoords(coords({{nan, 0.25f}, {1.0f, 1.0f}, {0.0f, -0.0f}}));
    ts1.materialId = 2;
    model.addTexturedTMesh(1, ts1);
    VaTexturedTMesh ts2;  // no coordinates: written as a plain strip
    ts2.vertexArray = points({26, 27, 28, 29});
    ts2.swapFlags.setLength(4, 0);
    ts2.materialId = 1;
    model.addTexturedTMesh(1, ts2);
    // Lines have no minimum of three points, so the one with two is written as well.
    for (const auto& e : std::vector<std::pair<int, std::vector<int>>>{{2, {30, 31}}, {1, {31, 32, 0}}}) {
        VaLine l;
        l.setVertices(VtDArray<VaVertex>());
        for (int i : e.second) l.vertexArray.add(VaVertex(P(i)));
        l.materialId = e.first;
        model.addLine(1, l);
    }
    // The bone is added last and has material 2, yet it decides the order of the groups: without
    // it, the first polygon would bring in material 1 first.
    VaBone bone;
    bone.setBodyId(1);
    bone.setMaterialId(2);
    bone.setFirstPoint(VtPoint(0, 0, 0));
    bone.setSecondPoint(VtPoint(0, 1, 0));
    model.addBone(bone);

    vtMessages.clear();
    VaModelData data;
    data.fromModel(model);
    ASSERT_FALSE(vtMessages.topIsError()) << joinedMessages();
    ASSERT_EQ(data.vertexSets.count(), 1);
    ASSERT_EQ(data.geometries.count(), 1);
    const VtDArray<VtPoint>& rows = data.vertexSets[0]->coordinates;
    const VaMDGeometry& g = *data.geometries[0];
    // The bone's material is used first.
    ASSERT_EQ(g.materialGroups.count(), 2);
    EXPECT_EQ(g.materialGroups[0]->materialName, "two");
    EXPECT_EQ(g.materialGroups[1]->materialName, "one");
    // Vertex numbers count from 1. For a number out of range it reports a failure and returns a
    // point with negative coordinates, which no P(i) has, so the comparison fails too and nothing
    // is read beyond the rows.
    auto pointAt = [&](int number) {
        EXPECT_GE(number, 1);
        EXPECT_LE(number, rows.count());
        return number >= 1 && number <= rows.count() ? rows[number - 1] : VtPoint(-9, -9, -9);
    };
    // Compares the points behind the numbers and not the numbers, so it holds for any numbering of
    // the vertices. The counts are asserted first because the loops index want by them; a failed
    // assert leaves this lambda, not the whole test.
    auto expectRuns = [&](const VaMDIndexList& runs, const std::vector<std::vector<int>>& want, const char* what) {
        ASSERT_EQ(runs.numRuns(), int(want.size())) << what;
        for (int k = 0; k < runs.numRuns(); ++k) {
            ASSERT_EQ(runs.runLength(k), int(want[k].size())) << what << " " << k;
            for (int i = 0; i < runs.runLength(k); ++i)
                EXPECT_TRUE(pointAt(runs.run(k)[i]) == P(want[k][size_t(i)])) << what << " " << k << "," << i;
        }
    };
    const VaMDMaterialGroup& two = *g.materialGroups[0];
    const VaMDMaterialGroup& one = *g.materialGroups[1];
    expectRuns(one.polygons, {{0, 1, 2}, {6, 7, 8, 9, 10}}, "polygons of one");
    expectRuns(two.polygons, {{2, 3, 4, 5}, {0, 2, 11}}, "polygons of two");
    // The strip 26 to 29 was added as a textured one and follows the plain strips here. The strips
    // 17, 18 and 21, 22 are too short and leave no empty run.
    expectRuns(one.triangleStrips, {{22, 23, 24, 0, 1}, {26, 27, 28, 29}}, "strips of one");
    expectRuns(two.triangleStrips, {{18, 19, 20, 21}}, "strips of two");
    expectRuns(one.lines, {{31, 32, 0}}, "lines of one");
    expectRuns(two.lines, {{30, 31}}, "lines of two");
    EXPECT_EQ(two.bones.count(), 1);

    // The texture coordinates are numbered as the ordered map of the pairs
    // numbers them, in the order of the textured polygons, then the strips.
    std::map<std::pair<float, float>, int> byPair;
    std::vector<int> wantTexture;
    for (const VtDArray<VaTextureCoords>* list : {&tp1.textureCoords, &tp2.textureCoords})
        for (int k = 0; k < list->count(); ++k) {
            auto key = std::make_pair((*list)[k].s, (*list)[k].t);
            // A NaN is neither less nor greater than a number, so the map can take a pair with a
            // NaN for one it already holds: (0.5, NaN) finds (0.5, 0.25) and takes its number 2.
            // The expected numbers depend on this, so the map must not be replaced by a lookup
            // that uses ==.
            auto it = byPair.find(key);
            if (it == byPair.end()) it = byPair.emplace(key, int(byPair.size()) + 1).first;
            wantTexture.push_back(it->second);
        }
    for (int k = 0; k < 3; ++k) {
        auto key = std::make_pair(ts1.textureCoords[k].s, ts1.textureCoords[k].t);
        auto it = byPair.find(key);
        if (it == byPair.end()) it = byPair.emplace(key, int(byPair.size()) + 1).first;
        wantTexture.push_back(it->second);
    }
    EXPECT_EQ(g.textureCoordinates.count(), int(byPair.size()));
    // Filled by the calls of texturedRuns below, so these have to come in the order in which
    // wantTexture was built: the first polygon, the second polygon, then the strip, whichever
    // group each belongs to.
    std::vector<int> gotTexture;
    auto texturedRuns = [&](const VaMDTIndexList& runs, const std::vector<std::vector<int>>& want) {
        ASSERT_EQ(runs.numRuns(), int(want.size()));
        for (int k = 0; k < runs.numRuns(); ++k) {
            ASSERT_EQ(runs.runLength(k), int(want[k].size()));
            for (int i = 0; i < runs.runLength(k); ++i) {
                EXPECT_TRUE(pointAt(runs.run(k)[i].vertexIndex) == P(want[k][size_t(i)])) << k << "," << i;
                gotTexture.push_back(runs.run(k)[i].textureIndex);
            }
        }
    };
    texturedRuns(two.texturedPolygons, {{12, 13, 14}});
    texturedRuns(one.texturedPolygons, {{14, 15, 16, 1}});
    texturedRuns(two.texturedTriangleStrips, {{3, 25, 26}});
    EXPECT_TRUE(one.texturedTriangleStrips.isEmpty());
    EXPECT_EQ(gotTexture, wantTexture);
}

// Bodies large enough to be numbered on several threads: every vertex
// number is the one numbering the element vertices one after another by
// first appearance gives (VaPointLess equivalence), whether the points fit
// the table's first room (shared by many elements at random, or as the
// triangles of a grid use them: again a few corners later and again a row
// later, with zeros of both signs) or overrun it (every point new: numbered
// again on one thread), across the element lists.
TEST(VaModelDataConvert, LargeBodiesNumberVerticesByFirstAppearance)
{
    // A fixed seed and unsigned arithmetic, which wraps without being undefined, give the same
    // points in every run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&]() { return seed = seed * 1664525u + 1013904223u; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto fromBits = [](std::uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    };
    // A pool of points: zeros of both signs, NaNs of different bits.
    auto shared = [&](std::uint32_t r) {
        int i = int(r % 7000);
        // Neighbouring values can meet in one point: 97 gives (-0, 97, 0) and 98 gives (0, 97,
        // -0), equal apart from the signs of zero. The cases 2 and 3 give two points that differ
        // just in the bits of their NaN.
        switch (i % 97) {
        case 0: return VtPoint(-0.0f, float(i), 0.0f);
        case 1: return VtPoint(0.0f, float(i - 1), -0.0f);
        case 2: return VtPoint(nan, 1.0f, 2.0f);
        case 3: return VtPoint(fromBits(0xffc00001u), 1.0f, 2.0f);
        default: return VtPoint(float(i % 83), float(i / 83), 0.5f);
        }
    };
    // x is the running number, so no two points are equal, and it stays far below the size at
    // which floats skip whole numbers. z is -0 whenever k is a multiple of 13.
    auto distinct = [](int k) { return VtPoint(float(k), float(k % 11), -float(k % 13)); };
    // The corners of the two triangles of each square of a 300 x 300 grid,
    // square after square along its rows.
    const int side = 300;
    auto gridCorner = [&](int k) {
        static const int corner[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
        // Six corners make one square, and 299 squares make a row. k = 6 starts square 1 with the
        // point (1, 0), which square 0 already used for its corner 1. The 536000 corners asked for
        // below need fewer than the 89401 squares there are, so the grid does not start over.
        const int square = (k / 6) % ((side - 1) * (side - 1)), x = square % (side - 1), y = square / (side - 1);
        // The period of 5 does not fit the 6 corners of a square, so one grid point turns up with
        // both signs of zero.
        return VtPoint(float(x + corner[k % 6][0]), float(y + corner[k % 6][1]), k % 5 == 0 ? -0.0f : 0.0f);
    };
    enum Points { pool, grid, allNew };
    struct Case {
        const char* name;
        int polygons, texturedPolygons, lines, corners;
        Points points;
    };
    const Case cases[] = {{"shared points in every list", 60000, 5000, 4000, 4, pool},
                          {"a grid's points across the lists", 150000, 20000, 13000, 3, grid},
                          {"every point new", 90000, 0, 0, 3, allNew}};
    for (const Case& c : cases) {
        VaModel model;
        addMeshBody(model);
        int made = 0;
        // Each call gives the next point, by the random sequence or by counting made up, so the
        // order of the calls is part of the test data.
        auto corner = [&]() {
            switch (c.points) {
            case pool: return shared(next());
            case grid: return gridCorner(made++);
            default: return distinct(made++);
            }
        };
        // The lists in the order their vertices are numbered.
        std::vector<VtPoint> order;
        std::vector<std::vector<VtPoint>> polygons, textured, lines;
        // With every point new, a few vertices far apart flex toward another
        // body: their weights come out in vertex order.
        model.addBody(2, 0, "other", VtCoordSystem(1.0f));
        std::vector<std::pair<float, int>> flexWanted;
        for (int i = 0; i < c.polygons; ++i) {
            VtDArray<VaVertex> v;
            std::vector<VtPoint> pts;
            // The points are kept in pts as well, because the expected numbers are worked out
            // later from these copies and not from the model.
            for (int k = 0; k < c.corners; ++k) pts.push_back(corner());
            for (const VtPoint& p : pts) v.add(VaVertex(p));
            // Holds for i = 5, 20016, 40027, 60038 and 80049, places far enough apart to fall into
            // different parts of the work. With every point new, polygon i has the numbers 3i + 1
            // to 3i + 3, so its second vertex is 3i + 2, for example 17 for polygon 5. The weight
            // is i itself and so tells where it came from.
            if (c.points == allNew && i % 20011 == 5) {
                v[1].addEffect(new VaVertexFlex2Effect(float(i), 2));
                flexWanted.push_back({float(i), 3 * i + 2});
            }
            VaPolygon p;
            p.setVertices(v);
            p.setMaterialId(1);
            model.addPolygon(1, p);
            polygons.push_back(pts);
        }
        for (int i = 0; i < c.texturedPolygons; ++i) {
            VtDArray<VaVertex> v;
            VtDArray<VaTextureCoords> t;
            // Values in braces are evaluated from left to right, so the three corners come in a
            // fixed order; as function arguments they might not.
            std::vector<VtPoint> pts = {corner(), corner(), corner()};
            for (const VtPoint& p : pts) {
                v.add(VaVertex(p));
                t.add(VaTextureCoords(0.25f, 0.5f));
            }
            VaTexturedPolygon p;
            p.setVertices(v);
            p.setTextureCoords(t);
            p.setMaterialId(1);
            model.addTexturedPolygon(1, p);
            textured.push_back(pts);
        }
        for (int i = 0; i < c.lines; ++i) {
            VtDArray<VaVertex> v;
            std::vector<VtPoint> pts = {corner(), corner()};
            for (const VtPoint& p : pts) v.add(VaVertex(p));
            VaLine l;
            l.setVertices(v);
            l.materialId = 1;
            l.setBodyId(1);
            model.addLine(1, l);
            lines.push_back(pts);
        }
        VaPointIndexMap firsts;
        std::vector<VtPoint> rowsWanted;
        // The reference numbering, one vertex at a time: a point seen before returns its number, a
        // new one is added as the next row. Numbers start at 1, so a negative result of the lookup
        // can mean "not found". The first of several equal points supplies the bits of the row.
        auto numberOf = [&](const VtPoint& p) {
            int n = VaPointIndexMapFind(firsts, p);
            if (n >= 0) return n;
            rowsWanted.push_back(p);
            firsts.emplace(p, int(rowsWanted.size()));
            return int(rowsWanted.size());
        };
        std::vector<std::vector<int>> want[3];
        // Polygons, then textured polygons, then lines. Numbers follow the first appearance, so
        // another order of the lists would give other expected numbers.
        for (int l = 0; l < 3; ++l)
            for (const auto& e : l == 0 ? polygons : l == 1 ? textured : lines) {
                want[l].emplace_back();
                for (const VtPoint& p : e) want[l].back().push_back(numberOf(p));
            }

        vtMessages.clear();
        VaModelData data;
        data.fromModel(model);
        ASSERT_FALSE(vtMessages.topIsError()) << c.name << ": " << joinedMessages();
        ASSERT_EQ(data.vertexSets.count(), 1) << c.name;
        const VtDArray<VtPoint>& rows = data.vertexSets[0]->coordinates;
        ASSERT_EQ(rows.count(), int(rowsWanted.size())) << c.name;
        const auto& flex = data.vertexSets[0]->effects.flexEffects;
        // The flexing vertices share one target body, so they belong in a single effect; the cases
        // without them must have none.
        ASSERT_EQ(flex.count(), flexWanted.empty() ? 0 : 1) << c.name;
        for (int f = 0; f < flex.count(); ++f) {
            EXPECT_EQ(flex[f]->bodyName, "other");
            ASSERT_EQ(flex[f]->weights.count(), int(flexWanted.size()));
            for (int k = 0; k < flex[f]->weights.count(); ++k) {
                EXPECT_EQ(flex[f]->weights[k].weight, flexWanted[size_t(k)].first) << k;
                EXPECT_EQ(flex[f]->weights[k].vertexIndex, flexWanted[size_t(k)].second) << k;
            }
        }
        // Compares the bits of the three coordinates, so the sign of a zero and the bits of a NaN
        // must be those of the first appearance. This relies on a point starting with its three
        // floats.
        for (int i = 0; i < rows.count(); ++i)
            ASSERT_EQ(std::memcmp(&rows[i], &rowsWanted[size_t(i)], 3 * sizeof(float)), 0) << c.name << " row " << i;
        const VaMDMaterialGroup& g = *data.geometries[0]->materialGroups[0];
        // Takes the access to a run as functions, because textured runs hold entries with a
        // vertexIndex and the other runs hold plain numbers. It loops over want, so the number of
        // runs is asserted before each call.
        auto expectRuns = [&](int l, auto runLength, auto at) {
            for (size_t k = 0; k < want[l].size(); ++k) {
                ASSERT_EQ(runLength(int(k)), int(want[l][k].size())) << c.name << " list " << l << " " << k;
                for (size_t i = 0; i < want[l][k].size(); ++i)
                    ASSERT_EQ(at(int(k), int(i)), want[l][k][i]) << c.name << " list " << l << " " << k << "," << i;
            }
        };
        ASSERT_EQ(g.polygons.numRuns(), int(want[0].size())) << c.name;
        expectRuns(
            0, [&](int k) { return g.polygons.runLength(k); }, [&](int k, int i) { return g.polygons.run(k)[i]; });
        ASSERT_EQ(g.texturedPolygons.numRuns(), int(want[1].size())) << c.name;
        expectRuns(
            1, [&](int k) { return g.texturedPolygons.runLength(k); },
            [&](int k, int i) { return g.texturedPolygons.run(k)[i].vertexIndex; });
        ASSERT_EQ(g.lines.numRuns(), int(want[2].size())) << c.name;
        expectRuns(
            2, [&](int k) { return g.lines.runLength(k); }, [&](int k, int i) { return g.lines.run(k)[i]; });
    }
}

namespace {

// Bodies side by side: a polygon mesh with control points whose corners
// share one list of two-body flex effects, lists equal to those at other
// addresses, a shared list changed after the sharing, unshared lists,
// textured polygons, strips, lines, bones; a blend effect naming a missing
// slider on one body and, with missingMaterial, a body of an unknown
// material among the others.
void buildSideBySide(VaModel& m, bool missingMaterial)
{
    m.addReferenceBody();
    const int bodies = 12;
    // Body 1 hangs from the reference body and the others in turn from 1, 2 and 3: body 4 has
    // parent 3 and body 5 has parent 1. A parent's id is lower than its child's, so the parent
    // exists when the child is added.
    for (int b = 1; b <= bodies; ++b)
        m.addBody(b, b == 1 ? 0 : 1 + (b - 2) % 3, VtStr().format("part %d", b).c_str(),
                  transform(0.1f * float(b), 0, 0, float(b), 0, 0));
    for (int id = 1; id <= 2; ++id) {
        VaMaterial mat;
        mat.setName(id == 1 ? "skin" : "cloth");
        mat.setId(id);
        m.addMaterial(mat);
    }
    VaMDSliderGroup face;
    face.name = "face";
    VtDArray<VtStr> sliders;
    sliders.add("smile");
    VaMDSliderGroupSetSliders(face, sliders);
    VtArray<VaMDSliderGroup*> groups;
    groups.append(&face);
    m.setSliderGroups(groups);

    for (int b = 1; b <= bodies; ++b) {
        // One list per control point of a grid, given to each of its corners.
        const int side = 6 + b % 4;
        // Index k is y * side + x. Corners of neighbouring squares that meet in one control point
        // start from the same list.
        std::vector<VaVertexEffects> lists(std::size_t(side * side));
        for (int k = 0; k < side * side; ++k) {
            // The two weights add up to 1, as with 0.53 and 0.47 for k = 3. The targets vary with
            // both b and k, so bodies do not all look alike.
            VaVertexFlex2Effect a(0.5f + 0.01f * float(k % 7), 1 + (b + k) % bodies);
            VaVertexFlex2Effect c(0.5f - 0.01f * float(k % 7), 1 + (b + 2 * k) % bodies);
            const Va_VertexEffect* both[2] = {&a, &c};
            // The effects are cloned, so a and c may go out of scope. Each fifth control point
            // keeps just the first of the two.
            lists[std::size_t(k)] = VaVertexEffects::clonesOf(both, k % 5 == 0 ? 1 : 2);
        }
        // quad takes part in the choice, so one control point can have a shared list in one square
        // and a changed one in the next. The point (1, 0) gets a list of its own in every square,
        // since x + y is 1.
        auto corner = [&](int x, int y, int quad) {
            VaVertex v{VtPoint(float(x), float(y), float(b))};
            const VaVertexEffects& list = lists[std::size_t(y * side + x)];
            if ((x + y) % 6 == 1) {  // equal effects in a list of its own
                for (const Va_VertexEffect* e : list) v.effects.addClone(*e);
            } else if ((x + y + quad) % 9 == 2) {  // shared, then changed
                v.effects = list;
                // The change must affect this vertex alone. If it reached the shared list, the
                // other corners of the control point would gain the effect too.
                v.effects.add(new VaVertexFlexEffect(0.125f));
            } else if ((x * y) % 11 != 3) {  // shared (else: none)
                v.effects = list;
            }
            return v;
        };
        for (int y = 0; y + 1 < side; ++y)
            for (int x = 0; x + 1 < side; ++x) {
                const int quad = y * side + x;
                VtDArray<VaVertex> vs;
                vs.add(corner(x, y, quad));
                vs.add(corner(x + 1, y, quad));
                vs.add(corner(x + 1, y + 1, quad));
                vs.add(corner(x, y + 1, quad));
                // Square 5 of body 7 exists, because that body's grid has nine points on a side.
                // It is a textured polygon, since 5 + 7 is divisible by 3, so the unknown material
                // 9 turns up in the middle of a body that has valid elements around it.
                const int material = missingMaterial && b == 7 && quad == 5 ? 9 : 1 + quad % 2;
                if ((quad + b) % 3 == 0) {
                    VaTexturedPolygon tp;
                    tp.setVertices(vs);
                    VtDArray<VaTextureCoords> tc;
                    for (int k = 0; k < 4; ++k) tc.add(VaTextureCoords(0.25f * float(k), float(quad % 5)));
                    tp.setTextureCoords(tc);
                    tp.setMaterialId(material);
                    m.addTexturedPolygon(b, tp);
                } else {
                    VaPolygon p;
                    p.setVertices(vs);
                    p.setMaterialId(material);
                    m.addPolygon(b, p);
                }
            }
        // Bodies 1, 5 and 9 get a strip, 2, 7 and 12 a line, 3 and 9 a bone. Neighbouring bodies
        // thus differ in the kinds they hold and in the work they cause.
        if (b % 4 == 1) {
            VaTMesh strip;
            strip.vertexArray.add(corner(0, 0, 0));
            strip.vertexArray.add(corner(1, 0, 0));
            strip.vertexArray.add(corner(0, 2, 0));
            strip.vertexArray.add(corner(1, 2, 0));
            strip.swapFlags.setLength(4, 0);
            strip.materialId = 2;
            m.addTMesh(b, strip);
        }
        if (b % 5 == 2) {
            VaLine line;
            line.setVertices(vertices({{0, 0, float(b)}, {0, 9, float(b)}}));
            line.materialId = 1;
            m.addLine(b, line);
        }
        if (b == 4 || b == 5) {
            VaPolygon p;
            p.setVertices(vertices({{0, 0, 50}, {1, 0, 50}, {0, 1, 50}}));
            VaVertexBlendEffect* blend = new VaVertexBlendEffect;
            blend->offset.set(0, 0.5f, 0);
            blend->sliderGroupName = "face";
            // The face group has "smile" alone, so body 4 converts and body 5 causes the message
            // about a missing slider, with or without the unknown material.
            blend->sliderName = b == 4 ? "smile" : "missing";
            p.vertexArray[1].addEffect(blend);
            p.setMaterialId(2);
            m.addPolygon(b, p);
        }
        if (b % 6 == 3) {
            VaBone bone;
            bone.setBodyId(b);
            bone.setMaterialId(2);
            bone.setFirstPoint(VtPoint(0, 0, 0));
            bone.setSecondPoint(VtPoint(0, 1, float(b)));
            m.addBone(bone);
        }
    }
}

struct Converted {
    std::string text;
    std::string messages;
};

// Converts with the given number of threads and returns the written text and the messages. The
// messages are taken before writing, so they are those of the conversion, and the list is emptied
// at the end so that the next run starts from nothing.
Converted convertedOn(const VaModel& model, unsigned threads)
{
    vtMessages.clear();
    VaModelData data;
    data.fromModel(model, true, threads);
    Converted c;
    c.messages = joinedMessages();
    vtMessages.clear();
    std::ostringstream out;
    data.write(out);
    c.text = out.str();
    vtMessages.clear();
    return c;
}

}  // namespace

TEST(VaModelDataConvert, BodiesMadeOnThreadsAsOnOne)
{
    for (bool missingMaterial : {false, true}) {
        VaModel model;
        buildSideBySide(model, missingMaterial);
        // The result on one thread is the standard for the others.
        const Converted one = convertedOn(model, 1);
        // Makes sure that the text and messages hold what the comparison is about; without this,
        // two equally empty results would pass.
        EXPECT_NE(one.text.find("FLEX {"), std::string::npos);
        EXPECT_NE(one.text.find("BLEND {"), std::string::npos);
        EXPECT_NE(one.text.find("TEXTURED_POLYGONS {"), std::string::npos);
        EXPECT_NE(one.messages.find("names a missing slider"), std::string::npos) << one.messages;
        EXPECT_EQ(one.messages.find("material id 9") != std::string::npos, missingMaterial) << one.messages;
        for (unsigned threads : {2u, 4u, 8u}) {
            const Converted many = convertedOn(model, threads);
            // The text must match to the byte, which covers the order of bodies, groups and vertex
            // numbers, and the messages must come in the same order whichever thread met them
            // first.
            EXPECT_EQ(many.text, one.text) << threads;
            EXPECT_EQ(many.messages, one.messages) << threads;
        }
        // Reading only: the model's shared lists are still shared.
        const VaPolygon* p = model.body(3)->polygons()[0];
        // The first plain polygon of body 3 is square 1, since square 0 is textured. Its second
        // corner is (2, 0), which takes the shared branch of corner: 2 % 6 is not 1, 3 % 9 is not
        // 2 and 0 % 11 is not 3.
        EXPECT_TRUE(p->vertexArray[1].effects.isShared());
    }
}
