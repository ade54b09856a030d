/*
 * Loads a file in two steps that must run in order: Initialize parses it into the document held by
 * mDocument, and Import builds a scene from that document and then releases it. One successful
 * Initialize therefore serves one build attempt. Failures return false with the code and text in
 * mStatus, and exhausted memory during reading or building is turned into such a status too.
 * Version, take name and take count are copied into members, so their getters still answer once
 * the document is gone.
 */
#include "fbx/FbxImporter.h"

#include "fbx/FbxManager.h"

#include "fbx/FbxDocument.h"
#include "fbx/detail/FbxObjectImpl.h"
#include "fbx/FbxScene.h"
#include "fbx/detail/FbxSceneReader.h"

#include <new>
#include <stdexcept>
#include <string>

FBXSDK_OBJECT_IMPLEMENT(FbxImporter)

FbxImporter::FbxImporter(FbxManager* m, const char* n) : FbxObject(m, n) {}

// Defined here, where FbxDocument is a complete type: the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
FbxImporter::~FbxImporter() {}

static void splitVersion(int version, int& major, int& minor, int& revision)
{
    // 7500 gives 7, 5 and 0. The last two digits stay together, so 7512 would give 7, 5 and 12.
    major = version / 1000;
    minor = (version / 100) % 10;
    revision = version % 100;
}

void FbxImporter::GetFileVersion(int& major, int& minor, int& revision) const
{
    splitVersion(mVersion, major, minor, revision);
}

// Memory ran out: the import stops with a clear status instead of ending
// the program. What was allocated is released by its owners on the way out.
bool FbxImporter::outOfMemory(const char* step)
{
    mDocument.reset();
    std::string text = std::string("Not enough memory for ") + step + " the file " + mFileName;
    mStatus.SetCode(FbxStatus::eInsufficientMemory, text.c_str());
    return false;
}

bool FbxImporter::Initialize(const char* fileName, int, FbxIOSettings* settings)
{
    mStatus.Clear();
    mDocument.reset();
    mIsFbx = false;
    mVersion = 0;
    mActiveStackName.clear();
    mStackCount = 0;
    mFileName = fileName ? fileName : "";
    // A null argument keeps the settings of an earlier call or of SetIOSettings; new ones are
    // created only when there are none.
    if (settings) mSettings = settings;
    if (!mSettings) mSettings = FbxIOSettings::Create(GetFbxManager(), IOSROOT);
    if (!fileName || !*fileName) {
        mStatus.SetCode(FbxStatus::eInvalidParameter, "No file name given");
        return false;
    }
    std::unique_ptr<FbxDocument> doc(new (std::nothrow) FbxDocument());
    if (!doc) {
        mStatus.SetCode(FbxStatus::eInsufficientMemory);
        return false;
    }
    int capMB = mSettings ? mSettings->GetIntProp(FBXSDK_IMPORT_DECODE_LIMIT_MB, 0) : 0;
    // Widened before the shift, since 2048 << 20 is 2^31 and overflows a 32-bit int. Zero or a
    // negative setting leaves the document's own cap.
    if (capMB > 0) doc->setDecodeCap(uint64_t(capMB) << 20);
    bool read = false;
    try {
        // A container asked for more than its maximum size throws length_error instead of
        // bad_alloc; both are reported as memory running out.
        read = doc->readFile(mFileName);
    } catch (const std::bad_alloc&) {
        return outOfMemory("reading");
    } catch (const std::length_error&) {
        return outOfMemory("reading");
    }
    // Taken before the failure exit, so that a version the document did find is kept even when the
    // file is refused.
    mVersion = doc->version();
    if (!read) {
        std::string text = doc->errorText();
        switch (doc->errorKind()) {
        case FbxDocument::eOutOfMemory:
            return outOfMemory("reading");
        case FbxDocument::eOverBudget:
            text = "The file needs more memory than its decoding budget allows: " + text +
                   "; the import setting " FBXSDK_IMPORT_DECODE_LIMIT_MB " raises the cap";
            mStatus.SetCode(FbxStatus::eInsufficientMemory, text.c_str());
            break;
        case FbxDocument::eVersionTooOld:
        case FbxDocument::eVersionTooNew:
            mStatus.SetCode(FbxStatus::eInvalidFileVersion, text.c_str());
            break;
        case FbxDocument::eEncrypted:
            // The encrypted layout is not public: such files cannot be read
            // with or without a password, so no password is asked for.
            mStatus.SetCode(FbxStatus::eFailure, text.empty()
                ? "The file is encrypted; encrypted FBX files are not supported" : text.c_str());
            break;
        case FbxDocument::eOpenFailed:
            mStatus.SetCode(FbxStatus::eFailure, text.c_str());
            break;
        default:
            mStatus.SetCode(FbxStatus::eInvalidFile, text.c_str());
            break;
        }
        return false;
    }
    mIsFbx = true;
    mBinary = doc->isBinary();
    mActiveStackName = FbxDocumentActiveTake(*doc);
    mStackCount = 0;
    if (const FbxDocRecord* takes = doc->root().child("Takes")) mStackCount = int(takes->countNamed("Take"));
    // Only a complete read gets here. On the failure paths mDocument stays null, which is what
    // makes Import refuse.
    mDocument = std::move(doc);
    return true;
}

bool FbxImporter::Import(FbxScene* scene, bool)
{
    // Returns with the parsed file still held, so Import can be called again with a scene.
    if (!scene) {
        mStatus.SetCode(FbxStatus::eInvalidParameter, "No scene given");
        return false;
    }
    if (!mDocument) {
        mStatus.SetCode(FbxStatus::eFailure, "The importer was not initialized with a readable file");
        return false;
    }
    // SetEmbeddingExtractionFolder chooses the folder; the IO setting only
    // replaces the fallback used when the input's folder is not writable.
    bool force = !mExtractFolder.empty();
    std::string folder = mExtractFolder;
    if (folder.empty() && mSettings)
        folder = mSettings->GetStringProp(FBXSDK_IMPORT_EXTRACT_FOLDER, "").Buffer();
    FbxSceneReadResult result;
    bool built = true;
    try {
        result = FbxReadScene(*mDocument, scene, mFileName, folder, force);
    } catch (const std::bad_alloc&) {
        built = false;
    } catch (const std::length_error&) {
        built = false;
    }
    // The parsed file is no longer needed (it can be large).
    mDocument.reset();
    if (!built) return outOfMemory("building the scene of");
    if (!result.ok) {
        mStatus.SetCode(FbxStatus::eInvalidFile, result.error.c_str());
        return false;
    }
    // Drops the error of an earlier refused call, such as one with a null scene.
    mStatus.Clear();
    return true;
}
