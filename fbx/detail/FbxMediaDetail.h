// Texture file names and the extraction of embedded media (FbxMedia.cpp).
// Internal to fbx/: the scene reader uses them.
#ifndef FENWIX_FBX_DETAIL_FBXMEDIADETAIL_H
#define FENWIX_FBX_DETAIL_FBXMEDIADETAIL_H

#include <map>
#include <string>
#include <utility>

#include <sys/types.h>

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

// The media of one import: the answers of FileExists, ResolveFileName and
// ExtractMedia, each question put to the file system once. A scene names
// the same image for its texture and its video, and writes all its
// embedded media into one folder: the folder is created, opened and checked
// (owner, mode, no link) once, and its files are written through the opened
// folder as ExtractMedia writes them. Answers that a file is missing are
// forgotten at every extraction, since a written file may be one a later
// question names; files found, and the files written, stay known (writing
// media never takes a file away). Only for the length of one import: the
// file system is asked again next time.
class MediaSession {
public:
    explicit MediaSession(const std::string& fbxPath);
    ~MediaSession();
    MediaSession(const MediaSession&) = delete;
    MediaSession& operator=(const MediaSession&) = delete;

    bool fileExists(const std::string& path);
    std::string resolveFileName(const std::string& absoluteName, const std::string& relativeName);
    std::string extractMedia(const std::string& fallbackFolder, const std::string& name, const std::string& bytes,
                             std::string& error, bool forceFolder = false);

private:
    uid_t user();
    int openFolder(const std::string& dirPath, std::string& error);
    bool folderWritable(const std::string& dir);
    bool writeInto(const std::string& base, const std::string& folder, const std::string& file,
                   const std::string& bytes, std::string& written, std::string& error);

    std::string sessionDir;     // the FBX file's folder
    std::string sessionFolder;  // its media folder's name
    uid_t sessionUser = 0;
    bool userKnown = false;
    std::map<std::string, bool> knownFiles;
    std::map<std::pair<std::string, std::string>, std::string> resolvedNames;
    std::map<std::string, bool> writableFolders;
    std::map<std::string, int> openFolders;  // checked media folders, kept open
};
} // namespace fbxmedia

#endif
