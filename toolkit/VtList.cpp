/*
 * Keeps a chain of nodes consistent while several cursors walk and edit it. Removing an element
 * lowers the live count at once, but a node that a cursor pins stays linked and marked deleted, so
 * that cursor can still find its way onward. When the last pin goes, unpinNode hands the marked
 * node to the cursor's own removeNode, which unlinks and frees it if that kind of cursor may.
 * Marked nodes left at an end are collected by releaseDeadEnds on the next append or prepend. Pin
 * counts and marks live in the nodes, so they are shared by the cursors of a list.
 */
#include "toolkit/VtList.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

// ---------------------------------------------------------------------------
// VtDoubleLinkedList

VtDoubleLinkedList::~VtDoubleLinkedList()
{
    Node* n = headNode;
    while (n) {
        Node* next = n->next;
        delete n;
        n = next;
    }
}

VtDoubleLinkedList::Node* VtDoubleLinkedList::newNode(void* data)
{
    return new Node{data, false, 0, nullptr, nullptr};
}

// Leaves liveNodeCount alone: the count already dropped when the element was removed or marked.
// For a sole node both ends become null.
void VtDoubleLinkedList::unlinkAndFree(Node* node)
{
    if (node->prev) node->prev->next = node->next;
    if (node->next) node->next->prev = node->prev;
    if (node == headNode) headNode = node->next;
    if (node == tailNode) tailNode = node->prev;
    delete node;
}

void VtDoubleLinkedList::releaseDeadEnds()
{
    while (headNode && headNode->deleted && headNode->pinCount == 0) unlinkAndFree(headNode);
    while (tailNode && tailNode->deleted && tailNode->pinCount == 0) unlinkAndFree(tailNode);
}

// Emptiness is decided by the chain, not by the live count: a chain may still
// hold deleted nodes (pinned, or left at an end by a read-only cursor), and
// starting a new chain would orphan them.
void VtDoubleLinkedList::append(void* data)
{
    // Afterwards the tail is null, live or still pinned. A pinned deleted tail keeps its place and
    // the new node is linked behind it, so a cursor standing there reaches the new element with
    // next().
    releaseDeadEnds();
    Node* n = newNode(data);
    if (tailNode) {
        n->prev = tailNode;
        tailNode->next = n;
        tailNode = n;
    } else {
        headNode = tailNode = n;
    }
    ++liveNodeCount;
}

void VtDoubleLinkedList::prepend(void* data)
{
    releaseDeadEnds();
    Node* n = newNode(data);
    if (headNode) {
        n->next = headNode;
        headNode->prev = n;
        headNode = n;
    } else {
        headNode = tailNode = n;
    }
    ++liveNodeCount;
}

void* VtDoubleLinkedList::remove(Node* node)
{
    if (!node) return nullptr;
    // Read before unlinkAndFree, which may destroy the node.
    void* data = node->data;
    // A node that is already out of the count stays as it is.
    if (node->deleted) return data;
    --liveNodeCount;
    if (node->pinCount > 0) node->deleted = true;
    else unlinkAndFree(node);
    return data;
}

VtDoubleLinkedList::Node* VtDoubleLinkedList::lastNode() const
{
    Node* n = tailNode;
    while (n && n->deleted) n = n->prev;
    return n;
}

VtDoubleLinkedList::Node* VtDoubleLinkedList::nodeAt(int i) const
{
    if (i < 0) return nullptr;
    for (Node* n = headNode; n; n = n->next) {
        if (n->deleted) continue;
        // Only live nodes use up the index. With A, a deleted B, then C, nodeAt(1) passes A as i
        // drops to 0, skips B and answers C.
        if (i-- == 0) return n;
    }
    return nullptr;
}

void* VtDoubleLinkedList::operator[](int i) const
{
    Node* n = nodeAt(i);
    if (n) return n->data;
    std::printf("VtDoubleLinkedList::operator [] (int) : element %d not found!\n", i);
    std::fflush(stdout);
    return nullptr;
}

// The cursor's remove only marks the node, since the cursor itself pins it. The node is freed when
// c is destroyed on return, unless another cursor still stands on it.
void* VtDoubleLinkedList::removeAt(int i)
{
    if (i < 0 || i >= liveNodeCount) return nullptr;
    VtDLListCursor c(*this);
    c.seek(i);
    return c.remove();
}

