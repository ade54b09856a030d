// The model container and its editing operations, with a consistency check
// after each mutation.
#include "model/VaModel.h"

#include "geometry/VtGeoObj.h"
#include "model/tests/support/ModelTestSupport.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

namespace {

using model_test::allTexts;

// Drives a VaModel through edits and checks that its several views of the same data still agree.
// Elements are reachable through the model's lists and through their body, and bodies sit in an
// array indexed by id as well as in a tree, so an edit has to update both sides. Most tests start
// from buildModel and rely on its fixed order of elements. This macro asks VaModelIsConsistent for
// a verdict and prints the flaw it names.
#define EXPECT_CONSISTENT(model)                                        \
    do {                                                                \
        VtStr flaw;                                                     \
        EXPECT_TRUE(VaModelIsConsistent(model, &flaw)) << flaw.c_str(); \
    } while (0)

// The shift dx moves the triangle along x, so the x of vertex 0 tells otherwise equal polygons
// apart after a deletion or a move.
VaPolygon triangle(int body, int material, float dx = 0)
{
    VaPolygon p;
    p.bodyId = body;
    p.materialId = material;
    VtDArray<VaVertex> v(3);
    v[0].x = dx;
    v[1].set(dx + 1, 0, 0);
    v[2].set(dx, 1, 0);
    p.setVertices(v);
    return p;
}

// No attributes are added, so materials made here differ by id and name alone.
VaMaterial material(int id, const char* name)
{
    VaMaterial m;
    m.setId(id);
    m.setName(name);
    return m;
}

// Reference body, 1 torso, 2 arm (under 1), 3 head (under 1), 4 hand (under 2).
void buildModel(VaModel& m)
{
    m.addReferenceBody();
    m.addBody(1, 0, "torso", VtCoordSystemIdentity);
    VtCoordSystem t(1.0f);
    t.m[3][1] = 2;
    m.addBody(2, 1, "arm", t);
    m.addBody(3, 1, "head", VtCoordSystemIdentity);
    m.addBody(4, 2, "hand", t);
    m.addMaterial(material(1, "skin"));
    m.addMaterial(material(2, "cloth"));
    // Tests index these polygons by position: 0 is torso's, 1 the arm's, 2 the hand's. Inserting
    // one before them would shift those tests onto other bodies.
    m.addPolygon(1, triangle(1, 1));
    m.addPolygon(2, triangle(2, 2));
    m.addPolygon(4, triangle(4, 1));
    VaBone bone;
    bone.bodyId = 2;
    bone.materialId = 1;
    m.addBone(bone);
    VaTMesh mesh;
    mesh.bodyId = 4;
    mesh.materialId = 2;
    mesh.setNumVertices(3);
    m.addTMesh(4, mesh);
    // The head has this line and nothing else, so removing or moving body 3 shows how lines are
    // treated.
    VaLine line;
    line.bodyId = 3;
    line.setVertices(VtDArray<VaVertex>(2));
    m.addLine(3, line);
}

// The stack outlives a test, and one test here pushes an error on purpose, so it is emptied before
// and after.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override { vtMessages.clear(); }
};

TEST_F(ModelTest, FreshAndReferenceOnlyModels)
{
    VaModel m;
    EXPECT_TRUE(m.isEmpty());
    EXPECT_EQ(m.numBodies(), 0);
    EXPECT_STREQ(m.lengthUnitName.c_str(), "INCHES");
    EXPECT_STREQ(m.angleUnitName.c_str(), "RADIANS");
    EXPECT_TRUE(m.combineVertexNormals);
    EXPECT_EQ(m.version, 0.0f);
    m.addReferenceBody();
    // The reference body has id 0, so a model with nothing else has 0 as its largest id.
    EXPECT_EQ(m.maxBodyId(), 0);
    EXPECT_EQ(m.findBodyByName("ReferenceSystemZero"), m.body(0));
    EXPECT_EQ(m.body(1), nullptr);
    VtList<VaBody*> leaves;
    m.collectLeafBodies(leaves);
    // Without children the reference body counts as a leaf itself.
    ASSERT_EQ(leaves.count(), 1);
    EXPECT_EQ(*leaves.first(), m.body(0));
    m.clear();
    EXPECT_TRUE(m.isEmpty());
}

