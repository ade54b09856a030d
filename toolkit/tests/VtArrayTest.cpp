/*
 * Pins down the order in which the array templates construct, assign and destroy elements, and
 * when they hold storage. Counted elements write their events to one shared string; a test clears
 * it after setup, runs an operation and compares the text exactly, so an extra copy or a changed
 * order fails. Plain numbers, nested arrays and pointers then cover refilling, relocation,
 * trimming and sorting, and the death tests check the message with which a failed allocation ends
 * the process.
 */
#include "toolkit/VtArray.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// Lets the real-allocation-failure death test see malloc answer null instead
// of the sanitizer stopping the process with its own report.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// Element type that logs every constructor, destructor and assignment with
// the value involved, so the order of the element work can be checked.
struct Counted {
    // Shared by all instances, temporaries included, so it has to be cleared right before the
    // operation under test.
    static std::string log;

    // The -1 marks default-constructed elements, which later show up as "~-1" when destroyed.
    Counted() : value(-1) { log += "d "; }
    // Writes no log entry, so a temporary such as Counted(9) shows up only through its copies and
    // its "~9".
    Counted(int v) : value(v) {}
    // Declaring the copy operations and destructor suppresses the implicit moves, so passing a
    // temporary on is logged as a copy too.
    Counted(const Counted& o) : value(o.value) { log += "c" + std::to_string(value) + " "; }
    ~Counted() { log += "~" + std::to_string(value) + " "; }
    // Logs the old value before overwriting it: "a0=7" means an element holding 0 received 7.
    Counted& operator=(const Counted& o)
    {
        log += "a" + std::to_string(value) + "=" + std::to_string(o.value) + " ";
        value = o.value;
        return *this;
    }

    int value;
};
std::string Counted::log;

// Gives the values 0..n-1. Each append logs a copy and the end of its temporary, so a call inside
// a step adds "c0 ~0 c1 ~1 ..." to the expected text.
VtDArray<Counted> make(int n)
{
    VtDArray<Counted> a;
    for (int i = 0; i < n; ++i) a.append(Counted(i));
    return a;
}

std::string values(const VtArray<Counted>& a)
{
    std::string s;
    for (int i = 0; i < a.count(); ++i) s += std::to_string(a[i].value) + " ";
    return s;
}

// The step is a plain function pointer, so the table's lambdas can't capture anything. Its log
// also includes temporaries and locals destroyed before the step returns.
struct ElementCase {
    const char* name;
    int initial;                          // elements 0..initial-1 before the step
    void (*step)(VtDArray<Counted>& a);
    const char* log;                      // element work of the step, in order
    const char* after;                    // values afterwards
};

