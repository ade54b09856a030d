// Tagged text as a tree addressed by dotted paths.
#include "toolkit/VtTagTree.h"

#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"
#include "toolkit/VtTagReader.h"
#include "toolkit/VtTagWriter.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <istream>
#include <utility>

namespace {

// Keeps nested tag items as nodes, where a null value marks a block and a set value marks a leaf
// when written. Reading pulls items from VtReadTag and parses each block's text again as a stream
// of its own, one level deeper; writing walks the same nodes through a VtTagWriter. Path calls
// walk down from the node they are called on, one component at a time, and same-named siblings are
// told apart by a 1-based number at the end of a component. Children sit by value in vectors, so
// adding or removing nodes can invalidate pointers obtained earlier.
const char* const kPathSeparator = ".";

// The cast matters because std::isdigit is undefined for negative values, which a plain char may
// hold for bytes above 127.
bool isDigit(char c) { return std::isdigit((unsigned char)c) != 0; }

}  // namespace

// "a.b.c" gives "a.b"; a path without a dot, or with its only dot in front, gives "", which
// callers take as the starting node itself.
VtStr VtTagPathParent(const VtStr& path)
{
    int pos = 0;
    if (path.isNull() || !path.findLastChar('.', &pos) || pos == 0) return VtStr("");
    return path.left(pos);
}

// Turns the 1-based number of a path into a 0-based index: "joint12" gives "joint" and 11, while
// "joint" and "joint1" both give "joint" and 0.
VtStr VtTagPathSplitIndex(const VtStr& component, int* index)
{
    *index = 0;
    int n = component.length();
    int start = n;
    while (start > 0 && isDigit(component.c_str()[start - 1])) --start;
    // No digits, or only digits: the whole component is the name.
    if (start == n || start == 0) return component;
    long value = 0;
    for (int i = start; i < n; ++i) {
        value = value * 10 + (component.c_str()[i] - '0');
        if (value > INT_MAX) value = INT_MAX;  // no such child anyway
    }
    if (value == 0) return component;  // "joint0" names a child "joint0"
    *index = int(value - 1);
    return component.left(start);
}

VtTagTree::VtTagTree() : magic(kMagic) {}

VtTagTree::VtTagTree(const VtTagTree& other)
    : magic(kMagic), name(other.name), value(other.value), children(other.children)
{
}

// Leaves magic alone. The old children end up in the local copy and die on return, so an other
// that lay among them is gone after the call.
VtTagTree& VtTagTree::operator=(const VtTagTree& other)
{
    if (this == &other) return *this;
    name = other.name;
    value = other.value;
    // Copy first: other may lie inside our own children.
    std::vector<VtTagTree> copy(other.children);
    children.swap(copy);
    return *this;
}

// Being noexcept lets a growing vector move its nodes instead of deep-copying every subtree. Only
// the children are taken; name and value are copied.
VtTagTree::VtTagTree(VtTagTree&& other) noexcept
    : magic(kMagic), name(other.name), value(other.value), children(std::move(other.children))
{
}

VtTagTree& VtTagTree::operator=(VtTagTree&& other) noexcept
{
    if (this == &other) return *this;
    name = other.name;
    value = other.value;
    // Take the children out first: other may lie inside our own children.
    std::vector<VtTagTree> taken(std::move(other.children));
    children.swap(taken);
    return *this;
}

VtTagTree::~VtTagTree() {}

// Compares whole subtrees, and the order of children counts; magic is left out.
bool VtTagTree::operator==(const VtTagTree& other) const
{
    if (this == &other) return true;
    return name == other.name && value == other.value && children == other.children;
}

VtTagTree* VtTagTree::child(const VtStr& childName, int index)
{
    for (VtTagTree& c : children) {
        // The index drops only on a name match, so among children a, b, a the index 1 of "a"
        // answers the third child.
        if (c.name == childName && index-- == 0) return &c;
    }
    return nullptr;
}

const VtTagTree* VtTagTree::child(const VtStr& childName, int index) const
{
    return const_cast<VtTagTree*>(this)->child(childName, index);
}

