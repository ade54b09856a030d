// VtDoubleLinkedList: a linked sequence of untyped element pointers that any
// number of cursors may walk while it is edited, and VtList<T>, which keeps a
// heap copy of every element on top of it.
//
// A cursor pins the node it stands on. A node removed while pinned is only
// marked deleted: it is no longer counted, every walk skips it, and it is
// freed when the last cursor leaves it. A read-only cursor never changes the
// list's first and last fields, so it leaves a deleted end node linked; such
// nodes are freed by a read-write cursor passing them, by the next append or
// prepend, or by the list destructor.
#ifndef FENWIX_TOOLKIT_VTLIST_H
#define FENWIX_TOOLKIT_VTLIST_H

#include <iosfwd>
#include <type_traits>

class Vt_DLListCursor;
class VtDLListCursor;
class VtDLListReadCursor;

class VtDoubleLinkedList {
public:
    struct Node {
        void* data;
        bool deleted;
        int pinCount;
        Node* next;
        Node* prev;
    };

    VtDoubleLinkedList() : headNode(nullptr), tailNode(nullptr), liveNodeCount(0) {}
    // Frees every node of the chain; element data is not touched. Cursors
    // must not outlive their list.
    ~VtDoubleLinkedList();
    // Copying would share the nodes; VtList<T> copies element by element.
    VtDoubleLinkedList(const VtDoubleLinkedList&) = delete;
    VtDoubleLinkedList& operator=(const VtDoubleLinkedList&) = delete;

    int count() const { return liveNodeCount; }
    bool isEmpty() const { return liveNodeCount == 0; }
    // Ends of the chain, deleted nodes included.
    Node* firstNode() const { return headNode; }
    Node* lastChainNode() const { return tailNode; }

    void append(void* data);
    void prepend(void* data);
    // Takes a live node out: a pinned node is only marked deleted, any other
    // is unlinked and freed. Answers the node's data.
    void* remove(Node* node);
    Node* lastNode() const;
    Node* nodeAt(int i) const;
    // Data of the i-th live node; prints a not-found line on standard output
    // and answers null when there is none.
    void* operator[](int i) const;
    void* removeAt(int i);
    void appendAll(const VtDoubleLinkedList& other);
    VtDoubleLinkedList& operator+=(const VtDoubleLinkedList& other)
    {
        appendAll(other);
        return *this;
    }

private:
    friend class Vt_DLListCursor;
    friend class VtDLListCursor;
    friend class VtDLListReadCursor;

    static Node* newNode(void* data);
    // Unlinks node from its neighbours and from the list's ends, then frees it.
    void unlinkAndFree(Node* node);
    // Frees the deleted nodes nobody pins at either end of the chain.
    void releaseDeadEnds();

    Node* headNode;
    Node* tailNode;
    int liveNodeCount;
};

// "[", then one line of three spaces and the pointer per live element, "]".
std::ostream& operator<<(std::ostream& os, const VtDoubleLinkedList& list);

// Position on a list: a pinned node, or the end (no node).
class Vt_DLListCursor {
public:
    using Node = VtDoubleLinkedList::Node;

    Vt_DLListCursor() : currentNode(nullptr), atEndFlag(true) {}
    Vt_DLListCursor(const Vt_DLListCursor& other);
    // The concrete cursors release their node in their own destructors, since
    // releasing may need their removeNode.
    virtual ~Vt_DLListCursor() {}

    virtual const VtDoubleLinkedList* list() const = 0;

    Node* node() const { return currentNode; }
    bool atEnd() const { return atEndFlag; }

    void next();
    void advance() { next(); }
    Vt_DLListCursor& operator++()
    {
        next();
        return *this;
    }
    Node* prevNode() const;
    void prev();
    void retreat() { prev(); }
    Vt_DLListCursor& operator--()
    {
        prev();
        return *this;
    }
    bool atFirst() const { return prevNode() == nullptr; }
    bool isFirst() const { return atFirst(); }
    Node* first();
    void last();
    void toLast() { last(); }
    void seek(int i);
    // Position among the live nodes; the list's count at the end.
    int index() const;
    // Data of the current node (null when the cursor stands nowhere); a
    // deleted node is a fatal error.
    void* data() const;

