// Body scaling (".scl") files, includes not followed.
#include "fuzz/FuzzInput.h"
#include "motion/VaScaling.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzMessages messages;
    std::istringstream in = FuzzStream(data, size);
    VaScaling scaling;
    scaling.read(in, false);
    return 0;
}
