#include "toolkit/VtPathSubst.h"

#include "toolkit/VtEnv.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"
#include "toolkit/VtTagReader.h"

#include <fstream>

namespace {

// Built before main runs; emptied at exit by its destructor.
VtPathSubstitutionList& globalList()
{
    static VtPathSubstitutionList list;
    return list;
}

[[maybe_unused]] VtPathSubstitutionList& globalListAtStart = globalList();

// Reads one quoted item value into prefix; false after the summary message.
bool readPrefix(const VtStr& value, VtStr& prefix, const char* summary)
{
    VtStr text = value;
    VtStr out;
    if (!VtParseQuotedString(text, out, &vtMessages)) {
        VtGlobalError(summary);
        return false;
    }
    prefix = out;
    return true;
}

} // namespace

VtPathSubstitutionList& VtPathSubstitutionList::global()
{
    return globalList();
}

VtStr VtPathSubstitutionList::fileName()
{
    // The configuration directory ends with '/': the doubled slash is
    // harmless.
    return VtConfigDirectory() + "/path_substitutions.dat";
}

void VtPathSubstitutionList::clear()
{
    entries.deleteAll();
}

int VtPathSubstitutionList::count() const
{
    return entries.count();
}

const VtPathSubstitution& VtPathSubstitutionList::entry(int i) const
{
    return *entries[i];
}

void VtPathSubstitutionList::load()
{
    clear();
    VtStr name = fileName();
    std::ifstream in(name.c_str());
    if (!in.is_open()) return; // no file: no substitutions, silently
    // Problems in the file are reported at once and on their own; the
    // caller's pending messages come back afterwards.
    VtMessageStack saved = vtMessages;
    vtMessages.clear();
    read(in);
    in.close();
    VtGlobalPrintMessages();
    vtMessages = saved;
}

void VtPathSubstitutionList::read(std::istream& in)
{
    while (true) {
        VtStr tag, value;
        bool isValue = false;
        if (!VtReadTag(in, tag, value, &isValue, &vtMessages)) return;
        if (tag.isNull()) return; // end of input
        if (isValue || tag != "PATH_SUBSTITUTION") continue;
        VtISStream block(value.c_str());
        VtPathSubstitution entry{VtStr(""), VtStr("")};
        VtReadPathSubstitution(block, entry);
        if (vtMessages.topIsError()) return; // the entries so far stay
        entries.append(entry);
    }
}

bool VtReadPathSubstitution(std::istream& in, VtPathSubstitution& entry)
{
    while (true) {
        VtStr tag, value;
        bool isValue = false;
        if (!VtReadTag(in, tag, value, &isValue, &vtMessages)) return false;
        if (tag.isNull()) return true;
        if (!isValue) continue;
        // A later item of the same name wins.
        if (tag == "DOS" && !readPrefix(value, entry.dosPrefix, "Unable to read value for DOS."))
            return false;
        if (tag == "UNIX" && !readPrefix(value, entry.unixPrefix, "Unable to read value for UNIX."))
            return false;
    }
}

VtStr VtSubstitutePath(const VtPathSubstitutionList& list, const VtStr& path)
{
    if (path.isNull()) return path;
    for (int i = 0; i < list.count(); ++i) {
        const VtPathSubstitution& e = list.entry(i);
        // First match wins, not the longest; an empty DOS prefix matches all.
        if (path.comparePrefix(e.dosPrefix.c_str()) != 0) continue;
        VtStr rest = path.dropLeft(e.dosPrefix.length());
        rest.detach();
        if (rest.findChar('\\')) rest.replaceAll("\\", "/");
        return e.unixPrefix + rest;
    }
    return path;
}

VtStr VtApplyPathSubstitutions(VtPathSubstitutionList& list, const VtStr& path)
{
    list.load();
    return VtSubstitutePath(list, path);
}

VtStr VtApplyPathSubstitutions(const VtStr& path)
{
    return VtApplyPathSubstitutions(VtPathSubstitutionList::global(), path);
}
