// The skin file entries: classification, the list import in its fixed
// order, and one entry into a model or into keyword model data.
#include "wavefront/VaSkinImport.h"

#include "model/VaMaterial.h"
#include "model/VaModel.h"
#include "model/VaModelData.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtMessage.h"
#include "wavefront/VaSkinGeometry.h"

#include <map>

namespace {

// Stands in for each used name that the material library lacks. Materials are found by name, so
// this must stay the same text as the constant in VaSkinMaterials.cpp, or a model could end up
// with two defaults.
const char* const defaultMaterialName = "default_material";

// VaImportSkinFiles stops as soon as the top message is an error. Making it a warning here is what
// lets the entries after a bad file still import.
void downgradeFailure(const VtStr& path)
{
    if (!vtMessages.topIsError()) return;
    vtMessages.top()->setWarning();
    VtGlobalWarningF("Unable to import skin file '%s' into model.", path.c_str());
}

// A library read directly (not through an OBJ file's search): a read error
// is a warning and leaves it empty.
void readLibrary(VaWFMaterialLib& lib, const VtStr& path, const VtStr& directory)
{
    lib.read(path, &vtMessages);
    if (vtMessages.topIsError()) {
        vtMessages.top()->setWarning();
        // Drops whatever was read before the error, so that findMaterial finds nothing and the
        // callers fall back to the default material.
        lib.clear();
        return;
    }
    // Relative map names in the library are later resolved against this directory by
    // VaWFMaterialToMaterial.
    lib.directory = directory;
}

VtStr absoluteDirectoryOf(const VtStr& path)
{
    // A bare name such as "body.mtl" has no directory part; "." makes it resolve to the current
    // directory.
    VtStr dir = VtPathDirName(path);
    return VtAbsolutePath(dir.isNull() ? VtStr(".") : dir);
}

// Loads the file into temporary keyword data, settles the materials first and converts the
// geometry last, when the names its faces use have been matched or renamed.
void importModelFileIntoModel(VaModel& model, const VtStr& path, VtFileStamp* stamp, bool cleanUp)
{
    VaModelData data;
    data.load(path.c_str());
    if (vtMessages.topIsError()) {
        // With the error turned into a warning here, downgradeFailure finds no error afterwards
        // and adds no second message.
        vtMessages.top()->setWarning();
        return;
    }
    if (data.materialsExternal) {
        VaWFMaterialLib lib;
        VtStr libPath = VaWFDefaultMaterialLibPath();
        if (!libPath.isNull() && VtFileExists(libPath)) {
            readLibrary(lib, libPath, absoluteDirectoryOf(libPath));
            if (stamp) *stamp = lib.path;
        }
        VtDArray<VtStr> used;
        data.collectUsedMaterialNames(used);
        bool needDefault = false;
        for (int i = 0; i < used.count(); ++i) {
            if (const VaWFMaterial* wm = lib.findMaterial(used[i])) {
                VaMaterial m;
                // The id is worked out anew for each material, since the addMaterial below raises
                // the maximum: with 7 as the highest id, two library materials get 8 and 9.
                VaWFMaterialToMaterial(m, *wm, model.maxMaterialId() + 1, lib.directory);
                VaWFWarnMissingTextures(m, model);
                model.addMaterial(m);
            } else {
                // The rename happens in the loaded data, so several unknown names all end up on
                // one default material.
                data.renameMaterial(used[i], defaultMaterialName);
                needDefault = true;
            }
        }
        // Done once after the loop. A default already in the model is kept; otherwise the
        // library's own "default_material" goes before the built-in one.
        if (needDefault && !model.findMaterialByName(defaultMaterialName)) {
            if (const VaWFMaterial* wm = lib.findMaterial(defaultMaterialName)) {
                VaMaterial m;
                VaWFMaterialToMaterial(m, *wm, model.maxMaterialId() + 1, lib.directory);
                VaWFWarnMissingTextures(m, model);
                model.addMaterial(m);
            } else {
                model.addDefaultMaterial(model.maxMaterialId() + 1);
            }
        }
    } else {
        data.convertMaterials(model, true, false);
    }
    data.convertGeometry(model, true, nullptr, cleanUp);
}

// Unlike the import into a model, a material whose name is already taken gets a new name instead
// of sharing it. The renames map carries old to new names into mergeFrom.
void importModelFileIntoData(VaModelData& target, const VtStr& path, VtFileStamp* stamp)
{
    VaModelData loaded;
    loaded.load(path.c_str());
    if (vtMessages.topIsError()) {
        vtMessages.top()->setWarning();
        return;
    }
    std::map<VtStr, VtStr> renames;
    if (loaded.materialsExternal) {
        VaWFMaterialLib lib;
        VtStr libPath = VaWFMaterialLibPathBeside(path);
        // A library beside the skin file goes before the default one.
        if (!VtFileExists(libPath)) libPath = VaWFDefaultMaterialLibPath();
        if (!libPath.isNull() && VtFileExists(libPath)) readLibrary(lib, libPath, absoluteDirectoryOf(path));
        // An empty or unreadable library leaves the caller's stamp as it was.
        if (stamp && lib.materials.count() > 0) *stamp = lib.path;
        VtDArray<VtStr> used;
        loaded.collectUsedMaterialNames(used);
        bool needDefault = false;
        auto addFromLibrary = [&](const VaWFMaterial& wm, const VtStr& name) {
            VaMaterial m;
            VaWFMaterialToMaterial(m, wm, 1, lib.directory);
            VaWFWarnMissingTextures(m, target);
            VaMDMaterial md;
            md.setFromMaterial(m);
            // Replaces the name that came from the library, because the caller may have had to
            // make it unique in the target.
            md.name = name;
            target.addMaterial(md);
        };
        for (int i = 0; i < used.count(); ++i) {
            if (const VaWFMaterial* wm = lib.findMaterial(used[i])) {
                // Must be asked before the material is added, otherwise the name would collide
                // with itself. If the target already holds "skin", the new material becomes
                // "skin2" and the map gets "skin" to "skin2".
                VtStr unique = VaUniqueMaterialName(target, used[i]);
                addFromLibrary(*wm, unique);
                renames[used[i]] = unique;
            } else {
                loaded.renameMaterial(used[i], defaultMaterialName);
                // The default maps to itself, so unmatched faces share the target's default
                // material instead of getting a numbered copy.
                renames[defaultMaterialName] = defaultMaterialName;
                needDefault = true;
            }
        }
        if (needDefault) {
            const VaWFMaterial* wm = lib.findMaterial(defaultMaterialName);
            VtStr name = renames[defaultMaterialName];
            if (wm && !target.findMaterial(name)) addFromLibrary(*wm, name);
            else if (!wm && !target.findMaterial(defaultMaterialName)) target.addDefaultMaterial();
        }
    } else {
        // Materials held in the file itself are all copied, used or not. The loaded data keeps the
        // old names, which the map then translates.
        for (int i = 0; i < loaded.materials.count(); ++i) {
            VaMDMaterial copy(*loaded.materials[i]);
            copy.name = VaUniqueMaterialName(target, loaded.materials[i]->name);
            renames[loaded.materials[i]->name] = copy.name;
            target.addMaterial(copy);
        }
    }
    // Comes last, as it needs the complete rename map and the materials already in the target.
    target.mergeFrom(loaded, &renames);
}

}  // namespace

