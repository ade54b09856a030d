// Builds a scene from a parsed FBX file. Internal to fbx/ (the importer is
// its one caller).
#ifndef FENWIX_FBX_DETAIL_FBXSCENEREADER_H
#define FENWIX_FBX_DETAIL_FBXSCENEREADER_H

#include <string>

class FbxDocument;
class FbxScene;

struct FbxSceneReadResult {
    bool ok = true;
    std::string error;             // why the file is unusable (ok false)
    std::string activeStackName;   // the file's current take
};

// Fills the scene (which must be empty) from the document. The document's
// arrays and embedded media may be moved out. fbxPath is the file's path: relative texture
// names resolve against its folder and embedded media go into
// "<fbx name>.fbm" beside it (or below extractFolder when that folder is not
// writable; the system's temporary folder when extractFolder is empty).
// With forceFolder the media always go below extractFolder.
FbxSceneReadResult FbxReadScene(FbxDocument& document, FbxScene* scene, const std::string& fbxPath,
                                const std::string& extractFolder, bool forceFolder = false);

// The active take named by a document: "Takes/Current", else the
// document's "ActiveAnimStackName", else "".
std::string FbxDocumentActiveTake(const FbxDocument& document);

#endif