// In "assign 3 to 5", "c0 ~0 c1 ~1 c2 ~2" comes from make(3), "~3 ~4" drops the surplus, "a0=0
// a1=1 a2=2" assigns the rest and the final "~0 ~1 ~2" is the temporary source.
const ElementCase elementCases[] = {
    {"setLength grow constructs the new tail", 2, [](VtDArray<Counted>& a) { a.setLength(4); },
     "d d ", "0 1 -1 -1 "},
    {"setLength shrink destroys the tail ascending", 5, [](VtDArray<Counted>& a) { a.setLength(2); },
     "~2 ~3 ~4 ", "0 1 "},
    {"setLength same count changes nothing", 3, [](VtDArray<Counted>& a) { a.setLength(3); }, "", "0 1 2 "},
    {"setLength with value same count does not refill", 3,
     [](VtDArray<Counted>& a) { a.setLength(3, Counted(9)); }, "~9 ", "0 1 2 "},
    {"setLength with value fills the new tail", 1,
     [](VtDArray<Counted>& a) { a.setLength(3, Counted(9)); }, "c9 c9 ~9 ", "0 9 9 "},
    {"setLength to 0 destroys all", 3, [](VtDArray<Counted>& a) { a.setLength(0); }, "~0 ~1 ~2 ", ""},
    {"assign 3 to 5 shrinks then assigns", 5, [](VtDArray<Counted>& a) { a = make(3); },
     "c0 ~0 c1 ~1 c2 ~2 ~3 ~4 a0=0 a1=1 a2=2 ~0 ~1 ~2 ", "0 1 2 "},
    {"assign 5 to 3 destroys, then copy-constructs", 3,
     [](VtDArray<Counted>& a) {
         // Values from 10 up tell source elements from the target's 0 1 2. The source dies when
         // the lambda returns, hence the closing "~10" to "~14".
         VtDArray<Counted> src = make(5);
         for (int i = 0; i < 5; ++i) src[i].value = 10 + i;
         Counted::log.clear();
         a = src;
     },
     "~0 ~1 ~2 c10 c11 c12 c13 c14 ~10 ~11 ~12 ~13 ~14 ", "10 11 12 13 14 "},
    {"assign same count assigns each", 2,
     [](VtDArray<Counted>& a) {
         // Only element 0 differs from the target; the "a1=1" entry shows that equal values are
         // still assigned.
         VtDArray<Counted> src = make(2);
         src[0].value = 7;
         Counted::log.clear();
         a = src;
     },
     "a0=7 a1=1 ~7 ~1 ", "7 1 "},
    {"assign empty frees", 2, [](VtDArray<Counted>& a) { a = VtDArray<Counted>(); }, "~0 ~1 ", ""},
    {"remove(0) on 4 shifts by assignment, destroys last", 4, [](VtDArray<Counted>& a) { a.remove(0); },
     "a0=1 a1=2 a2=3 ~3 ", "1 2 3 "},
    {"removeRange in the middle", 5, [](VtDArray<Counted>& a) { a.removeRange(1, 2); },
     "a1=3 a2=4 ~3 ~4 ", "0 3 4 "},
    {"append of an own element survives the move", 2, [](VtDArray<Counted>& a) { a.append(a[0]); },
     "c0 ", "0 1 0 "},
    {"fill assigns every element", 2, [](VtDArray<Counted>& a) { a.fill(Counted(5)); },
     "a0=5 a1=5 ~5 ", "5 5 "},
};

TEST(VtArray, ElementWorkTable)
{
    for (const ElementCase& c : elementCases) {
        SCOPED_TRACE(c.name);
        {
            VtDArray<Counted> a = make(c.initial);
            Counted::log.clear();
            c.step(a);
            EXPECT_EQ(Counted::log, c.log);
            EXPECT_EQ(values(a), c.after);
            // Storage and count go together: an empty array must have a null data pointer.
            EXPECT_EQ(a.data() == nullptr, a.count() == 0);
            Counted::log.clear();
        }
    }
}

// Negative counts given to a constructor act like 0 and leave the array empty, unlike setCount,
// which aborts on -1.
TEST(VtArray, ConstructorsTable)
{
    struct {
        int n;
        bool withValue;
        const char* log;
        int count;
    } cases[] = {
        {0, false, "", 0}, {-3, false, "", 0}, {5, false, "d d d d d ", 5},
        {0, true, "", 0},  {-3, true, "", 0},  {3, true, "c4 c4 c4 ", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << (c.withValue ? " with value" : ""));
        // Outlives the check at the end of the iteration, so its own "~4" never mixes with those
        // of the array.
        Counted four(4);
        Counted::log.clear();
        {
            VtArray<Counted> a = c.withValue ? VtArray<Counted>(c.n, four) : VtArray<Counted>(c.n);
            EXPECT_EQ(Counted::log, c.log);
            EXPECT_EQ(a.count(), c.count);
            EXPECT_EQ(a.data() == nullptr, c.count == 0);
            Counted::log.clear();
        }
        // The destructor destroys from index 0 upward.
        std::string expected;
        for (int i = 0; i < c.count; ++i) expected += c.withValue ? "~4 " : "~-1 ";
        EXPECT_EQ(Counted::log, expected);
    }
}

