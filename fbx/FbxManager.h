// The manager (owner of every object), IO settings, status codes and the
// table of file formats (the importer is in FbxImporter.h).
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
namespace fbximpl {
class TextPool;
class ClassTables;
const char* LiteralText(FbxManager* manager, const char* literal, unsigned& hash);
const char* InternName(FbxManager* manager, const char* name, size_t length, unsigned hash);
const FbxPropertyList* KeepTable(FbxManager* manager, std::unique_ptr<FbxPropertyList> table);
}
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
    // The manager's one copy of a text, alive as long as the manager: the
    // objects' property records point at it instead of copying names.
    const char* InternText(const char* text, size_t length);

private:
    FbxManager();
    ~FbxManager();
    FbxManager(const FbxManager&) = delete;
    FbxManager& operator=(const FbxManager&) = delete;

    std::vector<FbxObject*> mObjects;
    std::unique_ptr<FbxIOPluginRegistry> mRegistry;
    // The texts outlive every object: the destructor deletes the objects
    // before the members go.
    std::unique_ptr<fbximpl::TextPool> mTexts;
    friend const char* fbximpl::LiteralText(FbxManager*, const char*, unsigned&);
    friend const char* fbximpl::InternName(FbxManager*, const char*, size_t, unsigned);
    // Standard property tables made for this manager's objects (a file's
    // template values); they too outlive every object.
    std::unique_ptr<fbximpl::ClassTables> mTables;
    friend const FbxPropertyList* fbximpl::KeepTable(FbxManager*, std::unique_ptr<FbxPropertyList>);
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
