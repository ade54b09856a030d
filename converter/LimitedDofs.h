// Limited-DOFs files: per body name, the translations and rotations a
// conversion may keep. Written by the -create_limited_dofs mode from a model
// and an edited mapping, read by a conversion given -limited_dofs.
//
//   DOFS {
//     NODE {
//       NAME: Hips
//       DOFS: tx ty tz rx ry rz
//     }
//   }
#ifndef FENWIX_CONVERTER_LIMITEDDOFS_H
#define FENWIX_CONVERTER_LIMITEDDOFS_H

#include "toolkit/VtArray.h"
#include "toolkit/VtList.h"
#include "toolkit/VtStr.h"

#include <istream>
#include <ostream>

class VaMapping;
class VaModel;

// Flag indices of an entry.
enum LimitedDof { kDofTx = 0, kDofTy, kDofTz, kDofRx, kDofRy, kDofRz, kDofCount };

// One body's kept degrees of freedom; a new entry has a null name and no
// flag set.
struct LimitedDofsEntry {
    LimitedDofsEntry() : dofs(kDofCount, false) {}
    VtStr name;
    VtArray<bool> dofs;
};

typedef VtList<LimitedDofsEntry> LimitedDofsList;

// Appends the file's entries to the list; errors on vtMessages.
void ReadLimitedDofsFile(LimitedDofsList& list, const VtStr& path);
// The contents of one DOFS block / one NODE block.
void ReadLimitedDofsNodes(LimitedDofsList& list, std::istream& in);
void ReadLimitedDofsNode(LimitedDofsEntry& entry, std::istream& in);

// 0..5 for "tx".."rz" (exact); any other token pushes "Invalid dof" and
// gives -1, so that a caller never sets a flag for it.
int DofIndex(const VtStr& token);

void WriteLimitedDofs(const LimitedDofsList& list, std::ostream& out);
// Writes the file; a failed open, write, flush or close is an error on
// vtMessages (a full disk is not a success).
void SaveLimitedDofsFile(const LimitedDofsList& list, const VtStr& path);

// The flags of the first entry named `name` or MakeBodyName(name); null
// when there is none.
const VtArray<bool>* FindLimitedDofs(const LimitedDofsList* list, const VtStr& name);

void AddLimitedDof(LimitedDofsList& list, const VtStr& bodyName, int dofIndex);

// One entry per body the mapping leaves any DOF unlocked for.
void CollectLimitedDofs(LimitedDofsList& list, const VaModel& model, const VaMapping& mapping);

#endif
