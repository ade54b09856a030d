#include "toolkit/VtArray.h"

#include <cinttypes>
#include <cstdio>

void VtArrayAllocationFailed(int count, std::uint64_t bytes)
{
    // Straight to stderr: an allocation failure stops the program, and the
    // message stack itself would need memory.
    std::fprintf(stderr,
                 "\nUnable to allocate memory!\nAttempted to allocate %d elements, total size: %" PRIu64 ".\n\n",
                 count, bytes);
    std::fflush(stderr);
    std::abort();
}

std::size_t VtArrayByteCount(int n, std::size_t elementSize)
{
    // Computed in 64 bits so that a huge request is refused instead of
    // wrapping to a small block that the elements would overrun.
    // The report then shows the largest 64-bit value as the total.
    std::uint64_t bytes = 0;
    if (n < 0 || __builtin_mul_overflow(std::uint64_t(n), std::uint64_t(elementSize), &bytes))
        VtArrayAllocationFailed(n, UINT64_MAX);
    if (bytes > std::uint64_t(SIZE_MAX)) VtArrayAllocationFailed(n, bytes);
    return std::size_t(bytes);
}
