/*
 * Holds a skeleton document in memory: copying and freeing it, finding its nodes, and choosing
 * which skins belong to which root. The document deletes the roots, bones and skins in its arrays,
 * while the parent, firstChild and root links inside a bone only point at nodes and free nothing.
 * Copying therefore clones the nodes first and then redirects the links to the clones. Node
 * lookups are linear scans: with duplicates, the first matching id wins but the last matching
 * name. The version code decides which skin list counts, skinFiles for 1 and skins for 2 and 3.
 */
#include "acclaim/VaASF.h"

#include "geometry/VtEuler.h"
#include "toolkit/VtMessage.h"

#include <cfloat>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>

// ------------------------------------------------------------------ nodes

VaASFNode::VaASFNode()
    : typeTag(kVaASFNodeTypeTag), id(0), bodyMass(-1.0f), cofMassAlong(-FLT_MAX), cofMassIsAlong(true)
{
}

// Constants and attributes are cloned one by one rather than shared, because each node deletes its
// own in the destructor. A null attribute keeps its slot, so attribute positions match the source.
// Constants have no such case and must not be null.
VaASFNode::VaASFNode(const VaASFNode& other)
    : typeTag(other.typeTag), id(other.id), name(other.name), rotationOrder(other.rotationOrder),
      dofs(other.dofs), bodyMass(other.bodyMass), cofMassAlong(other.cofMassAlong),
      cofMass(other.cofMass), cofMassIsAlong(other.cofMassIsAlong)
{
    for (int i = 0; i < other.constants.count(); ++i) addConstantCopy(*other.constants[i]);
    for (int i = 0; i < other.attributes.count(); ++i) {
        if (other.attributes[i]) addAttributeCopy(*other.attributes[i]);
        else attributes.append(nullptr);
    }
}

VaASFNode::~VaASFNode()
{
    deleteConstants();
    deleteAttributes();
}

// -FLT_MAX, set by the constructor, marks "no value". The exact comparison works because the
// marker is assigned, not computed.
bool VaASFNode::hasCofMassAlong() const { return cofMassAlong != -FLT_MAX; }

// Accepts one number, a distance along the node, or three, a point. The numbers are collected
// locally and stored only after the whole text has been read, so a failure leaves the node
// unchanged. Empty text counts as zero values and fails.
bool VaASFNode::readCofMass(const VtStr& section, const VtStr& text)
{
    VtStr rest = text;
    float values[3];
    int n = 0;
    for (;;) {
        if (rest.isNull()) break;
        VtStr piece = rest.popToken(" \t\n\r");
        if (piece.isNull()) break;
        float v;
        if (!piece.toFloat(&v)) {
            VtGlobalErrorF("Unable to read value for cofmass in %s section.", section.c_str());
            return false;
        }
        // Counting goes on past three while storing stops. "1 2 3 4" thus ends with n = 4 and is
        // refused, without overrunning the array.
        if (n < 3) values[n] = v;
        ++n;
    }
    if (n == 1) {
        cofMassAlong = values[0];
        return true;
    }
    if (n == 3) {
        cofMass.set(values[0], values[1], values[2]);
        cofMassIsAlong = false;
        return true;
    }
    VtGlobalErrorF("Expecting one or three values for cofmass in %s section.", section.c_str());
    return false;
}

// An axis order of zeros means "not set", since the axes count from 1. The scale starts at 1 so
// that it has no effect.
VaASFRoot::VaASFRoot() : orientation(3, 0.0f), axisOrder(3, 0), scale(3, 1.0f) { name = "root"; }

VaASFRoot::VaASFRoot(const VaASFRoot& other)
    : VaASFNode(other), position(other.position), orientation(other.orientation),
      axisOrder(other.axisOrder), scale(other.scale)
{
}

VaASFBone::VaASFBone()
    : root(nullptr), parent(nullptr), firstChild(nullptr), length(0.0f), axis(3, 0.0f),
      axisOrder(3, 0), parentScaleCompensate(false), parentScaleCompensateUnset(true)
{
}

// The three links are copied as they are and still point at the source's nodes. VaASF::operator=
// redirects them; any other user of the copy must do so itself.
VaASFBone::VaASFBone(const VaASFBone& other)
    : VaASFNode(other), root(other.root), parent(other.parent), firstChild(other.firstChild),
      direction(other.direction), length(other.length), axis(other.axis), axisOrder(other.axisOrder),
      parentScaleCompensate(other.parentScaleCompensate),
      parentScaleCompensateUnset(other.parentScaleCompensateUnset)
{
}

