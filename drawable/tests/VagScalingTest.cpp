// Rescaling drawable bodies: a body scaling on the body and its children,
// its undo, model scalings set and dropped, flex vertices kept with their
// partners, top-level factors, bones to the children and subtree masses.
#include "drawable/VagModel.h"

#include "motion/VaBodyMap.h"
#include "motion/VaBodyMatch.h"
#include "motion/VaMapping.h"
#include "motion/VaScaling.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

namespace {

// Applies scalings to small body trees and compares vertices, joints, bones and masses with values
// worked out by hand. Most tests start from a two-body chain, add vertices and effects, call
// ready(), then scale and often reverse the scaling. A body scaling stretches a body's geometry
// and its correction sets the joint's rest offset, so vertex positions and restTransform are
// checked together. The later tests cover bone building and moving elements from one body to
// another.
void expectPoint(const VtPoint& a, const VtPoint& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The translation is in the fourth row of the matrix, not the fourth column.
VtPoint translationOf(const VtCoordSystem& m) { return VtPoint(m.m[3][0], m.m[3][1], m.m[3][2]); }

VtCoordSystem at(float x, float y, float z)
{
    VtCoordSystem m(1.0f);
    VtCoordSystemSetTranslation(m, VtPoint(x, y, z));
    return m;
}

VagVertex* addVertex(VagBody* body, VtPoint p)
{
    auto* v = new VagVertex(p);
    body->vertices.push_back(v);
    return v;
}

// Body 1 below the reference body at (0, 0, 0), body 2 below it at (1, 0, 0).
struct TwoBodies {
    VagModel model;
    VagBody* parent;
    VagBody* child;
    TwoBodies()
    {
        // Must come first: the bodies below hang from body 0, which the defaults supply.
        model.initDefaults();
        parent = model.addChildBody(model.body(0), 1);
        child = model.addChildBody(parent, 2);
        child->setRestTransform(at(1, 0, 0));
        // Setting a rest transform changes the local offset; the world transforms are brought up
        // to date from the root down.
        model.body(0)->updateRestWorldTransforms();
    }
    void ready()
    {
        // Called after vertices and effects are in place, because it collects the effect vertices
        // that deforming and scaling work on.
        for (VagBody* b : {parent, child}) b->rebuildEffectVertices();
    }
};

// Identity rotation means the factors act along the body's own axes.
VaBodyScaling scalingOf(int id, VtPoint s, VtPoint c = VtPoint(0, 0, 0))
{
    VaBodyScaling out;
    out.bodyId = id;
    out.weightedBodyId = id;
    out.rotation = VtMatrix3(1.0f);
    out.scale = s;
    out.correction = c;
    return out;
}

TEST(BodyScaling, StretchesTheBodyAndMovesItsChildren)
{
    TwoBodies f;
    VagVertex* own = addVertex(f.parent, VtPoint(1, 1, 1));
    VagVertex* below = addVertex(f.child, VtPoint(0, 0, 0));
    f.ready();
    VaBodyScaling s = scalingOf(1, VtPoint(2, 1, 1));
    s.childBodies.append(2);
    s.childBodies.append(99);  // names no body: skipped
    f.parent->scaleGeometry(s, f.model.bodies);
    expectPoint(*own, VtPoint(2, 1, 1));
    expectPoint(translationOf(f.child->restTransform), VtPoint(2, 0, 0));
    expectPoint(*below, VtPoint(3, 0, 0));
    // Takes the same record as scaleGeometry and divides by its factors, so the caller need not
    // invert it.
    f.parent->unscaleGeometry(s, f.model.bodies);
    expectPoint(*own, VtPoint(1, 1, 1));

    // A zero component reverses as 1 instead of dividing by zero.
    VaBodyScaling flat = scalingOf(1, VtPoint(0, 1, 1));
    f.parent->unscaleGeometry(flat, f.model.bodies);
    expectPoint(*own, VtPoint(1, 1, 1));
}

TEST(BodyScaling, UndoRecordKeepsIdsAndInvertsTheFactors)
{
    TwoBodies f;
    VaBodyScaling s = scalingOf(2, VtPoint(2, 0, 4));
    s.childBodies.append(5);
    s.childBodies.append(6);
    VaBodyScaling undo;
    // Made before the scaling is applied, since it records the joint's present offset: the undo
    // correction is (1, 0, 0), the child's rest offset, and not the zero correction of s. The
    // factor 0 has no inverse and becomes 1.
    f.child->makeUndoScaling(s, undo);
    EXPECT_EQ(undo.bodyId, 2);
    expectPoint(undo.scale, VtPoint(0.5f, 1, 0.25f));
    expectPoint(undo.correction, VtPoint(1, 0, 0));
    ASSERT_EQ(undo.childBodies.count(), 2);  // all of them, into a fresh record
    EXPECT_EQ(undo.childBodies[1], 6);
}

TEST(BodyScaling, AppliedScalingIsTheNewRestAndFlex2IsReported)
{
    TwoBodies f;
    VagVertex* v = addVertex(f.child, VtPoint(1, 1, 1));
    v->addEffect(new VagVertexFlex2Effect(0.5f, 1));
    f.ready();
    VaBodyScaling s = scalingOf(2, VtPoint(2, 1, 1), VtPoint(4, 0, 0));
    // The message goes to stderr and not to the message stack. The exact comparison also requires
    // that it comes once for this one vertex.
    testing::internal::CaptureStderr();
    f.child->applyScalingWithFlex(s, f.model.bodies, scalingOf(1, VtPoint(1, 1, 1)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Flex2 scaling not implemented!\n");
    expectPoint(*v, VtPoint(2, 1, 1));
    // The correction replaces the old offset (1, 0, 0) instead of adding to it; the old one is put
    // aside in savedTranslation, and removeScaling brings it back.
    expectPoint(translationOf(f.child->restTransform), VtPoint(4, 0, 0));
    expectPoint(f.child->savedTranslation, VtPoint(1, 0, 0));
    // Deforming at rest keeps the scaled shape.
    for (VagBody* b : {f.model.body(0), f.parent, f.child}) b->updateWorldTransform(VtCoordSystem(1.0f));
    f.child->deformAllVertices(nullptr);
    expectPoint(*v, VtPoint(2, 1, 1));
    f.child->removeScaling(s, f.model.bodies);
    expectPoint(*v, VtPoint(1, 1, 1));
    expectPoint(translationOf(f.child->restTransform), VtPoint(1, 0, 0));
}

TEST(ModelScaling, RotatedScalingAndFlexKeptWithItsParent)
{
    TwoBodies f;
    VagVertex* stretched = addVertex(f.parent, VtPoint(1, 1, 1));
    VagVertex* flexed = addVertex(f.child, VtPoint(0, 0, 0));
    // Weight 1 binds the vertex to the parent completely, 0.5 halfway; the different results below
    // come from this.
    flexed->addEffect(new VagVertexFlexEffect(1));
    VagVertex* half = addVertex(f.child, VtPoint(0, 0, 0));
    half->addEffect(new VagVertexFlexEffect(0.5f));
    f.ready();
    VaScaling scaling;
    // Rows (0, 1, 0), (-1, 0, 0), (0, 0, 1): a stretch by 2 along y.
    VaBodyScaling p = scalingOf(1, VtPoint(2, 1, 1));
    p.rotation = VtMatrix3(1.0f);
    const float rows[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    // The rotated factor 2 acts along y, so (1, 1, 1) becomes (1, 2, 1), while the flexed vertex
    // at the parent's (1, 0, 0) has no y to stretch.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) p.rotation.m[r][c] = rows[r][c];
    scaling.addBodyScaling(p, &vtMessages);
    // The child's joint moves to (3, 0, 0) without a stretch of its own.
    scaling.addBodyScaling(scalingOf(2, VtPoint(1, 1, 1), VtPoint(3, 0, 0)), &vtMessages);
    f.model.applyScaling(scaling);
    expectPoint(*stretched, VtPoint(1, 2, 1));
    expectPoint(translationOf(f.child->restTransform), VtPoint(3, 0, 0));
    // Fully flexed: still at the parent's (1, 0, 0), now -2 from the joint;
    // half flexed: halfway from the own scaled place.
    expectPoint(*flexed, VtPoint(-2, 0, 0));
    expectPoint(*half, VtPoint(-1, 0, 0));
    // The rest position has to move too, or the next deformation would start from the unscaled
    // place.
    expectPoint(f.child->effectVertices[0].restPosition, VtPoint(-2, 0, 0));
    EXPECT_FALSE(vtMessages.topIsError());
    vtMessages.clear();
}

TEST(ModelScaling, SetTwiceThenDropRestoresOffsetsAndBones)
{
    TwoBodies f;
    VagVertex* v = addVertex(f.parent, VtPoint(1, 2, 3));
    f.ready();
    f.parent->addBone(VagBone(VtPoint(0, 0, 0), VtPoint(1, 0, 0)));
    VaScaling scaling;
    VaBodyScaling s = scalingOf(1, VtPoint(2, 3, 4), VtPoint(0, 5, 0));
    scaling.addBodyScaling(s, &vtMessages);
    scaling.addBodyScaling(scalingOf(2, VtPoint(1, 1, 1), VtPoint(7, 0, 0)), &vtMessages);
    // Unlike applyScaling, this keeps an undo record in the model, which a second call or
    // dropScaling uses.
    f.model.setScaling(scaling);
    expectPoint(*v, VtPoint(2, 6, 12));
    expectPoint(f.parent->bones[0]->second, VtPoint(2, 0, 0));
    // The held scaling is undone first; applied on top of it, the factors would give (4, 18, 48)
    // instead of (2, 6, 12).
    f.model.setScaling(scaling);  // the same as once
    expectPoint(*v, VtPoint(2, 6, 12));
    expectPoint(translationOf(f.parent->restTransform), VtPoint(0, 5, 0));
    expectPoint(translationOf(f.child->restTransform), VtPoint(7, 0, 0));
    f.model.dropScaling();
    EXPECT_EQ(f.model.undoScaling, nullptr);
    // Dropping restores vertices, bones and both joint offsets, the parent's from (0, 5, 0) back
    // to the origin.
    expectPoint(*v, VtPoint(1, 2, 3));
    expectPoint(f.parent->bones[0]->second, VtPoint(1, 0, 0));
    expectPoint(translationOf(f.parent->restTransform), VtPoint(0, 0, 0));
    expectPoint(translationOf(f.child->restTransform), VtPoint(1, 0, 0));
    f.model.dropScaling();  // nothing held: nothing happens
    expectPoint(*v, VtPoint(1, 2, 3));
    vtMessages.clear();
}

TEST(ModelScaling, UniformAndLocalBodyScales)
{
    TwoBodies f;
    VagVertex* own = addVertex(f.parent, VtPoint(1, 1, 0));
    VagVertex* below = addVertex(f.child, VtPoint(0, 1, 0));
    f.ready();
    f.model.scaleBodyUniform(f.parent, false, 1.0f);  // exactly 1: nothing
    expectPoint(*own, VtPoint(1, 1, 0));
    // The factor reaches the subtree: the child's vertex doubles in its own frame and its joint
    // moves from 1 to 2.
    f.model.scaleBodyUniform(f.parent, false, 2.0f);
    expectPoint(*own, VtPoint(2, 2, 0));
    expectPoint(*below, VtPoint(0, 2, 0));
    expectPoint(translationOf(f.child->restTransform), VtPoint(2, 0, 0));
    // Factors multiply, so 2 and then 0.5 return to the start without an undo record.
    f.model.scaleBodyUniform(f.parent, false, 0.5f);
    expectPoint(*own, VtPoint(1, 1, 0));
    expectPoint(*below, VtPoint(0, 1, 0));
    expectPoint(translationOf(f.child->restTransform), VtPoint(1, 0, 0));
    f.model.scaleBodyLocal(f.parent, true, 3.0f);  // descendants keep theirs
    expectPoint(*own, VtPoint(3, 3, 0));
    expectPoint(*below, VtPoint(0, 1, 0));
    expectPoint(translationOf(f.child->restTransform), VtPoint(1, 0, 0));
}

TEST(ModelScaling, TopLevelFactors)
{
    VagModel model;
    model.initDefaults();
    const char* names[] = {"arm", "leg", "stray_element_body"};
    std::vector<VagBody*> top;
    for (int i = 0; i < 3; ++i) {
        top.push_back(model.addChildBody(model.body(0), i + 1));
        top.back()->bodyName = VtStr(names[i]);
    }
    std::vector<VagNamedScale> scales(2);
    // The entry without a name comes first, yet arm ends with its own factor 3: the named entry
    // wins over the general one.
    scales[0].factor = 2;  // no name: the rest
    scales[1].name = VtStr("arm");
    scales[1].factor = 3;
    EXPECT_TRUE(model.applyTopLevelScales(scales));
    EXPECT_FLOAT_EQ(top[0]->bodyScale, 3);
    EXPECT_FLOAT_EQ(top[1]->bodyScale, 2);
    // This name is exempt from the general factor and stays at 1.
    EXPECT_FLOAT_EQ(top[2]->bodyScale, 1);
    // The rest world matrix takes up the factor at once, with no separate update call.
    EXPECT_FLOAT_EQ(top[0]->restWorld.m[0][0], 3);
    // The result tells whether a factor changed, so repeating the same list gives false.
    EXPECT_FALSE(model.applyTopLevelScales(scales));  // already there
    // Factors of 0 or less are ignored: every body goes back to 1.
    std::vector<VagNamedScale> ignored(2);
    ignored[0].factor = 0;
    ignored[1].name = VtStr("arm");
    ignored[1].factor = -2;
    // True because arm and leg return from 3 and 2 to 1.
    EXPECT_TRUE(model.applyTopLevelScales(ignored));
    for (VagBody* b : top) EXPECT_FLOAT_EQ(b->bodyScale, 1);
}

TEST(ModelScaling, BonesToTheChildren)
{
    VagModel model;
    model.initDefaults();
    VagBody* hub = model.addChildBody(model.body(0), 1);
    const VtPoint joints[3] = {VtPoint(1, 0, 0), VtPoint(-1, 0, 0), VtPoint(0, 2, 0)};
    for (int i = 0; i < 3; ++i) model.addChildBody(hub, i + 2)->setRestTransform(at(joints[i].x, joints[i].y, joints[i].z));
    model.buildBones(-1, true, nullptr);  // a null "created" is allowed
    ASSERT_GE(model.maxMaterialId(), 1);
    ASSERT_EQ(hub->bones.size(), 4u);
    // The joints average to ((1 - 1 + 0) / 3, (0 + 0 + 2) / 3, 0). With several children one bone
    // runs to this mean point and one from there to each joint, 1 + 3 = 4.
    expectPoint(hub->bones[0]->second, VtPoint(0, 2.0f / 3, 0));
    for (int i = 0; i < 3; ++i) {
        expectPoint(hub->bones[size_t(i + 1)]->first, VtPoint(0, 2.0f / 3, 0));
        expectPoint(hub->bones[size_t(i + 1)]->second, joints[i]);
    }
    // Leaves get one point bone, and keep exactly one bone.
    ASSERT_EQ(model.body(2)->bones.size(), 1u);
    expectPoint(model.body(2)->bones[0]->second, VtPoint(0, 0, 0));
    // The old point bone is cleared first, so the leaf has just the one given here, which the
    // second run must recognise and keep.
    model.body(3)->clearBones();
    model.body(3)->addBone(VagBone(VtPoint(0, 0, 0), VtPoint(0, 5, 0)));
    bool created = true;
    model.buildBones(model.maxMaterialId(), true, &created);
    // Nothing is added on the second run, for the hub either, and the flag is set to false rather
    // than left as it was.
    EXPECT_FALSE(created);
    expectPoint(model.body(3)->bones[0]->second, VtPoint(0, 5, 0));
    EXPECT_TRUE(model.body(0)->bones.empty());
}

TEST(ModelScaling, SubtreeMasses)
{
    VagModel model;
    model.initDefaults();
    VagBody* box = model.addChildBody(model.body(0), 1);
    model.addChildBody(box, 2);  // no elements, no bones: mass 1
    auto* p = new VagPolygon;
    VagVertex* a = addVertex(box, VtPoint(0, 0, 0));
    VagVertex* b = addVertex(box, VtPoint(2, 3, 0));
    // The corners span 2 by 3 by 4, which gives the box a volume of 24.
    VagVertex* c = addVertex(box, VtPoint(2, 3, 4));
    p->setVertices({a, b, c});
    box->addElement(p);
    // The mass is taken from the bounding box, so this has to run after the element is added.
    box->updateBoundingBox();
    VaMapping mapping;
    for (int id = 1; id <= 2; ++id) {
        auto* map = new VaUnlockedBodyMap(id);
        map->appendSimpleTransform(1, id);
        mapping.addBodyMap(map);
    }
    mapping.setNumVariables(2);
    VtArray<float> masses;
    VagComputeVariableMasses(mapping, model, masses);
    ASSERT_EQ(masses.count(), 2);
    // A variable counts what it moves: turning body 1 also carries body 2, while the second
    // variable moves body 2 alone.
    EXPECT_FLOAT_EQ(masses[0], 25);  // 2 * 3 * 4 plus the child's 1
    EXPECT_FLOAT_EQ(masses[1], 1);
}

TEST(ModelScaling, RebindTakesTheHeaviestWeightEffectFirstOnATie)
{
    // The weight is the parent's share and the rest stays with the child: 0.7 against 0.3 moves
    // the polygon, 0.3 against 0.7 does not, and at 0.5 the effect's body wins the tie.
    struct { float weight; bool moves; } cases[] = {{0.7f, true}, {0.5f, true}, {0.3f, false}};
    for (const auto& c : cases) {
        TwoBodies f;
        auto* p = new VagPolygon;
        std::vector<VagVertex*> corners;
        for (VtPoint q : {VtPoint(0, 0, 0), VtPoint(0, 1, 0), VtPoint(0, 0, 1)}) {
            VagVertex* v = addVertex(f.child, q);
            v->addEffect(new VagVertexFlexEffect(c.weight));
            corners.push_back(v);
        }
        p->setVertices(corners);
        f.child->addElement(p);
        f.ready();
        f.model.rebindElementsByWeight();
        EXPECT_EQ(f.parent->elementCount, c.moves ? 1 : 0) << c.weight;
        EXPECT_EQ(f.child->elementCount, c.moves ? 0 : 1) << c.weight;
        if (!c.moves) continue;
        // The copy stays in place: the child's origin is (1, 0, 0).
        const auto* moved = static_cast<const Vag_VertexElement*>(f.parent->elements[0]);
        ASSERT_EQ(moved->verts.size(), 3u);
        expectPoint(moved->verts[0]->position(), VtPoint(1, 0, 0));
        // The corners left the child along with their polygon.
        EXPECT_TRUE(f.child->vertices.empty());
    }
    vtMessages.clear();
}

TEST(ModelScaling, MergedBodyElementsJoinTheTarget)
{
    TwoBodies f;
    auto* p = new VagPolygon;
    std::vector<VagVertex*> corners;
    for (VtPoint q : {VtPoint(0, 0, 0), VtPoint(0, 1, 0), VtPoint(0, 0, 1)}) corners.push_back(addVertex(f.child, q));
    p->setVertices(corners);
    f.child->addElement(p);
    f.ready();
    // Source, then target, then the transform from the source's frame to the target's: corner (0,
    // 1, 0) becomes (1, 1, 0).
    f.model.mergeBody(2, 1, at(1, 0, 0), true);
    f.model.mergeBody(77, 1, at(1, 0, 0), true);  // no such source: skipped
    EXPECT_EQ(f.child->elementCount, 0);
    // One element, not two, also shows that the merge from the missing body added nothing.
    ASSERT_EQ(f.parent->elementCount, 1);
    const auto* moved = static_cast<const Vag_VertexElement*>(f.parent->elements[0]);
    expectPoint(moved->verts[1]->position(), VtPoint(1, 1, 0));
    ASSERT_NE(f.model.body(2), nullptr);  // the source stays
    vtMessages.clear();
}

}  // namespace
