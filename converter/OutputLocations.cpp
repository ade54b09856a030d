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
#include <string>

OutputLocations outputLocations;

namespace {

bool stripNamespacesFlag = false;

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

void ApplyBodyNamePrefix(VaModel& model, const VtStr& prefix)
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
    }
}