    bool operator==(const Vt_DLListCursor& other) const;
    bool operator!=(const Vt_DLListCursor& other) const { return !(*this == other); }

protected:
    // Called with a deleted node whose last pin has just gone.
    virtual void removeNode(Node* node) = 0;

    void pinNode(Node* node) { ++node->pinCount; }
    void unpinNode(Node* node);
    // Unpins the current node and stands nowhere.
    void release();
    // Stands on node (pinned) or at the end when node is null.
    void standOn(Node* node);
    // Aborts with the deleted-node report when node is deleted.
    static void checkLive(const Node* node);

    Node* currentNode;
    bool atEndFlag;

    friend void VtSwapListData(Vt_DLListCursor& a, Vt_DLListCursor& b);
};

// Read-write cursor: frees the deleted nodes it releases.
class VtDLListCursor : public Vt_DLListCursor {
public:
    VtDLListCursor(VtDoubleLinkedList& list);
    VtDLListCursor(VtDoubleLinkedList* list) : VtDLListCursor(*list) {}
    // A cursor at the end of list; the int is ignored.
    VtDLListCursor(VtDoubleLinkedList& list, int) : ownerList(&list) {}
    VtDLListCursor(VtDoubleLinkedList* list, int) : ownerList(list) {}
    VtDLListCursor(const VtDLListCursor& other) : Vt_DLListCursor(other), ownerList(other.ownerList) {}
    VtDLListCursor& operator=(const VtDLListCursor& other);
    ~VtDLListCursor() override { release(); }

    const VtDoubleLinkedList* list() const override { return ownerList; }

    void insertBefore(void* data);
    void insertAfter(void* data);
    // Marks the current (live) node deleted and answers its data; the node
    // is freed when this cursor leaves it.
    void* remove();
    void setData(void* data);

protected:
    void removeNode(Node* node) override;

private:
    Node* linkBetween(Node* before, Node* after, void* data);

    VtDoubleLinkedList* ownerList;
};

// Read-only cursor: never touches the list's first and last fields.
class VtDLListReadCursor : public Vt_DLListCursor {
public:
    VtDLListReadCursor(const VtDoubleLinkedList& list);
    VtDLListReadCursor(const VtDoubleLinkedList* list) : VtDLListReadCursor(*list) {}
    VtDLListReadCursor(const VtDoubleLinkedList& list, int) : ownerList(&list) {}
    VtDLListReadCursor(const VtDoubleLinkedList* list, int) : ownerList(list) {}
    VtDLListReadCursor(const VtDLListReadCursor& other) : Vt_DLListCursor(other), ownerList(other.ownerList) {}
    VtDLListReadCursor& operator=(const VtDLListReadCursor& other);
    ~VtDLListReadCursor() override { release(); }

    const VtDoubleLinkedList* list() const override { return ownerList; }

protected:
    void removeNode(Node* node) override;

private:
    const VtDoubleLinkedList* ownerList;
};

// Exchanges the data of the nodes under two cursors on one list; nothing
// when both stand at the same position. A deleted node is a fatal error.
void VtSwapListData(Vt_DLListCursor& a, Vt_DLListCursor& b);

// A list of heap copies of T, owned by the list. For a pointer type the copy
// is a cell holding the pointer; the pointed objects are not owned unless
// the owner calls deleteAllWithObjects.
template <class T>
class VtList : public VtDoubleLinkedList {
public:
    VtList() {}
    // Deep copy: a heap copy of every live element, in order.
    VtList(const VtList& other) : VtDoubleLinkedList() { *this += other; }
    VtList& operator=(const VtList& other)
    {
        if (this == &other) return *this;
        deleteAll();
        return *this += other;
    }
    ~VtList() { deleteAll(); }

    void append(const T& value) { VtDoubleLinkedList::append(new T(value)); }
    void appendCopy(const T& value) { append(value); }
    VtList& operator+=(const T& value)
    {
        append(value);
        return *this;
    }
    VtList& operator+=(const VtList& other);