// True only with at least three entries, the first three each from 1 to 3. The constructor's 0 0 0
// gives false.
bool VaASFBone::hasAxisOrder() const
{
    if (axisOrder.count() < 3) return false;
    for (int i = 0; i < 3; ++i)
        if (axisOrder[i] < 1 || axisOrder[i] > 3) return false;
    return true;
}

// The order is handed over back to front while the angles stay in place: an order of 1 2 3 is
// passed as 3 2 1. Changing only one side would give another rotation.
VtMatrix3 VaASFBone::axisRotation() const
{
    VtArray<int> reversed;
    for (int i = axisOrder.count() - 1; i >= 0; --i) reversed.append(axisOrder[i]);
    VtMatrix3 m(1.0f);
    VtMatrix3FromEulerArray(m, axis, reversed);
    return m;
}

// Fills axisFrame with the bone's axis rotation alone, and local with that frame combined with the
// reference. The translation comes from the parent: with direction (0, 1, 0), length 2 and an
// unrotated reference it is (0, 2, 0).
void VaASFBone::frames(VtCoordSystem& axisFrame, VtCoordSystem& local, const VtCoordSystem& reference) const
{
    VtCoordSystemSetIdentity(axisFrame, 1.0f);
    VtCoordSystemSetRotation(axisFrame, axisRotation());
    VtCoordSystemMultiplyHook(local, axisFrame, reference);
    VtPoint v;
    if (parent) v = parent->direction * parent->length;
    VtMatrix3 refRotation;
    VtCoordSystemGetRotation(reference, refRotation);
    VtPoint t;
    VtMatrix3TransformVector(t, v, refRotation);
    // Set after the product, so that it replaces whatever translation the multiplication left in
    // local.
    VtCoordSystemSetTranslation(local, t);
}

// --------------------------------------------------------------- document

VaASF::VaASF()
    : versionCode(0), importsResolved(false), massUnit(0.0f, true, 0), massUnset(true),
      lengthUnit(0.0f, true, 0), lengthUnset(true), angleUnit(0.0f, true, 0), angleUnset(true),
      massFromImport(false), lengthFromImport(false), angleFromImport(false), importStack(nullptr)
{
}

// The default constructor runs first because the assignment starts with clear(), which needs
// initialised arrays. It also leaves importStack null, as the assignment does not copy it.
VaASF::VaASF(const VaASF& other) : VaASF() { *this = other; }

VaASF::~VaASF() { clear(); }

float VaASF::versionNumber() const
{
    switch (versionCode) {
    case 1: return 1.1f;
    case 2: return 2.1f;
    case 3: return 2.2f;
    default: return 0.0f;
    }
}

// Bones go before the roots they point to. The version code, the units and their flags keep their
// values, so a cleared document is not the same as a new one.
void VaASF::clear()
{
    skinFiles.clear();
    for (int i = skins.count() - 1; i >= 0; --i) delete skins[i];
    skins.clear();
    for (int i = bones.count() - 1; i >= 0; --i) delete bones[i];
    bones.clear();
    for (int i = roots.count() - 1; i >= 0; --i) delete roots[i];
    roots.clear();
    name = VtStr();
    documentation = VtStr();
    imports.clear();
    importsResolved = false;
}

// Takes over the plain values and the import list, but not importStack, the nodes or the skins.
void VaASF::copyHeader(const VaASF& o)
{
    versionCode = o.versionCode;
    name = o.name;
    documentation = o.documentation;
    massUnit = o.massUnit;
    massUnset = o.massUnset;
    lengthUnit = o.lengthUnit;
    lengthUnset = o.lengthUnset;
    angleUnit = o.angleUnit;
    angleUnset = o.angleUnset;
    imports = o.imports;
    importsResolved = o.importsResolved;
    massFromImport = o.massFromImport;
    lengthFromImport = o.lengthFromImport;
    angleFromImport = o.angleFromImport;
}

