/*
 * Exercises the doubly linked list and its cursors, above all removal while a cursor stands on the
 * node: the live count drops at once, but the node stays linked until cursors have left it. A
 * table of scenarios runs on fresh lists 0 1 2 3, and each result is judged by the live values and
 * by the number of nodes still linked. Separate tests cover iterators, failed lookups, growth next
 * to deleted nodes, deletion order, copying, printing and the abort on reading a deleted node.
 * Removal hands the stored data back, so the tests delete what they remove.
 */
#include "toolkit/VtList.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using Node = VtDoubleLinkedList::Node;

// Live values in order, read through the chain.
std::string values(const VtList<int>& list)
{
    std::string s;
    // Every value is followed by a blank, the last one too, which is why the expected strings end
    // in a blank.
    for (Node* n = list.firstNode(); n; n = n->next)
        if (!n->deleted) s += std::to_string(*static_cast<int*>(n->data)) + " ";
    return s;
}

// Nodes linked in the chain, deleted ones included; also checks the links.
int chainLength(const VtDoubleLinkedList& list)
{
    int n = 0;
    Node* prev = nullptr;
    // prev trails p by one node, so the first node must have a null prev. After the loop it is the
    // last node, or null for an empty chain, and lastChainNode() has to agree.
    for (Node* p = list.firstNode(); p; prev = p, p = p->next, ++n) EXPECT_EQ(p->prev, prev);
    EXPECT_EQ(list.lastChainNode(), prev);
    return n;
}

// On a new list each value equals its index, so the scenarios can check a position by looking at
// the value.
void fill(VtList<int>& list, int n)
{
    for (int i = 0; i < n; ++i) list += i;
}

// The cursor has to stand on a live node, because data() aborts the process on a deleted one.
int value(const Vt_DLListCursor& c)
{
    return *static_cast<int*>(c.data());
}

// Removes the element under a cursor through the list and frees its copy.
void removeUnder(VtList<int>& list, const Vt_DLListCursor& c)
{
    // The int is freed here, while its node lives on under the cursor, marked as deleted.
    delete static_cast<int*>(list.remove(c.node()));
}

// The last two fields differ when a deleted node outlives the cursors: "1 2 3 " with chain 4 means
// three live nodes and one deleted node still linked.
struct Scenario {
    const char* name;
    void (*run)(VtList<int>& list);  // on a list 0 1 2 3
    const char* after;               // live values afterwards
    int chain;                       // nodes still linked afterwards
};

