// A set of untyped element pointers ordered by a comparison function that the
// caller passes to every call, balanced by top-down red-black insertion.
// There is no removal; elements are released only by the callback of
// destroyNodes.
#ifndef FENWIX_TOOLKIT_VTSORTEDTREE_H
#define FENWIX_TOOLKIT_VTSORTEDTREE_H

// Negative when the key orders before the element, 0 when equal, positive
// after.
typedef int (*VtSortedTreeCompare)(const void* key, const void* element);
typedef void (*VtSortedTreeCallback)(void* element, void* arg);

struct VtSortedTreeNode {
    VtSortedTreeNode* child[2]; // child[0]: greater elements, child[1]: less
    VtSortedTreeNode* parent;   // null at the root
    int red;                    // 1 red, 0 black
    void* data;
};

class VtSortedTree {
public:
    VtSortedTreeNode* root;
    int count;
    // Owned by the tree's owner (may be null): counts the active iterators.
    int* iterationCounter;

    VtSortedTree() : root(nullptr), count(0), iterationCounter(nullptr) {}
    // Frees the nodes that are left, without calling anything on the elements.
    ~VtSortedTree();
    VtSortedTree(const VtSortedTree&) = delete;
    VtSortedTree& operator=(const VtSortedTree&) = delete;

    // The stored element equal to the key, or the key itself after inserting
    // it.
    void* findOrInsert(void* key, VtSortedTreeCompare compare);
    // The node below start whose element equals the key; null when none.
    VtSortedTreeNode* findNode(VtSortedTreeNode* start, const void* key,
                               VtSortedTreeCompare compare) const;
    // Frees the subtree: child 1 subtree, child 0 subtree, then the callback
    // (when given) with the node's element and arg, then the node. Destroying
    // the root empties the tree.
    void destroyNodes(VtSortedTreeNode* node, VtSortedTreeCallback callback, void* arg);

private:
    void insertNode(VtSortedTreeNode* node, VtSortedTreeCompare compare);
};

// Walks the elements in ascending order. Loop while current is not null.
class VtSortedTreeIterator {
public:
    VtSortedTree* tree;        // null once finished
    VtSortedTreeNode* current; // null once finished

    explicit VtSortedTreeIterator(VtSortedTree* tree);
    ~VtSortedTreeIterator();
    VtSortedTreeIterator(const VtSortedTreeIterator&) = delete;
    VtSortedTreeIterator& operator=(const VtSortedTreeIterator&) = delete;

    // The current element; then moves on (and finishes after the last).
    void* next();

private:
    void finish();
};

#endif
