// Finding the material library of an OBJ document, and the document read
// together with its library.
#include "wavefront/VaWFMaterialLib.h"

#include "toolkit/VtEnv.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"

#include <string>

namespace {

// A library name from a file may only name a file inside the folder it is
// looked up in: backslashes are separators, and a name that is absolute
// or climbs out with ".." is reduced to its last component.
VtStr confinedName(const VtStr& name)
{
    std::string s(name.c_str());
    for (char& c : s)
        if (c == '\\') c = '/';
    // A leading slash counts as an escape at once. Otherwise the loop compares whole components,
    // so "a..b/x.mtl" is left alone while "sub/../x.mtl" is cut to "x.mtl".
    bool escapes = !s.empty() && s[0] == '/';
    size_t start = 0;
    while (!escapes && start <= s.size()) {
        size_t slash = s.find('/', start);
        std::string part = s.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") escapes = true;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (escapes) {
        size_t last = s.find_last_of('/');
        s = last == std::string::npos ? s : s.substr(last + 1);
        // Cutting to the last component can leave ".." itself, as with "../..". The name is then
        // emptied, and findNamedLibrary treats an empty name as not found.
        if (s == "..") s.clear();
    }
    return VtStr(s.c_str());
}

// The file a library name stands for, or the null string.
VtStr findNamedLibrary(const VtStr& name, const VtStr& absoluteDirectory)
{
    VtStr safe = confinedName(name);
    if (safe.length() == 0) return VtStr();
    // The given directory is tried first, then the name by itself. Directories are refused in both
    // places, since only a file can be read as a library.
    VtStr resolved = VtAbsolutePath(safe, absoluteDirectory, nullptr);
    if (!resolved.isNull() && VtFileExists(resolved) && !VtIsDirectory(resolved)) return resolved;
    if (VtFileExists(safe) && !VtIsDirectory(safe)) return safe;
    return VtStr();
}

}  // namespace

VtStr VaWFDefaultMaterialLibPath()
{
    VtStr value = VtGetEnv(VtMaterialLibraryVarName().c_str());
    VtStr home = VtHomeDirectory();
    if (value.isNull()) {
        VtStr inHome = VtJoinPath(home, "default.mtl");
        if (VtFileExists(inHome)) return inHome;
        return VtJoinPath(VtBaseDirectory(), "default.mtl");
    }
    // A value such as "my.mtl" is joined to the home directory, while "./my.mtl" contains a slash
    // and is returned as it stands. The result is not tested for existence here; readFor does
    // that.
    if (!value.findChar('/')) return VtJoinPath(home, value);
    return value;
}

VtStr VaWFMaterialLibPathFor(const VtStr& path)
{
    // "models/car.obj" gives "car.mtl". A path without a name part gives just ".mtl".
    VtStr name;
    VtSplitPath(path, nullptr, &name, nullptr);
    if (name.isNull()) name = "";
    return name + ".mtl";
}

VtStr VaWFMaterialLibPathBeside(const VtStr& path)
{
    VtStr dir = VtPathDirName(path);
    if (dir.isNull()) dir = ".";
    VtStr absDir = VtAbsolutePath(dir);
    return VtJoinPath(absDir, VaWFMaterialLibPathFor(path));
}

void VaWFMaterialLib::readForFile(const VtStr& libraryName, const VtStr& filePath, VtMessageStack* stack)
{
    // A bare file name has no directory part, so the current directory stands in for it.
    VtStr dir = VtPathDirName(filePath);
    if (dir.isNull()) dir = ".";
    readFor(libraryName, dir, stack);
}

void VaWFMaterialLib::readFor(const VtStr& libraryName, const VtStr& directory, VtMessageStack* stack)
{
    if (!stack) stack = &vtMessages;
    VtStr absDir = VtAbsolutePath(directory.isNull() ? VtStr(".") : directory);
    VtStr candidate;
    // A null name means the document names no library. Each return before read() leaves the
    // present contents of this library untouched, so a caller that wants a missing library to mean
    // an empty one must clear it first.
    if (libraryName.isNull()) {
        candidate = VaWFDefaultMaterialLibPath();
        if (candidate.isNull() || !VtFileExists(candidate)) return;
    } else {
        candidate = findNamedLibrary(libraryName, absDir);
        // The whole text is tried before it is split, so a single library called "my lib.mtl" is
        // still found.
        if (candidate.isNull()) {
            // "mtllib a.mtl b.mtl" names two libraries: the first is read.
            VtStr text(libraryName);
            VtStr first = text.popToken(" \t");
            if (!first.isNull() && first != libraryName) candidate = findNamedLibrary(first, absDir);
        }
        if (candidate.isNull()) return;
    }
    read(candidate, stack);
    if (stack->topIsError()) {
        stack->pushErrorF("Unable to read material library '%s'.", candidate.c_str());
        // Turning the message just pushed into a warning keeps a bad library from counting as a
        // failed document when a caller tests topIsError(). The half-read materials are then
        // dropped.
        stack->top()->setWarning();
        clear();
        return;
    }
    this->directory = absDir;
}

void VaWFObjectWithMaterials::read(const VtStr& path, VtMessageStack* stack, bool ignoreNormals)
{
    if (!stack) stack = &vtMessages;
    // Clearing first ensures that neither a failed read nor a document without a library keeps the
    // materials of the previous one. The OBJ read must come next, because it supplies
    // materialLibName.
    materialLib.clear();
    VaWFObject::read(path, stack, ignoreNormals);
    if (stack->topIsError()) return;
    materialLib.readForFile(materialLibName, path, stack);
}

void VaWFObjectWithMaterials::readMaterialLib(const VtStr& directory, VtMessageStack* stack)
{
    // Uses the library name from the document as it is now, so the OBJ data must have been read
    // before. Unlike read(), this does not clear the library first.
    materialLib.readFor(materialLibName, directory, stack);
}

void VaWFObjectWithMaterials::readMaterialLibForFile(const VtStr& filePath, VtMessageStack* stack)
{
    materialLib.readForFile(materialLibName, filePath, stack);
}
