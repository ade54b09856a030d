// Operations across a tree of animations: body lists and groups, pairs
// across the tree, common ancestors, enabling groups, transforms along the
// tree and body matrices and bounds.
#include "drawable/tests/VagAnimTreeScene.h"

#include "drawable/VagAnimTransforms.h"
#include "geometry/VtEuler.h"

#include <cmath>
#include <random>

using namespace animtree_test;

namespace {

// 0 -> 1 {2 {4}, 3}, 5: body 2 is driven, everything else is not.
struct Skeleton {
    // The animation is handed plain pointers to the model, mapping and motion. Members are
    // destroyed in reverse order, so declaring anim last makes it go before what it points to.
    VagModel model;
    // The single map(2) call unlocks six transforms and numbers their variables 1 to 6. The
    // motion's frames must therefore hold six values: variable 3 of frame 2 is 0.01 * 2 * 3 + 0.1
    // * 3 = 0.36.
    std::unique_ptr<VaConvertMotionMapping> mapping = MappingBuilder().map(2).build();
    std::unique_ptr<VaMotion> motion = motionWithIds({1, 2, 3}, 6);
    VagAnim anim;
    // With mapped false the mapping is built but not set, so no body counts as driven while the
    // skeleton and motion stay the same.
    explicit Skeleton(bool mapped = true)
    {
        // A parent has to be listed before its children, because buildSkeleton looks it up in the
        // model while adding the child. Body 4 comes before body 3 here, so depth-first lists read
        // 2, 4, 3 and can be told from lists sorted by id.
        buildSkeleton(model, {{1, 0}, {2, 1}, {4, 2}, {3, 1}, {5, 0}});
        anim.setModel(&model);
        if (mapped) anim.setMapping(mapping.get());
        anim.setMotion(motion.get());
    }
    VagBody* body(int id) { return model.body(id); }
};

TEST(AnimBodyLists, ListsOverTheSkeletonWithAndWithoutMapping)
{
    Skeleton s;
    VtList<VagBody*> driven;
    // The result tells whether a driven body was found at or below the start. The walk from body 0
    // finds body 2, while body 5 is neither driven nor has driven bodies below it and leaves its
    // list empty.
    EXPECT_TRUE(s.anim.collectDrivenBodies(s.body(0), driven, false));
    EXPECT_EQ(ids(driven), std::vector<int>({2}));
    VtList<VagBody*> none;
    EXPECT_FALSE(s.anim.collectDrivenBodies(s.body(5), none, false));

    struct Case {
        const char* what;
        VtList<VagBody*> got;
        std::vector<int> expected;
    };
    // Body 1 is not driven but has driven body 2 below it, so topBodies gives 2 in its place and
    // leaves out its other child 3. Body 5 has nothing driven below it and stands for itself.
    // Ancestor lists start at the body asked for and stop short of body 0.
    Case cases[] = {
        {"topBodies", s.anim.topBodies(false), {2, 5}},
        {"topDrivenBodies", s.anim.topDrivenBodies(), {2}},
        {"descendants of 1", s.anim.descendantBodies(s.body(1)), {2, 4, 3}},
        {"descendants of 0", s.anim.descendantBodies(s.body(0)), {1, 2, 4, 3, 5}},
        {"ancestors of 4", s.anim.bodyAndAncestors(s.body(4)), {4, 2, 1}},
        {"ancestors of 5", s.anim.bodyAndAncestors(s.body(5)), {5}},
        {"ancestors of 0", s.anim.bodyAndAncestors(s.body(0)), {}},
        // descendants first, then the top body
        {"group of 4", s.anim.bodyGroupOf(4), {4, 2}},
        // no top body above 1: its own descendants, then itself
        {"group of 1", s.anim.bodyGroupOf(1), {2, 4, 3, 1}},
        {"group of 3", s.anim.bodyGroupOf(3), {3}},
        {"group of a bad id", s.anim.bodyGroupOf(77), {}},
        // the top body first, then its descendants
        {"driven group of 4", s.anim.drivenBodyGroup(s.body(4)), {2, 4}},
        {"driven group of 3", s.anim.drivenBodyGroup(s.body(3)), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(c.got), c.expected) << c.what;

    EXPECT_EQ(s.anim.countTopDrivenBodies(), 1);
    EXPECT_EQ(s.anim.firstTopBody(), s.body(2));
    EXPECT_EQ(s.anim.topBodyAbove(s.body(4)), s.body(2));
    // The way up from 3 passes only body 1, and neither is a top body. That is also why the group
    // of 3 above is 3 alone.
    EXPECT_EQ(s.anim.topBodyAbove(s.body(3)), nullptr);
    EXPECT_EQ(s.anim.drivenBodyAbove(s.body(4)), s.body(2));
    EXPECT_EQ(s.anim.drivenBodyAbove(s.body(5)), nullptr);

    // Once nothing is driven, the children of body 0 become the top bodies, but they do not count
    // as top driven bodies.
    Skeleton unmapped(false);
    EXPECT_EQ(ids(unmapped.anim.topBodies(false)), std::vector<int>({1, 5}));
    EXPECT_TRUE(unmapped.anim.topDrivenBodies().isEmpty());
    EXPECT_EQ(unmapped.anim.countTopDrivenBodies(), 0);
}

TEST(AnimBodyLists, PassEnabledLooksThroughEnabledRecordsOnly)
{
    Skeleton s;
    s.anim.enableBody(1);
    EXPECT_EQ(ids(s.anim.topBodies(false)), std::vector<int>({2, 5}));  // flags play no part
    // With the argument true the walk goes through enabled body 1 to its children. So 3, which
    // body 1 otherwise keeps out of the list, now appears beside 2.
    EXPECT_EQ(ids(s.anim.topBodies(true)), std::vector<int>({2, 3, 5}));
    s.anim.disableBody(1);
    // An enabled driven body is passed over and never taken itself.
    s.anim.enableBody(2);
    // As 2 is passed over, the search below body 1 finds nothing driven, and body 1 is taken as if
    // the branch had no mapping. The search for driven bodies from body 0 fails for the same
    // reason.
    EXPECT_EQ(ids(s.anim.topBodies(true)), std::vector<int>({1, 5}));
    VtList<VagBody*> driven;
    EXPECT_FALSE(s.anim.collectDrivenBodies(s.body(0), driven, true));
}

TEST(AnimBodyLists, ADrivenRootHidesDrivenBodiesBelowIt)
{
    VagModel model;
    buildSkeleton(model, {{1, 0}, {2, 1}});
    // Both bodies are driven, with variables 1 to 6 for body 1 and 7 to 12 for body 2. The search
    // stops at the first driven body on each branch, so 2 stays hidden. No motion is set: being
    // driven depends on the mapping alone.
    auto mapping = MappingBuilder().map(1).map(2).build();
    VagAnim anim;
    anim.setModel(&model);
    anim.setMapping(mapping.get());
    EXPECT_EQ(ids(anim.topDrivenBodies()), std::vector<int>({1}));
    EXPECT_EQ(ids(anim.topBodies(false)), std::vector<int>({1}));
}

TEST(AnimBodyLists, SelectedBodiesFollowRecordOrder)
{
    Skeleton s;
    s.anim.bodyData(5)->setSelected(true);
    s.anim.bodyData(3)->setSelected(true);
    // The array starts with seven elements and must come back with two, so the call sets the size
    // itself and does not just fill the front.
    VtArray<VagBody*> selected(7);
    s.anim.selectedBodies(selected);
    ASSERT_EQ(selected.count(), 2);
    EXPECT_EQ(selected[0], s.body(3));  // record order, not selection order
    EXPECT_EQ(selected[1], s.body(5));
}

// A three-level tree: P (the skeleton) with C hung under body 5 and D hung
// on P itself; G below C. C has no mapping; G and D have the mapped model.
struct Tree {
    Skeleton p;
    VagModel modelC;
    VagModel modelG;
    // Bodies 1 and 3 take variables 1 to 6 and 7 to 12, which is why motionG has twelve. Body 2
    // stays unmapped below driven body 1 and must not show up as a top body.
    std::unique_ptr<VaConvertMotionMapping> mappingG = MappingBuilder().map(1).map(3).build();
    std::unique_ptr<VaMotion> motionG = motionWithIds({1, 2, 3}, 12);
    VagAnim c, g, d;
    Tree()
    {
        buildSkeleton(modelC, {{1, 0}, {2, 0}});
        buildSkeleton(modelG, {{1, 0}, {2, 1}, {3, 0}});
        c.setModel(&modelC);
        g.setModel(&modelG);
        g.setMapping(mappingG.get());
        g.setMotion(motionG.get());
        // D shares the model and mapping with G but gets no motion. The body lists still work for
        // it, since they need no frame data.
        d.setModel(&modelG);
        d.setMapping(mappingG.get());
        // A constructor cannot use the ASSERT macros, because they return from the function on
        // failure, so a failed link is reported and construction goes on. C is linked before D,
        // and this order decides their order in the pair lists.
        EXPECT_TRUE(p.anim.addChildAtBody(5, &c));
        EXPECT_TRUE(p.anim.addChild(&d));
        EXPECT_TRUE(c.addChild(&g));
    }
};

// Joins the two parallel lists into pairs that can be compared. The loop is bounded by the bodies
// alone, so the animation list must be at least as long, and surplus animations would go
// unnoticed.
std::vector<std::pair<VagAnim*, int>> pairs(const VtList<VagBody*>& b, const VtList<VagAnim*>& a)
{
    std::vector<std::pair<VagAnim*, int>> out;
    VtListReadIterator<VagBody*> ib(b);
    VtListReadIterator<VagAnim*> ia(a);
    while (!ib.atEnd()) {
        VagBody* body = *ib.next();
        out.emplace_back(*ia.next(), body->id());
    }
    return out;
}

TEST(AnimBodyLists, PairsAcrossAThreeLevelTree)
{
    Tree t;
    typedef std::vector<std::pair<VagAnim*, int>> Pairs;
    {
        VtList<VagBody*> b;
        VtList<VagAnim*> a;
        t.p.anim.collectTopBodyPairs(b, a, false);
        // P first, then its children in order (C before G, depth first, then D);
        // C without a mapping gives the children of its body 0.
        EXPECT_EQ(
            pairs(b, a),
            Pairs({{&t.p.anim, 2}, {&t.p.anim, 5}, {&t.c, 1}, {&t.c, 2}, {&t.g, 1}, {&t.g, 3}, {&t.d, 1}, {&t.d, 3}}));
    }
    {
        VtList<VagBody*> b;
        VtList<VagAnim*> a;
        // The mapping is asked for per animation, not per body. P keeps its undriven body 5, C
        // drops out with both of its bodies, and the walk still goes through C to reach G. That
        // leaves 8 - 2 = 6 pairs.
        t.p.anim.collectMappedTopBodyPairs(b, a);
        EXPECT_EQ(pairs(b, a), Pairs({{&t.p.anim, 2}, {&t.p.anim, 5}, {&t.g, 1}, {&t.g, 3}, {&t.d, 1}, {&t.d, 3}}));
    }
    EXPECT_EQ(t.p.anim.countTopBodyPairs(), 8);
    EXPECT_EQ(t.p.anim.countMappedTopBodyPairs(), 6);
    EXPECT_TRUE(t.p.anim.hasTopBodies());

    VagAnim* a = nullptr;
    VagBody* body = nullptr;
    t.c.findFirstTopBody(a, body);
    EXPECT_EQ(a, &t.c);
    EXPECT_EQ(body, t.modelC.body(1));

    VtArray<VagAnim*> anims;
    VtDArray<int> bodyIds;
    // Direct children hung on a body are reported, each with the id of that body. D hangs on P
    // itself and G is a child of C, so just C and body 5 remain.
    t.p.anim.childAnimationsByBody(anims, bodyIds);
    ASSERT_EQ(anims.count(), 1);
    EXPECT_EQ(anims[0], &t.c);
    EXPECT_EQ(bodyIds[0], 5);

    VagAnim empty;
    EXPECT_FALSE(empty.hasTopBodies());
    // Both variables still hold C and its body 1 from the earlier call, so the null checks prove
    // that a failed search resets its outputs.
    empty.findFirstTopBody(a, body);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(body, nullptr);
}

TEST(AnimBodyLists, CommonAncestors)
{
    Skeleton p;
    VagAnim x, y, z, w, lone;
    // x and y hang under body 4, z under body 5, and w on x itself. This gives pairs that meet in
    // the same body, in the same animation by different bodies, and in one of the two animations
    // themselves.
    ASSERT_TRUE(p.anim.addChildAtBody(4, &x));
    ASSERT_TRUE(p.anim.addChildAtBody(4, &y));
    ASSERT_TRUE(p.anim.addChildAtBody(5, &z));
    ASSERT_TRUE(x.addChild(&w));

    // A body is returned only if both ways down leave the common animation through that same body.
    // x and y share body 4, while x and z part at bodies 4 and 5 and get P with no body. If one of
    // the two is the ancestor, as with w and x, there is no body either, and unrelated trees give
    // no animation.
    struct Case {
        VagAnim* a;
        VagAnim* b;
        VagAnim* anim;
        int body;  // -1 for none
    } cases[] = {
        {&x, &y, &p.anim, 4}, {&x, &z, &p.anim, -1}, {&w, &y, &p.anim, 4},
        {&w, &x, &x, -1},     {&x, &x, &x, -1},      {&x, &lone, nullptr, -1},
    };
    for (const Case& c : cases) {
        const VagAnimBody_t r = VagAnim::commonAncestor(c.a, c.b);
        EXPECT_EQ(r.animation, c.anim);
        EXPECT_EQ(r.body ? r.body->id() : -1, c.body);
    }
    VtList<VagAnim*> three;
    three.append(&x);
    three.append(&y);
    three.append(&w);
    // The result has to hold for the whole list: x and w alone would meet in x, but y moves the
    // common point up to P at body 4. A set with a single member gives that member and no body.
    VagAnimBody_t r = VagAnim::commonAncestorOf(three);
    EXPECT_EQ(r.animation, &p.anim);
    ASSERT_NE(r.body, nullptr);  // all three hang under body 4
    EXPECT_EQ(r.body->id(), 4);
    VagAnimSet set;
    set.insert(&x);
    r = VagAnim::commonAncestorOf(set);
    EXPECT_EQ(r.animation, &x);
    EXPECT_EQ(r.body, nullptr);

    VtList<VagAnimBody_t> path;
    // A path starts with an empty entry, then runs from the root down to the animation, so even an
    // animation without a parent gives two entries.
    VagAnim::collectPath(path, &lone);
    ASSERT_EQ(path.count(), 2);
    EXPECT_EQ(*path[0], VagAnimBody_t());
    EXPECT_EQ(*path[1], VagAnimBody_t(&lone, nullptr));
    // The list is refilled, not appended to: the empty entry, P, x and w make 4. An entry names
    // the body through which the next animation hangs, so P carries body 4, while x carries none
    // because w hangs on x itself.
    VagAnim::collectPath(path, &w);
    ASSERT_EQ(path.count(), 4);
    EXPECT_EQ(*path[1], VagAnimBody_t(&p.anim, p.body(4)));
    EXPECT_EQ(*path[2], VagAnimBody_t(&x, nullptr));
}

TEST(AnimBodyLists, Sets)
{
    Skeleton s;
    VagAnim other;
    VtArray<VagAnimBody_t> list(3);
    list[0] = VagAnimBody_t(&s.anim, s.body(1));
    list[1] = VagAnimBody_t(&s.anim, s.body(1));
    list[2] = VagAnimBody_t(&other, nullptr);
    VagAnimBodySet set;
    set.add(&s.anim, s.body(5));
    set = list;
    EXPECT_EQ(set.bodyCount(), 2);
    EXPECT_TRUE(set.contains(&s.anim, s.body(1)));
    EXPECT_FALSE(set.contains(&s.anim, s.body(5)));  // emptied first
    EXPECT_TRUE(set.hasBodies());
    VagAnimBodySet none;
    EXPECT_FALSE(none.hasBodies());

    VtArray<VagAnim*> anims(2);
    anims[0] = &other;
    anims[1] = &s.anim;
    VagAnimSet a, b;
    a.insertAll(anims);
    a.insertInto(b);
    VtList<VagAnim*> out;
    b.appendTo(out);
    EXPECT_EQ(out.count(), 2);
    EXPECT_TRUE(b.contains(&other));
}

// enableBody counting: how often the child animation is visited.
class CountingAnim : public VagAnim {
public:
    // The count works because group operations enable bodies one at a time through this virtual
    // call. The base method is still called so that the flags really change.
    void enableBody(int bodyId) override
    {
        ++enables;
        VagAnim::enableBody(bodyId);
    }
    int enables = 0;
};

TEST(AnimBodyLists, EnablingGroups)
{
    Skeleton s;
    // The subtree includes the body it starts from, so 1 is enabled with 2, 4 and 3. Body 5 is
    // outside it and keeps allBodiesEnabled false until the call on body 0.
    s.anim.enableBodySubtree(1);
    for (int id : {1, 2, 3, 4}) EXPECT_TRUE(s.anim.bodyData(id)->enabled) << id;
    EXPECT_FALSE(s.anim.bodyData(5)->enabled);
    EXPECT_FALSE(s.anim.allBodiesEnabled());
    s.anim.enableBodySubtree(0);
    EXPECT_TRUE(s.anim.allBodiesEnabled());
    s.anim.disableBodySubtree(2);
    EXPECT_FALSE(s.anim.bodyData(2)->enabled);
    EXPECT_FALSE(s.anim.bodyData(4)->enabled);
    EXPECT_TRUE(s.anim.bodyData(3)->enabled);
    EXPECT_FALSE(s.anim.allBodiesEnabled());

    Skeleton t;
    // The way up from 4 enables 4, 2 and 1 and stops before the record of body 0.
    t.anim.enableBodyAndAncestors(4);
    for (int id : {1, 2, 4}) EXPECT_TRUE(t.anim.bodyData(id)->enabled) << id;
    EXPECT_FALSE(t.anim.bodyData(0)->enabled);
    t.anim.enableBodyGroup(3);
    EXPECT_TRUE(t.anim.bodyData(3)->enabled);
    // The group of 4 is 4 and its top body 2. Body 1 lies above the top body and keeps the flag it
    // got from the ancestor call.
    t.anim.disableBodyGroup(4);
    EXPECT_FALSE(t.anim.bodyData(2)->enabled);
    EXPECT_FALSE(t.anim.bodyData(4)->enabled);
    EXPECT_TRUE(t.anim.bodyData(1)->enabled);
    t.anim.enableBodyGroup(99);  // no such body: nothing

    Skeleton u;
    u.anim.bodyData(1)->setSelected(true);
    // Descendants are meant strictly: selected body 1 passes the enabling on to 2, 4 and 3 and
    // stays disabled itself.
    u.anim.enableSelectedDescendants();
    for (int id : {2, 3, 4}) EXPECT_TRUE(u.anim.bodyData(id)->enabled) << id;
    EXPECT_FALSE(u.anim.bodyData(1)->enabled);
}

TEST(AnimBodyLists, SelectedDrivenGroupsVisitTheChildrenOncePerSelectedBody)
{
    // The parent's selection drives the visits to the child. With none selected the child is left
    // alone although its own body 2 is selected; with one it enables its group of two bodies once,
    // and with two it does so again, giving 0, 2 and 4 calls.
    for (int selectedCount : {0, 1, 2}) {
        Skeleton p;
        VagModel childModel;
        buildSkeleton(childModel, {{1, 0}, {2, 1}});
        auto childMapping = MappingBuilder().map(1).build();
        CountingAnim child;
        child.setModel(&childModel);
        child.setMapping(childMapping.get());
        child.bodyData(2)->setSelected(true);  // its driven group is 1 and 2
        ASSERT_TRUE(p.anim.addChild(&child));
        if (selectedCount >= 1) p.anim.bodyData(4)->setSelected(true);
        // Body 3 has an empty driven group, so it enables nothing in the parent, yet it still
        // causes a second visit to the child.
        if (selectedCount >= 2) p.anim.bodyData(3)->setSelected(true);
        p.anim.enableSelectedDrivenGroups();
        EXPECT_EQ(child.enables, 2 * selectedCount) << selectedCount;
        EXPECT_EQ(p.anim.bodyData(2)->enabled, selectedCount >= 1);
        EXPECT_EQ(p.anim.bodyData(4)->enabled, selectedCount >= 1);
        EXPECT_FALSE(p.anim.bodyData(3)->enabled);  // 3 has no driven body above it
        // The child is unlinked while both animations still exist. The child, its mapping and its
        // model are locals of this loop pass and end with it.
        p.anim.removeChild(&child);
    }
}

TEST(AnimBodyLists, ShownBodyPairs)
{
    Tree t;
    t.p.anim.bodyData(3)->setSelected(true);
    t.g.bodyData(1)->setSelected(true);
    VtDArray<VagAnimBody_t> out(5);
    // The array starts with five elements, and the loop looks for the two selected bodies at any
    // position, so neither their order nor further entries matter here.
    t.p.anim.shownBodyPairs(out, true, {});
    bool sawP3 = false, sawG1 = false;
    for (int i = 0; i < out.count(); ++i) {
        sawP3 |= out[i] == VagAnimBody_t(&t.p.anim, t.p.body(3));
        sawG1 |= out[i] == VagAnimBody_t(&t.g, t.modelG.body(1));
    }
    EXPECT_TRUE(sawP3);
    EXPECT_TRUE(sawG1);
    // Hiding the root hides the tree below it as well: the selected body of G is gone too,
    // although G itself was not hidden.
    t.p.anim.hidden = true;
    t.p.anim.shownBodyPairs(out, true, {});
    EXPECT_EQ(out.count(), 0);
}

// --- transforms along the tree ---------------------------------------------------------------

VtCoordSystem localAt(const VaFrame* f, const VaMapping* mapping, const VagBody* b)
{
    // Returns the matrix by value so that it can be used inside the larger products below.
    VtCoordSystem m;
    VagMappingBodyTransform(m, f, mapping, b);
    return m;
}

// S * F * T of one body.
VtCoordSystem sft(const VtCoordSystem& f, const VagBody* b)
{
    // Points are row vectors, with the translation in row 3, so the leftmost factor acts first:
    // scale, then frame transform, then rest transform. Scaling afterwards instead would stretch
    // the rest translation too.
    VtCoordSystem x;
    VtCoordSystemMultiply(x, f, b->restTransform);
    VtCoordSystemPreScale(x, b->scale(), b->scale(), b->scale());
    return x;
}

TEST(AnimTransforms, BodyTransformsAtAFrame)
{
    VagModel model;
    buildSkeleton(model, {{1, 0}, {2, 1}, {3, 0}});
    // The two scales differ, so a body using the wrong one would show. Along the chain from body 2
    // they multiply to 0.5 * 2 = 1.
    model.body(1)->bodyScale = 2.0f;
    model.body(2)->bodyScale = 0.5f;
    auto mapping = MappingBuilder().map(1).map(2).build();
    auto motion = motionWithIds({1, 4}, 12);
    VagAnim anim;
    anim.setModel(&model);
    anim.setMapping(mapping.get());
    anim.setMotion(motion.get());
    // Frames are looked up by id: this is the second frame of the motion, with id 4. Ids 2 and 3
    // are gaps.
    const VaFrame* f = anim.frameData(4);
    const VagBody* b1 = model.body(1);
    const VagBody* b2 = model.body(2);

    VtCoordSystem expected, got;
    // The child's factor stands left of its parent's, as a point goes from the space of body 2 to
    // that of body 1 and on to the root.
    VtCoordSystemMultiply(expected, sft(localAt(f, mapping.get(), b2), b2), sft(localAt(f, mapping.get(), b1), b1));
    VagBodyTransformAtFrame(got, f, mapping.get(), b2, true);
    expectMatrix(got, expected);
    // Without its own frame transform: scale and rest transform kept, the
    // ancestors' frame transforms too.
    VtCoordSystemMultiply(expected, sft(VtCoordSystem(1.0f), b2), sft(localAt(f, mapping.get(), b1), b1));
    VagBodyTransformAtFrame(got, f, mapping.get(), b2, false);
    expectMatrix(got, expected);
    // No frame at all: the rest chain.
    VtCoordSystem rest;
    b2->composeToRoot(rest);
    VagBodyTransformAtFrame(got, nullptr, mapping.get(), b2, true);
    expectMatrix(got, rest);

    // An unmapped body under body 0 is its rest transform on every frame.
    for (int n : {1, 4}) {
        anim.setFrame(n);
        anim.bodyTransform(got, 3);
        expectMatrix(got, model.body(3)->restTransform);
    }
    anim.setFrame(2);  // not keyed, hold mode 0: no current frame data
    // Without current frame data the method gives the identity. This differs from
    // VagBodyTransformAtFrame, which answers a null frame with the rest chain. Asking for frame 4
    // by number works even while the animation stands on 2.
    anim.bodyTransform(got, 2);
    expectMatrix(got, VtCoordSystem(1.0f));
    anim.bodyTransformAt(got, 2, 4, nullptr);
    VagBodyTransformAtFrame(expected, f, mapping.get(), b2, true);
    expectMatrix(got, expected);

    // Points into and out of a body, and directions.
    const VtPoint p(0.3f, -1.0f, 2.0f);
    VtPoint q, back;
    anim.pointFromBodyAt(q, p, b2, f);
    anim.pointIntoBodyAt(back, q, b2, f);
    expectPoint(back, p);
    anim.pointFromBody(q, p, b2);
    anim.pointIntoBody(back, q, b2);
    expectPoint(back, p);
    VtPoint dir;
    anim.directionIntoBody(dir, VtPoint(1, 0, 0), b2);
    VtPoint rebuilt;
    // Turning the direction back with the rest chain's 3x3 part must restore the x axis, so
    // directionIntoBody works on the rest pose and ignores translation. The length survives
    // because the scales 2 and 0.5 cancel.
    VtMatrix3TransformVector(rebuilt, dir, VtMatrix3(rest));
    expectPoint(rebuilt, VtPoint(1, 0, 0));
    // Starts as true so that the false checked below must have been written by the call.
    bool ok = true;
    anim.pointIntoBodyCurrent(q, p, b2, ok);
    EXPECT_FALSE(ok);  // frame 2 has no data
}

TEST(AnimTransforms, PlacementsAndChains)
{
    Skeleton p;
    VagModel childModel;
    buildSkeleton(childModel, {{1, 0}});
    auto childMotion = motionWithIds(range(1, 20), 6);
    auto childMapping = MappingBuilder().map(1).build();
    VagAnim hung, loose;
    hung.setModel(&childModel);
    hung.setMapping(childMapping.get());
    hung.setMotion(childMotion.get());
    loose.setModel(&childModel);
    hung.ownMatrix = translation(1, 2, 3);
    // The turn is multiplied in front, so it acts before the translation and leaves the offset (1,
    // 2, 3) unchanged.
    VtCoordSystemPreRotateX(hung.ownMatrix, 0.4f);
    loose.ownMatrix = translation(-2, 0, 1);
    // Assigning here destroys the three-frame motion the animation was given, so the new pointer
    // has to be set before a frame is read. Twenty frames are needed for parent frame 10 and child
    // frame 7.
    p.motion = motionWithIds(range(1, 20), 6);
    p.anim.setMotion(p.motion.get());
    ASSERT_TRUE(p.anim.addChildAtBody(4, &hung));
    ASSERT_TRUE(p.anim.addChild(&loose));
    // An offset of 3 puts the child three frames behind its parent: parent frame 10 is child frame
    // 7.
    hung.setFrameOffset(3);

    VtCoordSystem got, expected, body4;
    // The chain runs from the animation asked down to the given one and leaves out the asked
    // animation's own placement, so the chain to itself is the identity.
    p.anim.chainTransform(got, &p.anim);
    expectMatrix(got, VtCoordSystem(1.0f));
    p.anim.chainTransform(got, &loose);
    expectMatrix(got, loose.ownMatrix);

    // A body-hung child at its frame 7 stands on its parent's frame 10.
    p.anim.bodyTransformAt(body4, 4, 10, nullptr);
    VtCoordSystemMultiply(expected, hung.ownMatrix, body4);
    hung.placementAt(got, 7, nullptr);
    expectMatrix(got, expected);
    p.anim.chainTransformAt(got, &hung, 7, nullptr);
    expectMatrix(got, expected);

    p.anim.setFrame(10);  // the child follows at 7
    EXPECT_EQ(hung.frame(), 7);
    hung.placement(got);
    expectMatrix(got, expected);
    p.anim.chainTransformAtCurrentFrames(got, &hung);
    expectMatrix(got, expected);

    VtCoordSystem rel, inv, twice;
    // Takes the space of hung into that of loose: up through hung's placement, then down through
    // the inverse of loose's. The value in expected still holds, as the animations stand on frames
    // 10 and 7.
    p.anim.relativeTransform(rel, &hung, &loose);
    VtCoordSystemInvertScaledRigid(inv, loose.ownMatrix);
    VtCoordSystemMultiply(twice, expected, inv);
    expectMatrix(rel, twice);

    // Points along the chain come back with the inverse.
    const VtPoint a(1, 1, 1);
    VtPoint b, c;
    // The frame number belongs to the child, so 7 makes the parent's body be read at 10. Both
    // directions must use the same frame for the point to come back.
    p.anim.chainPointAt(b, a, &hung, 7);
    p.anim.chainPointInverseAt(c, b, &hung, 7, nullptr);
    expectPoint(c, a);
    p.anim.placementPoint(b, a, &hung);
    p.anim.placementPointInverse(c, b, &hung);
    expectPoint(c, a);

    // bodyInAncestor on the parent: the body in the child's own space
    // (the child's placement is not part of it).
    VtCoordSystem inAncestor, own;
    p.anim.bodyInAncestor(inAncestor, 7, &hung, 1);
    VagBodyTransformAtFrame(own, hung.frameData(7), childMapping.get(), childModel.body(1), true);
    expectMatrix(inAncestor, own);

    // A chain can be posed if its animations have the frame data they need and the bodies they
    // hang on can be posed too. At parent frame 22 the child's frame 19 exists, but body 4 has no
    // pose beyond frame 20, so the chain fails.
    EXPECT_TRUE(p.anim.chainIsPosable(&hung));
    p.anim.setFrame(22);  // the child on 19 has data, the parent body has none
    EXPECT_EQ(hung.frame(), 19);
    EXPECT_FALSE(p.anim.chainIsPosable(&hung));
    EXPECT_TRUE(p.anim.chainIsPosable(&loose));  // no motion of its own, hung on no body
    p.anim.setFrame(40);
    EXPECT_FALSE(hung.chainIsPosable(&hung));  // its own frame 37 has no data
    p.anim.removeChild(&hung);
    p.anim.removeChild(&loose);
}

TEST(AnimTransforms, AveragesCountOutWhatCannotBePosed)
{
    Skeleton p;
    VagModel childModel;
    buildSkeleton(childModel, {{1, 0}});
    auto childMapping = MappingBuilder().map(1).build();
    auto childMotion = motionWithIds({5}, 6);
    VagAnim child;
    child.setModel(&childModel);
    child.setMapping(childMapping.get());
    child.setMotion(childMotion.get());
    ASSERT_TRUE(p.anim.addChild(&child));
    p.anim.setFrame(1);  // the child stands on 1, which it lacks

    VtList<VagAnim*> anims;
    VtList<VagBody*> bodies;
    anims.append(&p.anim);
    bodies.append(p.body(3));
    anims.append(&child);
    bodies.append(childModel.body(1));
    anims.append(&p.anim);
    bodies.append(p.body(5));
    VtPoint out, o3, o5;
    bool ok = false;
    // Three pairs go in and the child's cannot be posed at frame 1, so the sum is divided by 2 and
    // not by 3. Bodies 3 and 5 have nothing driven on their way to the root, so their rest origins
    // can serve as the expected values.
    p.anim.averageBodyPoint(false, out, anims, bodies, ok);
    ASSERT_TRUE(ok);
    p.anim.bodyRestOrigin(o3, p.body(3));
    p.anim.bodyRestOrigin(o5, p.body(5));
    expectPoint(out, VtPoint((o3.x + o5.x) / 2, (o3.y + o5.y) / 2, (o3.z + o5.z) / 2));

    // The lists are taken in step up to the shorter one.
    anims.append(&child);
    p.anim.averageBodyPoint(false, out, anims, bodies, ok);
    EXPECT_TRUE(ok);

    VtList<VagAnim*> noAnims;
    VtList<VagBody*> noBodies;
    // The flag is still true from the call before. With nothing to average it must be set to
    // false, since there is no count to divide by.
    p.anim.averageBodyPoint(true, out, noAnims, noBodies, ok);
    EXPECT_FALSE(ok);

    // At frame 5 of the parent's time line the child is posed at 5.
    p.motion = motionWithIds(range(1, 10), 6);
    p.anim.setMotion(p.motion.get());
    VtList<VagAnim*> childOnly;
    VtList<VagBody*> childBody;
    childOnly.append(&child);
    childBody.append(childModel.body(1));
    p.anim.averageBodyPointAt(false, out, childOnly, childBody, 5, ok);
    ASSERT_TRUE(ok);
    VtPoint expected;
    child.bodyOriginAt(expected, childModel.body(1), 5);
    expectPoint(out, expected);
    // One frame earlier the child has no data and is the only entry, so nothing is left to average
    // and the call fails.
    p.anim.averageBodyPointAt(false, out, childOnly, childBody, 4, ok);
    EXPECT_FALSE(ok);
    p.anim.removeChild(&child);
}

TEST(AnimTransforms, ComposeAndDecomposeAreInverse)
{
    std::mt19937 random(7);
    // The middle angle stays within 1.5, below a quarter turn of about 1.571, where Euler angles
    // stop being unique. Scales of at least 0.2 keep the rows clear of zero and of sign changes,
    // which could not be recovered from the matrix.
    std::uniform_real_distribution<float> any(-3.0f, 3.0f), half(-1.5f, 1.5f), positive(0.2f, 3.0f);
    for (int i = 0; i < 50; ++i) {
        const VtPoint t(any(random), any(random), any(random));
        const VtPoint angles(any(random), half(random), any(random));
        const VtPoint s(positive(random), positive(random), positive(random));
        VtCoordSystem m, again;
        VagComposeTransformEuler(m, t, angles, s);
        VtPoint t2, a2, s2;
        VagDecomposeTransform(t2, a2, s2, m);
        expectPoint(t2, t, 1e-5f);
        expectPoint(s2, s, 1e-4f);
        // The angles are compared only through the matrix they rebuild, so another set of angles
        // for the same rotation would pass as well.
        VagComposeTransformEuler(again, t2, a2, s2);
        expectMatrix(again, m, 1e-4f);
    }
    // A quarter turn about z carries the x axis onto the y axis.
    VtCoordSystem m;
    VagComposeTransformEuler(m, VtPoint(0, 0, 0), VtPoint(0, 0, float(M_PI / 2)), VtPoint(1, 1, 1));
    VtPoint x;
    VtCoordSystemTransformPoint(x, VtPoint(1, 0, 0), m);
    expectPoint(x, VtPoint(0, 1, 0), 1e-6f);
    // A zero row: scale 0 and no angles, never NaN.
    VtCoordSystem flat(1.0f);
    // The y scale is the length of this row, so it comes out as 0 and cannot be divided by. The
    // angle check uses tolerance 0, which exact zeros pass and NaN fails.
    flat.m[1][0] = flat.m[1][1] = flat.m[1][2] = 0.0f;
    VtPoint t, a, s;
    VagDecomposeTransform(t, a, s, flat);
    EXPECT_EQ(s.y, 0.0f);
    EXPECT_EQ(s.x, 1.0f);
    expectPoint(a, VtPoint(0, 0, 0), 0.0f);

    VagAnim anim;
    anim.composeOwnTransformEuler(VtPoint(1, 2, 3), VtPoint(0.1f, 0.2f, 0.3f), VtPoint(2, 2, 2));
    anim.decomposeOwnTransform(t, a, s);
    expectPoint(a, VtPoint(0.1f, 0.2f, 0.3f), 1e-5f);
    // The new factor goes behind the existing matrix, so the step of 1 adds straight to the x
    // translation: 1 + 1 = 2. In front, it would first be scaled by 2 and turned.
    anim.multiplyOwnTransform(translation(1, 0, 0));
    EXPECT_NEAR(anim.ownMatrix.m[3][0], 2.0f, 1e-6f);

    VtCoordSystem ext;
    // The step from the first transform to the second is applied once more: from (1, 0, 0) to (2,
    // 1, 0) it is (1, 1, 0), which leads to (3, 2, 0).
    VagExtrapolateTransform(ext, translation(1, 0, 0), translation(2, 1, 0));
    expectMatrix(ext, translation(3, 2, 0));
    VtCoordSystem about;
    VtCoordSystem r(1.0f);
    VtCoordSystemPreRotateZ(r, float(M_PI / 2));
    // The turn is wrapped in a move of the pivot to the origin and back. The bare quarter turn
    // would carry (1, 0, 0) to (0, 1, 0).
    VagTransformAboutPoint(about, r, VtPoint(1, 0, 0));
    VtCoordSystemTransformPoint(x, VtPoint(1, 0, 0), about);
    expectPoint(x, VtPoint(1, 0, 0), 1e-6f);  // the pivot stays
    EXPECT_FLOAT_EQ(VagPointLength(VtPoint(3, 4, 12)), 13.0f);
}

// --- body matrices and bounds --------------------------------------------------------------------

TEST(AnimBounds, MatricesOfPairsAcrossTheTree)
{
    Skeleton p;
    p.motion = motionWithIds(range(1, 20), 6);
    p.anim.setMotion(p.motion.get());
    VagModel childModel;
    buildSkeleton(childModel, {{1, 0}, {2, 1}});
    auto childMapping = MappingBuilder().map(1).build();
    // The frames are chosen around the offset of 3: parent frame 10 needs child frame 7, which
    // exists, and parent frame 11 needs 8, which does not. Frame 9 serves the child's own time
    // line.
    auto childMotion = motionWithIds({1, 7, 9}, 6);
    VagAnim child;
    child.setModel(&childModel);
    child.setMapping(childMapping.get());
    child.setMotion(childMotion.get());
    child.ownMatrix = translation(0, 0, 4);
    ASSERT_TRUE(p.anim.addChildAtBody(4, &child));
    child.setFrameOffset(3);
    p.anim.setFrame(1);

    VtArray<VagAnimBody_t> pairs(4);
    pairs[0] = VagAnimBody_t(&child, childModel.body(2));
    pairs[1] = VagAnimBody_t(&p.anim, p.body(4));
    pairs[2] = VagAnimBody_t(&child, childModel.body(2));  // listed twice
    pairs[3] = VagAnimBody_t(&p.anim, p.body(5));
    // Nine elements at the start and four afterwards: the call resizes its outputs to one entry
    // per pair, and a pair listed twice gets two equal entries.
    VtDArray<VtCoordSystem> matrices(9);
    VtArray<bool> valid;
    // The frame number 10 counts on the time line of the animation passed before it. Each pair is
    // posed at its own matching frame, while the placements between animations come from the
    // current frames.
    p.anim.bodyMatricesAtFrame(matrices, valid, pairs, &p.anim, 10);
    ASSERT_EQ(matrices.count(), 4);
    ASSERT_EQ(valid.count(), 4);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(valid[k]) << k;

    // The child's body at its frame 7, carried by the child's placement at
    // the current frames (the parent stands on 1, the child on -2: none).
    VtCoordSystem world, chain, expected;
    VagBodyTransformAtFrame(world, child.frameData(7), childMapping.get(), childModel.body(2), true);
    p.anim.chainTransformAtCurrentFrames(chain, &child);
    VtCoordSystemMultiply(expected, world, chain);
    expectMatrix(matrices[0], expected);
    expectMatrix(matrices[2], matrices[0]);
    // Body 4 belongs to the animation asked, so no placement is multiplied in.
    VagBodyTransformAtFrame(expected, p.anim.frameData(10), p.mapping.get(), p.body(4), true);
    expectMatrix(matrices[1], expected);

    // The child has no frame 8 (parent frame 11): identity and not valid.
    p.anim.bodyMatricesAtFrame(matrices, valid, pairs, &p.anim, 11);
    EXPECT_FALSE(valid[0]);
    EXPECT_FALSE(valid[2]);
    EXPECT_TRUE(valid[1]);
    expectMatrix(matrices[0], VtCoordSystem(1.0f));

    // Asked from the child with the child's own time line.
    child.bodyMatricesAtFrame(matrices, valid, pairs, &child, 9);
    EXPECT_TRUE(valid[0]);
    EXPECT_FALSE(valid[1]);  // the parent is not below the time line
    // Asked from the child, the result stays in the child's own space, and neither its ownMatrix
    // nor the parent's body 4 enters.
    VagBodyTransformAtFrame(expected, child.frameData(9), childMapping.get(), childModel.body(2), true);
    expectMatrix(matrices[0], expected);

    // Current matrices: the parent at frame 10, the child at 7.
    p.anim.setFrame(10);
    p.anim.currentBodyMatrices(matrices, valid, pairs);
    EXPECT_TRUE(valid[0]);
    p.anim.chainTransform(chain, &child);
    // The value in world is reused, since the child stands on frame 7 again. The chain differs
    // from the first one: it now includes body 4 at parent frame 10.
    VtCoordSystemMultiply(expected, world, chain);
    expectMatrix(matrices[0], expected);
    p.anim.setFrame(11);  // the child has no data at 8
    p.anim.currentBodyMatrices(matrices, valid, pairs);
    EXPECT_FALSE(valid[0]);
    EXPECT_TRUE(valid[1]);
    p.anim.removeChild(&child);
}

TEST(AnimBounds, CornersAndBoxes)
{
    Skeleton p;
    VtArray<VagAnimBody_t> pairs(1);
    pairs[0] = VagAnimBody_t(&p.anim, p.body(5));  // neither elements nor bones
    VtArray<VtPoint> corners;
    // A body without elements or bones still gets a box, the cube from -1 to 1 on each axis. Body
    // 5 is undriven, so its pose at frame 2 is the rest pose.
    p.anim.collectBoxCornersAtFrame(corners, pairs, &p.anim, 2);
    ASSERT_EQ(corners.count(), 8);
    VtCoordSystem rest;
    p.body(5)->composeToRoot(rest);
    for (int i = 0; i < 8; ++i) {
        // The bits of the index choose the signs, bit 0 for x, bit 1 for y and bit 2 for z. Corner
        // 5 is (1, -1, 1).
        const VtPoint local((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f);
        VtPoint expected;
        VtCoordSystemTransformPoint(expected, local, rest);
        expectPoint(corners[i], expected);
    }
    VtArray<VtPoint> box;
    // The box is aligned to the axes and encloses the turned cube, so its corner 0 holds the three
    // minima and corner 7 the three maxima.
    EXPECT_TRUE(p.anim.boundingBoxCornersAtFrame(box, pairs, &p.anim, 2));
    ASSERT_EQ(box.count(), 8);
    for (int j = 0; j < 8; ++j) {
        EXPECT_LE(box[0].x, corners[j].x + 1e-6f);
        EXPECT_LE(box[0].y, corners[j].y + 1e-6f);
        EXPECT_LE(box[0].z, corners[j].z + 1e-6f);
        EXPECT_GE(box[7].x, corners[j].x - 1e-6f);
        EXPECT_GE(box[7].y, corners[j].y - 1e-6f);
        EXPECT_GE(box[7].z, corners[j].z - 1e-6f);
    }
    EXPECT_EQ(box[1].x, box[7].x);  // x varies fastest
    EXPECT_EQ(box[1].y, box[0].y);

    // No valid pair: false and eight zero points.
    EXPECT_FALSE(p.anim.boundingBoxCornersAtFrame(box, pairs, &p.anim, 7));
    ASSERT_EQ(box.count(), 8);
    for (int i = 0; i < 8; ++i) expectPoint(box[i], VtPoint(0, 0, 0), 0.0f);
    // The array still holds eight corners and must come back empty, unlike the box call, which
    // keeps eight points on failure.
    p.anim.collectCurrentBoxCorners(corners, pairs);  // frame 0: no data
    EXPECT_EQ(corners.count(), 0);
}

TEST(AnimBounds, AScaledChildGivesScaledBounds)
{
    Skeleton p;
    VagModel childModel;
    buildSkeleton(childModel, {{1, 0}}, false);
    // With an identity rest transform and no turn, the default cube stays aligned at the origin
    // and its side of 2 can be read directly from the box.
    childModel.body(1)->setRestTransform(VtCoordSystem(1.0f));
    VagAnim child;
    child.setModel(&childModel);
    ASSERT_TRUE(p.anim.addChild(&child));
    VtArray<VagAnimBody_t> pairs(1);
    pairs[0] = VagAnimBody_t(&child, childModel.body(1));
    VtArray<VtPoint> box;
    for (float scale : {1.0f, 2.0f}) {
        child.ownMatrix = VtCoordSystem(scale);
        // The constructor's value also fills the last diagonal element, which must be 1 for the
        // matrix to scale points by the given factor.
        child.ownMatrix.m[3][3] = 1.0f;
        // Asked from a scaled animation too: its inverse must undo the scale.
        p.anim.ownMatrix = VtCoordSystem(1.0f);
        ASSERT_TRUE(p.anim.boundingBoxCornersAtFrame(box, pairs, &p.anim, 1));
        EXPECT_NEAR(box[7].x - box[0].x, 2.0f * scale, 1e-5f) << scale;
        // Seen from the child, its own scale is cancelled and the side stays 2, while the parent
        // sees 2 or 4. The child has no motion, yet its body still counts as valid.
        ASSERT_TRUE(child.boundingBoxCornersAtFrame(box, pairs, &child, 1));
        EXPECT_NEAR(box[7].x - box[0].x, 2.0f, 1e-5f) << scale;
    }
    p.anim.removeChild(&child);
}

}  // namespace
