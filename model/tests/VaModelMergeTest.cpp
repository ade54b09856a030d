// Merging keyword model data and appending models: material sharing and
// renaming, body ids and names, duplicate checks and their messages.
#include "model/VaModelMerge.h"

#include "model/tests/support/ModelTestSupport.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using model_test::translation;

using model_test::allTexts;

// Builds small pairs of keyword data or models in code, puts one into the other, and checks names,
// ids, references and messages afterwards. The first half runs VaMergeModelData on data from
// mdTarget and mdSource. The second runs VaAppendModel on models from model and source, where
// source extends model, so a pair shares names and ids unless an offset and a suffix part them.
// Success is judged by an empty vtMessages stack, so tests that loop over cases must clear it
// before the next one.
std::string topText() { return vtMessages.top() ? vtMessages.top()->text().c_str() : ""; }

// The message stack is shared by the whole program. An error left on it would make a later merge
// stop at once, so it is emptied on both sides of a test.
class MergeTest : public ::testing::Test {
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override { vtMessages.clear(); }
};

// ---------------------------------------------------------------- keyword data

VaMDMaterial mdMaterial(const char* name, float red)
{
    VaMDMaterial m;
    m.name = name;
    // Of the colour only red is set. Materials from here therefore differ by name and red alone,
    // which lets a test choose between equal and clashing with one number.
    m.diffuse[0] = red;
    m.noDiffuse = false;
    return m;
}

VaMDBody mdBody(const char* name, int id, const char* parent)
{
    VaMDBody b;
    b.name = name;
    // A negative id means no id: noId keeps its initial value, which
    // KeywordBodiesAreOffsetAndRenamed expects to be true. Both fields have to change together,
    // since an id counts only while noId is false.
    if (id >= 0) {
        b.id = id;
        b.noId = false;
    }
    if (parent) b.parentName = parent;
    return b;
}

// A body with its vertex set and a geometry using one material.
void mdGeometry(VaModelData& d, const char* body, const char* material, const char* flexBody)
{
    VaMDVertices v;
    // The set name is derived from the body name, arm giving arm_vertices. When a merge renames
    // the body, the set and the geometry's reference to it have to follow.
    v.name = VaVerticesSetName(body);
    v.coordinates.add(VtPoint(1, 2, 3));
    v.coordinates.add(VtPoint(2, 2, 3));
    v.coordinates.add(VtPoint(1, 3, 3));
    // The flex effect is a reference to a second body, held inside the vertex set, that a merge
    // must rename along with the parent and geometry references.
    if (flexBody) {
        VaMDFlexVEffects f;
        f.bodyName = flexBody;
        f.weights.add(VaMDFlexVEffects::Weight{0.5f, 1});
        v.effects.addFlex(f);
    }
    d.addVertices(v);
    VaMDGeometry g;
    g.bodyName = body;
    g.verticesName = v.name;
    VaMDMaterialGroup group;
    group.materialName = material;
    // The indices count from 1: the set has three coordinates, so 3 is the last of them.
    const int polygon[3] = {1, 2, 3};
    group.polygons.addRun(polygon, 3);
    g.addMaterialGroup(group);
    d.addGeometry(g);
}

// Target: material skin (red 1), body torso (id 1).
void mdTarget(VaModelData& t)
{
    // Red 1 is the value to compare with: a source made with red 1 has an equal skin, any other
    // red a clashing one.
    t.addMaterial(mdMaterial("skin", 1));
    t.addBody(mdBody("torso", 1, "GLOBAL"));
    mdGeometry(t, "torso", "skin", nullptr);
}

// Source: material skin (red given), bodies root (id 1) and arm (id 2, no id
// when asked) under it, the arm's geometry flexing toward root.
void mdSource(VaModelData& s, float red, bool armWithoutId = false)
{
    s.addMaterial(mdMaterial("skin", red));
    s.addBody(mdBody("root", 1, "GLOBAL"));
    // Passing -1 makes mdBody leave the id out. Root keeps id 1, the same as the target's torso,
    // so an offset of 0 produces an id clash.
    s.addBody(mdBody("arm", armWithoutId ? -1 : 2, "root"));
    mdGeometry(s, "arm", "skin", "root");
    VaMDSliderGroup g;
    g.name = "faces";
    s.addSliderGroup(g);
}

