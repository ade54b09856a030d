// DOS-to-UNIX path substitutions from the settings file
// path_substitutions.dat in the configuration directory:
//
//   PATH_SUBSTITUTION {
//     DOS: "C:\models"
//     UNIX: "/data/models"
//   }
//
// The first entry whose DOS prefix starts a path replaces that prefix by
// its UNIX prefix, and the rest of the path gets '/' for every '\\'. The
// file is read again on every substitution.
#ifndef FENWIX_TOOLKIT_VTPATHSUBST_H
#define FENWIX_TOOLKIT_VTPATHSUBST_H

#include "toolkit/VtList.h"
#include "toolkit/VtStr.h"

#include <istream>

struct VtPathSubstitution {
    VtStr dosPrefix;
    VtStr unixPrefix;
};

// A list of heap-allocated entries in file order; it owns them.
class VtPathSubstitutionList {
public:
    VtPathSubstitutionList() {}
    VtPathSubstitutionList(const VtPathSubstitutionList&) = delete;
    VtPathSubstitutionList& operator=(const VtPathSubstitutionList&) = delete;

    // The process-wide list.
    static VtPathSubstitutionList& global();
    // The settings file: VtConfigDirectory() + "/path_substitutions.dat".
    static VtStr fileName();

    // Empties the list and reads the settings file into it. Problems in the
    // file are printed at once on their own; the caller's pending messages
    // on vtMessages are kept. A missing file gives an empty list, silently.
    void load();
    // Appends the entries of every PATH_SUBSTITUTION block of the stream;
    // stops at the first faulty block (reported on vtMessages).
    void read(std::istream& in);
    void clear();
    int count() const;
    // Entry i in file order, 0 <= i < count().
    const VtPathSubstitution& entry(int i) const;

private:
    VtList<VtPathSubstitution> entries; // heap copies, owned
};

// Reads the DOS and UNIX items of one block; false (with a message on
// vtMessages) when a value is not a valid quoted string.
bool VtReadPathSubstitution(std::istream& in, VtPathSubstitution& entry);
// Reloads the process-wide list and answers the substituted path.
VtStr VtApplyPathSubstitutions(const VtStr& path);
// The same on a given list.
VtStr VtApplyPathSubstitutions(VtPathSubstitutionList& list, const VtStr& path);
// The substitution on the list as it is, without reloading.
VtStr VtSubstitutePath(const VtPathSubstitutionList& list, const VtStr& path);

#endif
