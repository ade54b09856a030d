// Internal to the acclaim library: the section readers of the ASF reader and
// what they tell it.
#ifndef FENWIX_ACCLAIM_VAASFREADDETAIL_H
#define FENWIX_ACCLAIM_VAASFREADDETAIL_H

class VaASF;
class VaASFTokenizer;

namespace VaASFReadDetail {

enum Outcome {
    kRead,          // the section was read
    kFailed,        // failed: the reader adds its wrapper and clears
    kFailedBare,    // failed: the reader clears without a wrapper
    kStopAsRead     // failed: the document stays as read, reading stops
};

Outcome readRoot(VaASFTokenizer& tok, VaASF& doc);
Outcome readHierarchy(VaASFTokenizer& tok, VaASF& doc);

} // namespace VaASFReadDetail

#endif
