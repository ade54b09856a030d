// Model files, read through VaModel::read (the header chooses the legacy or
// the keyword reader). This target's seeds are keyword model files.
#include "fuzz/FuzzInput.h"
#include "model/VaModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzMessages messages;
    std::istringstream in = FuzzStream(data, size);
    VaModel model;
    // No folder: includes of other files resolve against nothing.
    model.read(in, VtStr("/nonexistent-fuzz-folder"));
    return 0;
}
