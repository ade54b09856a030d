// One text file holding a keyword model, a mapping, a motion and (when it
// has content) a body scaling, each in its own file form, separated by
// "END:" lines. Only written; each section can be cut out and read by the
// reader of its own file.
#ifndef FENWIX_MOTION_VACOMBINEDFILE_H
#define FENWIX_MOTION_VACOMBINEDFILE_H

#include "toolkit/VtStr.h"

class VaModelData;
class VaMapping;
class VaMotion;
class VaScaling;

// Outcome on vtMessages; the file is left as far as it was written.
void VaWriteCombinedFile(const VtStr& fileName, const VaModelData& model, const VaMapping& mapping,
                         const VaMotion& motion, const VaScaling& scaling);

#endif