TEST(VtArray, CopyConstructsInAscendingOrder)
{
    VtDArray<Counted> a = make(3);
    Counted::log.clear();
    VtDArray<Counted> b(a);
    EXPECT_EQ(Counted::log, "c0 c1 c2 ");
    EXPECT_EQ(values(b), "0 1 2 ");
    Counted::log.clear();
    // Nothing is logged because no element is touched; b must end up empty and null so that its
    // destructor doesn't free the block a second time.
    VtDArray<Counted> moved(std::move(b));  // takes the storage over
    EXPECT_EQ(Counted::log, "");
    EXPECT_EQ(values(moved), "0 1 2 ");
    EXPECT_EQ(b.count(), 0);
    EXPECT_EQ(b.data(), nullptr);
}

TEST(VtArray, PlainNumbersAndRefill)
{
    VtArray<int> a(5, 7);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), std::vector<int>(5, 7));
    // Only the three new slots get 0; the five existing sevens stay.
    a.setLength(8, 0);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{7, 7, 7, 7, 7, 0, 0, 0}));
    a.setCount(0);
    EXPECT_EQ(a.data(), nullptr);
    a.append(3);  // realloc of a null block
    ASSERT_EQ(a.count(), 1);
    EXPECT_EQ(a[0], 3);
    // Filling from one of the array's own elements while it grows.
    a.setLength(4, a[0]);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{3, 3, 3, 3}));
    // A raw resize to nothing leaves the array without storage (realloc to
    // zero bytes may answer null without failing).
    a.resize(0);
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.data(), nullptr);
    a.append(5);
    EXPECT_EQ(a.count(), 1);
}

TEST(VtArray, NestedContainersAreRelocated)
{
    // Elements that own storage survive the raw-byte moves of realloc.
    VtDArray<VtDArray<int>> outer;
    // Array i has i + 1 elements, all equal to i, so index i below is its last element and would
    // expose a lost or truncated block.
    for (int i = 0; i < 50; ++i) outer.add(VtDArray<int>(i + 1, i));
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(outer[i].count(), i + 1);
        EXPECT_EQ(outer[i][i], i);
    }
    // The inner arrays have different lengths, so shifting them down must also adjust their sizes;
    // the former second array, filled with 1, becomes the first.
    outer.remove(0);
    EXPECT_EQ(outer[0][0], 1);
}

// Only the run of nulls at the end goes. A null before a real pointer stays, and an array of
// nothing but nulls ends up without storage.
TEST(VtArray, RemoveTrailingNulls)
{
    int p = 1, q = 2;
    struct {
        std::vector<int*> in;
        std::vector<int*> out;
    } cases[] = {
        {{&p, nullptr, &q, nullptr, nullptr}, {&p, nullptr, &q}},
        {{nullptr, nullptr}, {}},
        {{&p, &q}, {&p, &q}},
        {{}, {}},
        {{nullptr, &p}, {nullptr, &p}},
    };
    for (const auto& c : cases) {
        VtDArray<int*> a;
        for (int* x : c.in) a.add(x);
        a.removeTrailingNulls();
        EXPECT_EQ(std::vector<int*>(a.begin(), a.end()), c.out);
        EXPECT_EQ(a.data() == nullptr, c.out.empty());
    }
}

// Order 0 sorts ascending and 1 descending. Keys 3 1 2 carry a b c, so ascending gives 1 2 3 with
// b c a.
TEST(VtArray, SortFloatsWithPairsBothOrders)
{
    char a = 'a', b = 'b', c = 'c';
    struct {
        int order;
        std::vector<float> keys;
        std::vector<char> pairs;
    } cases[] = {
        {0, {1, 2, 3}, {'b', 'c', 'a'}},
        {1, {3, 2, 1}, {'a', 'c', 'b'}},
    };
    for (const auto& tc : cases) {
        VtArray<float> keys;
        keys.append(3);
        keys.append(1);
        keys.append(2);
        VtArray<char*> pairs;
        pairs.append(&a);
        pairs.append(&b);
        pairs.append(&c);
        // The right bound is inclusive, hence count() - 1.
        VtSortFloatsWithPairs(keys, pairs, tc.order, 0, keys.count() - 1);
        EXPECT_EQ(std::vector<float>(keys.begin(), keys.end()), tc.keys) << "order " << tc.order;
        std::vector<char> got;
        for (char* x : pairs) got.push_back(*x);
        EXPECT_EQ(got, tc.pairs) << "order " << tc.order;
    }
}

