#include "motion/VaCombinedFile.h"

#include "model/VaModelData.h"
#include "motion/VaMapping.h"
#include "motion/VaMotion.h"
#include "motion/VaScaling.h"
#include "toolkit/VtCompStream.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"

#include <ostream>

namespace {

const char kSeparator[] = "END:\n";

bool scalingHasContent(const VaScaling& scaling)
{
    return scaling.bodyScalings.count() > 0 || !scaling.includes.isEmpty();
}

// Pushes message when the newest record is an error.
bool failed(const char* message)
{
    if (!vtMessages.topIsError()) return false;
    VtGlobalError(message);
    return true;
}

void writeSections(std::ostream& out, const VaModelData& model, const VaMapping& mapping, const VaMotion& motion,
                   const VaScaling& scaling)
{
    model.write(out);
    if (failed("Unable to write model.")) return;
    // The mapping writer ends with its last body map; the separator
    // follows it directly.
    out << kSeparator;
    mapping.write(out);
    if (failed("Unable to write mapping.")) return;
    out << kSeparator;
    motion.write(out, &vtMessages);
    if (failed("Unable to write motion.")) return;
    if (!scalingHasContent(scaling)) return;
    out << kSeparator;
    scaling.write(out);
    failed("Unable to write scaling.");
}

}  // namespace

void VaWriteCombinedFile(const VtStr& fileName, const VaModelData& model, const VaMapping& mapping,
                         const VaMotion& motion, const VaScaling& scaling)
{
    // A number that no reader takes back refuses the file before it is
    // created, with the message of the part that holds it.
    if ((!model.checkFiniteNumbers(&vtMessages) && failed("Unable to write model.")) ||
        (!mapping.checkFiniteNumbers(&vtMessages) && failed("Unable to write mapping.")) ||
        (!motion.checkFiniteValues(motion.fileForm(), &vtMessages) && failed("Unable to write motion."))) {
        VtGlobalErrorF("Unable to write \"%s\".", fileName.c_str());
        return;
    }
    if (!VtCheckWritable(fileName, &vtMessages)) return;
    VtOFStream out(fileName.c_str());
    if (out.fail() || out.bad()) {
        VtGlobalErrorF("Unable to create \"%s\".", fileName.c_str());
        return;
    }
    writeSections(out, model, mapping, motion, scaling);
    out.close();
    // A full disk shows only when the stream is flushed.
    if ((out.fail() || out.bad()) && !vtMessages.topIsError())
        VtGlobalErrorF("Unable to write \"%s\".", fileName.c_str());
}
