// VtCrashInfoStack: fixed-capacity records of the work in progress, pushed
// on entry to a stretch of work and popped on exit, so that they can be
// printed when something goes wrong. It allocates nothing; every misuse ends
// the process at once through VtCrashInfoStackFail.
#ifndef FENWIX_TOOLKIT_VTCRASHINFOSTACK_H
#define FENWIX_TOOLKIT_VTCRASHINFOSTACK_H

#include <iosfwd>

class VtCrashInfoStack {
public:
    struct Entry;
    // Prints one entry; context and item are the entry's to interpret.
    typedef void (*PrintFn)(const Entry& entry, std::ostream& os);

    struct Entry {
        PrintFn printFn;
        const void* context;
        const void* item;
    };

    enum { Capacity = 10 };

    VtCrashInfoStack() : count(0) {}

    // The process-wide instance, created empty on first use.
    static VtCrashInfoStack& instance();

    void clear() { count = 0; }
    // Fails with "overflow" when the stack already holds Capacity entries.
    void push(PrintFn printFn, const void* context, const void* item);
    // Fails with "underflow" on an empty stack.
    void pop();
    // Prints every entry, oldest first, through its print function.
    void printOn(std::ostream& os) const;
    static void printOn(const VtCrashInfoStack& stack, std::ostream& os) { stack.printOn(os); }

    unsigned int count;
    Entry entries[Capacity];
};

// Writes "VtCrashInfoStack: " + message and a newline to standard error, then
// aborts. Entry print functions use it for their own faults too.
[[noreturn]] void VtCrashInfoStackFail(const char* message);

#endif
