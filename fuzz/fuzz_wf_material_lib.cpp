// Wavefront MTL material libraries.
#include "fuzz/FuzzInput.h"
#include "wavefront/VaWFMaterialLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzMessages messages;
    std::istringstream in = FuzzStream(data, size);
    VaWFMaterialLib lib;
    // The reader gets the shared stack explicitly, the same one that messages clears before and
    // after.
    lib.readStream(in, &vtMessages);
    return 0;
}
