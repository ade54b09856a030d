// An ASF skeleton read and made into a model: one body per root and bone
// with its bone elements, and the skin files the skeleton names (resolved
// against the acclaim fixtures folder, which holds a Wavefront skin)
// imported onto it. Option bit 0: a stray body even without strays.
#include "acclaim/VaASF.h"
#include "acclaim/VaASFModel.h"
#include "fuzz/FuzzInput.h"
#include "model/VaModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzMessages messages;
    std::istringstream in = FuzzStream(data, size);
    VaASF asf;
    asf.read(in, VtStr(FENWIX_FUZZ_ACCLAIM_DIR));
    if (VtGlobalErrorPending()) return 0;
    VaModel model;
    VaASFBuildModel(model, asf, VtStr(), nullptr, nullptr, 1.0f, (FuzzOptionBits(data, size) & 1) != 0);
    return 0;
}
