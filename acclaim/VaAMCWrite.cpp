// Writing an AMC header.
#include "acclaim/VaAMC.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"

#include <cmath>
#include <ostream>

namespace {

// True means the value was refused and an error has been reported, so callers stop at the first
// hit and report one number, not all of them. Both NaN and the infinities are refused. A null
// entryName, which is also the default, selects the message without a quoted name.
bool refuseNonFinite(VtMessageStack* stack, float value, const char* entry, const VtStr& entryName = VtStr())
{
    if (std::isfinite(value)) return false;
    if (entryName.isNull())
        VtErrorF(stack, "The %s entry of the AMC header holds a value that is not a finite number.", entry);
    else
        VtErrorF(stack, "The %s entry \"%s\" of the AMC header holds a value that is not a finite number.", entry,
                 entryName.c_str());
    return true;
}

// A unit of type 0 is not written by write(), so its factor is not looked at. For the other types
// the stored factor and the one derived from it are tested separately, since a finite stored
// factor does not prove that the derived one is finite.
bool unitRefused(VtMessageStack* stack, const VaAcclaimUnit& unit, const char* kind)
{
    return unit.type != 0 &&
           (refuseNonFinite(stack, unit.factor, kind) || refuseNonFinite(stack, unit.effectiveFactor(), kind));
}

bool constantsRefused(VtMessageStack* stack, const VaAMCConstantList& list, const char* keyword)
{
    for (int i = 0; i < list.count(); ++i) {
        const VaAMCConstant* c = list[i];
        // isFloat() must come first: it is what makes the cast valid. Constants of other kinds are
        // passed over.
        if (c->isFloat() && refuseNonFinite(stack, static_cast<const VaAMCFloatConstant*>(c)->value, keyword, c->name))
            return true;
    }
    return false;
}

bool asfScalesRefused(VtMessageStack* stack, const VtDArray<VaAMCASFScale>& records)
{
    for (int i = 0; i < records.count(); ++i) {
        const VaAMCASFScale& r = records[i];
        if (refuseNonFinite(stack, r.factor, ":asf-scale", r.name)) return true;
        for (int g = 0; g < r.groups.count(); ++g) {
            const VaAMCASFScale::BoneScale& group = r.groups[g];
            for (int k = 0; k < group.operations.count(); ++k) {
                const VaAMCASFScale::ScaleOperation* op = group.operations[k];
                // The zeros let one loop below test each kind of operation. A uniform factor fills
                // only v[0], and a kind not handled here leaves three zeros, which pass.
                float v[3] = {0, 0, 0};
                if (op->isUniformFactor()) {
                    v[0] = static_cast<const VaAMCASFScale::UniformFactor*>(op)->factor;
                } else if (op->isNonUniformFactor()) {
                    const auto* n = static_cast<const VaAMCASFScale::NonUniformFactor*>(op);
                    v[0] = n->x, v[1] = n->y, v[2] = n->z;
                } else if (op->isDirection()) {
                    const auto* d = static_cast<const VaAMCASFScale::Direction*>(op);
                    v[0] = d->x, v[1] = d->y, v[2] = d->z;
                }
                for (float x : v)
                    if (refuseNonFinite(stack, x, ":asf-scale", group.name)) return true;
            }
        }
    }
    return false;
}

// The embedded skeleton in the form the header's write mode chooses.
void writeAsfReference(std::ostream& out, const VaASF& doc, int mode)
{
    bool imports = doc.imports.count() > 0;
    // The two modes differ only for a document with imports. If it also has roots, mode 0 writes
    // the header and its own skins while mode 1 writes the whole document; without roots both
    // write the short form. Any other mode writes nothing.
    if (mode == 0) {
        if (!imports) doc.write(out);
        else doc.writeHeaderAndOwnSkins(out);
    } else if (mode == 1) {
        if (!imports || doc.roots.count() > 0) doc.write(out);
        else doc.writeHeaderAndOwnSkins(out);
    }
}

}  // namespace

