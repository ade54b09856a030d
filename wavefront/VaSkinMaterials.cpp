// Materials of a Wavefront skin: names resolved to model materials made
// from the library, the default material, and the report of names the
// library lacked.
#include "model/VaMaterial.h"
#include "model/VaModel.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "wavefront/VaSkinGeometry.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace {

// While this is set, reportMissingMaterials returns before it clears the list, so missing names go
// on collecting.
bool missingReportOff = false;

const char* const defaultMaterialName = "default_material";

// Keeps each name once, in the order met, so a material used by a thousand faces appears once in
// the report.
void addMissing(const VtStr& name)
{
    VtDArray<VtStr>& list = VaWFMissingMaterials();
    for (int i = 0; i < list.count(); ++i)
        if (list[i] == name) return;
    list.add(name);
}

// Only the application's directory variables may appear in a map name from
// a file: any other would copy an arbitrary variable into a stored path.
bool onlyDirectoryVariables(const VtStr& text)
{
    // Looks at each '$' in turn; a single refused name refuses the whole text, and a text without
    // '$' passes.
    const char* t = text.c_str();
    for (const char* p = t; (p = std::strchr(p, '$')) != nullptr; ++p) {
        const char* e = p + 1;
        while (*e && *e != '/' && *e != ' ' && *e != '\t' && *e != '\f' && *e != '\n') ++e;
        // The name runs up to a slash, blank or line end and must match in full: "$HOME/a.png"
        // gives "HOME" and passes, while "$HOMES/a.png" and "${HOME}/a.png" do not.
        std::string name(p + 1, e);
        const VtStr allowed[] = {VtBaseDirVarName(), VtDataDirVarName(), VtOrvelDirVarName(), VtVekDirVarName(),
                                 VtMvDirVarName(),   VtOrvelDataDirVarName(), VtStr("HOME")};
        bool ok = false;
        // A variable name function may give null, which must not match anything.
        for (const VtStr& a : allowed) ok = ok || (!a.isNull() && a == name.c_str());
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// One list shared by the whole program: the resolver adds to it and reportMissingMaterials prints
// and clears it.
VtDArray<VtStr>& VaWFMissingMaterials()
{
    static VtDArray<VtStr> list;
    return list;
}

void VaWFSetMissingMaterialReportOff(bool off) { missingReportOff = off; }

// Works in a fixed order: slashes, then variables, then the directory. With directory "/skins",
// ".\wood.jpg" becomes "./wood.jpg" and is then taken relative to "/skins/".
VtStr VaResolveWFMapPath(const VtStr& name, const VtStr& directory)
{
    if (name.isNull()) return name;
    // Libraries written on Windows separate with backslashes (".\\wood.jpg").
    std::string text(name.c_str());
    // Has to come before the variable check, which ends a name at '/': in "$HOME\tex" the name
    // would otherwise be read as "HOME\tex" and be refused.
    std::replace(text.begin(), text.end(), '\\', '/');
    VtStr slashed(text.c_str());
    // A text with a refused variable is kept literally, '$' included, rather than dropped.
    VtStr expanded = onlyDirectoryVariables(slashed) ? VtStrWithPathEnvVarsExpanded(slashed) : slashed;
    if (!directory.isNull() && !VtPathIsAbsolute(expanded)) {
        VtStr base = VtPathWithTrailingSlash(directory);
        VtStr absolute = VtAbsolutePath(expanded, base, nullptr);
        // If no absolute path can be made, the expanded name is returned as it is.
        if (!absolute.isNull()) return absolute;
    }
    return expanded;
}

// Attributes and textures are added, not replaced, so the callers pass a newly made material.
void VaWFMaterialToMaterial(VaMaterial& out, const VaWFMaterial& in, int id, const VtStr& directory)
{
    out.setId(id);
    out.setName(in.name.isNull() ? "" : in.name.c_str());
    // Returns a new object that the caller owns; the loop below holds it in a unique_ptr.
    auto color = [](const VaWFOptionalColor& c, int which) -> Va_MatRGBAttr* {
        const VtFColor& v = c.color();
        if (which == 0) return new VaMatDiffuseAttr(v.r, v.g, v.b);
        if (which == 1) return new VaMatSpecularAttr(v.r, v.g, v.b);
        return new VaMatAmbientAttr(v.r, v.g, v.b);
    };
    // The order must match the numbers tested in the lambda: 0 diffuse, 1 specular, 2 ambient.
    const VaWFOptionalColor* colors[] = {&in.diffuse, &in.specular, &in.ambient};
    for (int i = 0; i < 3; ++i) {
        // A color the library did not give adds no attribute, which differs from adding black.
        if (!colors[i]->isSet()) continue;
        // The attribute is freed at the end of each pass, so addAttribute must not hold on to the
        // reference.
        std::unique_ptr<Va_MatRGBAttr> a(color(*colors[i], i));
        out.addAttribute(*a);
    }
    if (!in.alpha.isEmpty()) out.addAttribute(VaMatAlphaAttr(in.alpha.value()));
    if (!in.shininess.isEmpty()) out.addAttribute(VaMatShininessAttr(in.shininess.value()));
    VaTexture t;
    t.setSourceKind(0);
    if (!in.textureMap.isNull()) {
        // A material gets one texture at most. The texture map wins, and a reflection map is used
        // only when there is none.
        if (!in.reflectionMap.isNull())
            VtGlobalWarningF("Material '%s' contains both a texture map and a reflection map.  The reflection "
                                    "map will be ignored.",
                                    out.name().c_str());
        t.setUsage(0);
        t.setFileName(VaResolveWFMapPath(in.textureMap, directory));
        // The dissolve map travels as the alpha override of the texture map; without a texture map
        // it is not used.
        if (!in.dissolveMap.isNull()) t.alphaOverrideName = VaResolveWFMapPath(in.dissolveMap, directory);
        out.addTexture(t);
    } else if (!in.reflectionMap.isNull()) {
        t.setUsage(1);
        t.setFileName(VaResolveWFMapPath(in.reflectionMap, directory));
        out.addTexture(t);
    }
}

namespace {

// Takes the image and its alpha override alike, so a missing file of either kind is noticed.
void addTextureFiles(const VaMaterial& m, std::set<VtStr>& files)
{
    for (int i = 0; i < m.textures().count(); ++i) {
        const VaTexture& t = m.textures()[i];
        if (!t.fileName().isNull()) files.insert(t.fileName());
        if (!t.alphaOverrideName.isNull()) files.insert(t.alphaOverrideName);
    }
}

void warnMissingTextures(const VaMaterial& made, const std::set<VtStr>& known)
{
    std::set<VtStr> files;
    addTextureFiles(made, files);
    for (const VtStr& f : files) {
        // Files another material already names are passed over, so ten materials sharing one
        // missing image give one warning. A directory of that name counts as missing.
        if (known.count(f) || (VtFileExists(f) && !VtIsDirectory(f))) continue;
        VtGlobalWarningF("Texture file \"%s\" of material \"%s\" does not exist.", f.c_str(), made.name().c_str());
    }
}

}  // namespace

// Call this before adding the new material to the model; afterwards its own files would count as
// known and no warning would come.
void VaWFWarnMissingTextures(const VaMaterial& made, const VaModel& model)
{
    std::set<VtStr> known;
    VtListReadIterator<VaMaterial*> it(model.materials());
    while (!it.atEnd()) {
        const VaMaterial* m = *it.next();
        if (m) addTextureFiles(*m, known);
    }
    warnMissingTextures(made, known);
}

// The same rule holds here: the material must not yet be in the data.
void VaWFWarnMissingTextures(const VaMaterial& made, const VaModelData& data)
{
    std::set<VtStr> known;
    for (int i = 0; i < data.materials.count(); ++i) {
        const VaMDMaterial* m = data.materials[i];
        for (int k = 0; m && k < m->textures.count(); ++k) {
            if (!m->textures[k].name.isNull()) known.insert(m->textures[k].name);
            if (!m->textures[k].alphaOverrideImage.isNull()) known.insert(m->textures[k].alphaOverrideImage);
        }
    }
    warnMissingTextures(made, known);
}

// An existing default is reused and leaves the created flag untouched; materialId has set it to
// false beforehand.
int VaSkinMaterialResolver::defaultMaterialId(bool* created)
{
    if (const VaMaterial* m = model->findMaterialByName(defaultMaterialName)) return m->id();
    VaMaterial m;
    m.makeDefault(model->freeMaterialId());
    model->addMaterial(m);
    VaMDMaterial md;
    md.setFromMaterial(m);
    // The model and the keyword data are filled together, so that a name found in one is also
    // known to the other.
    data->addMaterial(md);
    if (created) *created = true;
    return m.id();
}

int VaSkinMaterialResolver::materialId(const VaWFObjectWithMaterials& doc, const VtStr& name, bool* created)
{
    if (created) *created = false;
    if (name.isNull()) return defaultMaterialId(created);
    // A material already in the model wins over one of the same name in the library, so each
    // library material is made once, at first use.
    if (const VaMaterial* m = model->findMaterialByName(name)) return m->id();
    const VaWFMaterialLib& lib = doc.materialLib;
    // Without any library materials there is no library to blame, so the name is not recorded as
    // missing.
    if (lib.materials.count() == 0) return defaultMaterialId(created);
    const VaWFMaterial* wm = lib.findMaterial(name);
    if (!wm) {
        addMissing(name);
        return defaultMaterialId(created);
    }
    VaMaterial m;
    VaWFMaterialToMaterial(m, *wm, model->freeMaterialId(), lib.directory);
    VaWFWarnMissingTextures(m, *model);
    model->addMaterial(m);
    VaMDMaterial md;
    md.setFromMaterial(m);
    data->addMaterial(md);
    if (created) *created = true;
    return m.id();
}

void VaWFMaterialLib::reportMissingMaterials() const
{
    VtDArray<VtStr>& list = VaWFMissingMaterials();
    // Leaving early keeps the list, so the names can still be reported by a later call.
    if (missingReportOff || materials.count() == 0 || path.path.isNull() || list.count() == 0) return;
    VtStr text("Material library ");
    text.appendFormat("\"%s\" does not contain the ", path.path.c_str());
    // One name gives 'the material named "wood".', several give 'the following materials: wood,
    // skin.'
    if (list.count() == 1) {
        text.appendFormat("material named \"%s\".", list[0].c_str());
    } else {
        text.append("following materials: ");
        for (int i = 0; i < list.count(); ++i) {
            if (i > 0) text.append(", ");
            text.append(list[i].c_str());
        }
        text.append(".");
    }
    text.append("\nUsing material \"default_material\" (gray).");
    VtGlobalWarning(text);
    // Cleared after the warning, so the next library does not report the same names again.
    list.clear();
}
