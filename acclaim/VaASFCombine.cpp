// Importing sub-ASFs and merging one ASF document into another.
#include "acclaim/VaASF.h"
#include "toolkit/VtMessage.h"

#include <cfloat>
#include <map>
#include <memory>

// Merges other ASF documents into this one. importSubAsfs reads each imported file into a
// temporary document and passes it to combine, which settles version and units, then copies roots,
// bones and skins in that order, since bones look up their roots by name. Names and skin links
// gain the prefix and suffix, and ids are shifted past those in use. Failures are reported through
// the global error, and whatever was merged before one stays in the document.
void VaASFCopyNodeData(VaASFNode& target, const VaASFNode& source, const VtStr& prefix,
                       const VtStr& suffix, int idOffset)
{
    VtStr base = source.name.isNull() ? VtStr("root") : source.name;
    target.name = prefix + base + suffix;
    if (source.id > 0) target.id = source.id + idOffset;
    if (source.rotationOrder.count() == 3) target.rotationOrder = source.rotationOrder;
    target.dofs.assign(source.dofs);
    for (int i = 0; i < source.constants.count(); ++i) target.addConstantCopy(*source.constants[i]);
    for (int i = 0; i < source.attributes.count(); ++i)
        if (source.attributes[i]) target.addAttributeCopy(*source.attributes[i]);
    if (source.bodyMass > 0.0f) target.bodyMass = source.bodyMass;
    if (source.cofMassAlong != -FLT_MAX) target.cofMassAlong = source.cofMassAlong;
    if (!source.cofMassIsAlong) {
        target.cofMass = source.cofMass;
        target.cofMassIsAlong = false;
    }
}

// Stops at the first import that fails, and importsResolved becomes true only after the last one
// is merged. An empty list counts as resolved.
void VaASF::importSubAsfs()
{
    // The stack lists the files now being read, so its length is the nesting depth. A document
    // without a stack is at depth 0, and an import at depth 16 is refused.
    int depth = importStack ? importStack->count() : 0;
    for (int i = 0; i < imports.count(); ++i) {
        const VaASFImport& entry = imports[i];
        const char* shown = entry.path.path.isNull() ? "" : entry.path.path.c_str();
        bool refused = entry.path.path.isNull() || depth >= kVaASFMaxImportDepth;
        // A path already on the stack means the file imports itself, directly or through others.
        // Reading it would recurse until the depth limit.
        for (int k = 0; !refused && importStack && k < importStack->count(); ++k)
            refused = (*importStack)[k] == entry.path.path;
        if (refused) {
            VtGlobalErrorF("Unable to import sub-ASF \"%s\".", shown);
            return;
        }
        std::unique_ptr<VaASF> sub(new VaASF);
        // The stack is lent for the length of the read, so that nested imports see the same chain.
        // It is not owned by the sub-document and is taken back right afterwards.
        sub->importStack = importStack;
        sub->read(entry.path.path.c_str());
        sub->importStack = nullptr;
        if (VtGlobalErrorPending()) {
            VtGlobalErrorF("Unable to import sub-ASF \"%s\".", shown);
            return;
        }
        VtStr prefix = entry.nodeNamePrefix.isNull() ? VtStr("") : entry.nodeNamePrefix;
        VtStr suffix = entry.nodeNameSuffix.isNull() ? VtStr("") : entry.nodeNameSuffix;
        combine(*sub, prefix, suffix, false, false);
        if (VtGlobalErrorPending()) {
            VtGlobalErrorF("Unable to combine sub-ASF \"%s\".", shown);
            return;
        }
    }
    importsResolved = true;
}

namespace {

// Searches the whole document, including nodes merged a moment ago, so it also catches duplicates
// within the source. Ids of 0 or below are not compared. The copy is checked before it is
// appended, so its unique_ptr frees it on a clash.
bool nameOrIdTaken(const VaASF& doc, const VaASFNode& node)
{
    if (doc.nodeByName(node.name)) {
        VtGlobalErrorF("A root or bone named \"%s\" already exists.", node.name.c_str());
        return true;
    }
    if (node.id > 0 && doc.nodeById(node.id)) {
        VtGlobalErrorF("A root or bone with id \"%d\" already exists.", node.id);
        return true;
    }
    return false;
}

VtStr orEmpty(const VtStr& s) { return s.isNull() ? VtStr("") : s; }

} // namespace