VtStr VaSkinFileParams::expandedFileName() const
{
    return fileName.isNull() ? fileName : VtStrWithPathEnvVarsExpanded(fileName);
}

bool VaSkinFileParams::isModelFile() const
{
    // Classified on the path that is read: "$SKINS/body.mdl" is a model file.
    VtStr path = expandedFileName();
    if (path.isNull()) return false;
    // The probe writes to a stack of its own, so a file that is no model file leaves nothing on
    // vtMessages, where importSkinFile looks for errors. A file that cannot be opened gives false
    // and so goes to the Wavefront reader, which reports it.
    VtMessageStack discarded;
    float version = 0;
    return VaReadModelFileVersion(path.c_str(), &version, &discarded);
}

VtStr VaUniqueMaterialName(const VaModelData& data, const VtStr& name)
{
    if (!data.findMaterial(name)) return name;
    // Counts from 2 until a name is free: with "skin" and "skin2" taken, the result is "skin3".
    for (int k = 2;; ++k) {
        VtStr candidate;
        candidate.format("%s%d", name.c_str(), k);
        if (!data.findMaterial(candidate)) return candidate;
    }
}

namespace {

// A model and its data read a skin file alike; only how the skin is added
// and how a model file is imported differ.
template <class AddSkin, class ImportModelFile>
void importSkinFile(const VaSkinFileParams& params, VtFileStamp* stamp, AddSkin addSkin,
                    ImportModelFile importModelFile)
{
    VtStr path = params.expandedFileName();
    // A null name becomes an empty string, so the reader and the warning text have a string to
    // work with.
    if (path.isNull()) path = "";
    if (!params.isModelFile()) {
        VaWFObjectWithMaterials doc;
        doc.read(path, &vtMessages, false);
        // A document that failed to read is not added, so a half-read skin does not reach the
        // model.
        if (!vtMessages.topIsError()) {
            addSkin(doc);
            // The stamp is that of the material library, not of the skin file, and is set only
            // once the skin has been added without error.
            if (!vtMessages.topIsError() && stamp) *stamp = doc.materialLib.path;
        }
    } else {
        importModelFile(path);
    }
    // Runs for both kinds of file, after any stamp has been set.
    downgradeFailure(path);
}

} // namespace