TEST_F(ModelTest, BodyQueriesAndInsertChecks)
{
    VaModel m;
    buildModel(m);
    EXPECT_CONSISTENT(m);
    // The reference body is not counted, nor is its name among the four collected below.
    EXPECT_EQ(m.numBodies(), 4);
    std::set<VtStr> names;
    m.collectBodyNames(names);
    EXPECT_EQ(names.size(), 4u);
    VtList<VaBody*> leaves;
    m.collectLeafBodies(leaves);
    ASSERT_EQ(leaves.count(), 2);
    // Leaves come depth first: the hand under the arm is met before the head, though its id is
    // higher.
    EXPECT_EQ(*leaves[0], m.body(4));
    // A taken id is refused with a null result and a message, even though the name and the parent
    // are fine.
    EXPECT_EQ(m.addBody(2, 0, "again", VtCoordSystemIdentity), nullptr);
    EXPECT_NE(allTexts().find("Multiple bodies have id 2."), std::string::npos);
    // Three polygons of 3 vertices, the mesh's 3 and the line's 2 make 14. The bone adds none.
    EXPECT_EQ(m.numVertices(), 3 * 3 + 3 + 2);
    VtArray<VaVertex*> all;
    m.collectVertices(all);
    EXPECT_EQ(all.count(), 14);
}

// The free id is the smallest unused one counting from 1, so it fills gaps: with 1, 2 and 4 taken
// it is 3, while the maximum is 4. Without materials the maximum is 0 and the first free id 1.
TEST_F(ModelTest, MaterialIds)
{
    struct Case {
        std::vector<int> ids;
        int freeId;
        int maxId;
    } cases[] = {{{1, 2, 4}, 3, 4}, {{1, 2, 3}, 4, 3}, {{}, 1, 0}};
    for (const Case& c : cases) {
        VaModel m;
        for (int id : c.ids) m.addMaterial(material(id, "m"));
        EXPECT_EQ(m.freeMaterialId(), c.freeId);
        EXPECT_EQ(m.maxMaterialId(), c.maxId);
    }
    VaModel d;
    d.addDefaultMaterial(5);
    VaMaterial* def = d.findMaterialById(5);
    ASSERT_TRUE(def);
    EXPECT_STREQ(def->name().c_str(), "default_material");
    int kinds[] = {0, 1, 2, 3, 4, 5};
    // The default material has its attributes in the order of their kinds. The casts below depend
    // on that, as they pick attributes 1 and 4 by position.
    for (int i = 0; i < 6; ++i) EXPECT_EQ((*def->attributes[i])->kind, kinds[i]);
    EXPECT_FLOAT_EQ(static_cast<Va_MatRGBAttr*>(*def->attributes[1])->r, 0.1402f);
    EXPECT_FLOAT_EQ(static_cast<Va_MatFAttr*>(*def->attributes[4])->value, 60.0f);
    EXPECT_EQ(d.findEqualMaterialId(*def, 1), 5);
}

