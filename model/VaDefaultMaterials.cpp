// Built-in materials and bones generated toward children.
#include "model/VaDefaultMaterials.h"

#include <vector>

// The same text stands in defaultMaterial below, so a change of name has to be made in both
// places.
VtStr VaDefaultMaterialName() { return VtStr("default_material"); }

namespace {

// One built-in material: the six attributes in their fixed order.
struct BuiltInMaterial {
    const char* name;
    float emission[3];
    float ambient[3];
    float diffuse[3];
    float specular[3];
    float shininess;
    float alpha;
};

// Used for both forms of the default material, the VaMaterial and the VaMDMaterial, so the two
// cannot drift apart in their values.
const BuiltInMaterial defaultMaterial = {"default_material", {0.0f, 0.0f, 0.0f},         {0.1402f, 0.1429f, 0.1429f},
                                         {0.5f, 0.5f, 0.5f}, {0.1959f, 0.1959f, 0.1959f}, 60.0f,
                                         1.0f};
const BuiltInMaterial boneMaterial = {"bone_material", {0.0f, 0.0f, 0.0f}, {0.7f, 0.7f, 0.7f}, {0.7f, 0.7f, 0.7f},
                                      {0.0f, 0.0f, 0.0f}, 30.0f, 1.0f};

// Sets all six attributes along with id and name, so the built-in material does not lean on
// defaults from elsewhere.
void make(VaMaterial& m, int id, const BuiltInMaterial& b)
{
    m.addAttribute(VaMatEmissionAttr(b.emission[0], b.emission[1], b.emission[2]));
    m.addAttribute(VaMatAmbientAttr(b.ambient[0], b.ambient[1], b.ambient[2]));
    m.addAttribute(VaMatDiffuseAttr(b.diffuse[0], b.diffuse[1], b.diffuse[2]));
    m.addAttribute(VaMatSpecularAttr(b.specular[0], b.specular[1], b.specular[2]));
    m.addAttribute(VaMatShininessAttr(b.shininess));
    m.addAttribute(VaMatAlphaAttr(b.alpha));
    m.setId(id);
    m.setName(b.name);
}

void copy3(float* to, const float* from)
{
    for (int i = 0; i < 3; ++i) to[i] = from[i];
}

}  // namespace

void VaMaterialMakeDefault(VaMaterial& m, int id) { make(m, id, defaultMaterial); }

void VaMaterialMakeBoneMaterial(VaMaterial& m, int id) { make(m, id, boneMaterial); }

void VaModelAddBoneMaterial(VaModel& model, int id)
{
    VaMaterial m;
    VaMaterialMakeBoneMaterial(m, id);
    model.addMaterial(m);
}

void VaModelDataAddDefaultMaterial(VaModelData& data)
{
    const BuiltInMaterial& b = defaultMaterial;
    VaMDMaterial m;
    m.name = b.name;
    copy3(m.emission, b.emission);
    copy3(m.ambient, b.ambient);
    copy3(m.diffuse, b.diffuse);
    copy3(m.specular, b.specular);
    m.shininess = b.shininess;
    m.alpha = b.alpha;
    // Every attribute was given a value above, so none may stay marked as missing.
    m.noEmission = m.noAmbient = m.noDiffuse = m.noSpecular = m.noShininess = m.noAlpha = false;
    data.addMaterial(m);
}

// ---------------------------------------------------------------- bones

