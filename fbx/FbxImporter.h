// Reading FBX files: the importer opens a file into its record tree
// (Initialize) and builds a scene from it (Import).
#ifndef FENWIX_FBX_FBXIMPORTER_H
#define FENWIX_FBX_FBXIMPORTER_H

#include "fbx/FbxManager.h"
#include "fbx/FbxObject.h"

#include <memory>
#include <string>

class FbxDocument;
class FbxIOSettings;
class FbxScene;

// Import options of the layer's own.
// The folder for embedded media when the input's folder is not writable
// (the default is the system's temporary folder).
#define FBXSDK_IMPORT_EXTRACT_FOLDER "Import|AdvOptGrp|FileFormat|Fbx|ExtractFolder"
// The cap, in MiB, of the decoding budget of one file (an int property; the
// default is FbxDocument::kDefaultDecodeCap, 4096 MiB). The arrays of a file
// may decode to 64 times its size, at least 256 MiB, and never past the cap;
// a file that needs more fails in Initialize with eInsufficientMemory and a
// text naming the array and the sizes.
#define FBXSDK_IMPORT_DECODE_LIMIT_MB "Import|AdvOptGrp|FileFormat|Fbx|DecodeLimitMB"

class FbxImporter : public FbxObject
{
    FBXSDK_OBJECT_DECLARE(FbxImporter, FbxObject)
public:
    // Opens and reads the file (binary or ASCII FBX; fileFormat -1 detects
    // it). False with the status set when the file cannot be read, is not
    // FBX, is damaged, is older than 6000 or newer than 7700
    // (eInvalidFileVersion), is encrypted (eFailure: encrypted files are
    // not supported), or needs more memory than its decoding budget or the
    // system gives (eInsufficientMemory).
    bool Initialize(const char* fileName, int fileFormat = -1, FbxIOSettings* settings = nullptr);
    // Builds the scene from the file read by Initialize. False with the
    // status set when the file's content is unusable (a node parent cycle,
    // a file not initialised). Repaired problems are listed by the scene's
    // GetImportWarnings.
    bool Import(FbxScene* scene, bool nonBlocking = false);
    FbxStatus& GetStatus() { return mStatus; }
    const FbxStatus& GetStatus() const { return mStatus; }

    // The file's FBX version (7.5.0 for 7500); zeros before Initialize.
    void GetFileVersion(int& major, int& minor, int& revision) const;
    // True after a successful Initialize (the layer reads FBX files only).
    bool IsFBX() const { return mIsFbx; }
    // The file's current take: "Takes/Current", else the document's
    // "ActiveAnimStackName", else "".
    FbxString GetActiveAnimStackName() const { return FbxString(mActiveStackName); }
    int GetAnimStackCount() const { return mStackCount; }
    const char* GetFileName() const { return mFileName.c_str(); }
    int GetFileFormat() const { return mIsFbx ? (mBinary ? 0 : 1) : -1; }
    bool IsBinary() const { return mBinary; }

    FbxIOSettings* GetIOSettings() const { return mSettings; }
    void SetIOSettings(FbxIOSettings* settings) { mSettings = settings; }
    // Embedded media ("Video" content) are written into "<fbx name>.fbm"
    // beside the input when that folder is writable, else below the
    // FBXSDK_IMPORT_EXTRACT_FOLDER setting (default: the system's temporary
    // folder). A folder set here is always used instead. A media folder that
    // already exists is used only when it belongs to this user and no one
    // else may write to it; files are written under a fresh name and
    // renamed into place, never rewritten in place.
    void SetEmbeddingExtractionFolder(const char* folder) { mExtractFolder = folder ? folder : ""; }
    const char* GetEmbeddingExtractionFolder() const { return mExtractFolder.c_str(); }

private:
    bool outOfMemory(const char* step);

    FbxStatus mStatus;
    std::unique_ptr<FbxDocument> mDocument;
    std::string mFileName;
    std::string mActiveStackName;
    std::string mExtractFolder;
    FbxIOSettings* mSettings = nullptr;
    int mVersion = 0;
    int mStackCount = 0;
    bool mIsFbx = false;
    bool mBinary = false;
};

#endif