// Ids 2 and 9 are used and 5 is not, so 5 goes and the others close up to 1 and 2. References have
// to be rewritten in the same step, those of muscles included, or they would point at a missing or
// a wrong material.
TEST_F(ModelTest, RemoveUnusedMaterialsRenumbers)
{
    VaModel m;
    m.addReferenceBody();
    m.addBody(1, 0, "b", VtCoordSystemIdentity);
    m.addMaterial(material(2, "a"));
    m.addMaterial(material(5, "b"));
    m.addMaterial(material(9, "c"));
    m.addPolygon(1, triangle(1, 2));
    m.addPolygon(1, triangle(1, 9));
    VaMuscle* muscle = new VaMuscle;
    muscle->materialId = 9;
    m.muscleList.push_back(muscle);
    m.removeUnusedMaterials(true);
    ASSERT_EQ(m.materialList.count(), 2);
    EXPECT_EQ((*m.materialList[0])->id(), 1);
    EXPECT_EQ((*m.materialList[1])->id(), 2);
    EXPECT_EQ(m.polygonList[0]->materialId, 1);
    EXPECT_EQ(m.polygonList[1]->materialId, 2);
    EXPECT_EQ(muscle->materialId, 2);

    // Both materials are in use here, so nothing is removed. Then the ids 3 and 7 stay as they are
    // despite the gap.
    VaModel keep;
    keep.addReferenceBody();
    keep.addMaterial(material(3, "a"));
    keep.addMaterial(material(7, "b"));
    VaBone b;
    b.bodyId = 0;
    b.materialId = 3;
    keep.addBone(b);
    // The same local bone is changed and added again, which works because the model keeps its own
    // copy.
    b.materialId = 7;
    keep.addBone(b);
    keep.removeUnusedMaterials(true);
    EXPECT_EQ((*keep.materialList[1])->id(), 7);
}

// A body id is repeated in parent links, elements, flex effects and muscles. Changing it has to
// reach them all, including effects on bodies that are not being changed themselves.
TEST_F(ModelTest, ChangeAndSwapBodyIds)
{
    VaModel m;
    buildModel(m);
    m.polygonList[0]->vertices()[0].addEffect(new VaVertexFlex2Effect(0.5f, 4));
    m.lineList[0]->vertices()[0].addEffect(new VaVertexFlex2Effect(0.5f, 4));
    VaMuscle* muscle = new VaMuscle;
    muscle->bodyIds.append(4);
    m.muscleList.push_back(muscle);
    m.changeBodyId(4, 7);
    // The array has a slot for an id whether it is used or not: with 7 as the largest id there are
    // 8 slots, and those for 4, 5 and 6 are empty.
    EXPECT_EQ(m.bodyArray.count(), 8);
    EXPECT_CONSISTENT(m);
    EXPECT_EQ(static_cast<VaVertexFlex2Effect*>(m.polygonList[0]->vertices()[0].effects[0])->bodyId, 7);
    EXPECT_EQ(static_cast<VaVertexFlex2Effect*>(m.lineList[0]->vertices()[0].effects[0])->bodyId, 7);
    EXPECT_TRUE(muscle->usesBody(7));
    m.changeBodyId(m.body(7), 5);
    // Going from 7 down to 5 also drops the empty slots at the end, leaving 0 to 5.
    EXPECT_EQ(m.bodyArray.count(), 6);
    EXPECT_CONSISTENT(m);
    m.swapBodyIds(2, 3);
    EXPECT_STREQ(m.body(2)->name().c_str(), "head");
    // The hand, by now body 5, was under the arm. The arm changed from 2 to 3, so the hand's
    // parent id follows it.
    EXPECT_EQ(m.body(5)->parentId(), 3);
}

// Records the indexer calls of the removal protocol.
class RecordingIndexer : public VaElementIndexer<VaPolygon> {
public:
    explicit RecordingIndexer(const std::vector<VaPolygon*>& list) : search(list) {}
    // Lookups go to a real search indexer, so deletions find the right element while the two
    // methods below just record that they were called.
    int indexOf(const VaPolygon* p) override { return search.indexOf(p); }
    void remove(const VaPolygon*) override { calls += "remove;"; }
    void setIndex(const VaPolygon*, int k) override { calls += "setIndex " + std::to_string(k) + ";"; }
    std::string calls;

private:
    VaElementSearchIndexer<VaPolygon> search;
};

