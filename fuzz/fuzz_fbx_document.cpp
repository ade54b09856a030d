// The FBX record reader, binary and text: any bytes give a tree or an error.
#include "fbx/FbxDocument.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FbxDocument doc;
    if (doc.readMemory(data, size)) {
        // Touch what the scene layer reads first.
        (void)doc.root().find("FBXHeaderExtension/FBXVersion");
    }
    return 0;
}