// Cursors local to a row are destroyed when its function returns, before after and chain are
// compared. A row can therefore see 4 linked nodes inside and still expect 3 at the end.
const Scenario scenarios[] = {
    {"remove under a cursor, next reaches the following element and frees",
     [](VtList<int>& list) {
         VtDLListCursor c(list);
         c.next();
         removeUnder(list, c);
         // The count falls to 3 at once, but the chain stays at 4: c still needs the links of node
         // 1 to find its way to 2.
         EXPECT_EQ(list.count(), 3);
         EXPECT_EQ(chainLength(list), 4);
         c.next();
         EXPECT_EQ(value(c), 2);
         EXPECT_EQ(chainLength(list), 3);
     },
     "0 2 3 ", 3},
    {"cursor remove keeps the node until the cursor leaves",
     [](VtList<int>& list) {
         VtDLListCursor c(list);
         c.seek(3);
         delete static_cast<int*>(c.remove());
         EXPECT_EQ(list.count(), 3);
         EXPECT_EQ(chainLength(list), 4);
     },
     "0 1 2 ", 3},
    {"removing an unpinned element frees it at once",
     [](VtList<int>& list) { delete static_cast<int*>(list.remove(list.nodeAt(1))); }, "0 2 3 ", 3},
    {"two cursors on one node: freed when both have left",
     [](VtList<int>& list) {
         VtDLListCursor a(list);
         a.seek(2);
         // The copy puts a second pin on node 2. a.next() releases one pin and the chain stays at
         // 4; b.next() releases the other and it shrinks to 3.
         VtDLListCursor b(a);
         delete static_cast<int*>(a.remove());
         a.next();
         EXPECT_EQ(value(a), 3);
         EXPECT_EQ(chainLength(list), 4);
         b.next();
         EXPECT_EQ(value(b), 3);
         EXPECT_EQ(chainLength(list), 3);
     },
     "0 1 3 ", 3},
    {"read-only cursor leaves a deleted first node linked; [0] skips it",
     [](VtList<int>& list) {
         {
             VtDLListReadCursor r(list);
             removeUnder(list, r);
             r.next();
             EXPECT_EQ(value(r), 1);
         }
         EXPECT_EQ(chainLength(list), 4);
         // Positions count live nodes only. The chain is now deleted 0, then 1, 2, 3, so position
         // 0 is the value 1.
         EXPECT_EQ(*list[0], 1);
         EXPECT_EQ(*list.first(), 1);
     },
     "1 2 3 ", 4},
    {"read-only cursor frees a deleted inner node",
     [](VtList<int>& list) {
         VtDLListReadCursor r(list);
         r.seek(1);
         removeUnder(list, r);
         r.next();
     },
     "0 2 3 ", 3},
    {"a read-write cursor passing a deleted end node frees it",
     [](VtList<int>& list) {
         {
             VtDLListReadCursor r(list);
             removeUnder(list, r);
         }
         // The read-only cursor is gone and has left the deleted node linked. The argument 0
         // starts w on no node, so that next() enters the chain at its front and has to cross that
         // node.
         VtDLListCursor w(list, 0);
         w.next();  // from nowhere: over the deleted first node
         EXPECT_EQ(value(w), 1);
     },
     "1 2 3 ", 3},
    {"seek to count is the end; seek 0 skips a deleted first node",
     [](VtList<int>& list) {
         // keep pins the deleted node for the whole scenario, so c can pass over it without
         // freeing it. As keep is read-only, its own destruction leaves the node linked as well,
         // hence the final chain of 4.
         VtDLListReadCursor keep(list);
         removeUnder(list, keep);
         VtDLListCursor c(list);
         // The count is 3 after the removal and the live positions are 0 to 2, so this seek runs
         // just past the last one.
         c.seek(list.count());
         EXPECT_TRUE(c.atEnd());
         EXPECT_EQ(c.node(), nullptr);
         EXPECT_TRUE(c == VtDLListCursor(list, 0));
         c.seek(0);
         EXPECT_EQ(value(c), 1);
         EXPECT_TRUE(c.atFirst());
     },
     "1 2 3 ", 4},
    {"insertBefore at the end appends, insertAfter at the end prepends",
     [](VtList<int>& list) {
         VtDLListCursor c(list, 0);
         // The cursor stays at the end after inserting, which is why the next call prepends 9
         // instead of placing it after 8. The list becomes 9 0 1 2 3 8.
         c.insertBefore(new int(8));
         c.insertAfter(new int(9));
         VtDLListCursor m(list);
         // Position 2 of 9 0 1 2 3 8 holds the value 1. The inserts leave m on that node, so 5 and
         // 6 end up on either side of it.
         m.seek(2);
         m.insertBefore(new int(5));  // between 0 and 1
         m.insertAfter(new int(6));   // between 1 and 2
         m.first();
         m.insertBefore(new int(7));  // at the first node: prepend
         m.last();
         m.insertAfter(new int(4));   // at the last node: append
     },
     "7 9 0 5 1 6 2 3 8 4 ", 10},
    {"removeAt frees unless another cursor pins the node",
     [](VtList<int>& list) {
         delete static_cast<int*>(list.removeAt(0));
         EXPECT_EQ(chainLength(list), 3);
         VtDLListCursor pin(list);
         pin.seek(1);
         // The list is 1 2 3 here and pin stands on the 2. Removing it lowers the count to 2 but
         // leaves 3 nodes linked until pin is destroyed.
         delete static_cast<int*>(list.removeAt(1));
         EXPECT_EQ(chainLength(list), 3);
         EXPECT_EQ(list.count(), 2);
     },
     "1 3 ", 2},
    {"prev, prevNode, index and last",
     [](VtList<int>& list) {
         VtDLListCursor c(list, 0);
         // From the end, prevNode() gives the last node without moving the cursor, and prev() then
         // moves there.
         EXPECT_EQ(*static_cast<int*>(c.prevNode()->data), 3);
         c.prev();
         EXPECT_EQ(value(c), 3);
         EXPECT_EQ(c.index(), 3);
         c.seek(2);
         removeUnder(list, c);
         c.last();  // frees node 2
         // With 2 gone the live values are 0 1 3, so the last one has index 2, where it had 3
         // before.
         EXPECT_EQ(c.index(), 2);
         --c;
         EXPECT_EQ(value(c), 1);
         --c;
         EXPECT_TRUE(c.atFirst());
         EXPECT_EQ(c.index(), 0);
     },
     "0 1 3 ", 3},
    {"VtSwapListData exchanges data; same position does nothing",
     [](VtList<int>& list) {
         VtDLListCursor a(list), b(list);
         // Both cursors stand on the first node here, so nothing may change. Only the second call,
         // with b on 3, swaps 0 and 3.
         VtSwapListData(a, b);
         b.seek(3);
         VtSwapListData(a, b);
     },
     "3 1 2 0 ", 4},
    {"setData replaces the data pointer",
     [](VtList<int>& list) {
         VtDLListCursor c(list);
         // The old int is freed first, since data() would return the new pointer after setData().
         delete static_cast<int*>(c.data());
         c.setData(new int(5));
     },
     "5 1 2 3 ", 4},
    {"cursor assignment moves the pin",
     [](VtList<int>& list) {
         VtDLListCursor a(list), b(list);
         b.seek(2);
         removeUnder(list, b);
         b = a;  // leaves node 2, which is freed
         EXPECT_EQ(chainLength(list), 3);
         EXPECT_TRUE(a == b);
     },
     "0 1 3 ", 3},
};

