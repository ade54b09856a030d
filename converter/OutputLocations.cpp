#include "converter/OutputLocations.h"

#include "converter/MaterialsLights.h"
#include "model/VaBody.h"
#include "model/VaModel.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtStrUtil.h"

#include <cctype>
#include <cstdio>
#include <set>
#include <string>

OutputLocations outputLocations;

namespace {

bool stripNamespacesFlag = false;

// The node names whose empty body name has been reported: the body name of
// a node is made wherever the node is met, the warning comes once a run.
std::set<VtStr>& reportedEmptyNames()
{
    static std::set<VtStr> names;
    return names;
}

// The body name of a node whose name leaves none. A body without a name is
// written as an empty NAME or BODY, which the model and animation readers
// refuse. A node named only by its namespaces ("rig:") keeps its whole
// name: a stripped name holds no ':', so no other body can have it, and it
// comes out the same wherever the node's body is named (identity walk,
// final model, limited DOFs, PARENT_BODY). A node without any name gives
// "body"; a second one is refused as a duplicate, as two nodes of one name
// are.
VtStr emptyBodyNameFallback(const VtStr& nodeName)
{
    const bool unnamed = nodeName.length() == 0;
    const VtStr fallback = unnamed ? VtStr("body") : nodeName;
    if (reportedEmptyNames().insert(nodeName).second) {
        if (unnamed) {
            VtGlobalWarningF("A node without a name gives the body \"%s\".", fallback.c_str());
        } else {
            VtGlobalWarningF("The node \"%s\" has no name left without its namespaces; its body keeps "
                             "the name \"%s\".",
                             nodeName.c_str(), fallback.c_str());
        }
    }
    return fallback;
}

VtStr textOrEmpty(const VtStr& text)
{
    return text.isNull() ? VtStr("") : text;
}

// The file-name part of a path built from a scene or file name.
VtStr fileComponentOf(const VtStr& path)
{
    return SafePathComponent(SanitizeName(FileBaseName(path)));
}

} // namespace

VtStr FileBaseName(const VtStr& path)
{
    VtStr name;
    VtSplitPath(path, nullptr, &name, nullptr);
    return textOrEmpty(name);
}

VtStr SafePathComponent(const VtStr& name)
{
    VtStr safe = textOrEmpty(name);
    safe.replaceAll("/", "__");
    safe.replaceAll("\\", "__");
    if (safe == "" || safe == "." || safe == "..") return VtStr("_");
    return safe;
}

VtStr DefaultOutputDirectory(const VtStr& directory, const VtStr& fbxFile)
{
    return VtPathWithTrailingSlash(textOrEmpty(directory)) + fileComponentOf(fbxFile) + "/";
}

void SetOutputLocations(const VtStr& fbxFile, const VtStr& animDirectory,
                        const VtStr& modelDirectory, const VtStr& mappingDirectory,
                        const VtStr& motionDirectory, const VtStr& animOutputFile)
{
    OutputLocations& o = outputLocations;
    o.animDirectory = !animDirectory.isNull() ? animDirectory
                                              : VtPathWithTrailingSlash(VtAnimDirectory());
    o.modelDirectory = !modelDirectory.isNull() ? modelDirectory
                                                : DefaultOutputDirectory(VtModelDirectory(), fbxFile);
    o.mappingDirectory = !mappingDirectory.isNull()
        ? mappingDirectory : DefaultOutputDirectory(VtDofDirectory(), fbxFile);
    o.motionDirectory = !motionDirectory.isNull()
        ? motionDirectory : DefaultOutputDirectory(VtMotionDirectory(), fbxFile);
    // An empty base name (an anim output file named ".anm") only leaves the
    // names without their first part; it names no other directory.
    VtStr base = SanitizeName(FileBaseName(!animOutputFile.isNull() ? animOutputFile : fbxFile));
    base.replaceAll("/", "__");
    base.replaceAll("\\", "__");
    o.baseName = base;
}

