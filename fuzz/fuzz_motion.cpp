// Motion (".vmo") files, text and binary.
#include "fuzz/FuzzInput.h"
#include "motion/VaMotion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzMessages messages;
    std::istringstream in = FuzzStream(data, size);
    VaMotion motion;
    motion.read(in);
    return 0;
}
