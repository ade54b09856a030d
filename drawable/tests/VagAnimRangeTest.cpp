// Frame searches over animation trees against an explicit set of valid
// frames, the fixed tables, a derived finder and a bad search direction.
#include "drawable/VagAnim.h"
#include "drawable/VagRangeFinder.h"

#include "motion/VaFrame.h"
#include "motion/VaMotion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

// One animation together with the facts needed to check it. The motion is declared before the
// animation so that it is destroyed after it, as the animation keeps a pointer to it. The children
// are owned by the Tree.
struct Node {
    std::unique_ptr<VaMotion> motion;
    std::unique_ptr<VagAnim> anim;
    std::set<int> keys;
    std::vector<Node*> children;
};

// Owns all nodes of a test tree. They are allocated one by one, so the pointers returned by add
// stay valid while the vector grows.
struct Tree {
    std::vector<std::unique_ptr<Node>> nodes;

    Node* add(const std::set<int>& keys, int offset, Node* parent)
    {
        nodes.emplace_back(new Node);
        Node* n = nodes.back().get();
        n->keys = keys;
        n->anim.reset(new VagAnim);
        // With no keys, an even offset gives a motion without frames and an odd one no motion at
        // all, so both kinds of emptiness occur.
        if (!keys.empty() || offset % 2 == 0) {  // some animations have no motion at all
            n->motion.reset(new VaMotion);
            n->motion->setNumVariables(1);
            for (int k : keys) n->motion->appendFrame(VaFrame(k, 1));
            n->anim->setMotion(n->motion.get());
        }
        n->anim->setFrameOffset(offset);
        if (parent) {
            parent->anim->addChild(n->anim.get());
            parent->children.push_back(n);
        }
        return n;
    }
    ~Tree()
    {
        // Children unlink themselves as they go; parents first is fine too.
        nodes.clear();
    }
};

// Works out the valid frames the slow, obvious way: the node's own keys plus those of its
// children, shifted by each child's offset. Frames below 1 are dropped at every level before the
// next shift, so a key 2 under offset -4 is lost and a positive offset higher up cannot bring it
// back.
std::set<int> validSet(const Node* n)
{
    std::set<int> v(n->keys);
    for (const Node* c : n->children)
        for (int f : validSet(c)) v.insert(f + c->anim->frameOffset());
    std::set<int> out;
    for (int f : v)
        if (f >= 1) out.insert(f);
    return out;
}

// Strictly later than n, or -1 if there is none.
int after(const std::set<int>& s, int n)
{
    auto it = s.upper_bound(n);
    return it == s.end() ? -1 : *it;
}

int before(const std::set<int>& s, int n)
{
    auto it = s.lower_bound(n);
    return it == s.begin() ? -1 : *std::prev(it);
}

// A frame in the set is its own nearest, and a side without frames leaves the other one, or -1 if
// both are empty. A tie goes to the later frame for direction 0 and to the earlier one for 1: in
// {1, 5, 9}, n = 3 gives 5 or 1.
int nearest(const std::set<int>& s, int n, int direction)
{
    if (s.count(n)) return n;
    const int p = before(s, n), q = after(s, n);
    if (p == -1) return q;
    if (q == -1) return p;
    if (n - p != q - n) return n - p < q - n ? p : q;
    return direction == 0 ? q : p;
}

// Adds up to three children per node, with at most four keys each, as repeated keys merge. The
// root counts as depth 1, so the tree has at most three levels.
void build(Tree& t, Node* parent, int depth, std::mt19937& rng)
{
    std::uniform_int_distribution<int> children(0, 3), offset(-5, 10), count(0, 4), key(1, 30);
    const int n = depth < 3 ? children(rng) : 0;
    for (int i = 0; i < n; ++i) {
        std::set<int> keys;
        for (int k = count(rng); k > 0; --k) keys.insert(key(rng));
        build(t, t.add(keys, offset(rng), parent), depth + 1, rng);
    }
}

TEST(AnimRange, RandomTreesAgainstTheValidSet)
{
    std::mt19937 rng(20261219);
    for (int trial = 0; trial < 40; ++trial) {
        Tree t;
        std::set<int> rootKeys;
        for (int k = int(rng() % 4); k > 0; --k) rootKeys.insert(int(rng() % 30) + 1);
        build(t, t.add(rootKeys, 0, nullptr), 1, rng);
        // Inner nodes are checked too, each as the top of its own subtree. A node's own offset
        // plays no part in its answers.
        for (const auto& node : t.nodes) {
            const VagAnim& a = *node->anim;
            const std::set<int> v = validSet(node.get());
            SCOPED_TRACE(testing::Message() << "trial " << trial << " valid " << testing::PrintToString(v));
            EXPECT_EQ(a.firstValidFrame(), v.empty() ? -1 : *v.begin());
            EXPECT_EQ(a.lastValidFrame(), v.empty() ? -1 : *v.rbegin());
            for (int n = -3; n <= 45; ++n) {
                SCOPED_TRACE(n);
                ASSERT_EQ(a.isValidFrame(n), v.count(n) == 1);
                ASSERT_EQ(a.nextValidFrame(n), after(v, n));
                ASSERT_EQ(a.previousValidFrame(n), before(v, n));
                ASSERT_EQ(a.nearestValidFrame(n, 0), nearest(v, n, 0));
                ASSERT_EQ(a.nearestValidFrame(n, 1), nearest(v, n, 1));
                ASSERT_EQ(a.nearestKeyedFrame(n, 1), nearest(node->keys, n, 1));
                // A start of -1 means there was no frame, so stepping from it stays at -1. The
                // plain search would treat -1 as a position before frame 1 and return the first
                // valid frame.
                const int step = n == -1 ? -1 : after(v, n);  // a step never comes back to n
                ASSERT_EQ(a.stepValidFrames(n, 1), step);
                // A step of 0 looks at the node's own keys and not at the children, unlike the
                // other searches here.
                ASSERT_EQ(a.stepValidFrames(n, 0), n != -1 && node->keys.count(n) ? n : -1);
                const int to = n + 7;
                // Both ends are included and the start is raised to 1, except that a start of -1
                // counts nothing.
                const int expectedCount =
                    n == -1 || v.empty() ? 0
                                         : int(std::count_if(v.begin(), v.end(), [&](int f) {
                                               return f >= std::max(n, 1) && f <= to;
                                           }));
                ASSERT_EQ(a.countValidFrames(n, to), expectedCount);
                // Here -1 is no special case: the range is simply taken from frame 1.
                ASSERT_EQ(a.hasValidFrameIn(n, to), !v.empty() && after(v, std::max(n, 1) - 1) != -1 &&
                                                        after(v, std::max(n, 1) - 1) <= to);
            }
        }
    }
}

