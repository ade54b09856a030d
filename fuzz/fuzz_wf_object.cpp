// Wavefront OBJ documents: vertices, polygons, lines, points, groups and
// the free-form curves and surfaces. Option bit 0: normals ignored.
#include "fuzz/FuzzInput.h"
#include "wavefront/VaWFObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzMessages messages;
    std::istringstream in = FuzzStream(data, size);
    VaWFObject doc;
    doc.readStream(in, &vtMessages, (FuzzOptionBits(data, size) & 1) != 0);
    return 0;
}
