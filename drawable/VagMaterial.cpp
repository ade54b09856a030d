// Drawable materials; see VagMaterial.h.
#include "drawable/VagMaterial.h"

#include "drawable/VagDisplayList.h"
#include "drawing/VgTexture.h"
#include "toolkit/VtMessage.h"

#include <GL/gl.h>

#include <algorithm>

// Turns a material's attribute list into one display list plus at most one bound texture, and
// derives from attributes, override and texture whether it counts as transparent. The constructors
// copy the attributes and pass each texture through loadTexture, then finishTextures picks the one
// to enable. compile must run before apply, because apply only calls the finished list and binds
// the texture. This pointer is shared by all materials: apply sets it, VagResetMaterialState
// clears it, and a material being cleared resets it if it points there.
VagMaterial* vagCurrentMaterial = nullptr;

namespace {
// A count rather than a flag, so suspensions can nest: with two alive, ending the inner one leaves
// 1 and loading stays off.
int textureLoadSuspensions = 0;
}

VagTextureLoadSuspension::VagTextureLoadSuspension() { ++textureLoadSuspensions; }
VagTextureLoadSuspension::~VagTextureLoadSuspension() { --textureLoadSuspensions; }
bool VagTextureLoadsSuspended() { return textureLoadSuspensions > 0; }

// Undoes what apply switched on, so that drawing which follows starts without lighting or
// textures. It makes OpenGL calls and therefore needs a current context.
void VagResetMaterialState()
{
    VgUnbindAllTextures();
    vagCurrentMaterial = nullptr;
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
}

void VagReleaseCurrentMaterial()
{
    // With no current material there is nothing to undo, and OpenGL is not called.
    if (vagCurrentMaterial) VagResetMaterialState();
}

VagMaterial::VagMaterial(const VaMaterial& m) : Vag_ModelComponent(0)
{
    materialId = m.id();
    name = m.name();
    transparent = m.flag;
    addAttributes(m.attributes);
    bool added = false;
    for (int i = 0; i < m.textures().count(); ++i) {
        // loadTexture reports nothing, so growth of the list is the sign that a texture was really
        // added.
        const size_t before = textures.size();
        loadTexture(m.textures()[i], false);
        added = added || textures.size() > before;
    }
    finishTextures(added);
}

// Each value whose "no" flag is set gets no attribute, so buildDisplayList falls back to its
// default for that kind instead of to black.
VagMaterial::VagMaterial(const VaMDMaterial& r, int id) : Vag_ModelComponent(0)
{
    materialId = id;
    name = r.name;
    if (!r.noEmission) addEmissionAttr()->setColor(r.emission[0], r.emission[1], r.emission[2]);
    if (!r.noAmbient) addAmbientAttr()->setColor(r.ambient[0], r.ambient[1], r.ambient[2]);
    if (!r.noDiffuse) addDiffuseAttr()->setColor(r.diffuse[0], r.diffuse[1], r.diffuse[2]);
    if (!r.noSpecular) addSpecularAttr()->setColor(r.specular[0], r.specular[1], r.specular[2]);
    if (!r.noShininess) addShininessAttr()->setValue(r.shininess);
    if (!r.noAlpha) addAlphaAttr()->setValue(r.alpha);
    bool added = false;
    for (int i = 0; i < r.textures.count(); ++i) {
        const VaMDTexture& t = r.textures[i];
        // An entry without a name is neither loaded nor kept in textureSpecs, so it is not written
        // back.
        if (t.name.isNull()) continue;
        VaTexture spec;
        spec.setSourceKind(0);
        spec.setFileName(t.name);
        spec.alphaOverrideName = t.alphaOverrideImage;
        spec.usage = t.type;
        spec.third = t.unit;
        const size_t before = textures.size();
        loadTexture(spec, false);
        added = added || textures.size() > before;
    }
    finishTextures(added);
    // addAlphaAttr set the flag before setValue gave the real alpha, and finishTextures has only
    // now settled the texture's translucency, so the flag has to be worked out again.
    updateTransparent();
}

// Leaves only the last texture enabled when the constructor added at least one, which also
// guarantees that back() exists. If three textures load, the flags become false, false, true.
void VagMaterial::finishTextures(bool added)
{
    if (added) {
        std::fill(textureEnabled.begin(), textureEnabled.end(), false);
        textureEnabled.back() = true;
    }
    updateTextureTranslucency();
}