// A deletion fills the hole with the last element instead of shifting the rest. The indexer is
// told to forget the deleted element and, if another one moved, where that one is now.
TEST_F(ModelTest, DeletePolygonOfBodyFollowsTheIndexerProtocol)
{
    VaModel m;
    m.addReferenceBody();
    m.addBody(1, 0, "b", VtCoordSystemIdentity);
    for (int i = 0; i < 3; ++i) m.addPolygon(1, triangle(1, 0, float(i)));
    RecordingIndexer last(m.polygonList);
    m.deletePolygonOfBody(1, 2, last);
    // The last element leaves no hole, so nothing moves and setIndex isn't called.
    EXPECT_EQ(last.calls, "remove;");
    RecordingIndexer first(m.polygonList);
    m.deletePolygonOfBody(1, 0, first);
    EXPECT_EQ(first.calls, "remove;setIndex 0;");
    EXPECT_CONSISTENT(m);
    ASSERT_EQ(m.polygonList.size(), 1u);
    // Of the polygons with x 0, 1 and 2, the last went first. Then the one with x 1 moved into
    // slot 0.
    EXPECT_FLOAT_EQ(m.polygonList[0]->vertices()[0].x, 1.0f);

    // Map and search indexers drive the same deletions to the same lists.
    VaModel a, b;
    for (VaModel* x : {&a, &b}) {
        x->addReferenceBody();
        x->addBody(1, 0, "b", VtCoordSystemIdentity);
        for (int i = 0; i < 6; ++i) x->addPolygon(1, triangle(1, 0, float(i)));
    }
    // The map is built once, from six polygons. The second and third deletions find the right
    // element only if remove and setIndex have kept it up to date.
    VaElementMapIndexer<VaPolygon> map(a.polygonList);
    // Positions in the body's shrinking list, not in the original one: six, five and four polygons
    // are there when 0, 3 and 1 are deleted.
    for (int k : {0, 3, 1}) {
        a.deletePolygonOfBody(1, k, map);
        b.deletePolygonOfBody(1, k);
    }
    EXPECT_TRUE(VaModelEqual(a, b));
    EXPECT_CONSISTENT(a);
}

// A polygon listed twice is found at its first position by both kinds of indexer. The search
// indexer looks through the list anew, so remove and setIndex have no effect on it: z is still at
// 2 after being set to 0.
TEST_F(ModelTest, SearchIndexer)
{
    VaPolygon x, y, z, other;
    std::vector<VaPolygon*> list{&x, &y, &z, &y};
    VaElementSearchIndexer<VaPolygon> s(list);
    EXPECT_EQ(s.indexOf(&y), 1);
    EXPECT_EQ(s.indexOf(&other), -1);
    s.remove(&y);
    s.setIndex(&z, 0);
    EXPECT_EQ(s.indexOf(&z), 2);
    std::vector<VaPolygon*> empty;
    EXPECT_EQ(VaElementSearchIndexer<VaPolygon>(empty).indexOf(&x), -1);
    VaElementMapIndexer<VaPolygon> m(list);
    EXPECT_EQ(m.indexOf(&y), 1);
}

TEST_F(ModelTest, RemoveBodyReparentsAndCopiesStaySound)
{
    VaModel m;
    buildModel(m);
    // A third child of torso with the highest id. It keeps the array at six slots when body 2
    // goes, and shows where a reparented child is put among its new siblings.
    m.addBody(5, 1, "late", VtCoordSystemIdentity);
    // Body 2 holds a bone and its child 4 a triangle mesh and a polygon.
    m.removeBodyPolygons(2);
    m.removeBody(m.body(2));
    EXPECT_CONSISTENT(m);
    EXPECT_EQ(m.bodyArray.count(), 6);
    EXPECT_EQ(m.body(4)->parent(), m.body(1));
    EXPECT_EQ(m.body(4)->parentId(), 1);
    ASSERT_EQ(m.body(1)->numChildren(), 3);
    // The hand moves up to its grandparent and goes after the existing children: head, late, hand.
    EXPECT_EQ(m.body(1)->childBody(2), m.body(4));
    EXPECT_TRUE(m.boneList.empty());
    // A body with a triangle mesh and a line: both go with it, so a later
    // copy never meets an element naming an empty slot.
    m.removeBodyPolygons(4);
    m.removeBody(m.body(4));
    m.removeBody(m.body(3));
    EXPECT_TRUE(m.tmeshList.empty());
    EXPECT_TRUE(m.lineList.empty());
    m.removeBody(m.body(5));
    // With 5 gone as well, the empty slots 2 to 5 are dropped and just reference and torso remain.
    EXPECT_EQ(m.bodyArray.count(), 2);
    VaModel copy(m);
    EXPECT_TRUE(VaModelEqual(copy, m));
    EXPECT_CONSISTENT(copy);
}