// Copies the data pointers, not what they point to. Appending [a, b] to itself takes n = 2 and
// gives [a, b, a, b].
void VtDoubleLinkedList::appendAll(const VtDoubleLinkedList& other)
{
    // Counted first so that appending a list to itself ends.
    int n = other.liveNodeCount;
    VtDLListReadCursor c(other);
    for (int i = 0; i < n && !c.atEnd(); ++i, c.next()) append(c.data());
}

std::ostream& operator<<(std::ostream& os, const VtDoubleLinkedList& list)
{
    os << "[\n";
    if (list.isEmpty()) os << "Empty\n";
    for (VtDoubleLinkedList::Node* n = list.firstNode(); n; n = n->next)
        if (!n->deleted) os << "   " << n->data << "\n";
    return os << "]";
}

// ---------------------------------------------------------------------------
// Vt_DLListCursor

Vt_DLListCursor::Vt_DLListCursor(const Vt_DLListCursor& other)
    : currentNode(other.currentNode), atEndFlag(other.atEndFlag)
{
    // The copy needs a pin of its own, because each cursor gives one back when it leaves the node.
    if (currentNode) pinNode(currentNode);
}

void Vt_DLListCursor::unpinNode(Node* node)
{
    // A live node may drop to zero pins and simply stays in the chain.
    if (--node->pinCount == 0 && node->deleted) removeNode(node);
}

void Vt_DLListCursor::release()
{
    Node* n = currentNode;
    // Cleared before unpinning, so the cursor never holds a pointer to a node that unpinNode has
    // freed.
    currentNode = nullptr;
    atEndFlag = true;
    if (n) unpinNode(n);
}

// Does not unpin an earlier node; callers release() first, or that pin would never be given back.
void Vt_DLListCursor::standOn(Node* node)
{
    currentNode = node;
    atEndFlag = node == nullptr;
    if (node) pinNode(node);
}

void Vt_DLListCursor::checkLive(const Node* node)
{
    if (node && node->deleted) {
        std::printf("Vt_DLListCursor::data(): retrieving data from deleted node.\n");
        std::fflush(stdout);
        std::abort();
    }
}

void Vt_DLListCursor::next()
{
    Node* n;
    if (currentNode) {
        // Read next first: unpinning may free the node.
        n = currentNode->next;
        Node* old = currentNode;
        currentNode = nullptr;
        unpinNode(old);
    } else {
        // A cursor at the end starts over from the head, so next() there moves to the first live
        // node.
        n = list()->headNode;
    }
    // Deleted nodes on the way are pinned and unpinned in turn, so one whose
    // last pin goes is released through removeNode.
    for (;;) {
        if (!n) {
            atEndFlag = true;
            return;
        }
        pinNode(n);
        if (!n->deleted) {
            currentNode = n;
            atEndFlag = false;
            return;
        }
        // Saved first for the same reason as above: unpinNode may free n.
        Node* after = n->next;
        unpinNode(n);
        n = after;
    }
}

Vt_DLListCursor::Node* Vt_DLListCursor::prevNode() const
{
    // Stepping back from the end gives the last live node.
    if (atEndFlag || !currentNode) return list()->lastNode();
    Node* n = currentNode->prev;
    while (n && n->deleted) n = n->prev;
    return n;
}

void Vt_DLListCursor::prev()
{
    Node* p = prevNode();
    // With no live node before it the cursor stays where it is, whereas next() past the last node
    // moves to the end.
    if (!p) return;
    // Pin the target first: releasing the current node may unlink nodes.
    pinNode(p);
    release();
    currentNode = p;
    atEndFlag = false;
}

Vt_DLListCursor::Node* Vt_DLListCursor::first()
{
    // Released before headNode is read, because releasing a deleted head can free it and change
    // headNode.
    release();
    Node* n = list()->headNode;
    while (n && n->deleted) n = n->next;
    standOn(n);
    return n;
}

void Vt_DLListCursor::last()
{
    release();
    standOn(list()->lastNode());
}

void Vt_DLListCursor::seek(int i)
{
    release();
    // A negative index also ends up at the end, as nodeAt answers null for it.
    standOn(i >= list()->liveNodeCount ? nullptr : list()->nodeAt(i));
}

// On a deleted node this counts the live nodes before it, which is the index of the next live one:
// with A, a deleted B, then C, both B and C give 1.
int Vt_DLListCursor::index() const
{
    if (!currentNode) return list()->liveNodeCount;
    int i = 0;
    for (Node* n = list()->headNode; n && n != currentNode; n = n->next)
        if (!n->deleted) ++i;
    return i;
}