VagMaterial::~VagMaterial()
{
    clear();
}

// The shared pointer is reset before the display list goes, so it never outlives this material.
// Name, textures and specifications stay; calling this twice does no harm, as the list number is
// then 0.
void VagMaterial::clear()
{
    materialId = 0;
    clearAttributes();
    if (vagCurrentMaterial == this) VagResetMaterialState();
    deleteDisplayList();
}

// ---------------------------------------------------------------- attributes

Va_MatAttr* VagMaterial::findAttr(int kind) const
{
    // The first attribute of the kind is returned and null entries are passed over.
    VtListReadIterator<Va_MatAttr*> it(attributes);
    while (!it.atEnd()) {
        Va_MatAttr* a = *it.next();
        if (a && a->kind == kind) return a;
    }
    return nullptr;
}

namespace {

// The list takes ownership; the typed pointer is returned so that the caller can fill in the
// value.
template <class A>
A* appendAttr(VtList<Va_MatAttr*>& list, A* attr)
{
    list.append(attr);
    return attr;
}

}  // namespace

// The four colour attributes start black, and black replaces the default in buildDisplayList, so
// the caller is expected to set a colour at once.
Va_MatRGBAttr* VagMaterial::addEmissionAttr() { return appendAttr(attributes, new VaMatEmissionAttr(0, 0, 0)); }
Va_MatRGBAttr* VagMaterial::addAmbientAttr() { return appendAttr(attributes, new VaMatAmbientAttr(0, 0, 0)); }
Va_MatRGBAttr* VagMaterial::addDiffuseAttr() { return appendAttr(attributes, new VaMatDiffuseAttr(0, 0, 0)); }
Va_MatRGBAttr* VagMaterial::addSpecularAttr() { return appendAttr(attributes, new VaMatSpecularAttr(0, 0, 0)); }
Va_MatFAttr* VagMaterial::addShininessAttr() { return appendAttr(attributes, new VaMatShininessAttr()); }

// The flag is computed from the attribute's starting value. A caller that then changes the value
// through the returned pointer must call updateTransparent again.
Va_MatFAttr* VagMaterial::addAlphaAttr()
{
    Va_MatFAttr* a = appendAttr(attributes, new VaMatAlphaAttr());
    updateTransparent();
    return a;
}

void VagMaterial::setAttr(const Va_MatAttr& attr)
{
    // An existing attribute is overwritten in place, so that repeated calls do not pile up
    // duplicates. Otherwise a clone is added, since the argument stays the caller's.
    if (Va_MatAttr* a = findAttr(attr.kind)) a->assign(attr);
    else attributes.append(attr.clone());
}

// Clones each attribute because both lists own their objects. The copies go behind those already
// present, and buildDisplayList lets the last of a kind win, so added values take precedence.
void VagMaterial::addAttributes(const VtList<Va_MatAttr*>& list)
{
    VtListReadIterator<Va_MatAttr*> it(list);
    while (!it.atEnd()) {
        const Va_MatAttr* a = *it.next();
        if (a) attributes.append(a->clone());
    }
    updateTransparent();
}

void VagMaterial::clearAttributes()
{
    attributes.deleteAllWithObjects();
    updateTransparent();
}

// ---------------------------------------------------------------- alpha, tint

bool VagMaterial::setAlphaOverride(float a)
{
    // The result tells whether anything changed, and so whether the display list, which has the
    // alpha compiled in, is out of date. Setting 0.5 twice gives true, then false; a first
    // override of 0 still counts, because useOwnAlpha was true.
    if (!useOwnAlpha && alphaOverride == a) return false;
    alphaOverride = a;
    useOwnAlpha = false;
    updateTransparent();
    return true;
}

// The old override value is left in place but is not consulted while useOwnAlpha is true.
bool VagMaterial::clearAlphaOverride()
{
    if (useOwnAlpha) return false;
    useOwnAlpha = true;
    updateTransparent();
    return true;
}

bool VagMaterial::setTint(float r, float g, float b, float weight)
{
    // At weight 0 the colour has no effect, so moving from one zero-weight tint to another is no
    // change and the stored colour stays.
    if (weight == 0 && tintWeight == 0) return false;
    if (weight == tintWeight && r == tintColor.r && g == tintColor.g && b == tintColor.b) return false;
    tintColor = VtFColor(r, g, b);
    tintWeight = weight;
    return true;
}