VaASFBone* VaASF::addBoneCopy(const VaASFBone& bone)
{
    // The unique_ptr holds the clone until the array has taken it, so it is not leaked if append
    // throws.
    std::unique_ptr<VaASFBone> copy(new VaASFBone(bone));
    bones.append(copy.get());
    return copy.release();
}

// Links are rebuilt by position in the source arrays, so that a copy of a
// document with repeated names is linked exactly like its source.
VaASF& VaASF::operator=(const VaASF& s)
{
    // Without this test, clear() would delete the very nodes about to be copied.
    if (this == &s) return *this;
    clear();
    copyHeader(s);
    // Both maps lead from a source node to its clone.
    std::map<const VaASFRoot*, VaASFRoot*> rootMap;
    std::map<const VaASFBone*, VaASFBone*> boneMap;
    for (int i = 0; i < s.roots.count(); ++i) {
        std::unique_ptr<VaASFRoot> r(new VaASFRoot(*s.roots[i]));
        rootMap[s.roots[i]] = r.get();
        roots.append(r.release());
    }
    // All bones are cloned before any link is translated, since a parent may stand later in the
    // array than its child.
    for (int i = 0; i < s.bones.count(); ++i) boneMap[s.bones[i]] = addBoneCopy(*s.bones[i]);
    for (int i = 0; i < bones.count(); ++i) {
        VaASFBone* b = bones[i];
        // At this point the link still holds the source's pointer, which serves as the key. A link
        // to a node outside the source document becomes null.
        b->parent = b->parent && boneMap.count(b->parent) ? boneMap[b->parent] : nullptr;
        b->firstChild = b->firstChild && boneMap.count(b->firstChild) ? boneMap[b->firstChild] : nullptr;
        b->root = b->root && rootMap.count(b->root) ? rootMap[b->root] : nullptr;
    }
    skinFiles = s.skinFiles;
    for (int i = 0; i < s.skins.count(); ++i) addSkinCopy(*s.skins[i]);
    return *this;
}

// ---------------------------------------------------------------- lookups

VaASFRoot* VaASF::rootById(int id) const
{
    // New nodes have id 0, so 0 means "no id"; without this test it would match the first node
    // lacking one.
    if (id <= 0) return nullptr;
    for (int i = 0; i < roots.count(); ++i)
        if (roots[i]->id == id) return roots[i];
    return nullptr;
}

VaASFBone* VaASF::boneById(int id) const
{
    if (id <= 0) return nullptr;
    for (int i = 0; i < bones.count(); ++i)
        if (bones[i]->id == id) return bones[i];
    return nullptr;
}

// Roots come first, so an id used by both a root and a bone yields the root.
VaASFNode* VaASF::nodeById(int id) const
{
    VaASFNode* n = rootById(id);
    return n ? n : boneById(id);
}

static bool nameIs(const VtStr& name, const char* text)
{
    // A missing name matches only a null text. The test also keeps null pointers away from strcmp.
    if (name.isNull() || !text) return name.isNull() && !text;
    return std::strcmp(name.c_str(), text) == 0;
}

VaASFRoot* VaASF::rootByName(const char* n) const
{
    // Runs backwards, so of several roots with the same name the one added last is found.
    // boneByName() does the same.
    for (int i = roots.count() - 1; i >= 0; --i)
        if (nameIs(roots[i]->name, n)) return roots[i];
    return nullptr;
}

VaASFBone* VaASF::boneByName(const char* n) const
{
    for (int i = bones.count() - 1; i >= 0; --i)
        if (nameIs(bones[i]->name, n)) return bones[i];
    return nullptr;
}

VaASFNode* VaASF::nodeByName(const char* n) const
{
    VaASFNode* r = rootByName(n);
    return r ? r : boneByName(n);
}

// Gives 0 when no root has a positive id, a value rootById() does not accept.
int VaASF::largestRootId() const
{
    int m = 0;
    for (int i = 0; i < roots.count(); ++i)
        if (roots[i]->id > m) m = roots[i]->id;
    return m;
}

int VaASF::largestBoneId() const
{
    int m = 0;
    for (int i = 0; i < bones.count(); ++i)
        if (bones[i]->id > m) m = bones[i]->id;
    return m;
}

// Appends to the list without emptying it, as the other collecting methods below do.
void VaASF::allNodes(VtList<VaASFNode*>& out) const
{
    for (int i = 0; i < roots.count(); ++i) out.append(roots[i]);
    for (int i = 0; i < bones.count(); ++i) out.append(bones[i]);
}