// A source material with the name and values of a target material is shared. With the same name
// but other values it is added under a new name: the suffix is tried first, and if there is none
// or the result is taken, a number is added, counting from 2. A name the target lacks is kept as
// it is, without suffix, even when the values equal those of another material.
TEST_F(MergeTest, KeywordMaterialClashes)
{
    struct Case {
        const char* what;
        float red;
        const char* suffix;
        std::vector<const char*> targetExtra;
        const char* sourceName;
        std::vector<const char*> wantNames;
        const char* wantGroupMaterial;
    } cases[] = {
        {"same values and name", 1, "_b", {}, "skin", {"skin"}, "skin"},
        {"different, suffix", 0.5f, "_b", {}, "skin", {"skin", "skin_b"}, "skin_b"},
        {"different, no suffix", 0.5f, nullptr, {}, "skin", {"skin", "skin_2"}, "skin_2"},
        {"different, empty suffix", 0.5f, "", {}, "skin", {"skin", "skin_2"}, "skin_2"},
        {"skin_2 taken", 0.5f, nullptr, {"skin_2"}, "skin", {"skin", "skin_2", "skin_3"}, "skin_3"},
        {"suffixed name taken", 0.5f, "_b", {"skin_b"}, "skin", {"skin", "skin_b", "skin_b_2"}, "skin_b_2"},
        {"same values, other name", 1, "_b", {}, "leather", {"skin", "leather"}, "leather"},
        {"new name", 0.5f, "_b", {}, "cloth", {"skin", "cloth"}, "cloth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture clears the stack per test, not per case, so a message from one row would
        // otherwise fail the rows after it.
        vtMessages.clear();
        VaModelData target, source;
        mdTarget(target);
        // Red 0.25 equals neither of the source reds, 1 and 0.5, so an extra material can block a
        // name but can't be shared.
        for (const char* extra : c.targetExtra) target.addMaterial(mdMaterial(extra, 0.25f));
        mdSource(source, c.red);
        // The rename must reach the arm's material group too, as the last check of the loop
        // expects sourceName there. In rows that use skin it changes nothing.
        source.renameMaterial("skin", c.sourceName);
        VaModelData before(source);
        // Bodies can't clash in any row, even without a suffix: the target has just torso with id
        // 1, and the source brings root and arm with ids 11 and 12.
        VaMergeModelData(target, source, 10, c.suffix);
        EXPECT_FALSE(vtMessages.hasMessages()) << allTexts();
        std::vector<std::string> want;
        for (const char* n : c.wantNames) want.push_back(n);
        std::vector<std::string> got;
        for (int i = 0; i < target.materials.count(); ++i) got.push_back(target.materials[i]->name.c_str());
        EXPECT_EQ(got, want);
        // Asserted, not just expected, because the next check reads index 1: the target's torso
        // geometry is at 0 and the arm's follows it.
        ASSERT_EQ(target.geometries.count(), 2);
        EXPECT_STREQ(target.geometries[1]->materialGroups[0]->materialName.c_str(), c.wantGroupMaterial);
        // The source is not changed.
        EXPECT_STREQ(source.materials[0]->name.c_str(), before.materials[0]->name.c_str());
        EXPECT_STREQ(source.geometries[0]->materialGroups[0]->materialName.c_str(), c.sourceName);
    }
}

// A renamed body has to be renamed wherever it is mentioned: in its child's parent name, in its
// geometry, in its vertex set's name and in flex effects. One reference left behind would name a
// body the target lacks.
TEST_F(MergeTest, KeywordBodiesAreOffsetAndRenamed)
{
    VaModelData target, source;
    mdTarget(target);
    mdSource(source, 1, true);
    VaMergeModelData(target, source, 10, "_b");
    ASSERT_FALSE(vtMessages.hasMessages()) << allTexts();
    ASSERT_EQ(target.bodies.count(), 3);
    const VaMDBody* root = target.findBody("root_b");
    const VaMDBody* arm = target.findBody("arm_b");
    ASSERT_TRUE(root && arm);
    // Root has id 1 and the offset is 10, giving 11. It no longer meets torso, which also has id
    // 1.
    EXPECT_EQ(root->id, 11);
    EXPECT_TRUE(arm->noId);  // no id given: none added
    EXPECT_STREQ(arm->parentName.c_str(), "root_b");
    ASSERT_EQ(target.geometries.count(), 2);
    EXPECT_STREQ(target.geometries[1]->bodyName.c_str(), "arm_b");
    EXPECT_STREQ(target.geometries[1]->verticesName.c_str(), "arm_b_vertices");
    const VaMDVertices* v = target.findVertices("arm_b_vertices");
    ASSERT_NE(v, nullptr);
    // The effect named root in the source. It has to follow that body to root_b.
    EXPECT_STREQ(v->effects.flexEffects[0]->bodyName.c_str(), "root_b");
    // Slider groups come over with their names unchanged; the suffix applies to bodies and
    // clashing materials.
    ASSERT_EQ(target.sliderGroups.count(), 1);
    EXPECT_STREQ(target.sliderGroups[0]->name.c_str(), "faces");
    EXPECT_STREQ(source.bodies[1]->name.c_str(), "arm");
}

// Red 0.5 forces a second material, so the file has to carry a renamed skin, renamed bodies and a
// flex reference at once. Writing the reloaded data must give the same text again, which also
// catches differences in fields that are not checked one by one.
TEST_F(MergeTest, MergedKeywordDataSavesAndReloads)
{
    VaModelData target, source;
    mdTarget(target);
    mdSource(source, 0.5f);
    VaMergeModelData(target, source, 10, "_b");
    ASSERT_FALSE(vtMessages.hasMessages()) << allTexts();
    std::ostringstream out;
    target.write(out);
    ASSERT_FALSE(vtMessages.topIsError()) << allTexts();
    VaModelData back;
    std::istringstream in(out.str());
    back.readWithHeader(in, VtStr(), VtStr(), false);
    ASSERT_FALSE(vtMessages.topIsError()) << allTexts() << out.str();
    ASSERT_EQ(back.bodies.count(), 3);
    EXPECT_STREQ(back.bodies[2]->name.c_str(), "arm_b");
    // Arm had id 2 and the offset is 10. The order is torso, root_b, arm_b, hence index 2.
    EXPECT_EQ(back.bodies[2]->id, 12);
    EXPECT_STREQ(back.bodies[2]->parentName.c_str(), "root_b");
    ASSERT_EQ(back.materials.count(), 2);
    EXPECT_STREQ(back.materials[1]->name.c_str(), "skin_b");
    EXPECT_EQ(back.materials[1]->diffuse[0], 0.5f);
    ASSERT_EQ(back.geometries.count(), 2);
    EXPECT_STREQ(back.geometries[1]->bodyName.c_str(), "arm_b");
    EXPECT_STREQ(back.geometries[1]->materialGroups[0]->materialName.c_str(), "skin_b");
    const VaMDVertices* v = back.findVertices("arm_b_vertices");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->effects.flexEffects.count(), 1);
    EXPECT_STREQ(v->effects.flexEffects[0]->bodyName.c_str(), "root_b");
    std::ostringstream again;
    back.write(again);
    EXPECT_EQ(again.str(), out.str());
}