// Returns true when the header may be written. The tests follow the conditions of write(), so a
// bad number in a field that would not be printed does not block the header. A field newly printed
// by write() needs its test here too.
bool VaAMCHeader::checkNumbers(VtMessageStack* stack) const
{
    // NaN has to be caught here: write() asks whether the rate is above 0, which is false for NaN,
    // so the line would silently be left out.
    if (refuseNonFinite(stack, samplesPerSecond, ":samples-per-second")) return false;
    if (asfScalesRefused(stack, asfScales)) return false;
    // Below 2.1 write() prints none of the fields tested from here on, so their values do not
    // matter.
    if (version < 2.1f) return true;
    if (refuseNonFinite(stack, framesPerSecond, ":frame-range")) return false;
    // The start and end are printed only with a positive frame rate, and each only when it is
    // known. With an unknown start and a rate of 30, only the end is tested.
    if (framesPerSecond > 0.0f && ((!startUnknown && refuseNonFinite(stack, startFrame, ":frame-range")) ||
                                   (!endUnknown && refuseNonFinite(stack, endFrame, ":frame-range"))))
        return false;
    // These choices must match those in write(), or the units tested would not be the units
    // printed.
    const VaAcclaimUnit& mass = effectiveUnits ? effectiveUnits->mass : massUnits;
    const VaAcclaimUnit& length = effectiveUnits ? effectiveUnits->length : lengthUnits;
    const VaAcclaimUnit& angle = effectiveUnits ? effectiveUnits->angle : angleUnits;
    if (unitRefused(stack, mass, ":units mass") || unitRefused(stack, length, ":units length") ||
        unitRefused(stack, angle, ":units angle"))
        return false;
    for (int i = 0; i < timecodeSpecs.count(); ++i)
        if (!timecodeSpecs[i].unknownRate &&
            refuseNonFinite(stack, timecodeSpecs[i].rate, ":timecode-specification", timecodeSpecs[i].name))
            return false;
    for (int i = 0; i < scales.count(); ++i)
        if (refuseNonFinite(stack, scales[i].factor, ":scale", scales[i].name)) return false;
    for (int i = 0; i < rotateOffsets.count(); ++i) {
        const VaAMCRotateOffset& r = rotateOffsets[i];
        if (refuseNonFinite(stack, r.x, ":rotate-offset", r.name) ||
            refuseNonFinite(stack, r.y, ":rotate-offset", r.name) ||
            refuseNonFinite(stack, r.z, ":rotate-offset", r.name))
            return false;
    }
    for (int i = 0; i < translateOffsets.count(); ++i) {
        const VaAMCTranslateOffset& t = translateOffsets[i];
        if (refuseNonFinite(stack, t.x, ":translate-offset", t.name) ||
            refuseNonFinite(stack, t.y, ":translate-offset", t.name) ||
            refuseNonFinite(stack, t.z, ":translate-offset", t.name))
            return false;
    }
    if (constantsRefused(stack, constants, ":const") || constantsRefused(stack, constantOverrides, ":const-override"))
        return false;
    if (asfReference) {
        // The skeleton writer refuses its own non-finite values (on the
        // program-wide stack); a trial in memory finds them before a file is
        // touched.
        VtOSStream probe;
        // Uses the same function and mode as write(), so the trial runs through the same text that
        // will go to the real stream.
        writeAsfReference(probe, *asfReference, referenceWriteMode);
        if (VtGlobalErrorPending()) {
            VtError(stack, "Unable to write the ASF reference of the AMC header.");
            return false;
        }
    }
    return true;
}

static void writeConstantSection(std::ostream& out, const char* keyword, const VaAMCConstantList& list)
{
    // An empty list leaves out the keyword too, so no empty section appears.
    if (list.count() == 0) return;
    out << keyword << '\n';
    VtDArray<VaAMCConstantGroup> groups;
    VaAMCGroupConstants(groups, list);
    for (int i = 0; i < groups.count(); ++i) VaAMCWriteConstantLine(out, groups[i]);
}

