/*
 * Copies, compares, reads and writes lights and their attributes. Each attribute packs itself into
 * a float array with its file id first, and both the comparison and the text writer work from that
 * array. A light owns the attributes in its list: they enter as clones through addAttribute or are
 * newly made by read, and clear deletes them. read starts at the id, so the caller must have
 * consumed the record letter that write puts in front. Both report failures through the global
 * error calls, not through a return value.
 */
#include "model/VaLight.h"

#include "model/VaLegacyText.h"
#include "toolkit/VtMessage.h"

// The parameter b hides the blue component, hence this->b for the last value.
float* Va_LightRGBAttr::pack(float* b) const
{
    *b++ = float(typeId());
    *b++ = r;
    *b++ = g;
    *b++ = this->b;
    return b;
}

// Five floats, the longest packed form among the light attributes; buffers passed to pack must
// hold at least that many.
float* VaLightPosAttr::pack(float* b) const
{
    *b++ = float(typeId());
    *b++ = x;
    *b++ = y;
    *b++ = z;
    *b++ = w;
    return b;
}

float* VaLightLocalViewerAttr::pack(float* b) const
{
    *b++ = float(typeId());
    *b++ = value;
    return b;
}

float* VaLightAttenuationAttr::pack(float* b) const
{
    *b++ = float(typeId());
    *b++ = factors[0];
    *b++ = factors[1];
    return b;
}

float* VaLightSpotDirectionAttr::pack(float* b) const
{
    *b++ = float(typeId());
    *b++ = x;
    *b++ = y;
    *b++ = z;
    return b;
}

float* VaLightSpotLightAttr::pack(float* b) const
{
    *b++ = float(typeId());
    *b++ = exponent;
    *b++ = cutoff;
    return b;
}

Va_LightAttr* VaCloneLightAttr(const Va_LightAttr& a)
{
    // The casts are unchecked and rely on kind matching the concrete class, as the constructors
    // set it. The caller owns the copy.
    switch (a.kind) {
    case VaLightDiffuseKind: return new VaLightDiffuseAttr(static_cast<const VaLightDiffuseAttr&>(a));
    case VaLightAmbientKind: return new VaLightAmbientAttr(static_cast<const VaLightAmbientAttr&>(a));
    case VaLightSpecularKind: return new VaLightSpecularAttr(static_cast<const VaLightSpecularAttr&>(a));
    case VaLightPositionKind: return new VaLightPosAttr(static_cast<const VaLightPosAttr&>(a));
    case VaLightLocalViewerKind: return new VaLightLocalViewerAttr(static_cast<const VaLightLocalViewerAttr&>(a));
    case VaLightAttenuationKind: return new VaLightAttenuationAttr(static_cast<const VaLightAttenuationAttr&>(a));
    case VaLightSpotDirectionKind:
        return new VaLightSpotDirectionAttr(static_cast<const VaLightSpotDirectionAttr&>(a));
    case VaLightSpotLightKind: return new VaLightSpotLightAttr(static_cast<const VaLightSpotLightAttr&>(a));
    default: return nullptr;
    }
}

bool VaLightAttrEqual(const Va_LightAttr& a, const Va_LightAttr& b)
{
    // Diffuse and specular attributes share file id 101, so the packed values alone would make a
    // diffuse (1, 1, 1) equal to a specular (1, 1, 1); the kind tells them apart.
    if (a.kind != b.kind || a.typeId() != b.typeId()) return false;
    float pa[8], pb[8];
    float* ea = a.pack(pa);
    float* eb = b.pack(pb);
    if (ea - pa != eb - pb) return false;
    for (int i = 0; i < ea - pa; ++i)
        if (pa[i] != pb[i]) return false;
    // pack leaves out the third attenuation factor: (1, 0, 0) and (1, 0, 2) pack alike and are
    // told apart only here.
    if (a.kind == VaLightAttenuationKind)
        return static_cast<const VaLightAttenuationAttr&>(a).factors[2] ==
               static_cast<const VaLightAttenuationAttr&>(b).factors[2];
    return true;
}