TEST(VtList, CursorScenarios)
{
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        VtList<int> list;
        fill(list, 4);
        s.run(list);
        EXPECT_EQ(values(list), s.after);
        EXPECT_EQ(chainLength(list), s.chain);
    }
}

TEST(VtList, IteratorsVisitInOrder)
{
    VtList<int> list;
    fill(list, 3);
    std::string read, write;
    // next() returns the current element and then steps on, so the loop has no increment and tests
    // atEnd() before each call.
    for (VtListReadIterator<int> it(list); !it.atEnd();) read += std::to_string(*it.next());
    for (VtListIterator<int> it(list); !it.atEnd();) write += std::to_string(*it.next());
    EXPECT_EQ(read, "012");
    EXPECT_EQ(write, "012");
    VtList<int> empty;
    EXPECT_TRUE(VtListReadIterator<int>(empty).atEnd());
    EXPECT_TRUE(VtListIterator<int>(empty).atEnd());
    VtListReadCursor<int> c(list);
    EXPECT_EQ(*c.data(), 0);
}

TEST(VtList, IndexNotFoundPrintsOnStdout)
{
    VtList<int> list;
    // The capture spans all three lookups. Index 2 in a list of two is one past the end and is
    // reported like index 0 in the empty list, while the valid [1] adds no text.
    testing::internal::CaptureStdout();
    EXPECT_EQ(list[0], nullptr);
    fill(list, 2);
    EXPECT_EQ(list[2], nullptr);
    EXPECT_EQ(*list[1], 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "VtDoubleLinkedList::operator [] (int) : element 0 not found!\n"
              "VtDoubleLinkedList::operator [] (int) : element 2 not found!\n");
}

// The fault this guards against: append and prepend used the live count to
// decide that the list was empty, so a new node started a chain of its own
// and orphaned the deleted nodes still linked. Run under LeakSanitizer.
TEST(VtList, AppendAfterDeletedNodesKeepsTheChain)
{
    VtList<int> list;
    list += 1;
    {
        // A pinned deleted node, the only one in the chain.
        VtDLListCursor c(list);
        removeUnder(list, c);
        // The count is 0 although one node is still linked. The 2 has to go behind that node and
        // the 0 before it, giving a chain of 3, or c.next() could not reach the 2.
        EXPECT_EQ(list.count(), 0);
        list += 2;
        list.prepend(new int(0));
        EXPECT_EQ(chainLength(list), 3);
        c.next();
        EXPECT_EQ(value(c), 2);
    }
    EXPECT_EQ(values(list), "0 2 ");
    {
        // Deleted end nodes left behind by read-only cursors.
        VtDLListReadCursor r(list);
        removeUnder(list, r);
        r.next();
        removeUnder(list, r);
    }
    // No live value is left, so first() and last() must return null even if deleted nodes remain
    // linked.
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.last(), nullptr);
    list += 3;
    EXPECT_EQ(values(list), "3 ");
    EXPECT_EQ(*list[0], 3);
    {
        // A read-only cursor pinning the last node while the list refills.
        VtDLListReadCursor r(list);
        removeUnder(list, r);
        list += 4;
        list += 5;
    }
    EXPECT_EQ(values(list), "4 5 ");
    EXPECT_EQ(*list.last(), 5);
}

// Records destruction order in a shared log. A copy holds the original value plus 10, so the log
// tells copies from originals: Logged(1) gives 11.
struct Logged {
    static std::string log;
    explicit Logged(int v) : value(v) {}
    Logged(const Logged& o) : value(o.value + 10) {}
    virtual ~Logged() { log += std::to_string(value) + " "; }
    int value;
};
std::string Logged::log;

