/*
 * Tests a red-black tree that stores pointers to the caller's elements, ordered by a comparison
 * function. findOrInsert returns the new element or the equal one already stored, and a recursive
 * checker then examines order, parent links, colours and black heights. Iterators go from the
 * least to the greatest element and keep an optional counter raised while a walk is unfinished.
 * The tested values have to outlive the tree's use of them, since the nodes hold their addresses.
 */
#include "toolkit/VtSortedTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Comparing instead of subtracting avoids overflow for values far apart.
int compareInts(const void* key, const void* element)
{
    const int a = *static_cast<const int*>(key), b = *static_cast<const int*>(element);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Black height of the subtree; checks order, parents and colours on the way.
int checkSubtree(const VtSortedTreeNode* n, const VtSortedTreeNode* parent, const int* lo, const int* hi)
{
    // A missing child counts as a black leaf of height 1.
    if (!n) return 1;
    EXPECT_EQ(n->parent, parent);
    const int v = *static_cast<const int*>(n->data);
    // The limits come from the ancestors and are exclusive; null means no limit. Below root 4, the
    // greater child of 2 must lie between 2 and 4, which a check against its parent alone would
    // miss.
    if (lo) {
        EXPECT_LT(*lo, v);
    }
    if (hi) {
        EXPECT_LT(v, *hi);
    }
    if (n->red) {
        for (const VtSortedTreeNode* c : n->child) {
            if (c) {
                EXPECT_FALSE(c->red) << "red node " << v << " has a red child";
            }
        }
    }
    // child 1 holds the smaller elements, child 0 the greater ones.
    const int left = checkSubtree(n->child[1], n, lo, &v);
    const int right = checkSubtree(n->child[0], n, &v, hi);
    EXPECT_EQ(left, right) << "black heights differ below " << v;
    // Red nodes add nothing, so a black node without children gives 2 and a red one gives 1.
    return left + (n->red ? 0 : 1);
}

void checkTree(const VtSortedTree& t)
{
    if (!t.root) return;
    EXPECT_FALSE(t.root->red);
    checkSubtree(t.root, nullptr, nullptr, nullptr);
}

std::vector<int> walk(VtSortedTree& t)
{
    std::vector<int> out;
    // The iterator already stands on the least element when constructed; next() returns the
    // current element and moves on.
    VtSortedTreeIterator it(&t);
    while (it.current) out.push_back(*static_cast<int*>(it.next()));
    return out;
}

TEST(VtSortedTree, AscendingInsertsStayBalanced)
{
    std::vector<int> values = {1, 2, 3, 4, 5, 6, 7};
    VtSortedTree t;
    // The loop variable must be a reference: the address of a copy would dangle after each round.
    for (int& v : values) {
        EXPECT_EQ(t.findOrInsert(&v, compareInts), &v);
        // Ascending input would turn an unbalanced tree into a chain, so the rules are checked
        // after every single insertion.
        checkTree(t);
    }
    EXPECT_EQ(t.count, 7);
    EXPECT_EQ(walk(t), values);
}

TEST(VtSortedTree, RandomPermutationsKeepInvariants)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 20; ++round) {
        // The sizes run from 1 to 1 + 19 * 37 = 704.
        const int n = 1 + round * 37;
        std::vector<int> values(n);
        for (int i = 0; i < n; ++i) values[i] = i * 3;
        std::shuffle(values.begin(), values.end(), rng);
        VtSortedTree t;
        for (int& v : values) t.findOrInsert(&v, compareInts);
        checkTree(t);
        EXPECT_EQ(t.count, n);
        std::vector<int> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(walk(t), sorted);
        for (int i = 0; i < n; ++i) {
            // The stored values are multiples of three, so i * 3 + 1 is certain to be absent.
            const int probe = i * 3, missing = i * 3 + 1;
            const VtSortedTreeNode* found = t.findNode(t.root, &probe, compareInts);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(*static_cast<int*>(found->data), probe);
            EXPECT_EQ(t.findNode(t.root, &missing, compareInts), nullptr);
        }
    }
}

TEST(VtSortedTree, DuplicateReturnsStoredElement)
{
    int a = 5, b = 5, c = 6;
    VtSortedTree t;
    t.findOrInsert(&a, compareInts);
    t.findOrInsert(&c, compareInts);
    // An equal value at another address is not stored; the caller gets the first element back and
    // must not assume that its own went in.
    EXPECT_EQ(t.findOrInsert(&b, compareInts), &a);
    EXPECT_EQ(t.count, 2);
}

TEST(VtSortedTree, IterationCounter)
{
    int counter = 3;
    VtSortedTree t;
    t.iterationCounter = &counter;
    {
        VtSortedTreeIterator empty(&t);
        // An iterator with nothing to visit does not raise the counter.
        EXPECT_EQ(empty.current, nullptr);
        EXPECT_EQ(counter, 3);
    }
    int values[3] = {2, 1, 3};
    for (int& v : values) t.findOrInsert(&v, compareInts);
    {
        VtSortedTreeIterator full(&t);
        EXPECT_EQ(counter, 4);
        while (full.current) full.next();
        EXPECT_EQ(counter, 3);
        // A finished iterator lets go of the tree, so its destructor does not lower the counter a
        // second time.
        EXPECT_EQ(full.tree, nullptr);
        EXPECT_EQ(full.next(), nullptr);
    }
    EXPECT_EQ(counter, 3);
    {
        // This walk is abandoned after one element, and the destructor takes the count back.
        VtSortedTreeIterator half(&t);
        EXPECT_EQ(*static_cast<int*>(half.next()), 1);
        EXPECT_EQ(counter, 4);
    }
    EXPECT_EQ(counter, 3);
    t.iterationCounter = nullptr;
    VtSortedTreeIterator uncounted(&t);
    EXPECT_EQ(walk(t).size(), 3u);
}

TEST(VtSortedTree, DestroyNodesCallsBackChildrenFirst)
{
    // This order fills three complete levels without a rotation, so 4 stays the root and 1 is the
    // first leaf to be destroyed.
    std::vector<int> values = {4, 2, 6, 1, 3, 5, 7};
    VtSortedTree t;
    for (int& v : values) t.findOrInsert(&v, compareInts);
    // A lambda passed as a plain function pointer cannot capture, so the log travels through the
    // extra argument.
    struct Log {
        std::vector<int> order;
    } log;
    t.destroyNodes(t.root,
                   [](void* element, void* arg) {
                       static_cast<Log*>(arg)->order.push_back(*static_cast<int*>(element));
                   },
                   &log);
    EXPECT_EQ(log.order.size(), 7u);
    // The root's element comes last, after both subtrees (less side first).
    EXPECT_EQ(log.order.back(), 4);
    EXPECT_EQ(log.order.front(), 1);
    EXPECT_EQ(t.root, nullptr);
    EXPECT_EQ(t.count, 0);
}

} // namespace
