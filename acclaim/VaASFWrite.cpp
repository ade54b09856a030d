// Writing an ASF document as ASF text.
#include "acclaim/VaASF.h"
#include "acclaim/VaASFTokenizer.h"
#include "toolkit/VtCompStream.h"
#include "toolkit/VtEnv.h"
#include "toolkit/VtFile.h"
#include "toolkit/VtMessage.h"
#include "toolkit/VtSStream.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>

namespace {

// Replaces the data directory by its variable, which the :skin reader expands again. A null path
// gives an empty string, so callers can use c_str() directly.
VtStr collapsed(const VtStr& path)
{
    if (path.isNull()) return VtStr("");
    return VtStrWithEnvVarCollapsed(path, VtDataDirVarName());
}

const char* text(const VtStr& s) { return s.isNull() ? "" : s.c_str(); }

// Texts between quotes that the reader un-escapes get their backslashes and
// quotes escaped, so that they read back unchanged.
void writeEscaped(std::ostream& os, const VtStr& s)
{
    os << '"';
    for (const char* p = text(s); *p; ++p) {
        if (*p == '\\' || *p == '"') os << '\\';
        os << *p;
    }
    os << '"';
}

// The reader refuses "nan" and "inf" (and so do other programs): a value
// that is not finite is refused before its node is written, naming the node
// and the field, so that no saved file is one that does not read back.
bool refuseNonFinite(float value, const char* field, const VaASFNode& node)
{
    if (std::isfinite(value)) return false;
    VtGlobalErrorF("The %s of %s \"%s\" is not a finite number.", field, node.isRoot() ? "root" : "bone",
                   text(node.name));
    return true;
}

// Stops at the first bad coordinate, so a point gives at most one message.
bool refuseNonFinite(const VtPoint& p, const char* field, const VaASFNode& node)
{
    return refuseNonFinite(p.x, field, node) || refuseNonFinite(p.y, field, node) || refuseNonFinite(p.z, field, node);
}

// What both kinds of node write besides their geometry.
bool nodeHasNonFinite(const VaASFNode& n)
{
    // Tested although the writers leave out a body mass that is not above 0: a NaN fails that
    // comparison too and would otherwise vanish without a message.
    if (refuseNonFinite(n.bodyMass, "bodymass", n)) return true;
    // These two tests mirror writeCofMass: only the form that would be written is checked, so a
    // stale value in the other form does not block the node.
    if (!n.cofMassIsAlong && refuseNonFinite(n.cofMass, "cofmass", n)) return true;
    if (n.cofMassIsAlong && n.hasCofMassAlong() && refuseNonFinite(n.cofMassAlong, "cofmass", n)) return true;
    for (int i = 0; i < n.constants.count(); ++i) {
        const VaASFConst* c = n.constants[i];
        // The flag has to be tested before the cast below, which is valid for float constants
        // only.
        if (!c->isFloat()) continue;
        VtStr field;
        field.format("constant \"%s\"", text(c->name));
        if (refuseNonFinite(static_cast<const VaASFFloatConst*>(c)->value, field.c_str(), n)) return true;
    }
    return false;
}

// Checks the numbers as they will be written, after conversion to the document's units, since a
// large finite value can overflow when it is multiplied. Keep these tests in step with
// VaASFRoot::write.
bool rootHasNonFinite(const VaASFRoot& r, const VaASF& doc)
{
    if (nodeHasNonFinite(r)) return true;
    VaAcclaimUnit length = doc.effectiveLength();
    VtPoint position(length.lengthForWriting(r.position.x), length.lengthForWriting(r.position.y),
                     length.lengthForWriting(r.position.z));
    if (refuseNonFinite(position, "position", r)) return true;
    VaAcclaimUnit angle = doc.effectiveAngle();
    for (int i = 0; i < r.orientation.count(); ++i)
        if (refuseNonFinite(angle.angleForWriting(r.orientation[i]), "orientation", r)) return true;
    // Scale is written for version code 3 only, so a bad scale does not matter to the older
    // versions.
    if (doc.versionCode == 3)
        for (int i = 0; i < r.scale.count(); ++i)
            if (refuseNonFinite(r.scale[i], "scale", r)) return true;
    return false;
}

// The bone's counterpart of rootHasNonFinite. It must cover each number that VaASFBone::write puts
// out, because that method starts writing as soon as this returns false.
bool boneHasNonFinite(const VaASFBone& b, const VaASF& doc)
{
    if (nodeHasNonFinite(b)) return true;
    if (refuseNonFinite(b.direction, "direction", b)) return true;
    VaAcclaimUnit length = doc.effectiveLength();
    if (refuseNonFinite(length.lengthForWriting(b.length), "length", b)) return true;
    VaAcclaimUnit angle = doc.effectiveAngle();
    for (int i = 0; i < b.axis.count(); ++i)
        if (refuseNonFinite(angle.angleForWriting(b.axis[i]), "axis", b)) return true;
    // An infinite limit is written as the word inf (no limit), as the
    // reader's own unlimited value is; any other limit must be a number.
    for (int i = 0; i < b.dofs.count(); ++i) {
        const VaASFDof* d = b.dofs.entry(i);
        if (d->group) continue;
        for (float v : {d->lower, d->upper}) {
            // A NaN passes none of these three tests, so it goes on to be refused below. A finite
            // limit that overflows in conversion is refused there as well.
            if (std::isinf(v) || v == FLT_MAX || v == -FLT_MAX) continue;
            float shown = v;  // scale limits are written as stored
            if (VaASFDofIsRotation(d->code)) shown = angle.angleForWriting(v);
            else if (!VaASFDofIsScale(d->code)) shown = length.lengthForWriting(v);
            if (refuseNonFinite(shown, "limit", b)) return true;
        }
    }
    return false;
}

// The reader needs three distinct axes; an order never set (zero codes) is
// written as xyz rather than as a line the reader refuses.
void writeAxisOrder(std::ostream& os, const VtArray<int>& order)
{
    // Slot 0 is unused, so that the axis codes 1 to 3 index directly.
    bool used[4] = {false, false, false, false};
    bool valid = order.count() == 3;
    for (int i = 0; valid && i < 3; ++i) {
        // The range is tested before used is indexed, so a stray code cannot reach outside the
        // array. An order of 1, 1, 3 fails at its second entry and is written as xyz.
        valid = order[i] >= 1 && order[i] <= 3 && !used[order[i]];
        if (valid) used[order[i]] = true;
    }
    if (valid) VaWriteAxisOrder(os, order);
    else os << "xyz";
}

// Both the stored factor and the effective one have to be finite; a failure of either gives the
// same single message.
bool unitHasNonFinite(const VaAcclaimUnit& unit, const char* kind)
{
    if (std::isfinite(unit.factor) && std::isfinite(unit.effectiveFactor())) return false;
    VtGlobalErrorF("The %s unit factor is not a finite number.", kind);
    return true;
}

// Writes three numbers for a point and one for a distance along the bone. When the along form is
// chosen but has no value, the line is left out.
void writeCofMass(std::ostream& os, const VaASFNode& n, const char* indent)
{
    if (!n.cofMassIsAlong) {
        os << indent << "cofmass ";
        VtWriteFixed(os, 9, n.cofMass.x) << ' ';
        VtWriteFixed(os, 9, n.cofMass.y) << ' ';
        VtWriteFixed(os, 9, n.cofMass.z) << "\n";
    } else if (n.hasCofMassAlong()) {
        os << indent << "cofmass ";
        VtWriteFixed(os, 9, n.cofMassAlong) << "\n";
    }
}

} // namespace

