/*
 * Keeps a lighting model's attributes and moves them to and from its text record. It reuses the
 * attribute classes and the clone function of the lights. read and write agree on the ids 2, 201
 * and 202 with a closing 0; addAttribute takes further kinds, which the copy constructor and write
 * pass over. The model owns its attributes until clear deletes them.
 */
#include "model/VaLightingModel.h"

#include "model/VaLegacyText.h"
#include "toolkit/VtMessage.h"

static bool keptByCopy(int kind)
{
    // These are the kinds that read and write handle. A kind added there but not here would be
    // lost whenever a model is copied.
    return kind == VaLightAmbientKind || kind == VaLightLocalViewerKind || kind == VaLightAttenuationKind;
}

VaLightingModel::VaLightingModel(const VaLightingModel& other) : id(other.id), on(other.on)
{
    VtListReadIterator<Va_LightAttr*> it(other.attributes);
    while (!it.atEnd()) {
        const Va_LightAttr* a = *it.next();
        if (a && keptByCopy(a->kind)) addAttribute(*a);
    }
}

void VaLightingModel::addAttribute(const Va_LightAttr& attr)
{
    Va_LightAttr* copy = VaCloneLightAttr(attr);
    // The clone is null for an unknown kind, which then adds nothing.
    if (copy) attributes.append(copy);
}

Va_LightAttr* VaLightingModel::ambient() const
{
    // With several ambient attributes the first one is returned; it stays owned by the model.
    VtListReadIterator<Va_LightAttr*> it(attributes);
    while (!it.atEnd()) {
        Va_LightAttr* a = *it.next();
        if (a && a->kind == VaLightAmbientKind) return a;
    }
    return nullptr;
}

void VaLightingModel::clear()
{
    id = 0;
    on = false;
    attributes.deleteAllWithObjects();
}

// Appends to the existing attributes without clearing them, and keeps what was read before an
// error.
void VaLightingModel::read(std::istream& is)
{
    if (!(is >> id)) {
        VtGlobalError("Unable to read lighting model id.");
        return;
    }
    int flag;
    if (!(is >> flag) || (flag != 0 && flag != 1)) {
        VtGlobalError("Unable to read lighting model on/off status.");
        return;
    }
    on = flag == 1;
    for (;;) {
        int code;
        if (!(is >> code)) {
            VtGlobalError("Unable to read lighting model attribute type.");
            return;
        }
        // Three values are enough for the longest attribute here, the ambient color.
        float v[3];
        switch (code) {
        case 0: return;
        case 201:
            if (!VaReadFloats(is, v, 1))
                return VtGlobalError("Unable to read lighting model local viewer attribute.");
            attributes.append(new VaLightLocalViewerAttr(v[0]));
            break;
        case 202:
            if (!VaReadFloats(is, v, 2))
                return VtGlobalError("Unable to read lighting model attenuation attribute.");
            // The record holds two factors: "202 0.5 0.25" gives 0.5, 0.25 and 0.
            attributes.append(new VaLightAttenuationAttr(v[0], v[1], 0));
            break;
        case 2:
            if (!VaReadFloats(is, v, 3))
                return VtGlobalError("Unable to read lighting model ambient attribute.");
            attributes.append(new VaLightAmbientAttr(v[0], v[1], v[2]));
            break;
        default: VtGlobalErrorF("Unknown lighting model attribute type %d.", code); return;
        }
    }
}

void VaLightingModel::write(std::ostream& os) const
{
    os << "G   " << id << "   " << (on ? 1 : 0) << "\n";
    if (os.fail()) {
        VtGlobalError("Unable to write id and flag indicating whether the lighting model is on or off.");
        return;
    }
    os.setf(std::ios::fixed, std::ios::floatfield);
    // Six decimals, so 0.5 is written as 0.500000. The old precision is put back on both ways out
    // of the loop; the fixed flag is not.
    std::streamsize old = os.precision(6);
    VtListReadIterator<Va_LightAttr*> it(attributes);
    while (!it.atEnd()) {
        const Va_LightAttr* a = *it.next();
        if (!a) continue;
        // Stays null for a kind without a record code; nothing was written then, so there is
        // nothing to check.
        const char* failure = nullptr;
        if (a->kind == VaLightAmbientKind) {
            const VaLightAmbientAttr* c = static_cast<const VaLightAmbientAttr*>(a);
            os << 2 << "   " << c->r << "   " << c->g << "   " << c->b << "\n";
            failure = "Unable to write ambient attribute data.";
        } else if (a->kind == VaLightAttenuationKind) {
            const VaLightAttenuationAttr* t = static_cast<const VaLightAttenuationAttr*>(a);
            os << 202 << "   " << t->factors[0] << "   " << t->factors[1] << "\n";
            failure = "Unable to write attenuation attribute data.";
        } else if (a->kind == VaLightLocalViewerKind) {
            os << 201 << "   " << static_cast<const VaLightLocalViewerAttr*>(a)->value << "\n";
            failure = "Unable to write local viewer attribute data.";
        }
        if (failure && os.fail()) {
            os.precision(old);
            VtGlobalError(failure);
            return;
        }
    }
    os.precision(old);
    // The closing 0 that stops the loop in read.
    os << "0\n";
}
