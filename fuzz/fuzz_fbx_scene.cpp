// The FBX scene import on top of the record reader: objects, connections,
// properties, meshes, skins, animation, media; then the world points of the
// meshes at a frame, as fbxdump --obj gives them. Embedded media go into
// the scratch folder of this run.
#include "fbx/FbxDocument.h"
#include "fbx/detail/FbxSceneReader.h"
#include "fbx/fbxsdk.h"
#include "fuzz/FuzzInput.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FbxDocument doc;
    if (!doc.readMemory(data, size)) return 0;
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxSceneReadResult result = FbxReadScene(doc, scene, FuzzScratchFolder() + "/input.fbx", FuzzScratchFolder(), true);
    if (result.ok) {
        FbxWorldControlPoints(scene, FbxSceneFrameTime(scene, 3));
        FbxGeometryConverter(manager).Triangulate(scene, true);
    }
    manager->Destroy();
    return 0;
}
