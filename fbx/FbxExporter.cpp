// The exporter: a scene to a 7.x record tree (FbxSceneWriter*.cpp), then
// the record tree to bytes (FbxDocumentBinaryWriter.cpp and
// FbxDocumentTextWriter.cpp).
#include "fbx/FbxExporter.h"

#include "fbx/FbxScene.h"
#include "fbx/detail/FbxObjectImpl.h"
#include "fbx/detail/FbxSceneWriter.h"

#include <new>
#include <stdexcept>
#include <string>

namespace {

// 1 converted, 0 not convertible, -1 out of memory (the document is then
// emptied).
int sceneToDocument(FbxScene* scene, FbxDocument& document, int version, bool binary)
{
    // A null scene or one without a root node gives 0 before the document is touched, so Export
    // can tell it apart from running out of memory.
    if (!scene || !scene->GetRootNode()) return 0;
    try {
        return fbx_writer_detail::SceneWriter(scene, document, version, binary).run() ? 1 : 0;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // Both handlers are empty so that they fall through to here: a half-built tree is dropped
    // before -1 is returned.
    document.reset(version, binary);
    return -1;
}

} // namespace

// Folds 0 and -1 into false; Export calls sceneToDocument itself because it reports the two with
// different status codes.
bool FbxSceneToDocument(FbxScene* scene, FbxDocument& document, int version, bool binary)
{
    return sceneToDocument(scene, document, version, binary) == 1;
}

// ---- the exporter ----

FBXSDK_OBJECT_IMPLEMENT(FbxExporter)

FbxExporter::FbxExporter(FbxManager* m, const char* n) : FbxObject(m, n) {}

FbxExporter::~FbxExporter() {}

bool FbxExporter::Initialize(const char* fileName, int fileFormat, FbxIOSettings* settings)
{
    mStatus.Clear();
    // Cleared before the checks, so a failed call also disables an exporter that an earlier call
    // had set up. Null settings keep the ones already held.
    mInitialized = false;
    if (settings) mSettings = settings;
    if (!fileName || !*fileName) {
        mStatus.SetCode(FbxStatus::eInvalidParameter, "No file name given");
        return false;
    }
    if (fileFormat < -1 || fileFormat > 1) {
        mStatus.SetCode(FbxStatus::eInvalidParameter, "Unknown file format");
        return false;
    }
    mFileName = fileName;
    // Both -1 and 0 leave this false, which selects binary.
    mAscii = fileFormat == 1;
    mInitialized = true;
    return true;
}

bool FbxExporter::SetFileExportVersion(const char* version)
{
    int file = FbxIOPluginRegistry::FileVersionOfWriterVersion(version);
    // Rejected before mVersion is assigned, so the earlier choice stays in force.
    if (file < 7000) return false;
    mVersion = file;
    return true;
}

bool FbxExporter::Export(FbxScene* scene, bool)
{
    mStatus.Clear();
    if (!mInitialized) {
        mStatus.SetCode(FbxStatus::eFailure, "The exporter is not initialized");
        return false;
    }
    if (!scene) {
        mStatus.SetCode(FbxStatus::eInvalidParameter, "No scene to export");
        return false;
    }
    FbxDocument doc;
    // The tree is built for one version and encoding, since object names differ between binary and
    // ASCII; FbxWriteDocumentFile below must get the same pair.
    int converted = sceneToDocument(scene, doc, mVersion, !mAscii);
    if (converted < 0) {
        mStatus.SetCode(FbxStatus::eInsufficientMemory, "Not enough memory to convert the scene for writing");
        return false;
    }
    if (converted == 0) {
        mStatus.SetCode(FbxStatus::eFailure, "The scene could not be converted");
        return false;
    }
    std::string error;
    // A throw leaves written false, so both kinds of failure meet in one branch below and this
    // flag picks the status code.
    bool memory = false;
    bool written = false;
    try {
        written = FbxWriteDocumentFile(doc, mVersion, !mAscii, mFileName, &error);
    } catch (const std::bad_alloc&) {
        memory = true;
    } catch (const std::length_error&) {
        memory = true;
    }
    if (memory) {
        error = "Not enough memory to write \"" + mFileName + "\"";
    }
    if (!written) {
        mStatus.SetCode(memory ? FbxStatus::eInsufficientMemory : FbxStatus::eFailure, error.c_str());
        return false;
    }
    return true;
}