TEST(VtArray, SortFloatsWithPairsKeepsPairsTogether)
{
    const int n = 200;
    VtArray<float> keys(n);
    VtArray<int> pairs(n);
    for (int i = 0; i < n; ++i) {
        // 37 and 101 share no factor, so the values repeat only after 101 steps: entries i and i +
        // 101 have equal keys. The pair holds the same number, so any swap that moves just one of
        // the two is caught.
        keys[i] = float((i * 37) % 101);  // with repeats
        pairs[i] = (i * 37) % 101;
    }
    VtSortFloatsWithPairs(keys, pairs, 0, 0, n - 1);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(keys[i], float(pairs[i]));
        if (i) {
            EXPECT_LE(keys[i - 1], keys[i]);
        }
    }
    VtSortFloatsWithPairs(keys, pairs, 0, 0, -1);  // empty range: nothing
    VtSortFloatsWithPairs(keys, pairs, 1, 0, n + 5);  // a right beyond the end is cut back
    // The keys were ascending before this call, so descending order up to the last index shows
    // that the whole array was sorted again.
    for (int i = 1; i < n; ++i) EXPECT_GE(keys[i - 1], keys[i]);
}

TEST(VtArray, OptionalHoldsTheLastValue)
{
    VtOptional<int> o;
    EXPECT_TRUE(o.isEmpty());
    o = 3;
    o = 4;
    EXPECT_FALSE(o.isEmpty());
    EXPECT_EQ(o.value(), 4);
    o.reset();
    EXPECT_TRUE(o.isEmpty());

    Counted::log.clear();
    {
        VtOptional<Counted> c;
        c = Counted(1);
        c = Counted(2);  // the held value is destroyed before the new one is built
    }
    // "c1 ~1" stores the first value and ends its temporary, "~1 c2 ~2" replaces it and the last
    // "~2" is the optional going out of scope. Assigning into the held value would log "a1=2"
    // instead.
    EXPECT_EQ(Counted::log, "c1 ~1 ~1 c2 ~2 ~2 ");
}

// Only its size matters; no instance is ever created.
struct Huge {
    char bytes[std::size_t(1) << 40];
};
struct Mega {
    char bytes[1 << 20];
};

// Used as a regular expression, hence the escaped dot. The size shown is 2^64 - 1, the largest
// 64-bit value, standing in for a product that doesn't fit.
const char* const overflowReport =
    "\nUnable to allocate memory!\nAttempted to allocate 16777216 elements, total size: 18446744073709551615\\.\n\n";

// 2^24 times 2^40 is 2^64, which would wrap to 0 and turn into a tiny request that could succeed.
// The constructor and setCount must both refuse it.
TEST(VtArrayDeathTest, ByteCountOverflowIsAFailedAllocation)
{
    // 2^24 elements of 2^40 bytes do not fit in 64 bits: refused, not wrapped.
    EXPECT_DEATH({ VtArray<Huge> a(1 << 24); }, std::string("^") + overflowReport + "$");
    EXPECT_DEATH(
        {
            VtArray<Huge> a;
            a.setCount(1 << 24);
        },
        overflowReport);
    // A negative count is printed as given but reported with the same maximum size.
    EXPECT_DEATH(
        {
            VtArray<int> a(2, 0);
            a.setCount(-1);
        },
        "^\nUnable to allocate memory!\nAttempted to allocate -1 elements, total size: 18446744073709551615\\.\n\n$");
}

// Here the product, 2^50 bytes, fits in 64 bits, so the request reaches the allocator and the real
// size is reported. The pattern has no leading anchor, to allow for earlier output.
TEST(VtArrayDeathTest, MallocFailureReport)
{
    // 2^30 elements of 1 MiB: 1 PiB, beyond any address space. (A sanitizer
    // may print a warning of its own first.)
    EXPECT_DEATH({ VtArray<Mega> a(1 << 30); },
                 "\nUnable to allocate memory!\nAttempted to allocate 1073741824 elements, "
                 "total size: 1125899906842624\\.\n\n$");
}

} // namespace
