// Drawable vertices and their vertex effects.
//
// A vertex belongs to one body (its own body). A flex effect weighs it toward
// the parent of that body, a flex2 effect toward any other body named by id;
// what the two leave of 1 is the own body's weight, never stored.
#ifndef FENWIX_DRAWABLE_VAGVERTEX_H
#define FENWIX_DRAWABLE_VAGVERTEX_H

#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"
#include "model/VaVertex.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

#include <cstdint>
#include <map>
#include <vector>

class VagSliderGroup;
class VagVertex;

typedef std::vector<VagSliderGroup*> VagSliderGroupList;
// Body id to weight, iterated in ascending id order.
typedef std::map<int, float> VagBodyWeights;

enum { VagVertexValidity = 0x11937a, VagEffectTag = 0x821714 };

// Common base of drawable materials (kind 0) and bodies (kind 3).
class Vag_ModelComponent {
public:
    explicit Vag_ModelComponent(int kind) : componentKind(kind) {}
    virtual ~Vag_ModelComponent() {}
    int componentKind;
};

class Vag_VertexEffect : public Va_VertexEffect {
public:
    std::uint64_t typeTag = VagEffectTag;

    explicit Vag_VertexEffect(int kind) : Va_VertexEffect(kind) {}
    // Drawable effects are never read or written as text.
    void read(std::istream&) override {}
    void write(std::ostream&) const override {}
    Va_VertexEffect* cloneData() const { return clone(); }
    // A clone carries a fresh tag, never the copied one.
    Vag_VertexEffect* clone() const override = 0;
    virtual void apply(VagVertex& vertex, const VtCoordSystem& m) const = 0;

protected:
    template <class T>
    static T* tagged(T* e)
    {
        e->typeTag = VagEffectTag;
        return e;
    }
};

class VagVertexMorphL1V2Effect : public Vag_VertexEffect {
public:
    VtPoint op;
    int vn = 0;
    float lv = 0, uv = 0;
    VagVertexMorphL1V2Effect() : Vag_VertexEffect(VaMorphEffectKind) {}
    Vag_VertexEffect* clone() const override { return tagged(new VagVertexMorphL1V2Effect(*this)); }
    void apply(VagVertex&, const VtCoordSystem&) const override {}
};

class VagVertexBulgeEffect : public Vag_VertexEffect {
public:
    VtPoint bo, bc;
    float br = 0;
    int vn = 0;
    float fv = 0;
    VagVertexBulgeEffect() : Vag_VertexEffect(VaBulgeEffectKind) {}
    explicit VagVertexBulgeEffect(const VaVertexBulgeEffect& m);
    Vag_VertexEffect* clone() const override { return tagged(new VagVertexBulgeEffect(*this)); }
    void apply(VagVertex&, const VtCoordSystem&) const override {}
};

class VagVertexFlexEffect : public Vag_VertexEffect {
public:
    float weight;
    explicit VagVertexFlexEffect(float w = 0) : Vag_VertexEffect(VaFlexEffectKind), weight(w) {}
    Vag_VertexEffect* clone() const override { return tagged(new VagVertexFlexEffect(*this)); }
    // Position = w * (p - t) * transpose(R) + (1 - w) * p; the normal stays.
    void apply(VagVertex& vertex, const VtCoordSystem& m) const override;
};

class VagVertexFlex2Effect : public Vag_VertexEffect {
public:
    float weight;
    int otherBodyId;
    VagVertexFlex2Effect(float w, int other) : Vag_VertexEffect(VaFlex2EffectKind), weight(w), otherBodyId(other) {}
    Vag_VertexEffect* clone() const override { return tagged(new VagVertexFlex2Effect(*this)); }
    void apply(VagVertex&, const VtCoordSystem&) const override {}
};

class VagVertexBlendEffect : public Vag_VertexEffect {
public:
    VtPoint offset;
    int sliderIndex = -1;              // slider number in the group, -1 = none
    VagSliderGroup* group = nullptr;   // not owned
    // The names the effect was made with: written back when the group or the
    // slider was not found, so that storing loses nothing.
    VtStr groupName;
    VtStr sliderName;
    int sortedPosition = -1;  // the slider as keyword data numbers it

    VagVertexBlendEffect() : Vag_VertexEffect(VaBlendEffectKind) {}
    VagVertexBlendEffect(const VaVertexBlendEffect& m, const VagSliderGroupList& groups);
    Vag_VertexEffect* clone() const override { return tagged(new VagVertexBlendEffect(*this)); }
    void apply(VagVertex&, const VtCoordSystem&) const override {}
    // The group and slider names to store: the bound ones, else the kept ones.
    VtStr storedGroupName() const;
    VtStr storedSliderName() const;
};

// The body a flex or flex2 effect weighs the vertex toward (a flex effect
// toward flexBody, a flex2 toward its other body) and its weight; false for
// every other effect kind.
bool VagFlexEffectWeight(const Vag_VertexEffect* effect, int flexBody, int& body, float& weight);

class VagVertex : public VtPoint {
public:
    std::vector<Vag_VertexEffect*> effects;  // owned
    std::uint64_t validity;
    VtPoint normal;

    VagVertex() : validity(VagVertexValidity) {}
    explicit VagVertex(const VtPoint& p) : VtPoint(p), validity(VagVertexValidity) {}
    VagVertex(const VaVertex& m, const VagSliderGroupList& groups);
    VagVertex(const VagVertex& other);
    VagVertex& operator=(const VagVertex& other);
    virtual ~VagVertex();

    bool hasEffects() const { return !effects.empty(); }
    bool hasEffect(const Vag_VertexEffect* e) const;
    bool effectsValid() const;
    void addEffect(Vag_VertexEffect* e) { effects.push_back(e); }
    void removeEffect(Vag_VertexEffect* e);
    void deleteEffects();
    float flexWeight() const;
    void changeEffectBodyId(int from, int to);
    void removeFlexEffectsToward(int body, int parent);
    void removeFlexEffects();
    void bodyWeights(VagBodyWeights& weights, int ownBody, int parent) const;
    void setFlexWeights(const VagBodyWeights& weights, int ownBody, int parent);
    void moveWeight(int from, int to, int ownBody, int oldParent, int newParent);
    void setPositionAndApply(const VtPoint& p, const VtCoordSystem& m);
    void setPosition(const VtPoint& p) { x = p.x; y = p.y; z = p.z; }
    VtPoint position() const { return VtPoint(x, y, z); }

    static void toVaVertex(VaVertex& out, const VagVertex& in, int ownBody, int targetBody, int parentOfIn,
                           int targetParent, const VtArray<int>* bodyMap, VagSliderGroupList* groupsUsed);
    static void toVaVertices(VtArray<VaVertex>& out, VagVertex* const* in, int ownBody, int targetBody,
                             int parentOfIn, int targetParent, const VtArray<int>* bodyMap,
                             VagSliderGroupList* groupsUsed);

private:
    void copyEffectsFrom(const VagVertex& other);
};

class VagFlexibleVertex : public VagVertex {
public:
    int mode = 0;
    VagFlexibleVertex() {}
    VagFlexibleVertex(const VaFlexibleVertex& m, const VagSliderGroupList& groups)
        : VagVertex(m, groups), mode(m.mode) {}
};

// out = v times the upper-left 3x3 of m; out may be v.
void VagRotateDirection(VtPoint& out, const VtPoint& v, const VtCoordSystem& m);
// out = v times the transpose of that 3x3 (the inverse rotation of a rigid m).
void VagRotateDirectionInverse(VtPoint& out, const VtPoint& v, const VtCoordSystem& m);

#endif