// The copy constructor takes over the length unit, but assignment doesn't: the assigned model
// keeps its own INCHES. Code that needs the unit after an assignment must set it separately.
TEST_F(ModelTest, CopyAndAssignmentUnits)
{
    VaModel m;
    buildModel(m);
    m.lengthUnitName = "METERS";
    m.version = 1.3f;
    VaModel assigned;
    assigned = m;
    EXPECT_STREQ(assigned.lengthUnitName.c_str(), "INCHES");
    VaModel copied(m);
    EXPECT_STREQ(copied.lengthUnitName.c_str(), "METERS");
    VtStr why;
    EXPECT_TRUE(VaModelEqual(copied, m, &why)) << why.c_str();
    EXPECT_CONSISTENT(copied);
    EXPECT_FLOAT_EQ(copied.version, 1.3f);
    // Self-assignment must not clear the bodies and lists before they are read.
    assigned = assigned;
    EXPECT_CONSISTENT(assigned);
    // The copy is deep: editing it leaves the source alone.
    copied.polygonList[0]->vertices()[0].x = 42;
    EXPECT_NE(m.polygonList[0]->vertices()[0].x, 42);
}

// A polygon is cut into a fan from vertex 0, so n vertices give n - 2 triangles, and what happens
// to degenerate ones depends on the element kind. Polygons lose triangles without area, textured
// polygons lose those with coinciding vertices but keep collinear ones, and flexible polygons keep
// them all.
TEST_F(ModelTest, TriangulateBodyPerKind)
{
    VaModel m;
    m.addReferenceBody();
    m.addBody(1, 0, "b", VtCoordSystemIdentity);
    // Pentagon with vertices 1 and 2 at one position: triangle (0,1,2) goes.
    VtDArray<VaVertex> v(5);
    v[0].set(0, 0, 0);
    v[1].set(1, 0, 0);
    v[2].set(1, 0, 0);
    v[3].set(1, 1, 0);
    v[4].set(0, 1, 0);
    VaPolygon p;
    p.bodyId = 1;
    p.setVertices(v);
    m.addPolygon(1, p);
    VaTexturedPolygon tp(p, VtDArray<VaTextureCoords>(5));
    m.addTexturedPolygon(1, tp);
    VaFlexiblePolygon fp;
    fp.bodyId = 1;
    fp.vertices().setLength(5);
    VaFlexiblePolygon* stored = new VaFlexiblePolygon(fp);
    m.body(1)->addFlexiblePolygon(stored);
    // The body and the model each keep a list of the same object. Adding it by hand means filling
    // both, or the two would disagree.
    m.flexiblePolygonList.push_back(stored);
    m.body(1)->trimLists();
    // Collinear distinct vertices: dropped from polygons, kept textured.
    VtDArray<VaVertex> line(4);
    line[1].set(1, 0, 0);
    line[2].set(2, 0, 0);
    line[3].set(2, 1, 0);
    p.setVertices(line);
    m.addPolygon(1, p);
    m.addTexturedPolygon(1, VaTexturedPolygon(p, VtDArray<VaTextureCoords>(4)));
    m.addPolygon(1, triangle(1, 0));
    m.triangulateBody(m.body(1));
    EXPECT_CONSISTENT(m);
    // Two from the pentagon, as (0,1,2) is dropped, one from the collinear shape, which keeps
    // (0,2,3), and the triangle that needed no cutting.
    EXPECT_EQ(m.polygonList.size(), 2u + 1u + 1u);
    EXPECT_EQ(m.texturedPolygonList.size(), 2u + 2u);
    // Five vertices give three triangles. The vertices were never set and coincide, yet none is
    // dropped.
    EXPECT_EQ(m.flexiblePolygonList.size(), 3u);
    for (VaPolygon* t : m.polygonList) EXPECT_EQ(t->vertices().count(), 3);
}

