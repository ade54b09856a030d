// Texture file names and the extraction of embedded media (FbxMedia.cpp).
// Internal to fbx/: the scene reader uses them.
#ifndef FENWIX_FBX_DETAIL_FBXMEDIADETAIL_H
#define FENWIX_FBX_DETAIL_FBXMEDIADETAIL_H

#include <string>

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
