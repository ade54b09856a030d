#include "toolkit/VtList.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

// ---------------------------------------------------------------------------
// VtDoubleLinkedList

VtDoubleLinkedList::~VtDoubleLinkedList()
{
    Node* n = m_first;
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

void VtDoubleLinkedList::unlinkAndFree(Node* node)
{
    if (node->prev) node->prev->next = node->next;
    if (node->next) node->next->prev = node->prev;
    if (node == m_first) m_first = node->next;
    if (node == m_last) m_last = node->prev;
    delete node;
}

void VtDoubleLinkedList::releaseDeadEnds()
{
    while (m_first && m_first->deleted && m_first->pinCount == 0) unlinkAndFree(m_first);
    while (m_last && m_last->deleted && m_last->pinCount == 0) unlinkAndFree(m_last);
}

// Emptiness is decided by the chain, not by the live count: a chain may still
// hold deleted nodes (pinned, or left at an end by a read-only cursor), and
// starting a new chain would orphan them.
void VtDoubleLinkedList::append(void* data)
{
    releaseDeadEnds();
    Node* n = newNode(data);
    if (m_last) {
        n->prev = m_last;
        m_last->next = n;
        m_last = n;
    } else {
        m_first = m_last = n;
    }
    ++m_count;
}

void VtDoubleLinkedList::prepend(void* data)
{
    releaseDeadEnds();
    Node* n = newNode(data);
    if (m_first) {
        n->next = m_first;
        m_first->prev = n;
        m_first = n;
    } else {
        m_first = m_last = n;
    }
    ++m_count;
}

void* VtDoubleLinkedList::remove(Node* node)
{
    if (!node) return nullptr;
    void* data = node->data;
    // A node that is already out of the count stays as it is.
    if (node->deleted) return data;
    --m_count;
    if (node->pinCount > 0) node->deleted = true;
    else unlinkAndFree(node);
    return data;
}

VtDoubleLinkedList::Node* VtDoubleLinkedList::lastNode() const
{
    Node* n = m_last;
    while (n && n->deleted) n = n->prev;
    return n;
}

VtDoubleLinkedList::Node* VtDoubleLinkedList::nodeAt(int i) const
{
    if (i < 0) return nullptr;
    for (Node* n = m_first; n; n = n->next) {
        if (n->deleted) continue;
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

void* VtDoubleLinkedList::removeAt(int i)
{
    if (i < 0 || i >= m_count) return nullptr;
    VtDLListCursor c(*this);
    c.seek(i);
    return c.remove();
}

void VtDoubleLinkedList::appendAll(const VtDoubleLinkedList& other)
{
    // Counted first so that appending a list to itself ends.
    int n = other.m_count;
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

Vt_DLListCursor::Vt_DLListCursor(const Vt_DLListCursor& other) : m_node(other.m_node), m_atEnd(other.m_atEnd)
{
    if (m_node) pinNode(m_node);
}

void Vt_DLListCursor::unpinNode(Node* node)
{
    if (--node->pinCount == 0 && node->deleted) removeNode(node);
}

void Vt_DLListCursor::release()
{
    Node* n = m_node;
    m_node = nullptr;
    m_atEnd = true;
    if (n) unpinNode(n);
}

void Vt_DLListCursor::standOn(Node* node)
{
    m_node = node;
    m_atEnd = node == nullptr;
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
    if (m_node) {
        // Read next first: unpinning may free the node.
        n = m_node->next;
        Node* old = m_node;
        m_node = nullptr;
        unpinNode(old);
    } else {
        n = list()->m_first;
    }
    // Deleted nodes on the way are pinned and unpinned in turn, so one whose
    // last pin goes is released through removeNode.
    for (;;) {
        if (!n) {
            m_atEnd = true;
            return;
        }
        pinNode(n);
        if (!n->deleted) {
            m_node = n;
            m_atEnd = false;
            return;
        }
        Node* after = n->next;
        unpinNode(n);
        n = after;
    }
}

Vt_DLListCursor::Node* Vt_DLListCursor::prevNode() const
{
    if (m_atEnd || !m_node) return list()->lastNode();
    Node* n = m_node->prev;
    while (n && n->deleted) n = n->prev;
    return n;
}

void Vt_DLListCursor::prev()
{
    Node* p = prevNode();
    if (!p) return;
    // Pin the target first: releasing the current node may unlink nodes.
    pinNode(p);
    release();
    m_node = p;
    m_atEnd = false;
}

Vt_DLListCursor::Node* Vt_DLListCursor::first()
{
    release();
    Node* n = list()->m_first;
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
    standOn(i >= list()->m_count ? nullptr : list()->nodeAt(i));
}

int Vt_DLListCursor::index() const
{
    if (!m_node) return list()->m_count;
    int i = 0;
    for (Node* n = list()->m_first; n && n != m_node; n = n->next)
        if (!n->deleted) ++i;
    return i;
}

void* Vt_DLListCursor::data() const
{
    if (!m_node) return nullptr;
    checkLive(m_node);
    return m_node->data;
}

bool Vt_DLListCursor::operator==(const Vt_DLListCursor& other) const
{
    if (m_atEnd || other.m_atEnd) return m_atEnd == other.m_atEnd;
    return m_node == other.m_node;
}

void VtSwapListData(Vt_DLListCursor& a, Vt_DLListCursor& b)
{
    if (a.index() == b.index()) return;
    Vt_DLListCursor::checkLive(a.m_node);
    Vt_DLListCursor::checkLive(b.m_node);
    if (!a.m_node || !b.m_node) return;
    void* d = a.m_node->data;
    a.m_node->data = b.m_node->data;
    b.m_node->data = d;
}

// ---------------------------------------------------------------------------
// VtDLListCursor

VtDLListCursor::VtDLListCursor(VtDoubleLinkedList& list) : m_list(&list)
{
    if (list.m_count > 0) first();
}

VtDLListCursor& VtDLListCursor::operator=(const VtDLListCursor& other)
{
    if (this == &other) return *this;
    // Leave the old list through our own removeNode before switching lists.
    Node* n = other.m_node;
    if (n) pinNode(n);
    release();
    m_list = other.m_list;
    m_node = n;
    m_atEnd = other.m_atEnd;
    return *this;
}

void VtDLListCursor::removeNode(Node* node)
{
    m_list->unlinkAndFree(node);
}

VtDoubleLinkedList::Node* VtDLListCursor::linkBetween(Node* before, Node* after, void* data)
{
    Node* n = VtDoubleLinkedList::newNode(data);
    n->prev = before;
    n->next = after;
    before->next = n;
    after->prev = n;
    ++m_list->m_count;
    return n;
}

void VtDLListCursor::insertBefore(void* data)
{
    if (!m_node) m_list->append(data);
    else if (m_node == m_list->m_first) m_list->prepend(data);
    else linkBetween(m_node->prev, m_node, data);
}

void VtDLListCursor::insertAfter(void* data)
{
    // At the end this prepends: the historical behaviour callers rely on.
    if (!m_node) m_list->prepend(data);
    else if (m_node == m_list->m_last) m_list->append(data);
    else linkBetween(m_node, m_node->next, data);
}

void* VtDLListCursor::remove()
{
    if (!m_node) return nullptr;
    checkLive(m_node);
    m_node->deleted = true;
    --m_list->m_count;
    return m_node->data;
}

void VtDLListCursor::setData(void* data)
{
    if (m_node) m_node->data = data;
}

// ---------------------------------------------------------------------------
// VtDLListReadCursor

VtDLListReadCursor::VtDLListReadCursor(const VtDoubleLinkedList& list) : m_list(&list)
{
    if (list.m_count > 0) first();
}

VtDLListReadCursor& VtDLListReadCursor::operator=(const VtDLListReadCursor& other)
{
    if (this == &other) return *this;
    Node* n = other.m_node;
    if (n) pinNode(n);
    release();
    m_list = other.m_list;
    m_node = n;
    m_atEnd = other.m_atEnd;
    return *this;
}

void VtDLListReadCursor::removeNode(Node* node)
{
    // The list's ends are not ours to change: an end node stays linked.
    if (node == m_list->m_first || node == m_list->m_last) return;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    delete node;
}
