// Body matching and system-variable masses; see VaBodyMatch.h.
#include "motion/VaBodyMatch.h"

#include "model/VaBone.h"
#include "model/VaModel.h"
#include "model/VaVertex.h"
#include "model/VaVertexVisitor.h"

#include <cfloat>
#include <cmath>
#include <vector>

namespace {

// Finds the bodies a mapping moves, pairs the bodies of two models whose driven structure agrees,
// and works out how much mass hangs on each system variable. Pairing walks both trees together
// from body 0, comparing the children's maps, held variables and rest transforms. Masses pass
// through one list: own volumes first, then VaAccumulateSubtreeMass adds the descendants in place,
// then VaComputeVariableMasses spreads the totals over variable ids. That order matters, and a
// list must be accumulated just once.
bool isDriven(const VaUnlockedBodyMap* map) { return map && (map->hasUnlockedRotation() || map->hasUnlockedTranslation()); }

// Against the float nearest 0.001, so that a difference written as 0.001
// still counts as the same.
bool near(float a, float b) { return std::fabs(a - b) <= 0.001f; }

// The bounds start inverted so that the first point sets both ends, which is why add tests lo and
// hi separately, without an else.
struct Box {
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    void add(float x, float y, float z)
    {
        const float p[3] = {x, y, z};
        for (int a = 0; a < 3; ++a) {
            if (p[a] < lo[a]) lo[a] = p[a];
            if (p[a] > hi[a]) hi[a] = p[a];
        }
    }
    float volume() const { return (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]); }
};

class BoundingBoxVisitor : public VaVertexVisitor {
public:
    explicit BoundingBoxVisitor(Box& box) : box(box) {}
    void visit(VaVertex& v) override { box.add(v.x, v.y, v.z); }
    Box& box;
};

// Vertices decide when the body has geometry, else the bounds of its bones; with neither, the mass
// is 1.
float bodyMass(VaModel& model, VaBody& body)
{
    Box box;
    if (body.hasGeometry()) {
        BoundingBoxVisitor visitor(box);
        model.visitBodyVertices(body, visitor);
        return box.volume();
    }
    if (body.numBones() == 0) return 1.0f;
    for (int i = 0; i < body.numBones(); ++i) {
        float b[6];
        VaBoneBounds(*body.bones()[size_t(i)], &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], 0.15f, 4);
        // Each axis has its two bounds side by side, so even and odd entries form opposite
        // corners: 0, 2, 1, 4, 0, 5 gives (0,1,0) and (2,4,5), volume 30.
        box.add(b[0], b[2], b[4]);
        box.add(b[1], b[3], b[5]);
    }
    return box.volume();
}

VaBodyMass* findMass(VtDArray<VaBodyMass>& masses, int id)
{
    for (int i = 0; i < masses.count(); ++i)
        if (masses[i].bodyId == id) return &masses[i];
    return nullptr;
}

const VaBodyMass* findMass(const VtDArray<VaBodyMass>& masses, int id)
{
    for (int i = 0; i < masses.count(); ++i)
        if (masses[i].bodyId == id) return &masses[i];
    return nullptr;
}

void addMass(VtArray<float>& out, int id, float m)
{
    // Ids are 1-based and slots 0-based; id 0 and ids past the array add nothing.
    if (id >= 1 && id <= out.count()) out[id - 1] += m;
}

bool sameMaps(const VaBody* c, const VaBody* d, VaConvertMotionMapping& mappingA, VaConvertMotionMapping& mappingB)
{
    VaUnlockedBodyMap* mc = mappingA.bodyMap(c->id());
    VaUnlockedBodyMap* md = mappingB.bodyMap(d->id());
    // Two bodies without maps agree; a map on one side only is a difference.
    if (!mc || !md) return !mc && !md;
    VaWritableBodyMapWrapper wc(mc, &mappingA.heldVariables), wd(md, &mappingB.heldVariables);
    return wc.sameHeldVariables(wd) && *mc == *md;
}

}  // namespace

bool VaHasDrivenDescendant(const VaBody* body, const VaMapping& mapping)
{
    for (int i = 0; body && i < body->numChildren(); ++i) {
        const VaBody* child = body->childBody(i);
        if (isDriven(mapping.bodyMap(child->id())) || VaHasDrivenDescendant(child, mapping)) return true;
    }
    return false;
}

void VaCollectDrivenBodies(VtList<VaBody*>& out, const VaBody* body, const VaMapping& mapping)
{
    for (int i = 0; body && i < body->numChildren(); ++i) {
        VaBody* child = body->childBody(i);
        // The search stops at a driven body, so out gets the topmost one of each branch: with A
        // above B and both driven, just A is added.
        if (isDriven(mapping.bodyMap(child->id()))) out.append(child);
        else VaCollectDrivenBodies(out, child, mapping);
    }
}

void VaCollectDrivenBodies(VtList<VaBody*>& out, const VaModel& model, const VaMapping& mapping)
{
    VaCollectDrivenBodies(out, model.body(0), mapping);
}

bool VaSameRotation(const VaBodyObj& a, const VaBodyObj& b)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (!near(a.transform.m[i][j], b.transform.m[i][j])) return false;
    return true;
}

bool VaSameTranslation(const VaBodyObj& a, const VaBodyObj& b)
{
    for (int j = 0; j < 3; ++j)
        if (!near(a.transform.m[3][j], b.transform.m[3][j])) return false;
    return true;
}