// Converts each angle to the document's unit and puts blanks between them only. The caller
// supplies the keyword and the line end, which lets a bone add its axis order on the same line.
void VaASFWriteAngles(std::ostream& os, const VtArray<float>& angles, const VaASF& doc)
{
    VaAcclaimUnit unit = doc.effectiveAngle();
    for (int i = 0; i < angles.count(); ++i) {
        if (i > 0) os << ' ';
        VtWriteFixed(os, 9, unit.angleForWriting(angles[i]));
    }
}

void VaASFWriteSkin(std::ostream& os, const VaASFSkin& skin)
{
    os << "  begin\n";
    // A name that would not read back as one word is quoted; the reader
    // removes the quotes again.
    const char* skinName = text(skin.name);
    // The listed characters are the ones at which the tokenizer would split or drop text. A
    // leading quote is included because it would start a quoted token. For example, left arm is
    // written as "left arm".
    if (std::strpbrk(skinName, " \t#(),<>") || skinName[0] == '"') os << "    name \"" << skinName << "\"\n";
    else os << "    name " << skinName << "\n";
    // Written without adding quotes: the reader keeps any quotes as part of the link, so they are
    // already there.
    if (!skin.link.isNull()) os << "    link " << skin.link.c_str() << "\n";
    VaAcclaimUnit units(skin.units);
    // Type 0 means that no unit was set. The default goes into a local copy, so the skin itself
    // does not change.
    if (units.type == 0) units = VaAcclaimUnit(1.0f, true, vaLengthUnitCentimetre);
    // This only posts the message and the block is still written; save() finds the pending error
    // afterwards and reports the failure.
    if (!std::isfinite(units.factor) || !std::isfinite(units.effectiveFactor()))
        VtGlobalErrorF("The length unit factor of skin \"%s\" is not a finite number.", skinName);
    os << "    ";
    units.writeLength(os, "units");
    os << "\n";
    // The source text decides whether the line is written. The reader asks for two quoted values,
    // so a null target is still written, as an empty pair of quotes.
    if (!skin.replacePrefix.isNull()) {
        os << "    prefix ";
        writeEscaped(os, skin.replacePrefix);
        os << ' ';
        writeEscaped(os, skin.withPrefix);
        os << "\n";
    }
    if (!skin.replaceSuffix.isNull()) {
        os << "    suffix ";
        writeEscaped(os, skin.replaceSuffix);
        os << ' ';
        writeEscaped(os, skin.withSuffix);
        os << "\n";
    }
    os << "    path \"" << collapsed(skin.path.path).c_str() << "\"\n";
    os << "  end\n";
}