TEST_F(ModelTest, MoveSubtreeCarriesMaterialsByName)
{
    VaModel src;
    buildModel(src);
    VaModel dst;
    dst.addReferenceBody();
    dst.addMaterial(material(7, "cloth"));
    // A material with id 0 is not used as a match. The source's skin is copied instead, and since
    // skin and skin_2 are taken it becomes skin_3, with the free id 1.
    dst.addMaterial(material(0, "skin"));
    dst.addMaterial(material(3, "skin_2"));
    // The hand moves and torso stays, so this effect would point at a body the destination lacks.
    // It is removed, with the one warning checked below.
    src.polygonList[2]->vertices()[0].addEffect(new VaVertexFlex2Effect(0.5f, 1));
    src.moveSubtreeTo(dst, 2, false);
    EXPECT_TRUE(vtMessages.topIsWarning());
    EXPECT_EQ(allTexts(), "Removed invalid vertex effects that were flexing to bodies that do not exist. | ");
    EXPECT_CONSISTENT(dst);
    EXPECT_EQ(dst.body(2)->parentId(), 0);
    // The arm's old parent stays behind, so the arm is put under the destination's reference body.
    EXPECT_EQ(dst.body(2)->parent(), dst.body(0));
    EXPECT_EQ(src.body(2), nullptr);
    EXPECT_EQ(src.body(1)->numChildren(), 1);
    EXPECT_TRUE(dst.findMaterialByName("skin_3"));
    EXPECT_STREQ(src.findMaterialById(1)->name().c_str(), "skin");
    // Cloth (2) maps onto the destination's id 7.
    for (VaPolygon* p : dst.polygonList) EXPECT_TRUE(p->materialId == 7 || p->materialId == 1);
    EXPECT_EQ(dst.tmeshList[0]->materialId, 7);
    EXPECT_EQ(dst.polygonList.size(), 2u);
    EXPECT_EQ(src.polygonList.size(), 1u);

    VaModel empty;
    VaModel s2;
    buildModel(s2);
    vtMessages.clear();
    s2.moveSubtreeTo(empty, 3, true);
    // The destination had no bodies at all, so the move has to create the reference body before it
    // can attach the head.
    EXPECT_STREQ(empty.body(0)->name().c_str(), "ReferenceSystemZero");
    EXPECT_EQ(empty.body(3)->parentId(), 0);
    EXPECT_EQ(empty.lineList.size(), 1u);
    EXPECT_CONSISTENT(empty);
    // A material id that names no material is kept, with a warning.
    VaModel s3;
    buildModel(s3);
    s3.polygonList[1]->materialId = 99;
    VaModel d3;
    // The earlier move left a warning on the stack, which would satisfy the check below by itself.
    vtMessages.clear();
    s3.moveSubtreeTo(d3, 2, false);
    EXPECT_TRUE(vtMessages.topIsWarning());
    EXPECT_EQ(d3.polygonList[0]->materialId, 99);
}

