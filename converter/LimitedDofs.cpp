/*
 * Reads, writes, searches and builds lists of the degrees of freedom that named bodies keep.
 * Reading goes down three levels, from file to DOFS block to NODE block, with the text of an inner
 * block wrapped in a string stream for the next reader. The readers return nothing: a failure is
 * left on the global message stack, where the level above looks for it and adds a line of context.
 * In the other direction, a mapping is gathered body by body into a list, which can then be
 * written in the form the readers take.
 */
#include "converter/LimitedDofs.h"

#include "converter/OutputLocations.h"
#include "model/VaBody.h"
#include "model/VaModel.h"
#include "motion/VaBodyMap.h"
#include "motion/VaMapping.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtTagReader.h"
#include "toolkit/VtTagWriter.h"

#include <fstream>
#include <sstream>

namespace {

// The order must follow the LimitedDof enum, because a position in this table serves as the flag
// index both when tokens are read and when entries are written.
const char* const kDofNames[kDofCount] = {"tx", "ty", "tz", "rx", "ry", "rz"};

// Reads items until the end of the input; false on a syntax error (its
// messages are on the stack). `handle` answers false to stop.
template <class Handle>
bool readItems(std::istream& in, Handle handle)
{
    for (;;) {
        VtStr tag, value;
        if (!VtReadTag(in, tag, value, nullptr)) return false;
        // The end of the input shows as a failed stream after a call that gave true, so it is
        // tested before the handler could be given a tag that was not read.
        if (in.fail()) return true;
        if (!handle(tag, value)) return true;
    }
}

std::istringstream blockStream(const VtStr& text)
{
    return std::istringstream(text.isNull() ? "" : text.c_str());
}

} // namespace

int DofIndex(const VtStr& token)
{
    for (int i = 0; i < kDofCount; ++i)
        if (token == kDofNames[i]) return i;
    VtGlobalErrorF("Invalid dof \"%s\".", token.isNull() ? "" : token.c_str());
    return -1;
}

void ReadLimitedDofsNode(LimitedDofsEntry& entry, std::istream& in)
{
    // Clears the flags but not the name: a reused entry whose block has no NAME item keeps its
    // earlier name.
    entry.dofs.fill(false);
    readItems(in, [&](const VtStr& tag, const VtStr& value) {
        if (tag == "NAME") {
            entry.name = value;
        } else if (tag == "DOFS") {
            VtStr rest = value.isNull() ? VtStr("") : value;
            // Flags are only set here, so a second DOFS item in a node adds to the first. "tx rz"
            // sets flags 0 and 5.
            while (!rest.isNull()) {
                VtStr token = rest.popToken(" \t\n\r");
                if (token.isNull()) break;
                int index = DofIndex(token);
                if (index < 0) {
                    VtGlobalError("Unable to read values for DOFS.");
                    return false;
                }
                entry.dofs[index] = true;
            }
        }
        return true;
    });
}

void ReadLimitedDofsNodes(LimitedDofsList& list, std::istream& in)
{
    readItems(in, [&](const VtStr& tag, const VtStr& value) {
        if (tag != "NODE") return true;
        LimitedDofsEntry entry;
        std::istringstream block = blockStream(value);
        ReadLimitedDofsNode(entry, block);
        // The node reader has no result, so the message stack is the only sign of failure. The
        // failed entry is dropped; those appended before it stay in the list.
        if (VtGlobalErrorPending()) {
            VtGlobalError("Unable to read NODE section.");
            return false;
        }
        list.append(entry);
        return true;
    });
    // A syntax error of this level also needs its context line.
}

void ReadLimitedDofsFile(LimitedDofsList& list, const VtStr& path)
{
    if (!VtFileReadable(path, &vtMessages)) return;
    std::ifstream in(path.c_str());
    if (!in) {
        VtGlobalErrorF("Unable to open \"%s\".", path.c_str());
        return;
    }
    bool syntaxOk = readItems(in, [&](const VtStr& tag, const VtStr& value) {
        if (tag != "DOFS") return true;
        std::istringstream block = blockStream(value);
        ReadLimitedDofsNodes(list, block);
        if (VtGlobalErrorPending()) {
            VtGlobalError("Unable to read DOFS section.");
            return false;
        }
        return true;
    });
    if (!syntaxOk && !VtGlobalErrorPending())
        VtGlobalErrorF("Unable to read \"%s\".", path.c_str());
}

