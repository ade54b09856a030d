/*
 * Finds the FBX writer that fits a wanted kind and version and exports a scene with it. The
 * lookups by format name and by version text only adjust their input and then rely on
 * FindFbxWriter, which scans the manager's plugin registry. ExportFbxScene takes the writer index
 * and version text found that way, initializes an exporter with them, sets the options and writes.
 * The list of binary versions and the camera collection stand apart from that path.
 */
#include "converter/FbxExport.h"

#include "converter/FbxAccess.h"
#include "toolkit/VtMessage.h"

#include <cstring>

namespace {

const char* const kExportOptions[] = {"Export|AdvOptGrp|Fbx|Material",  "Export|AdvOptGrp|Fbx|Texture",
                                      "Export|AdvOptGrp|Fbx|Shape",     "Export|AdvOptGrp|Fbx|Gobo",
                                      "Export|AdvOptGrp|Fbx|Animation", "Export|AdvOptGrp|Fbx|Global_Settings"};
const char* const kEmbedOption = "Export|AdvOptGrp|Fbx|EMBEDDED";

// Destroys the exporter on every return.
struct ExporterHolder {
    FbxExporter* exporter;
    ~ExporterHolder()
    {
        if (exporter) exporter->Destroy();
    }
};

// Has to run while the exporter is alive, since the error text comes from its status.
void pushExporterFailure(const FbxExporter& exporter)
{
    VtGlobalErrorF("Error returned: %s", exporter.GetStatus().GetErrorString());
    VtGlobalError("Call to KFbxExporter::Initialize() failed.");
}

void setExportOptions(FbxManager* manager, FbxExporter& exporter, bool embed)
{
    FbxIOSettings* settings = exporter.GetIOSettings();
    // An exporter without settings gets a new set created under the manager; it must be attached,
    // or the options below would not reach the exporter.
    if (!settings) {
        settings = FbxIOSettings::Create(manager, IOSROOT);
        exporter.SetIOSettings(settings);
    }
    for (const char* option : kExportOptions) settings->SetBoolProp(option, true);
    // Written for false as well, so that a value already in the settings does not decide.
    settings->SetBoolProp(kEmbedOption, embed);
}

} // namespace

const char* FbxWriterKind(bool ascii)
{
    return ascii ? "ascii" : "binary";
}

bool IsFbxWriterOfKind(const FbxIOPluginRegistry* registry, const char* kind, int i)
{
    if (!registry || !registry->WriterIsFBX(i)) return false;
    const char* description = registry->GetWriterFormatDescription(i);
    // The kind is looked for as a case-sensitive part of the description; a writer without a
    // description is turned down.
    return description && std::strstr(description, kind);
}

bool FindFbxWriter(FbxManager* manager, const VtStr& version, bool ascii, int& index, VtStr& name)
{
    // Reset before the first return, so a failed lookup leaves no earlier result behind.
    index = -1;
    name = VtStr();
    const FbxIOPluginRegistry* registry = manager ? manager->GetIOPluginRegistry() : nullptr;
    if (!registry || version.isNull()) return false;
    const char* kind = FbxWriterKind(ascii);
    // Only this many characters are compared, so a longer text narrows the match: "201420" passes
    // over "FBX201400".
    const size_t length = std::strlen(version.c_str());
    for (int i = 0; i < registry->GetWriterFormatCount(); ++i) {
        if (!IsFbxWriterOfKind(registry, kind, i)) continue;
        char const* const* versions = registry->GetWritableVersions(i);
        for (int v = 0; versions && versions[v]; ++v) {
            // The year part after "FBX": a short version text ("2011") names
            // the writer of that year whatever its revision digits.
            if (std::strlen(versions[v]) < 3 || std::strncmp(versions[v] + 3, version.c_str(), length) != 0) continue;
            // The first match wins, in registry order and then in the writer's own version order.
            index = i;
            name = VtStr(versions[v]);
            return true;
        }
    }
    return false;
}

bool FindFbxWriterForFormatName(FbxManager* manager, const VtStr& formatName, bool ascii, int& index, VtStr& name)
{
    index = -1;
    name = VtStr();
    if (formatName.isNull() || std::strncmp(formatName.c_str(), "FBX", 3) != 0) return false;
    const std::string year(formatName.c_str() + 3);
    // "FBX201420" leaves "201420", of which "2014" is looked up, so the name found is the first
    // one of that year and can differ from the one asked for. With fewer than four characters
    // after the prefix, as in "FBX7.5", the name is refused.
    if (year.size() <= 3) return false;
    return FindFbxWriter(manager, VtStr(year.substr(0, 4).c_str()), ascii, index, name);
}

bool FindFbxWriterForVersion(FbxManager* manager, const VtStr& version, bool ascii, int& index, VtStr& name)
{
    // Only the exact text "7.5" is replaced. A null version is passed on, and FindFbxWriter
    // refuses it.
    const bool oldName = !version.isNull() && std::strcmp(version.c_str(), "7.5") == 0;
    return FindFbxWriter(manager, oldName ? VtStr("2006") : version, ascii, index, name);
}

VtStr FbxBinaryWriterName(FbxManager* manager, const VtStr& version)
{
    int index = -1;
    VtStr name;
    // The result can be ignored because a failed lookup leaves name null.
    FindFbxWriterForVersion(manager, version, false, index, name);
    return name;
}

VtDArray<VtStr> FbxBinaryWriterVersions(FbxManager* manager)
{
    VtDArray<VtStr> out;
    const FbxIOPluginRegistry* registry = manager ? manager->GetIOPluginRegistry() : nullptr;
    if (!registry) return out;
    for (int i = 0; i < registry->GetWriterFormatCount(); ++i) {
        if (!IsFbxWriterOfKind(registry, FbxWriterKind(false), i)) continue;
        char const* const* versions = registry->GetWritableVersions(i);
        // Stored without the prefix, which is the form FindFbxWriter expects as its version.
        // Entries shorter than the prefix are left out.
        for (int v = 0; versions && versions[v]; ++v)
            if (std::strlen(versions[v]) >= 3) out.add(VtStr(versions[v] + 3));
    }
    return out;
}

bool ExportFbxScene(FbxManager* manager, FbxScene* scene, const VtStr& path, bool ascii, bool embed,
                    const VtStr& formatName)
{
    if (!manager) return false;
    ExporterHolder holder{FbxExporter::Create(manager, "")};
    FbxExporter* exporter = holder.exporter;
    if (!exporter) return false;
    int index = -1;
    VtStr writer;
    if (!FindFbxWriterForFormatName(manager, formatName, ascii, index, writer)) {
        VtGlobalError("Unable to determine write format for fbx.");
        return false;
    }
    // The version is set only once Initialize has succeeded. It is the registry's own text in
    // writer, not formatName.
    if (!exporter->Initialize(path.isNull() ? "" : path.c_str(), index, nullptr) ||
        !exporter->SetFileExportVersion(writer.c_str())) {
        pushExporterFailure(*exporter);
        return false;
    }
    setExportOptions(manager, *exporter, embed);
    return exporter->Export(scene);
}

// Adds to the list without clearing it, each node before its children, so the caller starts with
// an empty list if only this subtree is wanted.
void CollectCameraNodes(FbxNode* node, VtList<FbxNode*>& cameras)
{
    if (!node) return;
    if (HasCameraAttribute(node)) cameras.append(node);
    for (int i = 0; i < node->GetChildCount(); ++i) CollectCameraNodes(node->GetChild(i), cameras);
}