bool VaLightAttrListEqual(const VtList<Va_LightAttr*>& a, const VtList<Va_LightAttr*>& b)
{
    // With equal counts ib can advance in step with ia without an end test of its own. Entries are
    // dereferenced untested, so neither list may hold a null.
    if (a.count() != b.count()) return false;
    VtListReadIterator<Va_LightAttr*> ia(a), ib(b);
    while (!ia.atEnd())
        if (!VaLightAttrEqual(**ia.next(), **ib.next())) return false;
    return true;
}

VaLight::VaLight(const VaLight& other) : id(other.id), on(other.on), secondFlag(other.secondFlag)
{
    // Each attribute is cloned, so that both lights can delete their own list.
    VtListReadIterator<Va_LightAttr*> it(other.attributes);
    while (!it.atEnd()) addAttribute(**it.next());
}

void VaLight::clear()
{
    id = 0;
    on = false;
    secondFlag = false;
    attributes.deleteAllWithObjects();
}

// The first match wins: a later attribute of the same kind stays in the list and is still written,
// but is not found here. The light keeps ownership of the result.
Va_LightAttr* VaLight::findAttribute(int kind) const
{
    VtListReadIterator<Va_LightAttr*> it(attributes);
    while (!it.atEnd()) {
        Va_LightAttr* a = *it.next();
        if (a && a->kind == kind) return a;
    }
    return nullptr;
}

void VaLight::addAttribute(const Va_LightAttr& attr)
{
    // The light record has no code for a local viewer; read below would reject its id 201 as
    // invalid.
    if (attr.kind == VaLightLocalViewerKind) return;
    Va_LightAttr* copy = VaCloneLightAttr(attr);
    if (copy) attributes.append(copy);
}

// Like the other default sets, this appends without looking for attributes already present. On a
// light that has an ambient attribute, findAttribute would go on returning the older one.
void VaLight::addAmbientDefaults()
{
    addAttribute(VaLightAmbientAttr(1, 1, 1));
    addAttribute(VaLightDiffuseAttr(0, 0, 0));
    addAttribute(VaLightSpecularAttr(0, 0, 0));
}

// The spot stands at (0, 0, 1) and points down the negative z axis, with exponent 0 and cutoff 20.
void VaLight::addSpotDefaults()
{
    addAttribute(VaLightPosAttr(0, 0, 1, 1));
    addAttribute(VaLightSpotDirectionAttr(0, 0, -1));
    addAttribute(VaLightSpotLightAttr(0, 20));
    addAttribute(VaLightAmbientAttr(0, 0, 0));
    addAttribute(VaLightDiffuseAttr(1, 1, 1));
    addAttribute(VaLightSpecularAttr(0, 0, 0));
    addAttribute(VaLightAttenuationAttr(1, 0, 0));
}

void VaLight::addDirectionalDefaults()
{
    addAttribute(VaLightAmbientAttr(0, 0, 0));
    addAttribute(VaLightDiffuseAttr(1, 1, 1));
    addAttribute(VaLightSpecularAttr(1, 1, 1));
    addAttribute(VaLightAttenuationAttr(1, 0, 0));
    // A w of 0 makes the homogeneous position a direction; the spot and point sets use w 1 for a
    // place.
    addAttribute(VaLightPosAttr(0, 0, 1, 0));
}

// The spot set without its direction and its exponent and cutoff.
void VaLight::addPointDefaults()
{
    addAttribute(VaLightPosAttr(0, 0, 1, 1));
    addAttribute(VaLightAmbientAttr(0, 0, 0));
    addAttribute(VaLightDiffuseAttr(1, 1, 1));
    addAttribute(VaLightSpecularAttr(0, 0, 0));
    addAttribute(VaLightAttenuationAttr(1, 0, 0));
}

// Clips the spot exponent to 0..128 with the warning of the light record.
static float clipExponent(float e, int lightId)
{
    // For example -3 becomes 0 and 200 becomes 128, each with a warning; 128 itself passes
    // silently.
    float clipped = e < 0 ? 0.0f : (e > 128 ? 128.0f : e);
    if (clipped != e) {
        VtGlobalWarningF("Spot light exponent (%f) should be between 0.0 and 128.0.  Value clipped to %f.",
                                double(e), double(clipped));
        vtMessages.prependLineF("Warning while reading light id %i.", lightId);
    }
    return clipped;
}