// Writes nothing if a number is refused, so a rejected header leaves the stream as it was.
// Failures are only reported on the stack; there is no return value to test. The order of the
// sections is the order in the file.
void VaAMCHeader::write(std::ostream& out, VtMessageStack* stack) const
{
    if (!checkNumbers(stack)) return;
    // The text goes out as it is, with no line end added, so it must bring its own or the next
    // keyword would join its last line.
    if (!comments.isNull()) out << comments.c_str();
    bool v21 = version >= 2.1f;
    if (v21) {
        out << ":version ";
        VtWriteFixed(out, 2, version) << '\n';
        if (!name.isNull()) out << ":name " << name.c_str() << '\n';
        if (!asfPath.isNull()) {
            // Works on a copy because collapsing changes the string, and asfPath must keep its
            // value in this const method.
            VtStr path = asfPath;
            path.collapseEnvVar(VtDataDirVarName());
            out << ":asf " << path.c_str() << '\n';
        }
    }
    if (samplesPerSecond > 0.0f) out << ":samples-per-second " << samplesPerSecond << '\n';
    // When effectiveUnits is set it supplies all three units, even one whose type is 0; the
    // header's own units are not mixed in.
    VaAcclaimUnit mass = effectiveUnits ? effectiveUnits->mass : massUnits;
    VaAcclaimUnit length = effectiveUnits ? effectiveUnits->length : lengthUnits;
    VaAcclaimUnit angle = effectiveUnits ? effectiveUnits->angle : angleUnits;
    if (v21) {
        if (sampleOffset != 0) out << ":sample-offset " << sampleOffset << '\n';
        if (framesPerSecond > 0.0f) {
            out << ":frame-range ";
            // The word "unknown" takes the place of a missing number, so the line keeps three
            // fields: start, end, rate.
            if (startUnknown) out << "unknown ";
            else VtWriteFixed(out, 4, startFrame) << ' ';
            if (endUnknown) out << "unknown ";
            else VtWriteFixed(out, 4, endFrame) << ' ';
            VtWriteFixed(out, 4, framesPerSecond) << '\n';
        }
        if (!documentation.isNull()) VaWriteDocumentation(out, documentation);
        // The keyword appears only if at least one unit has a type; a unit of type 0 just leaves
        // out its own line.
        if (mass.type || length.type || angle.type) {
            out << ":units\n";
            if (mass.type) {
                out << "  ";
                mass.writeMass(out);
                out << '\n';
            }
            if (length.type) {
                out << "  ";
                length.writeLength(out, nullptr);
                out << '\n';
            }
            if (angle.type) {
                out << "  ";
                angle.writeAngle(out);
                out << '\n';
            }
        }
        if (timecodeSpecs.count() > 0) {
            out << ":timecode-specification\n";
            for (int i = 0; i < timecodeSpecs.count(); ++i) {
                out << "  ";
                timecodeSpecs[i].write(out);
                out << '\n';
            }
        }
        for (int i = 0; i < scales.count(); ++i) {
            out << ":scale ";
            VtWriteFixed(out, 4, scales[i].factor);
            if (!scales[i].name.isNull()) out << ' ' << scales[i].name.c_str();
            out << '\n';
        }
        for (int i = 0; i < rotateOffsets.count(); ++i) {
            const VaAMCRotateOffset& r = rotateOffsets[i];
            out << ":rotate-offset ";
            // Offsets use the exact writer, whereas the scale factors above use the fixed one. The
            // optional name comes last, after the axis order.
            VtWriteFloatExact(out, r.x) << ' ';
            VtWriteFloatExact(out, r.y) << ' ';
            VtWriteFloatExact(out, r.z) << ' ';
            VaWriteAxisOrder(out, r.order);
            if (!r.name.isNull()) out << ' ' << r.name.c_str();
            out << '\n';
        }
        for (int i = 0; i < translateOffsets.count(); ++i) {
            const VaAMCTranslateOffset& t = translateOffsets[i];
            out << ":translate-offset ";
            VtWriteFloatExact(out, t.x) << ' ';
            VtWriteFloatExact(out, t.y) << ' ';
            VtWriteFloatExact(out, t.z);
            if (!t.name.isNull()) out << ' ' << t.name.c_str();
            out << '\n';
        }
    }
    // Outside the 2.1 block on purpose of the format handled here: these records are written for
    // every version, which is why checkNumbers() tests them before its version test.
    for (int i = 0; i < asfScales.count(); ++i) asfScales[i].write(out);
    if (dataFormat == 0) out << ":fully-specified\n";
    else if (dataFormat == 1) out << ":fully-specified-by-channel\n";
    // A stream keeps its failed state until it is cleared, so this one test also covers the writes
    // above it.
    if (!out) return VtError(stack, "Unable to write data format.");
    // An exact comparison, matched only by the float nearest to 1.1. Angle type 1 gives degrees;
    // every other type, including the unset 0, gives radians.
    if (version == 1.1f) {
        out << (angle.type == 1 ? ":degrees\n" : ":radians\n");
        if (!out) return VtError(stack, "Unable to write angular units.");
    }
    // Older headers end here, without a ":samples" line.
    if (!v21) return;
    if (asfReference) {
        out << ":asf-reference-begin\n";
        writeAsfReference(out, *asfReference, referenceWriteMode);
        out << ":asf-reference-end\n";
    }
    writeConstantSection(out, ":const", constants);
    writeConstantSection(out, ":const-override", constantOverrides);
    // Must stay last, as it closes the header after all its sections.
    out << ":samples\n";
    if (!out) VtError(stack, "Unable to write \"samples\".");
}