    T* first() const;
    T* last() const
    {
        Node* n = lastNode();
        return n ? static_cast<T*>(n->data) : nullptr;
    }
    // Takes out the last live element; the caller owns the copy.
    T* removeLast() { return static_cast<T*>(remove(lastNode())); }
    VtList& deleteLast()
    {
        delete removeLast();
        return *this;
    }
    T* operator[](int i) const { return static_cast<T*>(VtDoubleLinkedList::operator[](i)); }

    // Destroys the copies from the last to the first.
    void deleteAll()
    {
        while (!isEmpty()) delete removeLast();
    }
    // Pointer types: also deletes the pointed objects, last to first.
    void deleteAllWithObjects();
    // Pointer types: appends a cell with a new copy of every pointed object
    // of other (null stays null).
    void appendCopies(const VtList& other);
};

// Typed read-only cursor.
template <class T>
class VtListReadCursor : public VtDLListReadCursor {
public:
    VtListReadCursor(const VtList<T>& list) : VtDLListReadCursor(list) {}
    VtListReadCursor(const VtList<T>* list) : VtDLListReadCursor(*list) {}
    T* data() const { return static_cast<T*>(VtDLListReadCursor::data()); }
};

// Read-only forward iteration: while (!it.atEnd()) { T* x = it.next(); ... }
template <class T>
class VtListReadIterator {
public:
    VtListReadIterator(const VtList<T>& list) : ownerList(&list), endCursor(list, 0), currentCursor(list) {}
    VtListReadIterator(const VtList<T>* list) : VtListReadIterator(*list) {}
    VtListReadIterator(const VtListReadIterator&) = delete;
    VtListReadIterator& operator=(const VtListReadIterator&) = delete;

    bool atEnd() const { return currentCursor == endCursor; }
    // Answers the current element's copy, then advances.
    T* next()
    {
        T* value = static_cast<T*>(currentCursor.data());
        currentCursor.next();
        return value;
    }
    VtDLListReadCursor& cursor() { return currentCursor; }

private:
    const VtList<T>* ownerList;
    VtDLListReadCursor endCursor;
    VtDLListReadCursor currentCursor;
};

// Forward iteration with a read-write cursor.
template <class T>
class VtListIterator {
public:
    VtListIterator(VtList<T>& list) : ownerList(&list), currentCursor(list) {}
    VtListIterator(VtList<T>* list) : VtListIterator(*list) {}
    VtListIterator(const VtListIterator&) = delete;
    VtListIterator& operator=(const VtListIterator&) = delete;

    bool atEnd() const { return currentCursor == VtDLListCursor(ownerList, 0); }
    T* next()
    {
        T* value = static_cast<T*>(currentCursor.data());
        currentCursor.next();
        return value;
    }
    VtDLListCursor& cursor() { return currentCursor; }

private:
    VtList<T>* ownerList;
    VtDLListCursor currentCursor;
};

// ---------------------------------------------------------------------------
// VtList<T> members

template <class T>
VtList<T>& VtList<T>::operator+=(const VtList& other)
{
    // Counted first so that adding a list to itself ends.
    int n = other.count();
    VtDLListReadCursor c(other);
    for (int i = 0; i < n && !c.atEnd(); ++i, c.next()) append(*static_cast<T*>(c.data()));
    return *this;
}

template <class T>
T* VtList<T>::first() const
{
    Node* n = nodeAt(0);
    return n ? static_cast<T*>(n->data) : nullptr;
}

template <class T>
void VtList<T>::deleteAllWithObjects()
{
    static_assert(std::is_pointer<T>::value, "deleteAllWithObjects needs a pointer element type");
    while (!isEmpty()) {
        T* cell = removeLast();
        T object = *cell;
        delete cell;
        delete object;
    }
}

template <class T>
void VtList<T>::appendCopies(const VtList& other)
{
    static_assert(std::is_pointer<T>::value, "appendCopies needs a pointer element type");
    using Object = typename std::remove_pointer<T>::type;
    int n = other.count();
    VtDLListReadCursor c(other);
    for (int i = 0; i < n && !c.atEnd(); ++i, c.next()) {
        T object = *static_cast<T*>(c.data());
        append(object ? new Object(*object) : nullptr);
    }
}

#endif