void* Vt_DLListCursor::data() const
{
    if (!currentNode) return nullptr;
    checkLive(currentNode);
    return currentNode->data;
}

bool Vt_DLListCursor::operator==(const Vt_DLListCursor& other) const
{
    // End positions compare equal without looking at nodes or lists, which lets the iterators test
    // against a separate end cursor.
    if (atEndFlag || other.atEndFlag) return atEndFlag == other.atEndFlag;
    return currentNode == other.currentNode;
}

// Only the data pointers change places. Nodes, links and pins stay, so each cursor keeps its
// position and sees the other's element.
void VtSwapListData(Vt_DLListCursor& a, Vt_DLListCursor& b)
{
    if (a.index() == b.index()) return;
    Vt_DLListCursor::checkLive(a.currentNode);
    Vt_DLListCursor::checkLive(b.currentNode);
    if (!a.currentNode || !b.currentNode) return;
    void* d = a.currentNode->data;
    a.currentNode->data = b.currentNode->data;
    b.currentNode->data = d;
}

// ---------------------------------------------------------------------------
// VtDLListCursor

VtDLListCursor::VtDLListCursor(VtDoubleLinkedList& list) : ownerList(&list)
{
    if (list.liveNodeCount > 0) first();
}

VtDLListCursor& VtDLListCursor::operator=(const VtDLListCursor& other)
{
    if (this == &other) return *this;
    // Leave the old list through our own removeNode before switching lists.
    Node* n = other.currentNode;
    if (n) pinNode(n);
    release();
    ownerList = other.ownerList;
    currentNode = n;
    atEndFlag = other.atEndFlag;
    return *this;
}

void VtDLListCursor::removeNode(Node* node)
{
    ownerList->unlinkAndFree(node);
}

// Both neighbours must exist; insertBefore and insertAfter send insertions at the chain's ends to
// prepend and append instead. A neighbour may be a deleted node.
VtDoubleLinkedList::Node* VtDLListCursor::linkBetween(Node* before, Node* after, void* data)
{
    Node* n = VtDoubleLinkedList::newNode(data);
    n->prev = before;
    n->next = after;
    before->next = n;
    after->prev = n;
    ++ownerList->liveNodeCount;
    return n;
}

// The cursor stays on its node, whose pin also keeps releaseDeadEnds from freeing it during
// prepend. At the end, the new element becomes the last.
void VtDLListCursor::insertBefore(void* data)
{
    if (!currentNode) ownerList->append(data);
    else if (currentNode == ownerList->headNode) ownerList->prepend(data);
    else linkBetween(currentNode->prev, currentNode, data);
}

void VtDLListCursor::insertAfter(void* data)
{
    // At the end this prepends: the historical behaviour callers rely on.
    if (!currentNode) ownerList->prepend(data);
    else if (currentNode == ownerList->tailNode) ownerList->append(data);
    else linkBetween(currentNode, currentNode->next, data);
}

void* VtDLListCursor::remove()
{
    if (!currentNode) return nullptr;
    checkLive(currentNode);
    // Marked rather than unlinked because this cursor pins it. A following next() still reads its
    // link and then frees it if no other pin remains; data() or a second remove() before moving
    // aborts in checkLive.
    currentNode->deleted = true;
    --ownerList->liveNodeCount;
    return currentNode->data;
}

void VtDLListCursor::setData(void* data)
{
    if (currentNode) currentNode->data = data;
}

// ---------------------------------------------------------------------------
// VtDLListReadCursor

VtDLListReadCursor::VtDLListReadCursor(const VtDoubleLinkedList& list) : ownerList(&list)
{
    if (list.liveNodeCount > 0) first();
}

VtDLListReadCursor& VtDLListReadCursor::operator=(const VtDLListReadCursor& other)
{
    if (this == &other) return *this;
    Node* n = other.currentNode;
    if (n) pinNode(n);
    // Must come before ownerList changes, since removeNode compares the node with the ends of the
    // list it belongs to.
    release();
    ownerList = other.ownerList;
    currentNode = n;
    atEndFlag = other.atEndFlag;
    return *this;
}

void VtDLListReadCursor::removeNode(Node* node)
{
    // The list's ends are not ours to change: an end node stays linked.
    if (node == ownerList->headNode || node == ownerList->tailNode) return;
    // Being neither head nor tail, the node has both neighbours, so no null tests are needed.
    node->prev->next = node->next;
    node->next->prev = node->prev;
    delete node;
}