// Writes the :root section in the form of the document's version. A version code outside 1 to 3
// writes nothing and posts no message; a number that is not finite is refused before the first
// line goes out.
void VaASFRoot::write(std::ostream& os, const VaASF& doc) const
{
    if (doc.versionCode < 1 || doc.versionCode > 3) return;
    if (rootHasNonFinite(*this, doc)) return VtGlobalError("Unable to write root.");
    os << ":root\n";
    // Version code 1 gets neither an id nor a name line.
    if (doc.versionCode >= 2) {
        if (id > 0) os << "  id " << id << "\n";
        os << "  name " << text(name) << "\n";
    }
    if (bodyMass > 0.0f) {
        os << "  bodymass ";
        VtWriteFixed(os, 9, bodyMass) << "\n";
    }
    writeCofMass(os, *this, "  ");
    os << "  axis ";
    writeAxisOrder(os, axisOrder);
    os << "\n";
    // Unlike the axis order above, a missing rotation order is left out instead of being replaced
    // by a default.
    if (rotationOrder.count() == 3) {
        os << "  rotorder ";
        VaWriteAxisOrder(os, rotationOrder);
        os << "\n";
    }
    // The reader needs an order line even for a root without channels (a
    // skeleton made from a model whose mapping has no body map for it).
    os << "  order";
    dofs.writeDofs(os);
    os << "\n";
    VaAcclaimUnit length = doc.effectiveLength();
    os << "  position ";
    VtWriteFixed(os, 9, length.lengthForWriting(position.x)) << ' ';
    VtWriteFixed(os, 9, length.lengthForWriting(position.y)) << ' ';
    VtWriteFixed(os, 9, length.lengthForWriting(position.z)) << "\n";
    os << "  orientation ";
    VaASFWriteAngles(os, orientation, doc);
    os << "\n";
    if (attributes.count() > 0) {
        os << "  ";
        VaASFWriteAttributes(os, attributes);
        os << "\n";
    }
    if (doc.versionCode == 3) {
        bool differs = false;
        // One channel that differs from 1 by more than 0.0001 brings out the whole line: 1, 2, 1
        // is written in full, while 1.00005 in all three is taken as no scaling.
        for (int i = 0; i < scale.count(); ++i)
            if (std::fabs(scale[i] - 1.0f) > 0.0001f) differs = true;
        if (differs) {
            os << "  scale ";
            for (int i = 0; i < scale.count(); ++i) {
                if (i > 0) os << ' ';
                VtWriteFixed(os, 9, scale[i]);
            }
            os << "\n";
        }
    }
    if (constants.count() > 0) {
        os << "  ";
        VaASFWriteConstants(os, constants);
        os << "\n";
    }
    // The nested writers return nothing, so their failures show only as pending errors.
    if (VtGlobalErrorPending()) VtGlobalError("Unable to write root.");
}

