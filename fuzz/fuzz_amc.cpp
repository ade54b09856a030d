// AMC motion files: header sections (units, timecode, scales, offsets,
// constants, an :asf file resolved against the acclaim fixtures folder or
// an embedded ASF reference) and the samples; then, as a caller does, the
// checks of the channels and attribute values against the skeleton the
// file brought, else the fixtures' CMU skeleton.
#include "acclaim/VaAMC.h"
#include "acclaim/VaASF.h"
#include "fuzz/FuzzInput.h"

#include <memory>

namespace {

const VaASF& fixtureSkeleton()
{
    static std::unique_ptr<VaASF> skeleton = [] {
        std::unique_ptr<VaASF> asf(new VaASF);
        asf->read(FENWIX_FUZZ_ACCLAIM_DIR "/cmu_small.asf");
        vtMessages.clear();
        return asf;
    }();
    return *skeleton;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzMessages messages;
    const VaASF& fixture = fixtureSkeleton();
    std::istringstream in = FuzzStream(data, size);
    VaAMC amc;
    amc.read(in, VtStr(FENWIX_FUZZ_ACCLAIM_DIR), 0.0f);
    if (VtGlobalErrorPending()) return 0;
    const VaASF& skeleton = amc.header.asfReference ? *amc.header.asfReference
                            : amc.header.asf        ? *amc.header.asf
                                                    : fixture;
    amc.checkChannels(skeleton, true);
    if (VtGlobalErrorPending()) return 0;
    amc.checkAgainstAsf(skeleton);
    return 0;
}