// The pointer holds only until this node's children next change: growing the vector may move all
// siblings.
VtTagTree* VtTagTree::appendChild(const VtStr& childName)
{
    children.emplace_back();
    children.back().name = childName;
    return &children.back();
}

const VtTagTree* VtTagTree::find(const VtStr& path) const
{
    return const_cast<VtTagTree*>(this)->find(path);
}

// "scene.joint2" goes to the first "scene" and then to its second "joint". A missing component
// makes node null, which ends the walk with nullptr.
VtTagTree* VtTagTree::find(const VtStr& path)
{
    if (path.isNull() || path.length() == 0) return nullptr;
    VtStr rest = path;
    VtTagTree* node = this;
    while (node) {
        VtStr component = rest.popToken(kPathSeparator);
        if (component.isNull()) return node;
        int index = 0;
        VtStr childName = VtTagPathSplitIndex(component, &index);
        node = node->child(childName, index);
        if (rest.isNull() || rest.length() == 0) return node;
    }
    return nullptr;
}

VtTagTree* VtTagTree::findOrCreate(const VtStr& path)
{
    // An existing path is answered without changing anything; the walk below reuses the nodes that
    // exist and appends the rest.
    if (VtTagTree* found = find(path)) return found;
    if (path.isNull() || path.length() == 0) return nullptr;
    VtStr rest = path;
    VtTagTree* node = this;
    for (;;) {
        VtStr component = rest.popToken(kPathSeparator);
        if (component.isNull()) return node;
        int index = 0;
        VtStr childName = VtTagPathSplitIndex(component, &index);
        VtTagTree* next = node->child(childName, index);
        if (!next) {
            int have = 0;
            for (const VtTagTree& c : node->children)
                if (c.name == childName) ++have;
            // Fills up the siblings before the wanted one too: "joint3" with one "joint" present
            // appends two and goes on from the last.
            for (; have <= index; ++have) next = node->appendChild(childName);
        }
        node = next;
        if (rest.isNull() || rest.length() == 0) return node;
    }
}

namespace {

// The last component of a path, taken whole.
VtStr lastComponent(const VtStr& path)
{
    int pos = 0;
    if (path.findLastChar('.', &pos)) return path.dropLeft(pos + 1);
    return path;
}

}  // namespace

// Always appends, even beside a child of the same name. The last component is not split, so adding
// "joint2" makes a child with that very name, whereas find reads it as the second "joint".
VtTagTree* VtTagTree::add(const VtStr& path)
{
    VtStr parentPath = VtTagPathParent(path);
    VtTagTree* parent = parentPath.length() == 0 ? this : findOrCreate(parentPath);
    if (!parent) return nullptr;
    return parent->appendChild(lastComponent(path));
}

// Numbers select a node in the parent part only; digits in the last component belong to the name
// counted.
int VtTagTree::count(const VtStr& path) const
{
    if (path.isNull() || path.length() == 0) return 0;
    VtStr parentPath = VtTagPathParent(path);
    const VtTagTree* parent = parentPath.length() == 0 ? this : find(parentPath);
    if (!parent) return 0;
    VtStr childName = lastComponent(path);
    int n = 0;
    for (const VtTagTree& c : parent->children)
        if (c.name == childName) ++n;
    return n;
}

bool VtTagTree::removePath(const VtStr& path)
{
    VtTagTree* node = find(path);
    if (!node || node == this) return false;
    VtStr parentPath = VtTagPathParent(path);
    VtTagTree* parent = parentPath.length() == 0 ? this : find(parentPath);
    if (!parent) return false;
    VtTagTree* target = node;
    // Removes by address, since siblings may share the name. Later siblings move down one place,
    // so the former "joint3" is then found as "joint2".
    parent->removeChild(target);
    // Prune ancestors that were left without children.
    if (parent != this && parent->children.empty()) removePath(parentPath);
    return true;
}

void VtTagTree::remove(const VtStr& path) { removePath(path); }

void VtTagTree::setValue(const VtStr& path, const VtStr& newValue)
{
    VtTagTree* node = findOrCreate(path);
    if (!node || node->value == newValue) return;
    // An empty value removes the node and prunes its emptied ancestors.
    if (newValue.isNull() || newValue.length() == 0) {
        remove(path);
        return;
    }
    node->value = newValue;
    // A node given a new value becomes a leaf, so its former subtree is dropped.
    node->children.clear();
}