// Materials are merged before bodies are checked. A refused merge therefore leaves the new
// material in the target, but no body, geometry, vertex set or slider group of the source.
TEST_F(MergeTest, KeywordDuplicatesStopTheMergeAfterTheMaterials)
{
    struct Case {
        const char* what;
        int offset;
        const char* suffix;
        bool armWithoutId;
        const char* want;
    } cases[] = {
        {"id", 0, "_b", false, "Duplicate body id 1."},
        {"name", 10, nullptr, false, nullptr},
        {"name without id", 0, "", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vtMessages.clear();
        VaModelData target, source;
        mdTarget(target);
        mdSource(source, 0.5f, c.armWithoutId);
        // This arm clashes by name when the suffix is null or empty. Its id 5 is clear of the
        // source's ids 1 and 2, so the first row fails on the id of root alone.
        target.addBody(mdBody("arm", 5, "torso"));
        // The number 1 stays in the id field. With noId set it must not count as a duplicate of
        // torso's id, so that the name check is what fails.
        if (c.armWithoutId) source.bodies[0]->noId = true;  // no id can clash
        VaMergeModelData(target, source, c.offset, c.suffix);
        ASSERT_TRUE(vtMessages.topIsError());
        EXPECT_EQ(topText(), c.want ? c.want : "Duplicate body name arm.");
        // One message and no more: the merge stops at the first clash instead of collecting them.
        EXPECT_FALSE(vtMessages.top()->hasNext());
        // These two are torso and the arm added above. In the name rows root has no clash and
        // comes before arm, yet it is not left in the target either.
        EXPECT_EQ(target.bodies.count(), 2);
        EXPECT_EQ(target.geometries.count(), 1);
        EXPECT_EQ(target.vertexSets.count(), 1);
        EXPECT_EQ(target.sliderGroups.count(), 0);
        EXPECT_EQ(target.materials.count(), 2);  // the renamed skin stays
    }
    // An error already on the stack stops the merge too.
    vtMessages.clear();
    // Names and ids would fit here, with offset 10 and a suffix, so the earlier error is the one
    // thing that can stop the merge.
    vtMessages.pushError("earlier");
    VaModelData target, source;
    mdTarget(target);
    mdSource(source, 1);
    VaMergeModelData(target, source, 10, "_b");
    EXPECT_EQ(topText(), "earlier");
    EXPECT_EQ(target.bodies.count(), 1);
}

// ---------------------------------------------------------------- models

VaMaterial material(int id, const char* name, float red)
{
    VaMaterial m;
    m.setId(id);
    m.setName(name);
    m.addDiffuse()->setColor(red, 0, 0);
    return m;
}

// The body id is stored in the polygon as well as passed to addPolygon, so callers give the same
// number twice. The first vertex stays as constructed.
VaPolygon triangle(int body, int materialId)
{
    VaPolygon p;
    p.bodyId = body;
    p.materialId = materialId;
    VtDArray<VaVertex> v(3);
    v[1].set(1, 0, 0);
    v[2].set(0, 1, 0);
    p.setVertices(v);
    return p;
}

// Reference, 1 torso, 2 arm (under 1) with materials 1 skin and 2 cloth.
void model(VaModel& m)
{
    m.addReferenceBody();
    m.addBody(1, 0, "torso", translation(0, 1, 0));
    m.addBody(2, 1, "arm", translation(1, 0, 0));
    m.addMaterial(material(1, "skin", 1));
    m.addMaterial(material(2, "cloth", 0.5f));
    m.addPolygon(1, triangle(1, 1));
    m.addPolygon(2, triangle(2, 2));
}

// The model plus 3 hand (under 2) holding every element kind, with
// two-body flex effects toward body 1, and a slider group.
void source(VaModel& m)
{
    model(m);
    m.addBody(3, 2, "hand", translation(0, 0, 2));
    VaPolygon p = triangle(3, 2);
    // The hand's polygon flexes toward body 1, so an append has a body id to shift that lies
    // inside a vertex effect and not in the body tree.
    p.vertices()[0].addEffect(new VaVertexFlex2Effect(0.5f, 1));
    m.addPolygon(3, p);
    VtDArray<VaTextureCoords> st(3);
    m.addTexturedPolygon(3, VaTexturedPolygon(triangle(3, 1), st));
    VaTMesh mesh;
    mesh.bodyId = 3;
    mesh.materialId = 1;
    mesh.setNumVertices(3);
    mesh.vertices()[2].addEffect(new VaVertexFlex2Effect(1, 1));
    m.addTMesh(3, mesh);
    VaTexturedTMesh tmesh;
    tmesh.bodyId = 3;
    tmesh.materialId = 2;
    tmesh.setNumVertices(3);
    tmesh.setTextureCoords(st);
    m.addTexturedTMesh(3, tmesh);
    VaBone bone;
    bone.setBodyId(3);
    bone.setMaterialId(2);
    bone.setSecondPoint(VtPoint(0, 0, 1));
    m.addBone(bone);
    VaFlexiblePolygon* f = new VaFlexiblePolygon;
    f->bodyId = 3;
    f->vertices().setLength(3);
    m.setBodyFlexiblePolygons(3, {f});
    // The polygon is deleted as soon as it has been handed over, so the model has to hold its own
    // copy.
    delete f;
    VaLine line;
    line.bodyId = 3;
    line.setVertices(triangle(3, 1).vertices());
    m.addLine(3, line);
    VaMDSliderGroup g;
    g.name = "faces";
    // This list is filled directly with a pointer, so the group must be on the heap; g itself ends
    // with this function.
    m.sliderGroupList.append(new VaMDSliderGroup(g));
}

// Lists target ids in vertex order, then in effect order within a vertex. The kind is tested
// before the cast, so effects of other kinds are skipped.
std::vector<int> flex2Targets(const VtDArray<VaVertex>& v)
{
    std::vector<int> out;
    for (int i = 0; i < v.count(); ++i)
        for (int k = 0; k < v[i].effects.count(); ++k)
            if (v[i].effects[k]->kind == VaFlex2EffectKind)
                out.push_back(static_cast<const VaVertexFlex2Effect*>(v[i].effects[k])->bodyId);
    return out;
}

TEST_F(MergeTest, AppendOffsetsIdsParentsAndFlexTargetsOnce)
{
    VaModel target, src;
    model(target);
    source(src);
    src.texturedTMeshList[0]->materialId = 7;  // no such material
    // A target of 11 shows whether the offset is applied once. The first effect goes from 1 to 11
    // and this one from 11 to 21; a second pass over the vertices would turn the first into 21 as
    // well.
    src.polygonList[2]->vertices()[0].addEffect(new VaVertexFlex2Effect(0.25f, 11));
    VaAppendModel(target, src, 10, "_b");
    ASSERT_FALSE(vtMessages.hasMessages()) << allTexts();
    struct Want {
        int id, parent;
        const char* name;
    } want[] = {{11, 0, "torso_b"}, {12, 11, "arm_b"}, {13, 12, "hand_b"}};
    // Parents are checked by id and by pointer, since a body holds both. Torso's parent stays 0,
    // because the reference body is shared and gets no offset.
    for (const Want& w : want) {
        const VaBody* b = target.body(w.id);
        ASSERT_NE(b, nullptr) << w.id;
        EXPECT_EQ(b->parentId(), w.parent);
        EXPECT_STREQ(b->name().c_str(), w.name);
        ASSERT_NE(b->parent(), nullptr);
        EXPECT_EQ(b->parent()->id(), w.parent);
    }
    EXPECT_TRUE(VtCoordSystemTranslation(target.body(13)->transform).z == 2.0f);
    // Equal, same-named materials are shared: nothing added.
    EXPECT_EQ(target.materials().count(), 2);
    const VaBody* hand = target.body(13);
    ASSERT_EQ(hand->numPolygons(), 1);
    EXPECT_EQ(hand->polygons()[0]->materialId, 2);
    // 1 + 10 and 11 + 10, in the order the effects were added.
    EXPECT_EQ(flex2Targets(hand->polygons()[0]->vertices()), (std::vector<int>{11, 21}));
    ASSERT_EQ(hand->numTMeshes(), 1);
    EXPECT_EQ(hand->triangleMeshes()[0]->bodyId, 13);
    EXPECT_EQ(flex2Targets(hand->triangleMeshes()[0]->vertices()), (std::vector<int>{11}));
    ASSERT_EQ(hand->numTexturedPolygons(), 1);
    ASSERT_EQ(hand->numTexturedTMeshes(), 1);
    EXPECT_EQ(hand->texturedTriangleMeshes()[0]->materialId, 0);  // unknown id
    ASSERT_EQ(hand->numBones(), 1);
    EXPECT_EQ(hand->bones()[0]->bodyId, 13);
    // Flexible polygons and lines are not carried over by an append, although the source's hand
    // has one of each.
    EXPECT_EQ(hand->numFlexiblePolygons(), 0);
    EXPECT_EQ(hand->numLines(), 0);
    ASSERT_EQ(target.sliderGroupList.count(), 1);
    EXPECT_STREQ((*target.sliderGroupList[0])->name.c_str(), "faces");
    // The source keeps its own.
    EXPECT_EQ(flex2Targets(src.polygonList[2]->vertices()), (std::vector<int>{1, 11}));
    VtStr why;
    // The target now has a flex effect toward 21, which is no body of it. The consistency check
    // accepts that, so it can't be relied on to find such effects.
    EXPECT_TRUE(VaModelIsConsistent(target, &why)) << why.c_str();

    // Offset 100 and a parent that is the reference body.
    VaModel far;
    model(far);
    VaAppendModel(far, src, 100, "_c");
    ASSERT_FALSE(vtMessages.hasMessages()) << allTexts();
    EXPECT_EQ(far.body(101)->parentId(), 0);
    EXPECT_EQ(far.body(103)->parentId(), 102);
}

// Material ids are translated by looking for an equal material, not by number. The source's cloth
// has id 1, which is skin in the target, so a plain copy of the ids would give the polygon the
// wrong material.
TEST_F(MergeTest, AppendMaterialClashes)
{
    struct Case {
        const char* what;
        float red;
        const char* suffix;
        bool skin2Taken;
        const char* wantName;
    } cases[] = {
        {"suffix", 0.25f, "_b", false, "skin_b"},
        {"no suffix", 0.25f, nullptr, false, "skin_2"},
        {"skin_2 taken", 0.25f, nullptr, true, "skin_3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vtMessages.clear();
        VaModel target, src;
        model(target);
        // Red 0.75 differs from the source's 0.25, so this material takes the name skin_2 and id 3
        // without being a candidate for sharing.
        if (c.skin2Taken) target.addMaterial(material(3, "skin_2", 0.75f));
        src.addReferenceBody();
        src.addBody(1, 0, "leg", VtCoordSystemIdentity);
        src.addMaterial(material(4, "skin", c.red));
        src.addMaterial(material(1, "cloth", 0.5f));  // equal to the target's id 2
        src.addPolygon(1, triangle(1, 4));
        src.addPolygon(1, triangle(1, 1));
        VaAppendModel(target, src, 10, c.suffix);
        ASSERT_FALSE(vtMessages.hasMessages()) << allTexts();
        // The target's ids run from 1 without a gap, so the new material gets the next number: 3
        // after two materials, 4 after three. That is why the count below equals the id.
        int newId = c.skin2Taken ? 4 : 3;
        const VaMaterial* added = target.findMaterialById(newId);
        ASSERT_NE(added, nullptr);
        EXPECT_STREQ(added->name().c_str(), c.wantName);
        EXPECT_EQ(target.materials().count(), newId);
        const VaBody* leg = target.body(11);
        ASSERT_NE(leg, nullptr);
        EXPECT_EQ(leg->polygons()[0]->materialId, newId);
        EXPECT_EQ(leg->polygons()[1]->materialId, 2);
    }
}

// An append walks the body tree and checks as it goes, so it is not all or nothing: what was added
// before a clash stays. Slider groups come after the bodies and are left out once the walk has
// failed.
TEST_F(MergeTest, AppendDuplicatesStopTheWalk)
{
    VaModel src;
    source(src);
    {
        // A model appended to a copy of itself.
        VaModel target(src);
        VaAppendModel(target, src, 0, nullptr);
        ASSERT_TRUE(vtMessages.topIsError());
        EXPECT_EQ(topText(), "Using the specified body id offset (0) would result in a duplicate body id for body 1 (torso).");
        // The one group came with the copy; a finished append would have made it two.
        EXPECT_EQ(target.sliderGroupList.count(), 1);
    }
    {
        vtMessages.clear();
        VaModel target(src);
        // Offset 100 makes the ids free, so the names clash next. A null suffix shows up in the
        // message as empty brackets.
        VaAppendModel(target, src, 100, nullptr);
        ASSERT_TRUE(vtMessages.topIsError());
        EXPECT_EQ(topText(), "Using the specified body suffix ()  would result in a duplicate body name (torso).");
        EXPECT_EQ(target.numBodies(), 3);
    }
    {
        // The first subtree goes in, the clashing second does not, nor do
        // the slider groups.
        vtMessages.clear();
        VaModel target;
        model(target);
        VaModel two;
        two.addReferenceBody();
        two.addBody(1, 0, "first", VtCoordSystemIdentity);
        two.addBody(2, 1, "firstChild", VtCoordSystemIdentity);
        two.addBody(3, 0, "x", VtCoordSystemIdentity);
        two.addBody(4, 3, "y", VtCoordSystemIdentity);
        two.sliderGroupList.append(new VaMDSliderGroup);
        // Takes the name that x gets from the suffix. The id 7 is clear of 11 to 14, so the clash
        // is one of names.
        target.addBody(7, 0, "x_s", VtCoordSystemIdentity);
        VaAppendModel(target, two, 10, "_s");
        ASSERT_TRUE(vtMessages.topIsError());
        EXPECT_EQ(topText(), "Using the specified body suffix (_s)  would result in a duplicate body name (x_s).");
        EXPECT_NE(target.body(11), nullptr);
        EXPECT_NE(target.body(12), nullptr);
        EXPECT_EQ(target.body(13), nullptr);
        // Its own name, y_s, and its id are free, but it hangs under the refused x and is left out
        // with it.
        EXPECT_EQ(target.body(14), nullptr);
        EXPECT_EQ(target.sliderGroupList.count(), 0);
    }
    {
        // A negative offset giving a negative id is refused the same way.
        vtMessages.clear();
        VaModel target;
        // 1 - 2 gives -1. Body 3 would get the valid id 1, but the walk ends at body 1.
        VaAppendModel(target, src, -2, "_n");
        ASSERT_TRUE(vtMessages.topIsError());
        EXPECT_EQ(topText(),
                  "Using the specified body id offset (-2) would result in an invalid body id for body 1 (torso).");
    }
}

// Source and target are one object, so the walk must not pick up the bodies it has just added.
// Three bodies become six, with the reference body not counted.
TEST_F(MergeTest, AppendModelToItself)
{
    VaModel m;
    source(m);
    VaAppendModel(m, m, 10, "_c");
    ASSERT_FALSE(vtMessages.hasMessages()) << allTexts();
    EXPECT_EQ(m.numBodies(), 6);
    EXPECT_STREQ(m.body(13)->name().c_str(), "hand_c");
    EXPECT_EQ(m.materials().count(), 2);
    // Slider groups are appended without a check for equal names, so faces is there twice, while
    // the equal materials are shared.
    EXPECT_EQ(m.sliderGroupList.count(), 2);
    EXPECT_TRUE(VaModelIsConsistent(m));
}

TEST_F(MergeTest, AppendedModelSavesAndReloads)
{
    VaModel target, src;
    model(target);
    source(src);
    src.removeBodyLines(3);  // the legacy file has no lines
    VaAppendModel(target, src, 10, "_b");
    ASSERT_FALSE(vtMessages.hasMessages()) << allTexts();
    std::ostringstream out;
    target.write(out);
    ASSERT_FALSE(vtMessages.topIsError()) << allTexts();
    VaModel back;
    std::istringstream in(out.str());
    back.read(in, ".", VtStr());
    ASSERT_FALSE(vtMessages.topIsError()) << allTexts();
    VtStr why;
    // Compares the whole model with the one read back, so a shifted id or parent lost in the file
    // shows up with a reason.
    EXPECT_TRUE(VaModelEqual(target, back, &why)) << why.c_str();
    ASSERT_NE(back.findBodyByName("hand_b"), nullptr);
    EXPECT_EQ(back.findBodyByName("hand_b")->id(), 13);
}

}  // namespace