TEST(AnimRange, FixedTables)
{
    Tree t;
    Node* own = t.add({1, 5, 9}, 0, nullptr);
    const VagAnim& a = *own->anim;
    EXPECT_EQ(a.nearestKeyedFrame(3, 1), 1);
    EXPECT_EQ(a.nearestKeyedFrame(3, 0), 5);
    EXPECT_EQ(a.nearestKeyedFrame(4, 1), 5);
    EXPECT_EQ(a.stepValidFrames(9, 1), -1);  // past the end
    EXPECT_EQ(a.stepValidFrames(-1, 1), -1);
    // The -1 of a finished search can be fed back in without starting over.
    EXPECT_EQ(a.stepValidFrames(a.stepValidFrames(9, 1) + 0, 1), -1);
    EXPECT_EQ(VagDefaultRangeFinder().nextValidFrame(&a, -1), 1);  // the step after -1 starts again

    Tree u;
    Node* parent = u.add({}, 1, nullptr);  // no motion
    Node* child = u.add({1, 3}, 10, parent);
    const VagAnim& p = *parent->anim;
    // The child's keys 1 and 3 appear at 11 and 13 in the parent, whose own offset of 1 does not
    // count.
    EXPECT_EQ(p.firstValidFrame(), 11);
    EXPECT_EQ(p.lastValidFrame(), 13);
    EXPECT_FALSE(p.isValidFrame(12));
    EXPECT_EQ(p.countValidFrames(1, 20), 2);
    EXPECT_EQ(p.countValidFrames(-1, 20), 0);  // -1 counts nothing, as the finder answers
    EXPECT_EQ(p.stepValidFrames(11, 0), -1);   // valid only through the child
    EXPECT_EQ(p.startFrame(), 1);

    std::map<const VagAnim*, std::pair<int, int>> ranges;
    // The ranges are stored in each animation's own numbering, so the child keeps (1, 3) while the
    // parent gets (11, 13).
    VagDefaultRangeFinder().collectFrameRanges(ranges, &p);
    EXPECT_EQ(ranges[&p], std::make_pair(11, 13));
    EXPECT_EQ(ranges[child->anim.get()], std::make_pair(1, 3));

    Tree w;
    Node* top = w.add({}, 0, nullptr);
    w.add({2}, -4, top);  // lands below the first frame
    EXPECT_EQ(top->anim->firstValidFrame(), -1);
    EXPECT_FALSE(top->anim->isValidFrame(-2));
}

// Frame 3 is two away from both 1 and 5, so the direction must decide, and a value other than 0 or
// 1 gives -1 and a message. From frame 2 the key 1 is closer and the direction is not needed.
TEST(AnimRange, BadDirectionIsRefused)
{
    Tree t;
    const VagAnim& a = *t.add({1, 5}, 0, nullptr)->anim;
    testing::internal::CaptureStderr();
    EXPECT_EQ(a.nearestKeyedFrame(3, 7), -1);
    EXPECT_EQ(a.nearestValidFrame(3, -2), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid search direction.\nInvalid search direction.\n");
    EXPECT_EQ(a.nearestKeyedFrame(2, 7), 1);  // no tie: the direction is not looked at
}

// Every frame keyed: the searches see only the primitives.
class EveryFrameFinder : public VagDefaultRangeFinder {
public:
    // These overrides describe keys on frames 1 to 20 whatever the motion holds. Starts outside
    // that range jump to its nearer end or give -1.
    int nextFrame(const VagAnim*, int n) const override { return n < 1 ? 1 : (n < 20 ? n + 1 : -1); }
    int previousFrame(const VagAnim*, int n) const override { return n > 20 ? 20 : (n > 1 ? n - 1 : -1); }
    int frameLimitOf(const VagAnim*) const override { return 20; }
};

TEST(AnimRange, DerivedFinderChangesTheSearches)
{
    Tree t;
    const VagAnim& a = *t.add({5}, 0, nullptr)->anim;
    EveryFrameFinder f;
    // The motion has frame 5 alone, so 6, the count of 20 and the last frame 20 can come only from
    // the overrides. The default finder still sees nothing after 5.
    EXPECT_EQ(f.nextValidFrame(&a, 5), 6);
    EXPECT_EQ(f.countValidFrames(&a, 1, 100), 20);
    EXPECT_EQ(f.lastValidFrame(&a), 20);
    EXPECT_EQ(VagDefaultRangeFinder().nextValidFrame(&a, 5), -1);
}

}  // namespace
