// The skin import of an OBJ file onto a model, as a skeleton's skin files
// are imported: the input is the file (its material library is looked for
// beside it and by default), its groups are matched to the bodies of a
// small chain ("obj_" dropped from the group names, as a skin file entry
// may ask), the rest goes to the stray body, and the vertices are made
// local to their bodies. Option bits: 0 clean-up (repeated vertices and
// degenerate polygons removed), 1 a stray body even without strays.
#include "fuzz/FuzzInput.h"
#include "geometry/VtCoordSystem.h"
#include "model/VaModel.h"
#include "wavefront/VaSkinImport.h"

namespace {

VtCoordSystem at(float x, float y, float z)
{
    VtCoordSystem m(1.0f);
    VtCoordSystemSetTranslation(m, VtPoint(x, y, z));
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzMessages messages;
    const std::string path = FuzzScratchFolder() + "/skin.obj";
    if (!FuzzWriteFile(path, data, size)) return 0;
    const unsigned bits = FuzzOptionBits(data, size);

    VaModel model;
    model.addReferenceBody();
    model.addDefaultMaterialWithId(1);
    model.addBody(1, 0, "hips", at(1, 0, 0));
    model.addBody(2, 1, "spine", at(0, 0, 0));
    model.addBody(3, 2, "arm", at(0, 2, 0));

    VtDArray<VaSkinFileParams> entries;
    VaSkinFileParams entry;
    entry.fileName = path.c_str();
    entry.replacePrefix = "obj_";
    entries.append(entry);
    VaImportSkinFiles(model, entries, nullptr, (bits & 1) != 0, false, (bits & 2) != 0);
    return 0;
}