// The elements of a moved subtree leave the model's lists in their order,
// the others close up in theirs, and the moved ones' material ids and
// effects are mended element by element, however the bodies and ids of
// neighbouring elements alternate.
TEST_F(ModelTest, MoveSubtreeKeepsTheOrderOfBothListsAndMendsEveryElement)
{
    VaModel src;
    buildModel(src);
    // Paint has no namesake in the destination, so three outcomes occur side by side: two
    // materials mapped to different ids and one copied.
    src.addMaterial(material(3, "paint"));
    // Bodies 2 and 4 move (the arm and its hand); 1 and 3 stay.
    const int bodies[] = {2, 2, 1, 4, 4, 4, 3, 2, 1, 1, 4};
    const int materials[] = {2, 2, 1, 1, 3, 3, 2, 1, 3, 1, 2};
    std::vector<VaPolygon*> added;
    for (int k = 0; k < 11; ++k) {
        // The pointers to the stored polygons are kept, so the comparison after the move shows
        // that the objects themselves change lists and are not copied.
        VaPolygon* p = src.addPolygon(bodies[k], triangle(bodies[k], materials[k], float(k)));
        // Effects toward a body inside the subtree (4), outside it (1, 3)
        // and toward one that does not exist (9).
        for (int id : {4, 1, 9, 3}) p->vertices()[0].addEffect(new VaVertexFlex2Effect(0.1f * float(id), id));
        // Odd polygons flex toward the arm, which moves along, even ones toward torso, which
        // stays. Neighbours thus need different treatment.
        p->vertices()[1].addEffect(new VaVertexFlex2Effect(0.5f, k % 2 ? 2 : 1));
        added.push_back(p);
    }
    VaModel dst;
    dst.addReferenceBody();
    dst.addMaterial(material(5, "cloth"));
    dst.addMaterial(material(6, "skin"));
    src.moveSubtreeTo(dst, 2, false);
    EXPECT_CONSISTENT(src);
    EXPECT_CONSISTENT(dst);
    // buildModel's own polygons come first: body 1, 2 and 4.
    std::vector<VaPolygon*> stayed, moved;
    for (int k = 0; k < 11; ++k) (bodies[k] == 2 || bodies[k] == 4 ? moved : stayed).push_back(added[size_t(k)]);
    // The extra 1 is buildModel's polygon on torso; the extra 2 on the destination's side are
    // those of arm and hand.
    ASSERT_EQ(src.polygonList.size(), 1 + stayed.size());
    ASSERT_EQ(dst.polygonList.size(), 2 + moved.size());
    EXPECT_EQ(std::vector<VaPolygon*>(src.polygonList.begin() + 1, src.polygonList.end()), stayed);
    EXPECT_EQ(std::vector<VaPolygon*>(dst.polygonList.begin() + 2, dst.polygonList.end()), moved);
    // cloth (2) becomes 5, skin (1) 6, paint (3) is copied with a new id.
    const int paint = dst.findMaterialByName("paint")->id();
    // k runs over the polygons as added, m over the moved ones, so m advances only past the branch
    // for those that stayed.
    for (int k = 0, m = 0; k < 11; ++k) {
        if (bodies[k] != 2 && bodies[k] != 4) {
            EXPECT_EQ(added[size_t(k)]->materialId, materials[k]) << k;
            // What stays behind isn't mended: its effects remain, even those toward the hand,
            // which has left the source, and toward 9, which never existed.
            EXPECT_EQ(added[size_t(k)]->vertices()[0].effects.count(), 4) << k;
            continue;
        }
        const VaPolygon* p = moved[size_t(m++)];
        EXPECT_EQ(p->materialId, materials[k] == 2 ? 5 : materials[k] == 1 ? 6 : paint) << k;
        // Only the effect toward the hand stays on the first vertex; the
        // second keeps its effect toward the arm only.
        ASSERT_EQ(p->vertices()[0].effects.count(), 1) << k;
        EXPECT_EQ(static_cast<const VaVertexFlex2Effect*>(p->vertices()[0].effects[0])->bodyId, 4) << k;
        EXPECT_EQ(p->vertices()[1].effects.count(), k % 2 ? 1 : 0) << k;
    }
}

