// Scenes built in a test (EvalTestScene, BuildMesh) written as FBX files,
// for the program tests of cases that no shared sample holds (a keyed
// camera, a mesh below a light). Header only, so that only the tests that
// include it carry it.
#ifndef FENWIX_CONVERTER_TESTS_SUPPORT_SCENEFILE_H
#define FENWIX_CONVERTER_TESTS_SUPPORT_SCENEFILE_H

#include "fbx/FbxExporter.h"
#include "fbx/fbxsdk.h"

#include <string>

namespace converter_test {

// Writes the scene as an FBX 7.5 file, binary or ASCII; false when it
// could not.
inline bool WriteSceneFile(FbxScene* scene, const std::string& path, bool ascii = false)
{
    FbxExporter* exporter = FbxExporter::Create(scene->GetFbxManager(), "");
    bool ok = exporter->Initialize(path.c_str(), ascii ? 1 : 0, nullptr) &&
              exporter->SetFileExportVersion("FBX201600") && exporter->Export(scene);
    exporter->Destroy();
    return ok;
}

}  // namespace converter_test

#endif
