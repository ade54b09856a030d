// Internal to the converter: how the saving step writes files so that a
// failed or interrupted save never leaves a half-written file under a final
// name, and never writes outside the folder it was given.
#ifndef FENWIX_CONVERTER_SAVEFILEDETAIL_H
#define FENWIX_CONVERTER_SAVEFILEDETAIL_H

#include "toolkit/VtStr.h"

#include <functional>

class VtMessage;

// Runs write on a temporary name in the final file's folder (".fenwix-...-"
// + the file name, so the extension that picks a compressor stays) and
// renames it into place when write answered true and left no error. On
// failure the temporary file is removed and an error naming the final file
// is pushed on vtMessages.
bool SaveThroughTemporary(const VtStr& finalPath, const std::function<bool(const VtStr& path)>& write);

// Told of every file SaveThroughTemporary wrote or tried to write (its final
// name) and how long the writing and renaming took, in seconds: the
// conversion benchmark times each kind of file with it. None by default.
using SavedFileObserver = void (*)(const VtStr& finalPath, double seconds);
void SetSavedFileObserver(SavedFileObserver observer);

// VtCopyFile through a temporary name. A destination that is the source
// itself is left alone (success).
bool CopyFileThroughTemporary(const VtStr& source, const VtStr& destination);

// Whether directory, with its links resolved, is root or lies below it.
// Both must exist.
bool PathStaysInside(const VtStr& directory, const VtStr& root);

// A regular file we can read. Otherwise false with the reason on vtMessages
// as warnings: a device, a pipe or a directory is never copied.
bool IsReadableRegularFile(const VtStr& path);

// Every message pushed above `before` becomes a warning.
void DemoteMessagesSince(const VtMessage* before);

#endif