// Appends to the attributes already in the list, so a light that is reused needs clear first.
// After an error the values read up to then stay.
void VaLight::read(std::istream& is)
{
    if (!(is >> id)) {
        VtGlobalError("Unable to read light id.");
        return;
    }
    int flag;
    if (!(is >> flag) || (flag != 0 && flag != 1)) {
        VtGlobalError("Unable to read light on/off status.");
        return;
    }
    on = flag == 1;
    // Only code 0 ends the record normally; running out of input before it is an error.
    for (;;) {
        int code;
        if (!(is >> code)) {
            VtGlobalError("Unable to read light attribute status.");
            return;
        }
        float v[4];
        switch (code) {
        case 0: return;
        case 2:
            if (!VaReadFloats(is, v, 3)) return VtGlobalError("Unable to read light ambient attribute.");
            attributes.append(new VaLightAmbientAttr(v[0], v[1], v[2]));
            break;
        // In the file 101 means the diffuse color, although specular attributes carry the same id.
        case 101:
            if (!VaReadFloats(is, v, 3)) return VtGlobalError("Unable to read light color attribute.");
            attributes.append(new VaLightDiffuseAttr(v[0], v[1], v[2]));
            break;
        case 102:
            if (!VaReadFloats(is, v, 4)) return VtGlobalError("Unable to read light position attribute.");
            attributes.append(new VaLightPosAttr(v[0], v[1], v[2], v[3]));
            break;
        case 103:
            if (!VaReadFloats(is, v, 3))
                return VtGlobalError("Unable to read light spot direction attribute.");
            attributes.append(new VaLightSpotDirectionAttr(v[0], v[1], v[2]));
            break;
        case 104:
            if (!VaReadFloats(is, v, 2)) return VtGlobalError("Unable to read light spot light attribute.");
            // Only the exponent is clipped; the cutoff is stored as read.
            attributes.append(new VaLightSpotLightAttr(clipExponent(v[0], id), v[1]));
            break;
        default: VtGlobalError("Invalid light attribute."); return;
        }
    }
}

// Writes the file id and the values, each after three blanks; false and the
// error when the stream failed.
static bool writeValues(std::ostream& os, int code, const float* v, int n, const char* failure)
{
    os << code;
    for (int i = 0; i < n; ++i) os << "   " << v[i];
    os << "\n";
    // A stream's failure state sticks, so one test after the line covers every value in it.
    if (!os.fail()) return true;
    VtGlobalError(failure);
    return false;
}

void VaLight::write(std::ostream& os) const
{
    os << "I   " << id << "   " << (on ? 1 : 0) << "\n";
    if (os.fail()) {
        VtGlobalError("Unable to write id and flag indicating whether the light is on or off.");
        return;
    }
    // The fixed flag stays set on the caller's stream after the return; the number of decimals is
    // whatever precision the stream already has.
    os.setf(std::ios::fixed, std::ios::floatfield);
    VtListReadIterator<Va_LightAttr*> it(attributes);
    while (!it.atEnd()) {
        const Va_LightAttr* a = *it.next();
        if (!a) continue;
        // Entry 0 receives the packed file id, so the values are passed from buffer + 1 and the
        // code is given separately.
        float buffer[8];
        a->pack(buffer);
        bool ok = true;
        switch (a->kind) {
        case VaLightDiffuseKind: ok = writeValues(os, 101, buffer + 1, 3, "Unable to write color attribute data."); break;
        case VaLightAmbientKind: ok = writeValues(os, 2, buffer + 1, 3, "Unable to write ambient attribute data."); break;
        case VaLightPositionKind: ok = writeValues(os, 102, buffer + 1, 4, "Unable to write position attribute data."); break;
        case VaLightSpotDirectionKind:
            ok = writeValues(os, 103, buffer + 1, 3, "Unable to write spot direction attribute data.");
            break;
        case VaLightSpotLightKind:
            ok = writeValues(os, 104, buffer + 1, 2, "Unable to write spot light attribute data.");
            break;
        // Specular, local viewer and attenuation attributes have no place in the light record and
        // are passed over, so a light read back lacks them.
        default: break;
        }
        if (!ok) return;
    }
    // Ends the attribute loop of read.
    os << "0\n";
}
