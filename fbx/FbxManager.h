// The manager (owner of every object), IO settings, status codes, the
// importer and the table of file formats.
//
// Versions: the layer reads FBX files of versions 6000 to 7700 and reports
// its own file-format version as 7.7.0 (the newest layout it reads). Its SDK
// version number, printed by the converter's -v, is 201601.
#ifndef FENWIX_FBX_FBXMANAGER_H
#define FENWIX_FBX_FBXMANAGER_H

#include "fbx/FbxObject.h"
#include "fbx/FbxString.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#define FBXSDK_VERSION_MAJOR 2016
#define FBXSDK_VERSION_MINOR 1
#define FBXSDK_VERSION_POINT 0
#define FBXSDK_VERSION_STRING "2016.1"
// The SDK version as one integer (major * 100 + minor).
#define FBXSDK_VERSION_NUMBER 201601

class FbxDocument;
class FbxIOPluginRegistry;
class FbxIOSettings;
class FbxScene;

// Root name of IO settings (FbxIOSettings::Create(manager, IOSROOT)).
#define IOSROOT "IOSRoot"

class FbxStatus
{
public:
    enum EStatusCode {
        eSuccess = 0,
        eFailure,
        eInsufficientMemory,
        eInvalidParameter,
        eIndexOutOfRange,
        ePasswordError,
        eInvalidFileVersion,
        eInvalidFile,
        eSceneCheckFail
    };
    FbxStatus() {}
    EStatusCode GetCode() const { return mCode; }
    const char* GetErrorString() const;
    void SetCode(EStatusCode code, const char* text = nullptr);
    void Clear() { mCode = eSuccess; mText.clear(); }
    bool Error() const { return mCode != eSuccess; }
    operator bool() const { return mCode == eSuccess; }

private:
    EStatusCode mCode = eSuccess;
    std::string mText;
};

class FbxManager
{
public:
    // Null only when memory runs out.
    static FbxManager* Create();
    // Destroys every object, scene and importer of the manager, then the
    // manager itself.
    void Destroy();

    // The newest FBX file version the layer reads (7.7.0).
    static void GetFileFormatVersion(int& major, int& minor, int& revision);
    static const char* GetVersion(bool full = true);
    static int GetVersionNumber() { return FBXSDK_VERSION_NUMBER; }

    FbxIOPluginRegistry* GetIOPluginRegistry() const { return mRegistry.get(); }
    FbxIOSettings* GetIOSettings() const { return mIOSettings; }
    void SetIOSettings(FbxIOSettings* settings) { mIOSettings = settings; }

    // Object bookkeeping (FbxObject::Create and Destroy use these).
    void RegisterObject(FbxObject* object);
    void DestroyObject(FbxObject* object);
    int GetObjectCount() const { return int(mObjects.size()); }

private:
    FbxManager();
    ~FbxManager();
    FbxManager(const FbxManager&) = delete;
    FbxManager& operator=(const FbxManager&) = delete;

    std::vector<FbxObject*> mObjects;
    std::unique_ptr<FbxIOPluginRegistry> mRegistry;
    FbxIOSettings* mIOSettings = nullptr;
    bool mDestroying = false;
};

// Named import and export options ("Import|AdvOptGrp|FileFormat|Fbx|Material"...).
// The importer always loads everything, so the flags change nothing; the
// password is kept only as long as the settings live and wiped when they go.
class FbxIOSettings : public FbxObject
{
    FBXSDK_OBJECT_DECLARE(FbxIOSettings, FbxObject)
public:
    void SetBoolProp(const char* name, bool value);
    bool GetBoolProp(const char* name, bool defaultValue) const;
    void SetIntProp(const char* name, int value);
    int GetIntProp(const char* name, int defaultValue) const;
    void SetDoubleProp(const char* name, double value);
    double GetDoubleProp(const char* name, double defaultValue) const;
    void SetStringProp(const char* name, const char* value);
    FbxString GetStringProp(const char* name, const char* defaultValue) const;
    bool HasProp(const char* name) const;

private:
    struct Value { int kind; double number; std::string text; };
    std::map<std::string, Value> mValues;
};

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

// The file formats of the layer: readers and writers of FBX, binary and
// ASCII. Writer versions are the SDK version texts ("FBX201600"...); each
// maps to one file version (FileVersionOfWriterVersion).
class FbxIOPluginRegistry
{
public:
    int GetReaderFormatCount() const { return 2; }
    int GetWriterFormatCount() const { return 2; }
    bool ReaderIsFBX(int index) const { return index == 0 || index == 1; }
    bool WriterIsFBX(int index) const { return index == 0 || index == 1; }
    // "FBX binary (*.fbx)" (0) and "FBX ascii (*.fbx)" (1).
    const char* GetReaderFormatDescription(int index) const;
    const char* GetWriterFormatDescription(int index) const;
    const char* GetReaderFormatExtension(int index) const;
    const char* GetWriterFormatExtension(int index) const;
    // Null-terminated list of version texts, newest first.
    char const* const* GetWritableVersions(int index) const;
    int FindReaderIDByExtension(const char* extension) const;
    int FindWriterIDByExtension(const char* extension) const;
    int FindWriterIDByDescription(const char* description) const;
    int GetNativeWriterFormat() const { return 0; }
    int GetNativeReaderFormat() const { return 0; }
    bool WriterIsAscii(int index) const { return index == 1; }
    // 7500 for "FBX201600", 7400 for "FBX201400"...; 0 when unknown.
    static int FileVersionOfWriterVersion(const char* version);
};

#endif