namespace {

// Row 3 of the transform holds the translation. A child's translation is used below as a point in
// its parent's frame, where the parent's own origin is (0, 0, 0).
VtPoint translationOf(const VaBody& b) { return VtPoint(b.transform.m[3][0], b.transform.m[3][1], b.transform.m[3][2]); }

void addBone(VaModel& model, int bodyId, int materialId, const VtPoint& from, const VtPoint& to)
{
    VaBone bone;
    bone.setBodyId(bodyId);
    bone.setMaterialId(materialId);
    bone.setFirstPoint(from);
    bone.setSecondPoint(to);
    model.addBone(bone);
}

// The bones of one body from its children (given in slot order).
void bonesOf(VaModel& model, const VaBody& b, const std::vector<int>& children, int materialId, int leafBones,
             int zeroLeaf)
{
    int n = int(children.size());
    if (n == 0) {
        // Returns before the removal, so with leafBones at 0 a leaf keeps the bones it already
        // has.
        if (leafBones == 0) return;
        model.removeBodyBones(b.id());
        // A leaf has no child to point at, so its bone repeats the body's own offset, or has no
        // length when zeroLeaf is set.
        addBone(model, b.id(), materialId, VtPoint(0, 0, 0), zeroLeaf ? VtPoint(0, 0, 0) : translationOf(b));
        return;
    }
    // The first bone runs from the origin to the mean of the children, and further bones fan out
    // from there. Children at (2, 0, 0) and (0, 2, 0) give the mean (1, 1, 0) and three bones in
    // all.
    VtPoint sum(0, 0, 0);
    for (int c : children) {
        VtPoint t = translationOf(*model.body(c));
        sum.set(sum.x + t.x, sum.y + t.y, sum.z + t.z);
    }
    VtPoint mean(sum.x / float(n), sum.y / float(n), sum.z / float(n));
    // Old bones go first, since removing them later would take the new ones as well.
    model.removeBodyBones(b.id());
    addBone(model, b.id(), materialId, VtPoint(0, 0, 0), mean);
    // The mean of a single child is the child itself, so one bone already reaches it.
    if (n < 2) return;
    for (int c : children) {
        VtPoint t = translationOf(*model.body(c));
        VtPoint d(t.x - mean.x, t.y - mean.y, t.z - mean.z);
        // A child lying exactly at the mean is already reached by the first bone.
        if (d.length() > 0) addBone(model, b.id(), materialId, mean, t);
    }
}

}  // namespace

void VaModelCreateBonesToChildrenOf(VaModel& model, int parentId, int materialId, int leafBones, int zeroLeaf)
{
    // Children by parent id in slot order, found once: bones change, bodies
    // do not.
    int count = model.bodies().count();
    std::vector<std::vector<int>> children;
    std::vector<int> roots;
    VaModelChildSlots(model, parentId, children, roots);
    // Depth first in slot order with an explicit stack; each body is done
    // once, so a parent id loop cannot recurse without end.
    std::vector<char> done(static_cast<size_t>(count), 0);
    // Declared outside the loop because frames keep a pointer to it.
    const std::vector<int> none;
    struct Frame {
        const std::vector<int>* list;
        size_t next;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{&roots, 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next >= f.list->size()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before the children are pushed. That push may relocate the frames, so
        // f must not be used after it.
        int i = (*f.list)[f.next++];
        if (done[size_t(i)]) continue;
        done[size_t(i)] = 1;
        VaBody* b = model.bodies()[i];
        int id = b->id();
        // The child lists are indexed by body id, so a body whose id falls outside the range is
        // handled as a leaf.
        const std::vector<int>& kids = id >= 0 && id < count ? children[size_t(id)] : none;
        bonesOf(model, *b, kids, materialId, leafBones, zeroLeaf);
        stack.push_back(Frame{&kids, 0});
    }
}

void VaModelCreateBonesToChildren(VaModel& model, int materialId, int leafBones, int zeroLeaf)
{
    // Starts from id 0, the id the tree code uses for the root.
    VaModelCreateBonesToChildrenOf(model, 0, materialId, leafBones, zeroLeaf);
}

// Members of the model classes, kept beside the routines they share.
void VaMaterial::makeDefault(int id) { VaMaterialMakeDefault(*this, id); }
void VaMaterial::makeBoneMaterial(int id) { VaMaterialMakeBoneMaterial(*this, id); }
void VaModel::addBoneMaterial(int id) { VaModelAddBoneMaterial(*this, id); }

void VaModel::createBonesToChildren(int materialId, int leafBones, int zeroLeaf)
{
    VaModelCreateBonesToChildren(*this, materialId, leafBones, zeroLeaf);
}

// Both leafBones and zeroLeaf act as yes or no, any value but 0 meaning yes. zeroLeaf matters only
// when leafBones is set.
void VaModel::createBonesToChildrenOf(int parentId, int materialId, int leafBones, int zeroLeaf)
{
    VaModelCreateBonesToChildrenOf(*this, parentId, materialId, leafBones, zeroLeaf);
}

// Takes no id, unlike VaMaterial::makeDefault, because the routine behind it sets none.
void VaModelData::addDefaultMaterial() { VaModelDataAddDefaultMaterial(*this); }
