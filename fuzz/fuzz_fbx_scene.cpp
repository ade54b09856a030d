// The FBX scene import on top of the record reader: objects, connections,
// properties, meshes, skins, animation, media; then the world points of the
// meshes at a frame, as fbxdump --obj gives them.
#include "fbx/FbxDocument.h"
#include "fbx/detail/FbxSceneReader.h"
#include "fbx/fbxsdk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Embedded media go into one private folder of this run.
const std::string& mediaFolder()
{
    static std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fenwix-fuzz-XXXXXX";
        char* made = ::mkdtemp(&pattern[0]);
        return std::string(made ? made : "/nonexistent");
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FbxDocument doc;
    if (!doc.readMemory(data, size)) return 0;
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "");
    FbxSceneReadResult result = FbxReadScene(doc, scene, mediaFolder() + "/input.fbx", mediaFolder(), true);
    if (result.ok) {
        FbxWorldControlPoints(scene, FbxSceneFrameTime(scene, 3));
        FbxGeometryConverter(manager).Triangulate(scene, true);
    }
    manager->Destroy();
    return 0;
}