// Writes one begin/end block of :bonedata. When a number is refused nothing is written, and the
// pending error makes writeFull stop.
void VaASFBone::write(std::ostream& os, const VaASF& doc) const
{
    if (boneHasNonFinite(*this, doc)) return;
    os << "  begin\n";
    if (id > 0) os << "    id " << id << "\n";
    os << "    name " << text(name) << "\n";
    os << "    direction ";
    VtWriteFixed(os, 9, direction.x) << ' ';
    VtWriteFixed(os, 9, direction.y) << ' ';
    VtWriteFixed(os, 9, direction.z) << "\n";
    os << "    length ";
    // Lengths, angles and limits are held in internal units and converted only on the way out; the
    // direction is written as stored.
    VtWriteFixed(os, 9, doc.effectiveLength().lengthForWriting(length)) << "\n";
    os << "    axis ";
    VaASFWriteAngles(os, axis, doc);
    os << ' ';
    writeAxisOrder(os, axisOrder);
    os << "\n";
    if (bodyMass > 0.0f) {
        os << "    bodymass ";
        VtWriteFixed(os, 9, bodyMass) << "\n";
    }
    writeCofMass(os, *this, "    ");
    if (rotationOrder.count() == 3) {
        os << "    rotorder ";
        VaWriteAxisOrder(os, rotationOrder);
        os << "\n";
    }
    // Written only when it differs from the default, which is true for a bone with a parent and
    // false for one without. A child set to false gets the line, a child set to true does not.
    if (!parentScaleCompensateUnset && parentScaleCompensate != (parent != nullptr))
        os << "    parent-scale-compensate " << (parentScaleCompensate ? "true" : "false") << "\n";
    // The limits belong to the channels just named, so they come after the dof line, and both are
    // left out for a bone without channels.
    if (dofs.count() > 0) {
        os << "    dof";
        dofs.writeDofs(os);
        os << "\n";
        dofs.writeLimits(os, "    ", doc);
    }
    if (attributes.count() > 0) {
        os << "    ";
        VaASFWriteAttributes(os, attributes);
        os << "\n";
    }
    if (constants.count() > 0) {
        os << "    ";
        VaASFWriteConstants(os, constants);
        os << "\n";
    }
    os << "  end\n";
}