int VaMatchChildren(const VaBody* a, const VaBody* b, VaConvertMotionMapping& mappingA,
                    VaConvertMotionMapping& mappingB, std::map<VtStr, VtStr>& names, int ignoreTranslation)
{
    // With nothing driven below either body the subtrees match whatever their shape, and no names
    // are recorded for them.
    if (!VaHasDrivenDescendant(a, mappingA) && !VaHasDrivenDescendant(b, mappingB)) return 1;
    if (a->numChildren() != b->numChildren()) return 0;
    std::vector<char> used(size_t(b->numChildren()), 0);
    for (int i = 0; i < a->numChildren(); ++i) {
        const VaBody* c = a->childBody(i);
        const VaUnlockedBodyMap* mc = mappingA.bodyMap(c->id());
        // The rest translation is left out only if the caller asks for it and c's own map moves
        // it.
        bool checkTranslation = !(ignoreTranslation && mc && mc->hasUnlockedTranslation());
        int candidates = 0, last = -1, named = -1;
        for (int j = 0; j < b->numChildren(); ++j) {
            const VaBody* d = b->childBody(j);
            if (!sameMaps(c, d, mappingA, mappingB) || !VaSameRotation(*c, *d)) continue;
            if (checkTranslation && !VaSameTranslation(*c, *d)) continue;
            // This writes into names while candidates are still being tried, so after a 0 the map
            // can hold partial entries; VaMatchModels therefore passes a fresh one.
            if (!VaMatchChildren(c, d, mappingA, mappingB, names, ignoreTranslation)) continue;
            ++candidates;
            last = j;
            if (d->name() == c->name()) {
                if (named >= 0) return 0;
                named = j;
            }
        }
        // A sole candidate wins whatever its name. Among several, the one named like c is taken;
        // without one, chosen stays -1 and the match fails.
        int chosen = candidates == 1 ? last : named;
        if (chosen < 0 || used[size_t(chosen)]) return 0;
        used[size_t(chosen)] = 1;
        names[c->name()] = b->childBody(chosen)->name();
    }
    for (char u : used)
        if (!u) return 0;
    return 1;
}

int VaMatchModels(const VaModel& modelA, VaConvertMotionMapping& mappingA, const VaModel& modelB,
                  VaConvertMotionMapping& mappingB, std::map<VtStr, VtStr>* names, int ignoreTranslation)
{
    const VaBody* a = modelA.body(0);
    const VaBody* b = modelB.body(0);
    // The roots' rest transforms must agree whatever ignoreTranslation says; their maps are not
    // compared.
    if (!a || !b || !VaSameRotation(*a, *b) || !VaSameTranslation(*a, *b)) return 0;
    std::map<VtStr, VtStr> fresh;
    fresh[a->name()] = b->name();
    if (!VaMatchChildren(a, b, mappingA, mappingB, fresh, ignoreTranslation)) return 0;
    if (names) *names = fresh;
    return 1;
}

float VaAccumulateSubtreeMass(VtDArray<VaBodyMass>& masses, const VaBody* body)
{
    if (!body) return 0.0f;
    float sum = 0.0f;
    // Children go first, so that an entry ends as the total of its subtree: own mass 2 with
    // children of 3 and 4 gives 9.
    for (int i = 0; i < body->numChildren(); ++i) sum += VaAccumulateSubtreeMass(masses, body->childBody(i));
    if (body->id() == 0) return sum;
    VaBodyMass* entry = findMass(masses, body->id());
    if (!entry) return sum;
    entry->mass += sum;
    return entry->mass;
}

void VaComputeVariableMasses(VtArray<float>& out, const VtDArray<VaBodyMass>& masses, const VaMapping& mapping)
{
    int n = mapping.numVariables() > 0 ? mapping.numVariables() : 0;
    if (out.count() != n) {
        // Values already in out are kept and added to, so a caller wanting fresh sums must zero
        // them first.
        VtDArray<float> resized(n, 0.0f);
        for (int i = 0; i < n && i < out.count(); ++i) resized[i] = out[i];
        out = resized;
    }
    const VtDArray<VaUnlockedBodyMap*>& maps = mapping.bodyMaps();
    for (int k = 0; k < maps.count(); ++k) {
        const VaBodyMass* entry = findMass(masses, maps[k]->bodyId());
        float m = entry ? entry->mass : 0.0f;
        for (int i = 0; i < maps[k]->count(); ++i) {
            const VaUnlockedTransform* t = (*maps[k])[i];
            if (!t) continue;
            if (t->isSimple()) {
                addMass(out, t->simpleVariableId(), m);
                continue;
            }
            const VaSysVarComb* comb = t->combination();
            // A coefficient counts by its size: -0.5 on a body of mass 10 adds 5.
            for (int j = 0; j < comb->numTerms(); ++j)
                addMass(out, comb->variableIds[j], std::fabs(comb->coefficients[j]) * m);
        }
    }
}

void VaComputeModelVariableMasses(VtArray<float>& out, VaModel& model, const VaMapping& mapping)
{
    VtDArray<VaBodyMass> masses;
    for (int slot = 0; slot < model.bodies().count(); ++slot) {
        VaBody* body = model.bodies()[slot];
        if (!body || body->id() == 0) continue;
        masses.append(VaBodyMass{body->id(), bodyMass(model, *body)});
    }
    // Must come before the variables are summed, since moving a body carries its descendants
    // along.
    VaAccumulateSubtreeMass(masses, model.body(0));
    VaComputeVariableMasses(out, masses, mapping);
}
