// Internal to the model library: the save path the legacy and keyword model
// writers share.
#ifndef FENWIX_MODEL_VASAVEFILEDETAIL_H
#define FENWIX_MODEL_VASAVEFILEDETAIL_H

#include <functional>
#include <ostream>

// Opens path for writing (compressed when its extension asks for it), lets
// write fill the stream and closes it. A failed open pushes "Unable to open
// '<path>'.", a failed write or close "Unable to write '<path>'."; answers
// true when everything was written.
bool VaSaveFileThrough(const char* path, const std::function<void(std::ostream&)>& write);

#endif