void VaASF::nodesWithAttributes(VtList<VaASFNode*>& out) const
{
    for (int i = 0; i < roots.count(); ++i)
        if (roots[i]->attributes.count() > 0) out.append(roots[i]);
    for (int i = 0; i < bones.count(); ++i)
        if (bones[i]->attributes.count() > 0) out.append(bones[i]);
}

void VaASF::bonesUnderRoot(const VtStr& rootName, VtList<VaASFBone*>& out) const
{
    for (int i = 0; i < bones.count(); ++i) {
        const VaASFBone* b = bones[i];
        // Only bones directly below the root qualify; a bone with a parent is left out even if its
        // root link is set.
        if (!b->parent && b->root && b->root->name == rootName) out.append(bones[i]);
    }
}

// Compares the parent's name, not its identity, so children of all bones sharing that name are
// collected. A null name selects children of unnamed parents.
void VaASF::childBones(const char* boneName, VtList<VaASFBone*>& out) const
{
    for (int i = 0; i < bones.count(); ++i)
        if (bones[i]->parent && nameIs(bones[i]->parent->name, boneName)) out.append(bones[i]);
}

void VaASF::childBonesOfId(VtList<VaASFBone*>& out, int id) const
{
    // Otherwise 0 would collect the children of every parent whose id is 0.
    if (id <= 0) return;
    for (int i = 0; i < bones.count(); ++i)
        if (bones[i]->parent && bones[i]->parent->id == id) out.append(bones[i]);
}

// Follows the parent links, at most one step per bone, so that a cycle or
// repeated names cannot make the walk endless.
bool VaASF::hasAncestor(const VtStr& boneName, const VtStr& ancestorName) const
{
    const VaASFBone* b = boneByName(boneName);
    if (!b) return false;
    for (int steps = 0; steps <= bones.count(); ++steps) {
        if (b->parent) {
            if (b->parent->name == ancestorName) return true;
            b = b->parent;
            continue;
        }
        // Reached only at a bone without a parent, so the root counts as the last ancestor. For
        // shin under thigh under root "root", the walk tests "thigh" first and "root" here.
        return b->root && b->root->name == ancestorName;
    }
    return false;
}

int VaASF::bonesWithDofs() const
{
    int n = 0;
    for (int i = 0; i < bones.count(); ++i)
        if (bones[i]->dofs.count() > 0) ++n;
    return n;
}

int VaASF::bonesWithOwnLimits() const
{
    int n = 0;
    for (int i = 0; i < bones.count(); ++i)
        if (bones[i]->dofs.hasUngroupedEntry()) ++n;
    return n;
}

int VaASF::rootsWithDofs() const
{
    int n = 0;
    for (int i = 0; i < roots.count(); ++i)
        if (roots[i]->dofs.count() > 0) ++n;
    return n;
}

int VaASF::rootsWithOwnLimits() const
{
    int n = 0;
    for (int i = 0; i < roots.count(); ++i)
        if (roots[i]->dofs.hasUngroupedEntry()) ++n;
    return n;
}

// Looks only at the list that the version code selects and stops at the first change. Other codes
// give false. updateSkinFileTimes() must choose its list in the same way.
bool VaASF::skinFilesChanged() const
{
    if (versionCode == 1) {
        for (int i = 0; i < skinFiles.count(); ++i)
            if (skinFiles[i].hasChanged(true)) return true;
        return false;
    }
    if (versionCode == 2 || versionCode == 3) {
        for (int i = 0; i < skins.count(); ++i)
            if (skins[i]->path.hasChanged(true)) return true;
    }
    return false;
}

void VaASF::updateSkinFileTimes()
{
    if (versionCode == 1) {
        for (int i = 0; i < skinFiles.count(); ++i) skinFiles[i].update(true);
    } else if (versionCode == 2 || versionCode == 3) {
        for (int i = 0; i < skins.count(); ++i) skins[i]->path.update(true);
    }
}

// Replaces the whole list and updates each stamp before storing it. Only version code 1 makes the
// change check read this list.
int VaASF::setSkinFiles(const VtArray<VtStr>& paths)
{
    skinFiles.clear();
    for (int i = 0; i < paths.count(); ++i) {
        VtFileStamp p(paths[i]);
        p.update(true);
        skinFiles.append(p);
    }
    return skinFiles.count();
}