VtStr ComponentFileSuffix(const VtStr& componentName)
{
    if (componentName.isNull()) return VtStr("");
    VtStr name = componentName;
    name.replaceAll("/", "__");
    // A backslash would be a separator wherever the files are read on
    // Windows; it is mapped alike.
    name.replaceAll("\\", "__");
    return SanitizeName(VtStr("_") + name);
}

VtStr ModelFileName(const VtStr& componentName)
{
    return textOrEmpty(outputLocations.modelDirectory) + textOrEmpty(outputLocations.baseName)
        + ComponentFileSuffix(componentName) + ".mdl";
}

VtStr MappingFileName(const VtStr& componentName)
{
    return textOrEmpty(outputLocations.mappingDirectory) + textOrEmpty(outputLocations.baseName)
        + ComponentFileSuffix(componentName) + ".dof";
}

VtStr MotionFileName(const VtStr& componentName)
{
    return textOrEmpty(outputLocations.motionDirectory) + textOrEmpty(outputLocations.baseName)
        + ComponentFileSuffix(componentName) + ".vmo";
}

VtStr AnimFileName()
{
    return textOrEmpty(outputLocations.animDirectory) + textOrEmpty(outputLocations.baseName)
        + ".anm";
}

void CreateFileDirectory(const VtStr& filePath)
{
    VtStr directory = VtPathDirName(filePath);
    if (directory.isNull()) directory = VtCurrentDirectory();
    if (!VtMakeDirectories(directory)) {
        VtGlobalErrorF("Unable to create \"%s\".", directory.c_str());
        return;
    }
    if (!VtCanWrite(directory) || !VtCanEnter(directory))
        VtGlobalErrorF("Insufficient access to directory \"%s\".  Check permissions.",
                       directory.c_str());
}

void ResetOutputLocations()
{
    outputLocations = OutputLocations();
    stripNamespacesFlag = false;
    reportedEmptyNames().clear();
}

void SetStripNamespaces(bool strip)
{
    stripNamespacesFlag = strip;
}

bool StripNamespaces()
{
    return stripNamespacesFlag;
}

VtStr MakeBodyName(const VtStr& name)
{
    if (name.isNull()) return name;
    VtStr body = name;
    if (stripNamespacesFlag) {
        int colon;
        if (body.findLastChar(':', &colon)) body = body.dropLeft(colon + 1);
    }
    if (body.length() == 0) body = emptyBodyNameFallback(name);
    body.replaceAll(" ", "_");
    // The model reader takes only letters, digits and punctuation in body
    // names. Any other byte (a tab, each byte of a UTF-8 sequence) is written
    // as "FBXASC" and its decimal code, the authoring tools' own escape, so
    // every model the converter writes reads back and distinct names stay
    // distinct.
    if (!VtIsValidBodyName(body)) {
        std::string mapped;
        for (const char* c = body.c_str(); *c; ++c) {
            unsigned char u = static_cast<unsigned char>(*c);
            if (std::isalnum(u) || std::ispunct(u)) {
                mapped += *c;
            } else {
                char escape[16];
                std::snprintf(escape, sizeof escape, "FBXASC%03u", u);
                mapped += escape;
            }
        }
        body = VtStr(mapped.c_str());
    }
    return body;
}

void ApplyBodyNamePrefix(VaModel& model, const VtStr& prefix, std::map<VtStr, VtStr>* renamed)
{
    const VtStr start = textOrEmpty(prefix);
    for (int id = 1; id <= model.maxBodyId(); ++id) {
        VaBody* body = model.body(id);
        if (!body || body->name().isNull()) continue;
        const VtStr current = body->name();
        const VtStr wanted = start + MakeBodyName(current);
        if (wanted == current) continue;
        VtStr name = wanted;
        for (int n = 2; model.findBodyByName(name.c_str()); ++n) {
            name = wanted;
            name.appendFormat("_%d", n);
        }
        body->setName(name.c_str());
        if (renamed) (*renamed)[current] = name;
    }
}