void VtTagTree::setValueFormat(const VtStr& path, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    VtStr value = VtFormatV(fmt, args);
    va_end(args);
    setValue(path, value);
}

void VtTagTree::setSubtree(const VtStr& path, const VtTagTree& source)
{
    if (!source.value.isNull()) {
        setValue(path, source.value);
        return;
    }
    // Copy first: source may lie below the node that is replaced.
    std::vector<VtTagTree> copy(source.children);
    // This may grow vectors and move source, so source must not be used from here on.
    VtTagTree* node = findOrCreate(path);
    if (!node) return;
    node->value = VtStr();
    node->children.swap(copy);
}

// The name stays, so the node keeps its place under its parent.
void VtTagTree::clear()
{
    value = VtStr();
    children.clear();
}

// Looks at direct children only. The caller's pointer is set to null on success, as it would
// otherwise point at the next sibling or past the end; if nothing matches it is unchanged.
void VtTagTree::removeChild(VtTagTree*& target)
{
    for (size_t i = 0; i < children.size(); ++i) {
        if (&children[i] == target) {
            children.erase(children.begin() + long(i));
            target = nullptr;
            return;
        }
    }
}

// Appends to the children already present; call clear() first to replace them.
void VtTagTree::read(std::istream& in) { readItems(in, 1); }

// An error inside a block ends the reading of that block; the level around
// it goes on with its next item.
void VtTagTree::readItems(std::istream& in, int depth)
{
    for (;;) {
        VtStr tag, text;
        bool isValue = false;
        if (!VtReadTag(in, tag, text, &isValue, &vtMessages)) return;
        if (in.fail() || in.bad()) return;  // end of input
        if (text.length() == 0) continue;    // empty values and blocks are not kept
        if (isValue) {
            // Repeated tags become separate siblings in file order, which is what numbered path
            // components rely on.
            appendChild(tag)->value = text;
            continue;
        }
        if (depth >= kMaxReadDepth) {
            VtGlobalErrorF("Blocks are nested deeper than %d levels at tag '%s'.", kMaxReadDepth, tag.c_str());
            // The reader has already consumed the whole block as text, so skipping it leaves the
            // stream at the next item of this level.
            continue;
        }
        VtTagTree block;
        block.name = tag;
        VtISStream body(text.c_str());
        block.readItems(body, depth + 1);
        // Items read before an error inside the block are kept; a block that yielded nothing is
        // dropped.
        if (!block.value.isNull() || !block.children.empty()) children.push_back(std::move(block));
    }
}

void VtTagTree::writeNode(VtTagWriter& writer) const
{
    const char* nodeName = name.isNull() ? "" : name.c_str();
    // The null test, not the number of children, picks the block form, so a node with neither
    // value nor children is written as an empty block.
    if (value.isNull()) {
        writer.beginBlock(nodeName);
        writeChildren(writer);
        writer.endBlock();
        return;
    }
    // A trailing backslash would read as a continuation; the blank after it
    // is trimmed away again by the reader.
    if (value.length() > 0 && value.lastChar() == '\\') writer.writeValue(VtStr(nodeName), value + " ");
    else writer.writeValue(VtStr(nodeName), value);
}

void VtTagTree::writeChildren(VtTagWriter& writer) const
{
    for (const VtTagTree& c : children) c.writeNode(writer);
}

void VtTagTree::writeChildren(std::ostream& out, const VtStr* indent) const
{
    // Only the length of indent counts, halved: four characters pass 2 to the writer, and a null
    // pointer or null string passes 0.
    VtTagWriter writer(out, indent && !indent->isNull() ? indent->length() / 2 : 0);
    writeChildren(writer);
}

void VtTagTree::writeChildren(std::ostream& out, const VtStr& indent) const { writeChildren(out, &indent); }

// Writes this node with its own tag around the children, unlike writeChildren, which leaves the
// tag out.
void VtTagTree::write(std::ostream& out, const VtStr* indent) const
{
    VtTagWriter writer(out, indent && !indent->isNull() ? indent->length() / 2 : 0);
    writeNode(writer);
}