// Writes version, name, units and documentation, then the imports if asked. With withImports,
// units that are unset or came from an import are left out, so that they are not fixed as the
// document's own; without it all three are written from their effective values.
void VaASF::writeHeader(std::ostream& os, bool withImports) const
{
    const char* versions[] = {"0.00", "1.10", "2.10", "2.20"};
    // A version code outside 1 to 3 picks entry 0, which keeps the index inside the table.
    os << ":version " << versions[versionCode >= 1 && versionCode <= 3 ? versionCode : 0] << "\n";
    if (!os) return VtGlobalError("Unable to write version.");
    if (!name.isNull()) {
        os << ":name " << name.c_str() << "\n";
        if (!os) return VtGlobalError("Unable to write skeleton name.");
    }
    bool writeMass = !withImports || (!massUnset && !massFromImport);
    bool writeLength = !withImports || (!lengthUnset && !lengthFromImport);
    bool writeAngle = !withImports || (!angleUnset && !angleFromImport);
    // All units are checked before ":units" goes out, and only those that will be written. The
    // early return leaves a pending error for the caller to find.
    if ((writeMass && unitHasNonFinite(effectiveMass(), "mass")) ||
        (writeLength && unitHasNonFinite(effectiveLength(), "length")) ||
        (writeAngle && unitHasNonFinite(effectiveAngle(), "angle")))
        return;
    if (writeMass || writeLength || writeAngle) {
        os << ":units\n";
        if (!os) return VtGlobalError("Unable to write units.");
        // Version code 1 has bare conversion factors: what one kilogram and one inch come to in
        // the document's units. Later versions let the unit objects write themselves.
        if (versionCode == 1) {
            if (writeAngle) {
                // An unset angle unit counts as degrees.
                os << "  angle " << (!angleUnset && angleUnit.type == vaAcclaimRadians ? "rad" : "deg") << "\n";
                if (!os) return VtGlobalError("Unable to write angle units.");
            }
            if (writeMass) {
                os << "  mass ";
                VtWriteFixed(os, 5, effectiveMass().kilogramsToMass(1.0f)) << "\n";
                if (!os) return VtGlobalError("Unable to write mass conversion factor.");
            }
            if (writeLength) {
                os << "  length ";
                VtWriteFixed(os, 5, effectiveLength().inchesToLength(1.0f)) << "\n";
            }
        } else {
            if (writeMass) {
                os << "  ";
                effectiveMass().writeMass(os);
                os << "\n";
            }
            if (writeLength) {
                os << "  ";
                effectiveLength().writeLength(os, nullptr);
                os << "\n";
            }
            if (writeAngle) {
                os << "  ";
                effectiveAngle().writeAngle(os);
                os << "\n";
            }
        }
    }
    if (!documentation.isNull()) VaWriteDocumentation(os, documentation);
    if (!os) return VtGlobalError("Unable to write documentation section.");
    if (!withImports) return;
    for (int i = 0; i < imports.count(); ++i) {
        const VaASFImport& e = imports[i];
        os << ":import-asf\n  path \"" << collapsed(e.path.path).c_str() << "\"\n";
        if (!e.nodeNamePrefix.isNull()) os << "  node-name-prefix " << e.nodeNamePrefix.c_str() << "\n";
        if (!e.nodeNameSuffix.isNull()) os << "  node-name-suffix " << e.nodeNameSuffix.c_str() << "\n";
    }
}

// Each line is a parent followed by its children. Lines follow the order of the bones array, not
// the depth in the tree, and the nested loops make the work grow with the square of the bone
// count.
void VaASF::writeHierarchy(std::ostream& os) const
{
    os << ":hierarchy\n  begin\n";
    // Bones linked under a parent before any root line have no root: their
    // lines come first, as they were read, so that they are not lost.
    for (int i = 0; i < bones.count(); ++i) {
        const VaASFBone* b = bones[i];
        bool any = false;
        for (int k = 0; k < bones.count(); ++k) {
            const VaASFBone* c = bones[k];
            if (c->parent != b || c->root) continue;
            // The parent's name waits for the first child, so bones without children get no line.
            if (!any) os << "    " << text(b->name);
            any = true;
            os << ' ' << text(c->name);
        }
        if (any) os << "\n";
    }
    for (int r = 0; r < roots.count(); ++r) {
        const VaASFRoot* root = roots[r];
        // A root gets its line even when it has no children. Only bones without a parent are
        // listed on it; the deeper ones follow on their parents' lines.
        os << "    " << text(root->name);
        for (int i = 0; i < bones.count(); ++i)
            if (!bones[i]->parent && bones[i]->root == root) os << ' ' << text(bones[i]->name);
        os << "\n";
        for (int i = 0; i < bones.count(); ++i) {
            const VaASFBone* b = bones[i];
            bool any = false;
            for (int k = 0; k < bones.count(); ++k) {
                const VaASFBone* c = bones[k];
                // Matching the root as well as the parent keeps the children without a root,
                // written above, from appearing twice.
                if (c->parent != b || c->root != root) continue;
                if (!any) os << "    " << text(b->name);
                any = true;
                os << ' ' << text(c->name);
            }
            if (any) os << "\n";
        }
    }
    os << "  end\n";
}