bool VagMaterial::isTransparent() const
{
    // An override of 1 or more makes the material opaque even with a translucent texture or a low
    // alpha attribute.
    if (!useOwnAlpha && alphaOverride >= 1) return false;
    if (texturesOn && textureTranslucent) return true;
    const Va_MatAttr* a = findAttr(VaMatAlphaKind);
    if (a && static_cast<const Va_MatFAttr*>(a)->value < 1) return true;
    // An override that gets this far is below 1, so it means transparent. With override 0.5 the
    // result is true; with own alpha 1 and no translucent texture it is false.
    return !useOwnAlpha;
}

// ---------------------------------------------------------------- textures

void VagMaterial::addTexture(VgTexture* texture, bool enable)
{
    // textures and textureEnabled are matched by index and must grow and shrink together. Enabling
    // the new texture turns the others off.
    if (!texture) return;
    textures.push_back(texture);
    textureEnabled.push_back(false);
    if (!enable) return;
    std::fill(textureEnabled.begin(), textureEnabled.end(), false);
    textureEnabled.back() = true;
    textureTranslucent = texture->isTranslucent();
    updateTransparent();
}

void VagMaterial::loadTexture(const VaTexture& spec, bool enable)
{
    textureSpecs.push_back(spec);
    // Suspended loads keep the texture entry (file, usage, alpha override)
    // only: no image is read and OpenGL is never asked (a cube map would
    // query it).
    if (VagTextureLoadsSuspended()) return;
    const char* file = spec.fileName().isNull() ? "" : spec.fileName().c_str();
    // The alpha image is part of the key, so one file used with two different alpha images is
    // looked up as two textures.
    VgTextureKey key = spec.alphaOverrideName.isNull() ? VgTextureKey(file)
                                                       : VgTextureKey(file, spec.alphaOverrideName.c_str());
    bool skipped = false;
    // Remembered so that only an error raised by this lookup is turned into a warning, and not one
    // already on the stack.
    VtMessage* before = vtMessages.top();
    VgTexture* texture = VgTextureCacheGet(key, spec.usage, &skipped);
    // A texture that cannot be had never fails the material: its error is
    // kept as a warning, also for a skipped load.
    if (vtMessages.top() != before && vtMessages.topIsError()) {
        vtMessages.top()->setWarning();
        VtGlobalWarning("Could not read texture.");
        return;
    }
    if (!texture) return;
    texture->fileName = spec.fileName();
    texture->alphaFileName = spec.alphaOverrideName;
    // The texture comes from the cache and may already be in use elsewhere, so its unit is left
    // alone once it has been uploaded.
    if (!texture->isUploaded()) texture->unit = spec.third;
    addTexture(texture, enable);
}

VgTexture* VagMaterial::enabledTexture() const
{
    for (size_t i = 0; i < textures.size() && i < textureEnabled.size(); ++i)
        if (textureEnabled[i]) return textures[i];
    return nullptr;
}

// Removing the enabled texture hands its place to the one before it, or to the next if it was
// first. Of two textures with index 0 enabled, index 1 is enabled and then moves down to 0. The
// texture itself is not deleted, as the cache owns it.
void VagMaterial::removeTexture(VgTexture* texture)
{
    auto it = std::find(textures.begin(), textures.end(), texture);
    if (it == textures.end()) return;
    const size_t i = size_t(it - textures.begin());
    const bool wasEnabled = textureEnabled[i];
    if (wasEnabled && textures.size() > 1) textureEnabled[i > 0 ? i - 1 : i + 1] = true;
    textures.erase(it);
    textureEnabled.erase(textureEnabled.begin() + long(i));
    if (wasEnabled) updateTextureTranslucency();
}

// Returns the transparent flag as it stands without textures. The specifications are kept, so the
// conversions below still write them out.
bool VagMaterial::clearTextures()
{
    textures.clear();
    textureEnabled.clear();
    textureTranslucent = false;
    updateTransparent();
    return transparent;
}

void VagMaterial::updateTextureTranslucency()
{
    VgTexture* t = enabledTexture();
    textureTranslucent = t ? t->isTranslucent() : false;
}

