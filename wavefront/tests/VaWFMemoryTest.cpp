// Memory running out while OBJ records are added is reported, not fatal.
// This program replaces the global allocator so that a chosen allocation
// fails; it holds these tests only.
#include "wavefront/VaWFObject.h"

#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <sstream>
#include <string>

// The replacement pair is malloc and free by design.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// 0: no failure; n: the n-th allocation from now fails.
int failCountdown = 0;

} // namespace

void* operator new(std::size_t size)
{
    if (failCountdown > 0 && --failCountdown == 0) throw std::bad_alloc();
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(VaWFMemory, AGroupOrElementThatCannotBeAllocatedIsReportedAndLeftOut)
{
    VaWFObject doc;
    testing::internal::CaptureStderr();
    VaWFMemoryReserve.reset(new char[1024]);
    const VtStr lost("lost");
    failCountdown = 1;
    EXPECT_EQ(doc.addGroup(lost), nullptr);
    EXPECT_EQ(VaWFMemoryReserve, nullptr);  // given back for the message
    EXPECT_TRUE(doc.groups.empty());

    ASSERT_NE(doc.addGroup("kept"), nullptr);
    VaWFElement e;
    failCountdown = 1;
    EXPECT_FALSE(doc.appendElement(e));
    EXPECT_TRUE(doc.elements.empty());
    EXPECT_TRUE(doc.appendElement(e));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Memory allocation error."), std::string::npos) << printed;
    EXPECT_EQ(doc.groups.size(), 1u);
    EXPECT_EQ(doc.elements.size(), 1u);
}

TEST(VaWFMemory, AReadHoldsTheReserveOnlyWhileItRuns)
{
    VaWFObject doc;
    VtMessageStack stack;
    std::istringstream in("v 0 0 0\nv 1 0 0\nv 0 1 0\ng a\nf 1 2 3\n");
    doc.readStream(in, &stack, false);
    EXPECT_FALSE(stack.topIsError());
    EXPECT_EQ(VaWFMemoryReserve, nullptr);
    EXPECT_EQ(doc.elements.size(), 1u);
}

} // namespace