void VaASF::combine(const VaASF& o, const VtStr& prefixIn, const VtStr& suffixIn, bool joinNames,
                    bool joinDocumentation)
{
    VtStr prefix = orEmpty(prefixIn);
    VtStr suffix = orEmpty(suffixIn);
    // Taken once, before anything is added. If the largest root id is 1 and the largest bone id is
    // 30, the offset is 30 and a source id of 2 becomes 32, above every id in use here.
    int offset = largestRootId() > largestBoneId() ? largestRootId() : largestBoneId();
    if (versionCode == 0) versionCode = o.versionCode;
    // With no unit set, the document adopts the other's units and the flags record that they were
    // imported. If even one is set, all three must agree, with unset ones compared as their
    // defaults: a document that sets only inches still counts as using kilograms and degrees.
    if (massUnset && lengthUnset && angleUnset) {
        massUnit = o.effectiveMass();
        lengthUnit = o.effectiveLength();
        angleUnit = o.effectiveAngle();
        massUnset = lengthUnset = angleUnset = false;
        massFromImport = lengthFromImport = angleFromImport = true;
    } else {
        if (o.versionCode != 2 && o.versionCode != 3) {
            VtGlobalError("Can only combine ASF v2.0 or later.");
            return;
        }
        if (effectiveLength() != o.effectiveLength()) {
            VtGlobalError("Cannot combine ASFs that are using different length units.");
            return;
        }
        if (effectiveAngle() != o.effectiveAngle()) {
            VtGlobalError("Cannot combine ASFs that are using different angle units.");
            return;
        }
        if (effectiveMass() != o.effectiveMass()) {
            VtGlobalError("Cannot combine ASFs that are using different mass units.");
            return;
        }
    }
    if (joinNames && !o.name.isNull()) name = name.isNull() ? o.name : name + "|" + o.name;
    if (joinDocumentation && !o.documentation.isNull())
        documentation = documentation.isNull() ? o.documentation : documentation + o.documentation;

    for (int i = 0; i < o.roots.count(); ++i) {
        const VaASFRoot& r = *o.roots[i];
        std::unique_ptr<VaASFRoot> copy(new VaASFRoot);
        VaASFCopyNodeData(*copy, r, prefix, suffix, offset);
        // Returning here leaves the roots already appended in place.
        if (nameOrIdTaken(*this, *copy)) return;
        copy->position = r.position;
        copy->orientation = r.orientation;
        copy->axisOrder = r.axisOrder;
        copy->scale = r.scale;
        roots.append(copy.release());
    }
    // Parents are linked once every bone is in, so that a bone listed before
    // its parent still finds it.
    std::map<const VaASFBone*, VaASFBone*> added;
    for (int i = 0; i < o.bones.count(); ++i) {
        const VaASFBone& b = *o.bones[i];
        std::unique_ptr<VaASFBone> copy(new VaASFBone);
        VaASFCopyNodeData(*copy, b, prefix, suffix, offset);
        if (nameOrIdTaken(*this, *copy)) return;
        copy->direction = b.direction;
        copy->length = b.length;
        copy->axis = b.axis;
        copy->axisOrder = b.axisOrder;
        // An unset value is resolved now, to true for a bone with a parent and false for one
        // without, and is stored as set.
        copy->parentScaleCompensate = b.parentScaleCompensateUnset ? b.parent != nullptr : b.parentScaleCompensate;
        copy->parentScaleCompensateUnset = false;
        // Finds the merged root by its new name. A nameless root is looked up as "root", the same
        // base name VaASFCopyNodeData gave it.
        if (b.root) copy->root = rootByName(prefix + (b.root->name.isNull() ? VtStr("root") : b.root->name) + suffix);
        added[&b] = copy.get();
        bones.append(copy.release());
    }
    for (int i = 0; i < o.bones.count(); ++i) {
        const VaASFBone& b = *o.bones[i];
        if (!b.parent) continue;
        VaASFBone* n = added[&b];
        auto it = added.find(b.parent);
        // The map leads from a source bone to its copy. The name lookup serves only a parent that
        // is not in the source's own bone list.
        n->parent = it != added.end() ? it->second : boneByName(prefix + orEmpty(b.parent->name) + suffix);
        // The first child in list order wins; later siblings do not replace it.
        if (n->parent && !n->parent->firstChild) n->parent->firstChild = n;
    }
    // A skin without a link is tied to the source's first root, using the base name that root was
    // copied under.
    VtStr fallbackLink = o.roots.count() > 0 && !o.roots[0]->name.isNull() ? o.roots[0]->name : VtStr("root");
    for (int i = 0; i < o.skins.count(); ++i) {
        const VaASFSkin& s = *o.skins[i];
        VaASFSkin copy(s);
        copy.name = prefix + orEmpty(s.name) + suffix;
        copy.link = prefix + (s.link.isNull() ? fallbackLink : s.link) + suffix;
        bool hasPrefix = (!s.replacePrefix.isNull() && s.replacePrefix.length() > 0) ||
                         (!s.withPrefix.isNull() && s.withPrefix.length() > 0);
        // A skin with its own prefix rule keeps what it replaces, and the import's prefix goes in
        // front of the new one: "a" with import prefix "L_" gives "L_a". Without a rule, the
        // import's prefix becomes the rule.
        if (hasPrefix) {
            copy.withPrefix = prefix + orEmpty(s.withPrefix);
        } else if (prefix.length() > 0) {
            copy.replacePrefix = "";
            copy.withPrefix = prefix;
        }
        bool hasSuffix = (!s.replaceSuffix.isNull() && s.replaceSuffix.length() > 0) ||
                         (!s.withSuffix.isNull() && s.withSuffix.length() > 0);
        // The mirror case: the import's suffix goes after the skin's own, so "_x" with "_L" gives
        // "_x_L".
        if (hasSuffix) {
            copy.withSuffix = orEmpty(s.withSuffix) + suffix;
        } else if (suffix.length() > 0) {
            copy.replaceSuffix = "";
            copy.withSuffix = suffix;
        }
        addSkinCopy(copy);
    }
}
