/*
 * Keeps element pointers in a red-black tree and walks them in ascending order. findOrInsert
 * searches first and, on a miss, hands a new node to insertNode, which descends again, splits
 * nodes with two red children on the way down and lets repair and rotate restore the colours. The
 * smaller elements hang under child[1], the greater ones under child[0]. The order is not stored,
 * so calls on one tree must pass comparisons that agree.
 */
#include "toolkit/VtSortedTree.h"

namespace {

// Lifts c over its parent t. The side is not stored: comparing the key with
// t's element again tells which child of t c is.
void rotate(VtSortedTreeNode* c, const void* key, VtSortedTreeCompare compare)
{
    VtSortedTreeNode* t = c->parent;
    // The key must belong at c or below it, so that its side at t is also c's side; insertNode
    // ensures this by passing the key it descends with.
    const int side = compare(key, t->data) >= 0 ? 0 : 1; // c == t->child[side]
    VtSortedTreeNode* moved = c->child[1 - side];
    VtSortedTreeNode* above = t->parent;
    t->child[side] = moved;
    if (moved) moved->parent = t;
    c->child[1 - side] = t;
    t->parent = c;
    c->parent = above;
    if (above->child[0] == t)
        above->child[0] = c;
    else
        above->child[1] = c;
}

// x turns red; a red parent is repaired by one or two rotations.
void repair(VtSortedTreeNode* x, const void* key, VtSortedTreeCompare compare)
{
    x->red = 1;
    VtSortedTreeNode* p = x->parent;
    if (!p->red) return;
    VtSortedTreeNode* g = p->parent;
    g->red = 1;
    const bool lessAtG = compare(key, g->data) < 0;
    const bool lessAtP = compare(key, p->data) < 0;
    // Different sides at g and p make x an inner grandchild: it first rises over p, so that the
    // next rotation can lift it over g. With g 10, p 5 and x 7, 7 rises over 5 and then over 10.
    if (lessAtG != lessAtP) rotate(x, key, compare);
    VtSortedTreeNode* below = g->child[lessAtG ? 1 : 0];
    rotate(below, key, compare);
    below->red = 0;
}

} // namespace

VtSortedTree::~VtSortedTree()
{
    destroyNodes(root, nullptr, nullptr);
}

void* VtSortedTree::findOrInsert(void* key, VtSortedTreeCompare compare)
{
    for (VtSortedTreeNode* n = root; n;) {
        const int r = compare(key, n->data);
        if (r == 0) return n->data;
        n = n->child[r < 0 ? 1 : 0];
    }
    VtSortedTreeNode* node = new VtSortedTreeNode;
    node->child[0] = node->child[1] = nullptr;
    node->parent = nullptr;
    node->red = 0;
    node->data = key;
    insertNode(node, compare);
    ++count;
    return key;
}

void VtSortedTree::insertNode(VtSortedTreeNode* node, VtSortedTreeCompare compare)
{
    const void* key = node->data;
    // A black sentinel above the root keeps every rotation's parent link real.
    VtSortedTreeNode header;
    header.child[0] = root;
    header.child[1] = nullptr;
    header.parent = nullptr;
    // Black, so that repair stops at the root and compare is not called with the header's null
    // data.
    header.red = 0;
    header.data = nullptr;
    if (root) root->parent = &header;

    VtSortedTreeNode* above = &header;
    int side = 0;
    for (VtSortedTreeNode* x = root; x;) {
        const int r = compare(key, x->data);
        if (x->child[0] && x->child[1] && x->child[0]->red && x->child[1]->red) {
            x->child[0]->red = 0;
            x->child[1]->red = 0;
            repair(x, key, compare);
            header.child[0]->red = 0;
        }
        above = x;
        side = r < 0 ? 1 : 0;
        x = x->child[side];
    }
    above->child[side] = node;
    node->parent = above;
    repair(node, key, compare);

    root = header.child[0];
    root->red = 0;
    root->parent = nullptr;
}

VtSortedTreeNode* VtSortedTree::findNode(VtSortedTreeNode* start, const void* key,
                                         VtSortedTreeCompare compare) const
{
    for (VtSortedTreeNode* n = start; n;) {
        const int r = compare(key, n->data);
        if (r == 0) return n;
        n = n->child[r < 0 ? 1 : 0];
    }
    return nullptr;
}

void VtSortedTree::destroyNodes(VtSortedTreeNode* node, VtSortedTreeCallback callback, void* arg)
{
    if (!node) return;
    if (node == root) {
        // Cleared before the nodes go, so a callback that looks at the tree finds it empty.
        root = nullptr;
        count = 0;
    }
    destroyNodes(node->child[1], callback, arg);
    destroyNodes(node->child[0], callback, arg);
    if (callback) callback(node->data, arg);
    delete node;
}

VtSortedTreeIterator::VtSortedTreeIterator(VtSortedTree* t) : tree(nullptr), current(nullptr)
{
    if (!t || !t->root) return;
    tree = t;
    if (tree->iterationCounter) ++*tree->iterationCounter;
    current = tree->root;
    while (current->child[1]) current = current->child[1];
}

VtSortedTreeIterator::~VtSortedTreeIterator()
{
    if (tree) finish();
}

void VtSortedTreeIterator::finish()
{
    // tree is null after the first call, so the destructor cannot lower the counter a second time.
    if (tree && tree->iterationCounter) --*tree->iterationCounter;
    tree = nullptr;
    current = nullptr;
}

void* VtSortedTreeIterator::next()
{
    if (!current) return nullptr;
    void* element = current->data;
    VtSortedTreeNode* n = current;
    // The successor is the smallest element of the greater subtree; without one it is the first
    // ancestor reached from its child[1] side. The climb ends at the root's null parent.
    if (n->child[0]) {
        n = n->child[0];
        while (n->child[1]) n = n->child[1];
        current = n;
        return element;
    }
    while (n->parent && n->parent->child[0] == n) n = n->parent;
    if (n->parent) {
        current = n->parent;
    } else {
        finish();
    }
    return element;
}
