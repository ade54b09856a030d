/*
 * Checks a fixed-size stack of print functions, each entry pairing a function with the item it
 * prints. Printing runs the entries from oldest to newest. Misuse ends the process with a line on
 * standard error, so those cases run as death tests, whose statement executes in a child process
 * and leaves the parent's stack as it was.
 */
#include "toolkit/VtCrashInfoStack.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace {

// Prints the entry's item as a NUL-terminated label.
void printLabel(const VtCrashInfoStack::Entry& entry, std::ostream& os)
{
    os << static_cast<const char*>(entry.item) << ";";
}

TEST(VtCrashInfoStack, PushPopAndPrintOldestFirst)
{
    VtCrashInfoStack stack;
    std::ostringstream empty;
    stack.printOn(empty);
    EXPECT_EQ(empty.str(), "");

    const char* labels[] = {"a", "b", "c"};
    for (const char* l : labels) stack.push(printLabel, nullptr, l);
    std::ostringstream os;
    VtCrashInfoStack::printOn(stack, os);
    EXPECT_EQ(os.str(), "a;b;c;");
    stack.pop();
    std::ostringstream after;
    stack.printOn(after);
    EXPECT_EQ(after.str(), "a;b;");
    stack.clear();
    EXPECT_EQ(stack.count, 0u);

    VtCrashInfoStack& global = VtCrashInfoStack::instance();
    EXPECT_EQ(&global, &VtCrashInfoStack::instance());
    EXPECT_EQ(global.count, 0u);
}

TEST(VtCrashInfoStackDeathTest, MisuseAborts)
{
    VtCrashInfoStack stack;
    for (int i = 0; i < VtCrashInfoStack::Capacity; ++i) stack.push(printLabel, nullptr, "x");
    EXPECT_EQ(stack.count, 10u);
    EXPECT_DEATH(stack.push(printLabel, nullptr, "x"), "^VtCrashInfoStack: overflow\n$");

    VtCrashInfoStack empty;
    EXPECT_DEATH(empty.pop(), "^VtCrashInfoStack: underflow\n$");

    VtCrashInfoStack broken;
    broken.push(printLabel, nullptr, "first");
    // push() accepts a null function; only printing notices it, after the entry before it has come
    // out.
    broken.push(nullptr, nullptr, nullptr);
    EXPECT_DEATH(
        {
            broken.printOn(std::cerr);
            std::cerr.flush();
        },
        "^first;VtCrashInfoStack: printOn: invalid print_on_fn\n$");

    // The expected text lacks "first;", so the size is checked before any entry is printed.
    broken.count = 11;
    EXPECT_DEATH(broken.printOn(std::cerr), "^VtCrashInfoStack: printOn: invalid stack size\n$");

    EXPECT_DEATH(VtCrashInfoStackFail("custom"), "^VtCrashInfoStack: custom\n$");
}

} // namespace