// Writes the complete document, with the content of resolved imports in place of the import lines.
// Roots and bones come before the hierarchy, which refers to them by name. Pending errors are
// checked after the header and after each node, so writing stops at the first one that fails.
void VaASF::writeFull(std::ostream& os) const
{
    writeHeader(os, false);
    if (VtGlobalErrorPending()) return VtGlobalError("Unable to write header info.");
    for (int i = 0; i < roots.count(); ++i) {
        roots[i]->write(os, *this);
        if (VtGlobalErrorPending()) return VtGlobalError("Unable to write root.");
    }
    if (bones.count() > 0) {
        os << ":bonedata\n";
        for (int i = 0; i < bones.count(); ++i) {
            bones[i]->write(os, *this);
            if (VtGlobalErrorPending()) return VtGlobalError("Unable to write bone.");
        }
    }
    writeHierarchy(os);
    // Plain skin files take one ":skin" line each, while the detailed skins share a single section
    // of begin/end blocks.
    for (int i = 0; i < skinFiles.count(); ++i)
        os << ":skin " << collapsed(skinFiles[i].path).c_str() << "\n";
    if (skins.count() > 0) {
        os << ":skin\n";
        for (int i = 0; i < skins.count(); ++i) VaASFWriteSkin(os, *skins[i]);
    }
}

// Used while imports are unresolved: writes the header with its import lines and the skins marked
// by asfFlag, which readSkinSection sets from ownSkin. No root, bone or hierarchy section is
// written.
void VaASF::writeHeaderAndOwnSkins(std::ostream& os) const
{
    writeHeader(os, true);
    if (VtGlobalErrorPending()) return VtGlobalError("Unable to write header info.");
    // The blocks are collected first, so that the ":skin" keyword is written only when at least
    // one skin qualifies.
    VtOSStream own;
    for (int i = 0; i < skins.count(); ++i)
        if (skins[i]->asfFlag) VaASFWriteSkin(own, *skins[i]);
    VtStr ownText = own.toStr();
    if (!ownText.isNull() && ownText.length() > 0) os << ":skin\n" << ownText.c_str();
}

void VaASF::write(std::ostream& os) const
{
    if (imports.count() == 0 || importsResolved) writeFull(os);
    else writeHeaderAndOwnSkins(os);
}

// Returns true only if the text was written and the file closed without an error. The file is
// written in place, so a failure part way can leave it incomplete.
bool VaASF::save(const char* path) const
{
    if (!VtCheckWritable(path, &vtMessages)) return false;
    VtCompOFStream out;
    out.open(path, &vtMessages);
    if (out.fail() || VtGlobalErrorPending()) {
        VtGlobalErrorF("Unable to open '%s'.", path);
        out.close();
        return false;
    }
    write(out);
    // Both tests are needed: the writers report refused values as pending errors, while a failed
    // output shows in the stream's state.
    bool failed = VtGlobalErrorPending() || !out;
    // A full disk or a failed compressor shows only when the data is
    // flushed: the close is checked too.
    if (!out.close()) failed = true;
    if (failed) {
        VtGlobalErrorF("Unable to write '%s'.", path);
        return false;
    }
    return true;
}

// Hashes the text that write() would put in a file, so two documents that write alike get the same
// 16 characters. With unresolved imports this covers just the header and own skins. Any change to
// the formatting in the writers changes the result.
VtStr VaASF::fingerprint() const
{
    VtOSStream os;
    write(os);
    VtStr written = os.toStr();
    const char* p = written.isNull() ? "" : written.c_str();
    size_t n = std::strlen(p);
    // FNV-1a over the text, then a final avalanche: a pure function of the
    // written text.
    std::uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) {
        // Without the cast, bytes from 0x80 up would be sign-extended where char is signed, and
        // the result would depend on the platform.
        h ^= static_cast<unsigned char>(p[i]);
        h *= 1099511628211ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    VtStr out("");
    for (size_t k = 0; k < 8; ++k) {
        // The highest byte comes first: k = 0 shifts by 56, k = 7 by 0. A text shorter than 8
        // bytes gives one pair of digits per byte and blanks after that, so 3 bytes would give 6
        // digits and 10 blanks.
        if (k < n) out.appendFormat("%02x", unsigned((h >> (8 * (7 - k))) & 0xff));
        else out.append("  ");
    }
    return out;
}