void VagMaterial::setTextureFrame(int frame)
{
    if (VgTexture* t = enabledTexture()) t->setCurrentFrame(frame);
}

// ---------------------------------------------------------------- GL

void VagMaterial::uploadFirstTexture()
{
    VgTexture* t = enabledTexture();
    if (!t) return;
    // Only one texture is bound at a time, so it goes to unit 0, whatever unit its specification
    // named.
    t->unit = 0;
    if (!t->isUploaded()) t->uploadAll();
}

void VagMaterial::bindFirstTexture()
{
    if (VgTexture* t = enabledTexture()) t->activate();
}

void VagMaterial::bindTextures()
{
    // Unbinding comes first so that a texture left by another material does not show on one that
    // has none.
    VgUnbindAllTextures();
    if (texturesOn) bindFirstTexture();
}

void VagMaterial::compile()
{
    buildDisplayList();
    uploadFirstTexture();
}

namespace {

// The last attribute of the kind wins. Without a match the caller's defaults stay, and out[3] is
// never touched.
void lastColor(const VtList<Va_MatAttr*>& list, int kind, float out[4])
{
    VtListReadIterator<Va_MatAttr*> it(list);
    while (!it.atEnd()) {
        const Va_MatAttr* a = *it.next();
        if (!a || a->kind != kind) continue;
        const auto* c = static_cast<const Va_MatRGBAttr*>(a);
        out[0] = c->r;
        out[1] = c->g;
        out[2] = c->b;
    }
}

float lastValue(const VtList<Va_MatAttr*>& list, int kind, float value)
{
    VtListReadIterator<Va_MatAttr*> it(list);
    while (!it.atEnd()) {
        const Va_MatAttr* a = *it.next();
        if (a && a->kind == kind) value = static_cast<const Va_MatFAttr*>(a)->value;
    }
    return value;
}

}  // namespace

// The attributes, override and tint are compiled in as they are now, so later changes to them show
// only after another build. An unlit material gets no list, since apply draws it with the flat
// colour.
void VagMaterial::buildDisplayList()
{
    deleteDisplayList();
    if (!lit) return;
    displayList = VagNewDisplayList();
    if (displayList <= 0) return;
    // These are OpenGL's own initial material values. Sending them even when no attribute is
    // present keeps the previous material's values from showing through.
    float emission[4] = {0, 0, 0, 1}, ambient[4] = {0.2f, 0.2f, 0.2f, 1}, diffuse[4] = {0.8f, 0.8f, 0.8f, 1},
          specular[4] = {0, 0, 0, 1};
    lastColor(attributes, VaMatEmissionKind, emission);
    lastColor(attributes, VaMatAmbientKind, ambient);
    lastColor(attributes, VaMatDiffuseKind, diffuse);
    lastColor(attributes, VaMatSpecularKind, specular);
    float shininess = lastValue(attributes, VaMatShininessKind, 0);
    // OpenGL accepts a shininess from 0 to 128 only; a value outside would be rejected and leave
    // the earlier one in force.
    if (shininess > 128) shininess = 128;
    if (shininess <= 0) shininess = 0;
    float alpha = lastValue(attributes, VaMatAlphaKind, 1);
    // The override replaces the attribute's alpha and is not multiplied with it.
    if (!useOwnAlpha) alpha = alphaOverride;
    VtFColor tinted;
    VtInterpolateColor(tinted, VtFColor(diffuse[0], diffuse[1], diffuse[2]), tintColor, tintWeight);
    // With lighting on, OpenGL takes the alpha of a lit vertex from the diffuse colour, so the
    // material's alpha is sent here.
    const float diffuseOut[4] = {tinted.r, tinted.g, tinted.b, alpha};
    glNewList(GLuint(displayList), GL_COMPILE);
    glEnable(GL_LIGHTING);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuseOut);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
    glEndList();
}

void VagMaterial::deleteDisplayList()
{
    if (displayList > 0) VagDeleteDisplayList(displayList);
    displayList = 0;
}

int VagMaterial::flatAlphaByte() const
{
    if (useOwnAlpha) return 255;
    // An override outside 0..1 is clamped rather than wrapped through the
    // low byte (1.5 would otherwise draw nearly half transparent).
    const double a = std::min(1.0, std::max(0.0, double(alphaOverride)));
    // Adding 0.5 rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, and 1.5 is clamped to 1
    // and gives 255.
    return int(255 * a + 0.5) & 0xff;
}

