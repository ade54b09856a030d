// Mapping (".dof") files, includes not followed.
#include "fuzz/FuzzInput.h"
#include "motion/VaMapping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzMessages messages;
    std::istringstream in = FuzzStream(data, size);
    VaMapping mapping;
    mapping.read(in, false);
    return 0;
}
