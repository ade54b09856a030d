// Animation description (".anm") files.
#include "fuzz/FuzzInput.h"
#include "motion/VaAnimData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Declared first and so destroyed last: the stack is cleared after anim is gone.
    FuzzMessages messages;
    std::istringstream in = FuzzStream(data, size);
    VaAnimData anim;
    anim.read(in);
    return 0;
}
