// Degrees of freedom of ASF roots and bones with their limits, and named
// DOF groups that lists may refer to.
#ifndef FENWIX_ACCLAIM_VAASFDOF_H
#define FENWIX_ACCLAIM_VAASFDOF_H

#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

#include <iosfwd>

class VaASF;
class VaASFDofList;

enum VaASFDofCodes {
    vaDofTx = 1, vaDofTy, vaDofTz, vaDofRx, vaDofRy, vaDofRz, vaDofL, vaDofSx, vaDofSy, vaDofSz
};

inline bool VaASFDofIsRotation(int code) { return code >= vaDofRx && code <= vaDofRz; }
inline bool VaASFDofIsScale(int code) { return code >= vaDofSx && code <= vaDofSz; }

// Limits in internal units: radians for rotations, inches for the others
// (scales as written).
struct VaASFDof {
    VaASFDof();
    explicit VaASFDof(int code);

    // The entry's pair, or its group's pair for the same code.
    const float* limits() const;
    void write(std::ostream& os) const;

    VaASFDofList* group;  // not owned
    int code;
    float lower;
    float upper;
};

class VaASFDofList {
public:
    VaASFDofList() {}
    VaASFDofList(const VaASFDofList& other);
    VaASFDofList& operator=(const VaASFDofList& other);
    ~VaASFDofList() { deleteEntries(); }

    void assign(const VaASFDofList& other);
    void copyEntriesFrom(const VtDArray<VaASFDof*>& from);
    void deleteEntries();
    void clear();
    int count() const { return entries.count(); }
    VaASFDof* entry(int i) const { return entries[i]; }
    void append(int code);

    VtDArray<int> rotationOrder() const;
    bool hasCode(int code) const;
    int indexOfCode(int code) const;
    bool hasTranslation() const;
    bool hasRotation() const;
    int scaleDofCount() const;
    int ungroupedCount() const;
    bool hasUngroupedEntry() const { return ungroupedCount() > 0; }
    bool hasGroupedEntry() const { return ungroupedCount() < entries.count(); }
    bool usesGroup(const char* groupName) const;
    bool hasCodeInGroup(const char* groupName, int code) const;
    // The first entry's pair for the code, from its group when it has one.
    const float* limitsOf(int code) const;

    void writeDofs(std::ostream& os) const;
    // "limits" and the pairs of the ungrouped entries; nothing when none.
    void writeLimits(std::ostream& os, const char* indent, const VaASF& doc) const;
    void writeGroup(std::ostream& os, const VaASF& doc) const;

    VtStr name;
    VtDArray<VaASFDof*> entries;
};

void VaASFWriteLimits(const float pair[2], std::ostream& os, bool isRotation, const VaASF& doc);

#endif