void VaASF::writeBoneList(std::ostream& os) const
{
    os << "*** bone list ***\n";
    for (int i = 0; i < bones.count(); ++i) {
        const VaASFBone* b = bones[i];
        if (b->name.isNull()) continue;
        os << "  Bone: " << b->name.c_str() << "\n    id: ";
        if (b->id < 1) os << "none";
        else os << b->id;
        os << "\n    parent: ptr = " << static_cast<const void*>(b->parent);
        // Flushed before the parent is read through the pointer, so the pointer's value is already
        // out if that read crashes.
        os.flush();
        if (b->parent) {
            os << " name = " << (b->parent->name.isNull() ? "" : b->parent->name.c_str()) << " id = ";
            if (b->parent->id < 1) os << "none";
            else os << b->parent->id;
        }
        os << "\n";
    }
    os << "*** end ***\n";
}

// ------------------------------------------------------------------ skins

VaASFSkin* VaASF::findSkin(const VtStr& skinName) const
{
    for (int i = 0; i < skins.count(); ++i)
        if (skins[i]->name == skinName) return skins[i];
    return nullptr;
}

void VaASF::addSkinCopy(const VaASFSkin& skin)
{
    std::unique_ptr<VaASFSkin> copy(new VaASFSkin(skin));
    skins.append(copy.release());
}

// A missing name means "root" on both sides: a skin without a link belongs to the node named
// "root" and to unnamed nodes. Returns the first match, or -1.
int VaASF::skinIndexForName(const VtStr& nodeName) const
{
    VtStr wanted = nodeName.isNull() ? VtStr("root") : nodeName;
    for (int i = 0; i < skins.count(); ++i) {
        VtStr link = skins[i]->link.isNull() ? VtStr("root") : skins[i]->link;
        if (link == wanted) return i;
    }
    return -1;
}

// The node's own skin wins; otherwise its children are searched depth first, in array order.
// Children are matched by name, so repeated names could form a loop, and the depth limit ends it.
// An unnamed node gets no search below it.
static int skinIndexBelow(const VaASF& doc, const VaASFNode& node, int depth)
{
    int index = doc.skinIndexForName(node.name);
    if (index >= 0 || depth > doc.bones.count()) return index;
    for (int i = 0; i < doc.bones.count(); ++i) {
        const VaASFBone* b = doc.bones[i];
        if (b->parent && b->parent->name == node.name && !node.name.isNull()) {
            index = skinIndexBelow(doc, *b, depth + 1);
            if (index >= 0) return index;
        }
    }
    return -1;
}

int VaASF::skinIndexForNode(const VaASFNode& node) const { return skinIndexBelow(*this, node, 0); }

// The indices refer to skinFiles for version code 1 and to skins for 2 and 3. Other codes give an
// empty list.
VtDArray<int> VaASF::rootSkinIndices() const
{
    VtDArray<int> result;
    if (versionCode == 1) {
        if (skinFiles.count() > 0) result.append(0);
        return result;
    }
    if (versionCode != 2 && versionCode != 3) return result;
    for (int r = 0; r < roots.count(); ++r) {
        const VaASFRoot* root = roots[r];
        int index = skinIndexForName(root->name);
        // Entered only if the root has no skin of its own, and left at the first top bone that
        // yields one, so each root adds at most one index.
        for (int i = 0; index < 0 && i < bones.count(); ++i) {
            const VaASFBone* b = bones[i];
            if (!b->parent && b->root && b->root->name == (root->name.isNull() ? VtStr("root") : root->name))
                index = skinIndexForNode(*b);
        }
        if (index >= 0) result.append(index);
    }
    // If no root led to a skin, the first one stands in, so the result is empty only when there
    // are no skins.
    if (result.count() == 0 && skins.count() > 0) result.append(0);
    // Few entries: insertion sort.
    for (int i = 1; i < result.count(); ++i)
        for (int j = i; j > 0 && result[j - 1] > result[j]; --j) {
            // With 4 1 2, the first pass gives 1 4 2 and the second 1 2 4.
            int t = result[j];
            result[j] = result[j - 1];
            result[j - 1] = t;
        }
    // Ascending, but duplicates stay: two roots that lead to the same skin list its index twice.
    return result;
}