TEST(VtList, DeletingGoesFromLastToFirst)
{
    Logged::log.clear();
    {
        VtList<Logged> list;
        for (int i = 0; i < 3; ++i) list += Logged(i);  // copies hold 10, 11, 12
        // The temporaries passed to += have logged their own destruction, so the log is emptied
        // before the copies are watched.
        Logged::log.clear();
        list.deleteLast();
        EXPECT_EQ(Logged::log, "12 ");
        list.deleteAll();
        EXPECT_EQ(Logged::log, "12 11 10 ");
        list += Logged(5);
        list += Logged(6);
        Logged::log.clear();
    }
    EXPECT_EQ(Logged::log, "16 15 ");  // the destructor deletes the copies

    Logged a(1), b(2);
    VtList<Logged*> pointers;
    pointers += &a;
    pointers += nullptr;
    pointers += &b;
    VtList<Logged*> copies;
    // appendCopies clones the objects pointed to, not just the pointers: 1 and 2 become 11 and 12,
    // and a null entry stays null.
    copies.appendCopies(pointers);
    ASSERT_EQ(copies.count(), 3);
    EXPECT_EQ((*copies[0])->value, 11);
    EXPECT_EQ(*copies[1], nullptr);
    Logged::log.clear();
    // This frees the cloned objects along with the cells. The null entry adds nothing to the log,
    // so only "12 11 " appears.
    copies.deleteAllWithObjects();
    pointers.deleteAll();  // cells only: a and b stay alive
    EXPECT_EQ(Logged::log, "12 11 ");
    EXPECT_TRUE(copies.isEmpty());
}

TEST(VtList, CopyAppendAllAndStreamOutput)
{
    VtList<int> list;
    fill(list, 2);
    VtList<int> copy(list);
    *copy.first() = 7;
    EXPECT_EQ(values(list), "0 1 ");
    // The two elements 7 1 become four. A walk that followed the growing tail would never finish.
    copy += copy;  // adding a list to itself ends
    EXPECT_EQ(values(copy), "7 1 7 1 ");
    copy = list;
    EXPECT_EQ(values(copy), "0 1 ");
    // The caller owns the removed int and has to delete it.
    int* removed = copy.removeLast();
    EXPECT_EQ(*removed, 1);
    delete removed;

    // The untyped list holds bare addresses of stack variables, so nothing here may delete them. x
    // is appended, doubled by the self-add, and y goes in front: y x x.
    VtDoubleLinkedList raw;
    int x = 0, y = 0;
    std::ostringstream empty;
    empty << raw;
    EXPECT_EQ(empty.str(), "[\nEmpty\n]");
    raw.append(&x);
    raw += raw;
    raw.prepend(&y);
    EXPECT_EQ(raw.count(), 3);
    // The expected text prints the addresses through a stream too, as their format depends on the
    // platform.
    std::ostringstream expected, out;
    expected << "[\n   " << static_cast<void*>(&y) << "\n   " << static_cast<void*>(&x) << "\n   "
             << static_cast<void*>(&x) << "\n]";
    out << raw;
    EXPECT_EQ(out.str(), expected.str());
}

// The deleted-node report goes to standard output; the death tests send it
// to standard error so that it can be matched.
const char* const deletedNodeReport = "^Vt_DLListCursor::data\\(\\): retrieving data from deleted node\\.\n$";

TEST(VtListDeathTest, DataOfADeletedNodeAborts)
{
    VtList<int> list;
    fill(list, 3);
    VtDLListCursor c(list);
    // c stays on the node it removed, which keeps the node linked and its deleted mark readable.
    // Each EXPECT_DEATH statement runs in a child process, so the list, the cursor and standard
    // output are unchanged for the next one.
    removeUnder(list, c);
    EXPECT_DEATH(
        {
            dup2(2, 1);
            c.data();
        },
        deletedNodeReport);
    EXPECT_DEATH(
        {
            dup2(2, 1);
            c.remove();
        },
        deletedNodeReport);
    // The two positions must differ: swapping at the same position does nothing, and the child
    // would then survive.
    VtDLListCursor other(list);
    other.seek(1);  // index 1; the deleted node's index is 0
    EXPECT_DEATH(
        {
            dup2(2, 1);
            VtSwapListData(other, c);
        },
        deletedNodeReport);
}

} // namespace
