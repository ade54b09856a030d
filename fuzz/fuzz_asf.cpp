// ASF skeleton files: units, documentation, :root, :bonedata, :hierarchy,
// :skin and imports of other ASF files, which resolve (as do skin paths)
// against the acclaim fixtures folder.
#include "acclaim/VaASF.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzMessages messages;
    std::istringstream in = FuzzStream(data, size);
    VaASF asf;
    asf.read(in, VtStr(FENWIX_FUZZ_ACCLAIM_DIR));
    return 0;
}
