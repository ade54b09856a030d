// Writing an AMC header.
#include "acclaim/VaAMC.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"

#include <ostream>

static void writeConstantSection(std::ostream& out, const char* keyword, const VaAMCConstantList& list)
{
    if (list.count() == 0) return;
    out << keyword << '\n';
    VtDArray<VaAMCConstantGroup> groups;
    VaAMCGroupConstants(groups, list);
    for (int i = 0; i < groups.count(); ++i) VaAMCWriteConstantLine(out, groups[i]);
}

void VaAMCHeader::write(std::ostream& out, VtMessageStack* stack) const
{
    if (!comments.isNull()) out << comments.c_str();
    bool v21 = version >= 2.1f;
    if (v21) {
        out << ":version ";
        VtWriteFixed(out, 2, version) << '\n';
        if (!name.isNull()) out << ":name " << name.c_str() << '\n';
        if (!asfPath.isNull()) {
            VtStr path = asfPath;
            path.collapseEnvVar(VtDataDirVarName());
            out << ":asf " << path.c_str() << '\n';
        }
    }
    if (samplesPerSecond > 0.0f) out << ":samples-per-second " << samplesPerSecond << '\n';
    VaAcclaimUnit mass = effectiveUnits ? effectiveUnits->mass : massUnits;
    VaAcclaimUnit length = effectiveUnits ? effectiveUnits->length : lengthUnits;
    VaAcclaimUnit angle = effectiveUnits ? effectiveUnits->angle : angleUnits;
    if (v21) {
        if (sampleOffset != 0) out << ":sample-offset " << sampleOffset << '\n';
        if (framesPerSecond > 0.0f) {
            out << ":frame-range ";
            if (startUnknown) out << "unknown ";
            else VtWriteFixed(out, 4, startFrame) << ' ';
            if (endUnknown) out << "unknown ";
            else VtWriteFixed(out, 4, endFrame) << ' ';
            VtWriteFixed(out, 4, framesPerSecond) << '\n';
        }
        if (!documentation.isNull()) VaWriteDocumentation(out, documentation);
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
    for (int i = 0; i < asfScales.count(); ++i) asfScales[i].write(out);
    if (dataFormat == 0) out << ":fully-specified\n";
    else if (dataFormat == 1) out << ":fully-specified-by-channel\n";
    if (!out) return VtError(stack, "Unable to write data format.");
    if (version == 1.1f) {
        out << (angle.type == 1 ? ":degrees\n" : ":radians\n");
        if (!out) return VtError(stack, "Unable to write angular units.");
    }
    if (!v21) return;
    if (asfReference) {
        out << ":asf-reference-begin\n";
        const VaASF& doc = *asfReference;
        bool imports = doc.imports.count() > 0;
        if (referenceWriteMode == 0) {
            if (!imports) doc.write(out);
            else doc.writeHeaderAndOwnSkins(out);
        } else if (referenceWriteMode == 1) {
            if (!imports || doc.roots.count() > 0) doc.write(out);
            else doc.writeHeaderAndOwnSkins(out);
        }
        out << ":asf-reference-end\n";
    }
    writeConstantSection(out, ":const", constants);
    writeConstantSection(out, ":const-override", constantOverrides);
    out << ":samples\n";
    if (!out) VtError(stack, "Unable to write \"samples\".");
}
