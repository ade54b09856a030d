// Writing FBX files: the exporter of scenes and the conversion of a scene
// into a record tree. The writers of record trees (binary and ASCII) are
// declared in FbxDocument.h, which this header includes.
//
// Output is FBX 7.4 (7400, 32-bit record headers) or 7.5 (7500, 64-bit
// record headers), binary or ASCII. Every property of every object is written
// with its value, so that the file does not depend on templates; the
// Definitions section still lists the object counts. Binary arrays above 128
// bytes are zlib-compressed; the footer and the fixed FileId / CreationTime
// pair of common exporters are written so that other readers accept the file.
#ifndef FENWIX_FBX_FBXEXPORTER_H
#define FENWIX_FBX_FBXEXPORTER_H

#include "fbx/FbxDocument.h"
#include "fbx/FbxManager.h"
#include "fbx/FbxObject.h"

#include <string>

class FbxScene;

class FbxExporter : public FbxObject
{
    FBXSDK_OBJECT_DECLARE(FbxExporter, FbxObject)
public:
    // fileFormat: the writer index of the registry (0 binary, 1 ASCII; -1
    // chooses binary). The file is opened for writing only by Export. False
    // with the status set for a missing name or an unknown format.
    bool Initialize(const char* fileName, int fileFormat = -1, FbxIOSettings* settings = nullptr);
    // A writer version text ("FBX201400" gives 7400, "FBX201600" 7500...);
    // false (the version unchanged) for a version this writer cannot write.
    bool SetFileExportVersion(const char* version);
    bool SetFileExportVersion(const FbxString& version) { return SetFileExportVersion(version.Buffer()); }
    // Writes the scene. False with the status set when the scene is null or
    // the file cannot be written (a partial file is removed).
    bool Export(FbxScene* scene, bool nonBlocking = false);
    FbxStatus& GetStatus() { return mStatus; }
    const FbxStatus& GetStatus() const { return mStatus; }
    FbxIOSettings* GetIOSettings() const { return mSettings; }
    void SetIOSettings(FbxIOSettings* settings) { mSettings = settings; }
    int GetFileVersion() const { return mVersion; }
    bool IsAscii() const { return mAscii; }

private:
    FbxStatus mStatus;
    std::string mFileName;
    FbxIOSettings* mSettings = nullptr;
    int mVersion = 7400;
    bool mAscii = false;
    bool mInitialized = false;
};

// The record tree of a scene as an FBX 7.x file holds it (7400 or 7500).
// Object names take the encoding's form ("Name\0\1Class" for binary,
// "Class::Name" for ASCII).
bool FbxSceneToDocument(FbxScene* scene, FbxDocument& document, int version, bool binary);

#endif