void VagMaterial::apply()
{
    if (!lit) {
        // The flat path calls no display list and does not record this material as the current
        // one.
        VagSetFlatColor(flatColor, flatAlphaByte());
        return;
    }
    glCallList(GLuint(displayList));
    vagCurrentMaterial = this;
    VgUnbindAllTextures();
    if (texturesOn) bindFirstTexture();
}

// ---------------------------------------------------------------- conversions

void VagMaterial::toModelMaterial(VaMaterial& out) const
{
    out.setId(materialId);
    out.materialName = name;
    VtListReadIterator<Va_MatAttr*> it(attributes);
    while (!it.atEnd()) {
        const Va_MatAttr* a = *it.next();
        if (a) out.addAttribute(*a);
    }
    // The specifications are used rather than the loaded textures, so entries whose image was
    // missing or whose load was suspended are written too.
    for (const VaTexture& spec : textureSpecs) {
        VaTexture t;
        t.setSourceKind(0);
        t.usage = spec.usage;
        t.third = spec.third;
        t.setFileName(spec.fileName());
        // Carried, so that storing a model back keeps its alpha images.
        t.alphaOverrideName = spec.alphaOverrideName;
        out.addTexture(t);
    }
    out.flag = transparent;
}

// Only kinds present in the list clear their "no" flag; the rest of out stays as the caller passed
// it. With duplicates the last one stands, as in the display list.
void VagMaterial::toKeywordMaterial(VaMDMaterial& out) const
{
    out.name = name;
    VtListReadIterator<Va_MatAttr*> it(attributes);
    while (!it.atEnd()) {
        const Va_MatAttr* a = *it.next();
        if (!a) continue;
        float* colour = nullptr;
        switch (a->kind) {
        case VaMatEmissionKind: colour = out.emission; out.noEmission = false; break;
        case VaMatAmbientKind: colour = out.ambient; out.noAmbient = false; break;
        case VaMatDiffuseKind: colour = out.diffuse; out.noDiffuse = false; break;
        case VaMatSpecularKind: colour = out.specular; out.noSpecular = false; break;
        case VaMatShininessKind:
            out.shininess = static_cast<const Va_MatFAttr*>(a)->value;
            out.noShininess = false;
            break;
        case VaMatAlphaKind:
            out.alpha = static_cast<const Va_MatFAttr*>(a)->value;
            out.noAlpha = false;
            break;
        default: break;
        }
        if (colour) {
            const auto* c = static_cast<const Va_MatRGBAttr*>(a);
            colour[0] = c->r;
            colour[1] = c->g;
            colour[2] = c->b;
        }
    }
    for (const VaTexture& spec : textureSpecs) {
        VaMDTexture t;
        if (!spec.fileName().isNull()) t.name = spec.fileName();
        if (!spec.alphaOverrideName.isNull()) t.alphaOverrideImage = spec.alphaOverrideName;
        t.type = spec.usage;
        t.unit = spec.third;
        out.textures.add(t);
    }
}

// ---------------------------------------------------------------- helpers

std::unique_ptr<VagMaterial> VagNewPrimaryColorMaterial(int index)
{
    // Only a diffuse colour is given, so the other values come from the defaults in
    // buildDisplayList.
    std::unique_ptr<VagMaterial> m(new VagMaterial);
    Va_MatRGBAttr* d = m->addDiffuseAttr();
    if (index == 0) d->setColor(1, 0, 0);
    else if (index == 1) d->setColor(0, 1, 0);
    else d->setColor(0, 0, 1);
    return m;
}

std::unique_ptr<VagMaterial> VagMakeContrastMaterial(const VagMaterial& source, int id, const char* name)
{
    VaMDMaterial r;
    // Going through the keyword form means that the alpha override and the tint are not carried
    // over.
    source.toKeywordMaterial(r);
    r.name = name;
    // An ambient of (0.2, 0.5, 0.9) becomes (1, 0, 0). A source without an ambient attribute is
    // not given one.
    if (!r.noAmbient)
        for (float& c : r.ambient) c = c < 0.5f ? 1.0f : 0.0f;
    return std::unique_ptr<VagMaterial>(new VagMaterial(r, id));
}