void WriteLimitedDofs(const LimitedDofsList& list, std::ostream& out)
{
    VtTagWriter writer(out, 0);
    writer.beginBlock("DOFS");
    VtListReadIterator<LimitedDofsEntry> it(list);
    while (!it.atEnd()) {
        const LimitedDofsEntry& entry = *it.next();
        writer.beginBlock("NODE");
        writer.writeValue(VtStr("NAME"), entry.name.isNull() ? VtStr("") : entry.name);
        // Names are joined with a blank before each one and the first blank is cut afterwards:
        // flags 0 and 4 give " tx ry", then "tx ry".
        VtStr dofs("");
        for (int i = 0; i < kDofCount && i < entry.dofs.count(); ++i)
            if (entry.dofs[i]) dofs = dofs + " " + kDofNames[i];
        if (dofs.length() > 0) dofs = dofs.dropLeft(1);
        writer.writeValue(VtStr("DOFS"), dofs);
        writer.endBlock();
    }
    writer.endBlock();
}

void SaveLimitedDofsFile(const LimitedDofsList& list, const VtStr& path)
{
    if (!VtFileWritable(path, &vtMessages)) return;
    std::ofstream out(path.c_str(), std::ios::out | std::ios::trunc);
    if (!out) {
        VtGlobalErrorF("Unable to open \"%s\".", path.c_str());
        return;
    }
    WriteLimitedDofs(list, out);
    // The data may only reach the disk at the flush or the close: a full
    // disk shows up there, and must not pass for a written file.
    out.flush();
    out.close();
    if (out.fail()) VtGlobalErrorF("Unable to write \"%s\".", path.c_str());
}

// The result points into the list, so it is valid only while that entry lives. Null differs from
// an array without any flag set: LinkTransformedMapping skips a body for null, but still gives it
// a body map when its entry merely keeps nothing. Entry names are compared as they stand, without
// MakeBodyName.
const VtArray<bool>* FindLimitedDofs(const LimitedDofsList* list, const VtStr& name)
{
    if (!list || name.isNull()) return nullptr;
    const VtStr bodyName = MakeBodyName(name);
    VtListReadIterator<LimitedDofsEntry> it(*list);
    while (!it.atEnd()) {
        const LimitedDofsEntry* entry = it.next();
        if (entry->name.isNull()) continue;
        if (entry->name == name || entry->name == bodyName) return &entry->dofs;
    }
    return nullptr;
}

void AddLimitedDof(LimitedDofsList& list, const VtStr& bodyName, int dofIndex)
{
    if (dofIndex < 0 || dofIndex >= kDofCount || bodyName.isNull()) return;
    // Both sides of the comparison below go through MakeBodyName, so repeated calls for one body
    // set flags in a single entry instead of appending new ones.
    const VtStr name = MakeBodyName(bodyName);
    VtListIterator<LimitedDofsEntry> it(list);
    while (!it.atEnd()) {
        LimitedDofsEntry* entry = it.next();
        if (!entry->name.isNull() && MakeBodyName(entry->name) == name) {
            entry->dofs[dofIndex] = true;
            return;
        }
    }
    LimitedDofsEntry entry;
    entry.name = name;
    entry.dofs[dofIndex] = true;
    list.append(entry);
}

void CollectLimitedDofs(LimitedDofsList& list, const VaModel& model, const VaMapping& mapping)
{
    const VtDArray<VaUnlockedBodyMap*>& maps = mapping.bodyMaps();
    for (int i = 0; i < maps.count(); ++i) {
        const VaUnlockedBodyMap* map = maps[i];
        if (!map) continue;
        const VaBody* body = model.body(map->bodyId());
        if (!body) continue;
        const bool unlocked[kDofCount] = {map->hasUnlockedTx(), map->hasUnlockedTy(),
                                          map->hasUnlockedTz(), map->hasUnlockedRx(),
                                          map->hasUnlockedRy(), map->hasUnlockedRz()};
        // A body with all six locked adds nothing here, so a later FindLimitedDofs for it gives
        // null unless the list already had its entry.
        for (int d = 0; d < kDofCount; ++d)
            if (unlocked[d]) AddLimitedDof(list, body->name(), d);
    }
}
