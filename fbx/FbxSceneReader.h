// Builds a scene from a parsed FBX file (internal to the FBX layer).
#ifndef FENWIX_FBX_FBXSCENEREADER_H
#define FENWIX_FBX_FBXSCENEREADER_H

#include <string>

class FbxDocument;
class FbxScene;

struct FbxSceneReadResult {
    bool ok = true;
    std::string error;             // why the file is unusable (ok false)
    std::string activeStackName;   // the file's current take
};

// Fills the scene (which must be empty) from the document. The document's
// arrays may be moved out. fbxPath is the file's path: relative texture
// names resolve against its folder and embedded media go into
// "<fbx name>.fbm" beside it (or below extractFolder when that folder is not
// writable; the system's temporary folder when extractFolder is empty).
// With forceFolder the media always go below extractFolder.
FbxSceneReadResult FbxReadScene(FbxDocument& document, FbxScene* scene, const std::string& fbxPath,
                                const std::string& extractFolder, bool forceFolder = false);

// The active take named by a document: "Takes/Current", else the
// document's "ActiveAnimStackName", else "".
std::string FbxDocumentActiveTake(const FbxDocument& document);

// Media helpers (FbxMedia.cpp).
namespace fbxmedia {
// The folder part of a path ("" for a bare name), and the last component of
// a path written with '/' or '\' separators.
std::string DirectoryOf(const std::string& path);
std::string BaseNameOf(const std::string& path);
bool FileExists(const std::string& path);
// The file name to open for a texture or video (see FbxFileTexture).
std::string ResolveFileName(const std::string& absoluteName, const std::string& relativeName,
                            const std::string& fbxPath);
// A safe file name from a name found in a file: its last component with
// control characters replaced; "" when nothing usable is left ("..", ".").
std::string SafeComponent(const std::string& name);
// Writes embedded bytes into the media folder of an FBX file and gives the
// written file's path ("" on failure, with the reason in error). The folder
// is "<fbx name>.fbm" beside the FBX file when that is writable, else under
// fallbackFolder (always there with forceFolder; the system's temporary
// folder when fallbackFolder is empty). The name is reduced to
// SafeComponent; neither the folder nor the file may be a symbolic link.
std::string ExtractMedia(const std::string& fbxPath, const std::string& fallbackFolder,
                         const std::string& name, const std::string& bytes, std::string& error,
                         bool forceFolder = false);
} // namespace fbxmedia

#endif