TEST_F(ModelTest, AddBodyWithGeoObj)
{
    VaModel m;
    m.addReferenceBody();
    VtBox box;
    VaBody* b = m.addBodyWithGeoObj(1, 0, "box", VtCoordSystemIdentity, 3, box);
    ASSERT_TRUE(b);
    // One triangle mesh per entry of the box's mesh table.
    EXPECT_EQ(b->numTMeshes(), VtBoxMesh.count());
    EXPECT_CONSISTENT(m);
    // After an error the new body is unlinked before it goes.
    vtMessages.pushError("earlier failure");
    EXPECT_EQ(m.addBodyWithGeoObj(2, 1, "gone", VtCoordSystemIdentity, 3, box), nullptr);
    EXPECT_EQ(m.body(2), nullptr);
    EXPECT_EQ(m.body(1)->numChildren(), 0);
    EXPECT_EQ(m.bodyArray.count(), 2);
    EXPECT_CONSISTENT(m);
}

TEST_F(ModelTest, RepeatedVerticesAndGeometryRemoval)
{
    VaModel m;
    m.addReferenceBody();
    m.addBody(1, 0, "b", VtCoordSystemIdentity);
    VaPolygon same;
    same.bodyId = 1;
    same.setVertices(VtDArray<VaVertex>(3));
    m.addPolygon(1, same);
    m.addPolygon(1, triangle(1, 0));
    // The first polygon has three coinciding vertices, so nothing usable is left and the whole
    // polygon goes. The result tells whether anything changed, hence false on the second call.
    EXPECT_TRUE(m.removeRepeatedVertices());
    EXPECT_EQ(m.polygonList.size(), 1u);
    EXPECT_CONSISTENT(m);
    EXPECT_FALSE(m.removeRepeatedVertices());
    std::vector<VaPolygon*> taken;
    m.takeBodyPolygons(taken, 1);
    EXPECT_EQ(taken.size(), 1u);
    EXPECT_TRUE(m.polygonList.empty());
    // Taking the polygons passes ownership to the caller, who must delete them.
    delete taken[0];
    // The model's list is already empty, but the body still holds its pointers to the taken
    // polygons. They have to be cleared before the body is used again.
    m.body(1)->clearPolygons();
    // The polygon lives on the stack, so the model must copy it and not keep the pointer.
    m.addPolygonsToBody(1, {&same});
    EXPECT_EQ(m.polygonList[0]->bodyId, 1);
    m.removeGeometry();
    EXPECT_TRUE(m.polygonList.empty());
    EXPECT_CONSISTENT(m);
    VaBodyHierarchy h;
    m.copyBodyObjs(h);
    // This count includes the reference body, unlike numBodies of the model.
    EXPECT_EQ(h.numBodies, 2);
}

TEST_F(ModelTest, SliderGroups)
{
    VaModel m;
    VaMDSliderGroup g;
    g.name = "face";
    VtDArray<VtStr> names(2);
    // Given in alphabetical order already, as the list is handed over as sorted.
    names[0] = "brow";
    names[1] = "jaw";
    g.setSortedSliders(names);
    VtList<VaMDSliderGroup*> list;
    list.append(&g);
    m.setSliderGroups(list);
    m.appendSliderGroups(list);
    // Setting and then appending the same list gives two groups of one name; duplicates are not
    // refused.
    EXPECT_EQ(m.sliderGroupList.count(), 2);
    ASSERT_TRUE(m.findSliderGroup("face"));
    // The group found is a copy with equal content, so the local g can go out of scope without
    // harm to the model.
    EXPECT_NE(m.findSliderGroup("face"), &g);
    EXPECT_TRUE(*m.findSliderGroup("face") == g);
    m.removeSliderGroup("face");
    // Removing by name takes away one of the two groups called face, not both.
    EXPECT_EQ(m.sliderGroupList.count(), 1);
    VaModel copy(m);
    EXPECT_EQ(copy.sliderGroupList.count(), 1);
}

} // namespace
