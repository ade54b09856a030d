#include "toolkit/VtCrashInfoStack.h"

#include <cstdio>
#include <cstdlib>

VtCrashInfoStack& VtCrashInfoStack::instance()
{
    static VtCrashInfoStack stack;
    return stack;
}

void VtCrashInfoStack::push(PrintFn printFn, const void* context, const void* item)
{
    if (count >= Capacity) VtCrashInfoStackFail("overflow");
    entries[count] = Entry{printFn, context, item};
    ++count;
}

void VtCrashInfoStack::pop()
{
    if (count == 0) VtCrashInfoStackFail("underflow");
    --count;
}

void VtCrashInfoStack::printOn(std::ostream& os) const
{
    if (count > Capacity) VtCrashInfoStackFail("printOn: invalid stack size");
    for (unsigned int i = 0; i < count; ++i) {
        if (!entries[i].printFn) VtCrashInfoStackFail("printOn: invalid print_on_fn");
        entries[i].printFn(entries[i], os);
    }
}

void VtCrashInfoStackFail(const char* message)
{
    // Straight to stderr: the crash stack is broken and the program is about
    // to stop, so nobody would read a stacked message.
    std::fprintf(stderr, "VtCrashInfoStack: %s\n", message);
    std::fflush(stderr);
    std::abort();
}