// The link, rename and scale fields act on Wavefront files; a model file is imported from its path
// alone, with the stamp and cleanUp.
void VaImportSkinFileIntoModel(VaModel& model, const VaSkinFileParams& params, VtFileStamp* stamp,
                               bool removeDuplicates, bool report, bool forceStrayBody, bool cleanUp)
{
    importSkinFile(
        params, stamp,
        [&](const VaWFObjectWithMaterials& doc) {
            // The false is bodyLocal: points stay in world coordinates, and the callers in this
            // file localize the model's vertices afterwards.
            VaAddWFSkinToModel(model, doc, params.link, params.replacePrefix, params.withPrefix, params.scale,
                               params.replaceSuffix, params.withSuffix, false, removeDuplicates, report, forceStrayBody,
                               cleanUp);
        },
        [&](const VtStr& path) { importModelFileIntoModel(model, path, stamp, cleanUp); });
}

void VaImportSkinFileIntoModelData(VaModelData& data, const VaSkinFileParams& params, VtFileStamp* stamp,
                                   bool removeDuplicates, bool report, bool forceStrayBody)
{
    importSkinFile(
        params, stamp,
        [&](const VaWFObjectWithMaterials& doc) {
            // Here bodyLocal is true, because no localizing step follows for keyword data: the
            // points have to arrive in body coordinates.
            VaAddWFSkinToModelData(data, doc, params.link, params.replacePrefix, params.withPrefix, params.scale,
                                   params.replaceSuffix, params.withSuffix, true, removeDuplicates, report,
                                   forceStrayBody);
        },
        [&](const VtStr& path) { importModelFileIntoData(data, path, stamp); });
}

void VaImportSkinFiles(VaModel& model, const VtDArray<VaSkinFileParams>& entries, VtDArray<VtFileStamp>* stamps,
                       bool cleanUp, bool report, bool forceStrayBody)
{
    std::vector<char> modelFile(size_t(entries.count()), 0);
    // Each entry is classified once before anything is imported, since isModelFile opens the file
    // and both passes below must agree on the split.
    for (int i = 0; i < entries.count(); ++i) modelFile[size_t(i)] = entries[i].isModelFile();
    // Gives null when the caller wants no stamps or the list is shorter than the entries.
    auto stampOf = [stamps](int i) { return stamps && i < stamps->count() ? &(*stamps)[i] : nullptr; };
    for (int i = 0; i < entries.count(); ++i) {
        if (modelFile[size_t(i)]) continue;
        VaImportSkinFileIntoModel(model, entries[i], stampOf(i), false, report, forceStrayBody, cleanUp);
        if (vtMessages.topIsError()) return;
    }
    // Has to sit between the passes: the Wavefront points are still in world coordinates, while
    // vertices from model files must not be transformed again.
    model.localizeVertices();
    // Repeated vertices are removed once for all Wavefront entries, which is why the first pass
    // hands on false for removeDuplicates.
    if (cleanUp && model.removeRepeatedVertices()) VtGlobalWarning("Degenerate polygon removed.");
    for (int i = 0; i < entries.count(); ++i) {
        if (!modelFile[size_t(i)]) continue;
        VaImportSkinFileIntoModel(model, entries[i], stampOf(i), cleanUp, report, forceStrayBody, cleanUp);
        if (vtMessages.topIsError()) return;
    }
}

void VaImportSkinFile(VaModel& model, const VtStr& fileName, const VtStr& link, const VtStr& replacePrefix,
                      const VtStr& withPrefix, const VtStr& replaceSuffix, float scale, const VtStr& withSuffix,
                      VtFileStamp* stamp, bool removeDuplicates, bool report)
{
    VaSkinFileParams p;
    p.fileName = fileName;
    p.link = link;
    // Callers may pass null, but the rename fields use "" for "not wanted". A null link is kept,
    // as it means the whole model.
    p.replacePrefix = replacePrefix.isNull() ? VtStr("") : replacePrefix;
    p.withPrefix = withPrefix.isNull() ? VtStr("") : withPrefix;
    p.replaceSuffix = replaceSuffix.isNull() ? VtStr("") : replaceSuffix;
    p.withSuffix = withSuffix.isNull() ? VtStr("") : withSuffix;
    p.scale = scale;
    VaImportSkinFileIntoModel(model, p, stamp, removeDuplicates, report, true);
    // A model file's vertices are left as they are, in line with the order in VaImportSkinFiles.
    if (!vtMessages.topIsError() && !p.isModelFile()) model.localizeVertices();
}
