// Tagged text as a tree of named nodes addressed by dotted paths (a.b2.c).
//
// A path component is a child's name, optionally followed by digits n >= 1
// that select the n-th child of the name before the digits: joint2 is the
// second child named joint, joint and joint1 the first, and joint0 (digits
// that read as 0) or a component made only of digits name the first child
// of that whole name.
//
// Children are held by value in a std::vector: a pointer answered by find,
// findOrCreate or add stays valid only until its parent's children change.
// For the same reason a VtTagTree must not be kept in a VtArray (elements
// are moved as raw bytes).
#ifndef FENWIX_TOOLKIT_VTTAGTREE_H
#define FENWIX_TOOLKIT_VTTAGTREE_H

#include "toolkit/VtStr.h"

#include <iosfwd>
#include <vector>

class VtTagWriter;

class VtTagTree {
public:
    static constexpr int kMagic = 0x1122EEFF;

    int magic;     // kMagic while the node lives
    VtStr name;    // null for a root
    VtStr value;   // null for a block (a node that has or may have children)
    std::vector<VtTagTree> children;

    VtTagTree();
    VtTagTree(const VtTagTree& other);
    VtTagTree& operator=(const VtTagTree& other);
    // Moves keep growing child vectors from copying whole subtrees.
    VtTagTree(VtTagTree&& other) noexcept;
    VtTagTree& operator=(VtTagTree&& other) noexcept;
    ~VtTagTree();

    // Deep equality of names, values (null only equals null) and children.
    bool operator==(const VtTagTree& other) const;
    bool operator!=(const VtTagTree& other) const { return !(*this == other); }

    // Null for an empty path or when a component has no match.
    VtTagTree* find(const VtStr& path);
    const VtTagTree* find(const VtStr& path) const;
    VtTagTree* findOrCreate(const VtStr& path);
    // Appends a new child (null value) named by the last component, taken
    // whole, under the node at the rest of the path (found or created).
    VtTagTree* add(const VtStr& path);
    // Children named like the last component under the node at the rest of
    // the path; 0 when that node does not exist.
    int count(const VtStr& path) const;
    // Removes the node and every ancestor left without children (never this
    // node itself).
    void remove(const VtStr& path);
    // A different non-empty value replaces the node's value and drops its
    // children; an empty value removes the node. value must be non-null.
    void setValue(const VtStr& path, const VtStr& value);
    void setValueFormat(const VtStr& path, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // A block source copies its children; a leaf source is setValue.
    void setSubtree(const VtStr& path, const VtTagTree& source);
    // Drops value and children; the name stays.
    void clear();
    // Removes child when it points at one of this node's children and sets
    // it to null; otherwise nothing.
    void removeChild(VtTagTree*& child);

    // Appends the items read from the stream as children; syntax errors go
    // to vtMessages and the children read before them stay. Blocks nested
    // deeper than kMaxReadDepth are refused, since every level reads its
    // body again.
    static constexpr int kMaxReadDepth = 100;
    void read(std::istream& in);

    void writeNode(VtTagWriter& writer) const;
    void writeChildren(VtTagWriter& writer) const;
    // Through a new writer of length(indent) / 2 levels (0 for null).
    void writeChildren(std::ostream& out, const VtStr* indent) const;
    void writeChildren(std::ostream& out, const VtStr& indent) const;
    void write(std::ostream& out, const VtStr* indent) const;

private:
    VtTagTree* child(const VtStr& name, int index);
    const VtTagTree* child(const VtStr& name, int index) const;
    VtTagTree* appendChild(const VtStr& name);
    bool removePath(const VtStr& path);
    void readItems(std::istream& in, int depth);
};

// The text before the last '.', or "" when there is none or it is first.
VtStr VtTagPathParent(const VtStr& path);
// The name and 0-based index of one path component.
VtStr VtTagPathSplitIndex(const VtStr& component, int* index);

#endif
