// Model vertices and the effects that deform them (morph, bulge, flex toward
// the parent body, flex toward another body, slider blend), with the text a
// vertex occupies inside the element records of the legacy model file.
#ifndef FENWIX_MODEL_VAVERTEX_H
#define FENWIX_MODEL_VAVERTEX_H

#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"
#include "model/VaElementPool.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtList.h"
#include "toolkit/VtStr.h"

#include <istream>
#include <ostream>

// Internal effect kinds; the legacy file swaps the numbers of morph and bulge.
enum VaVertexEffectKind {
    VaMorphEffectKind = 0,
    VaBulgeEffectKind = 1,
    VaFlexEffectKind = 2,
    VaFlex2EffectKind = 3,
    VaBlendEffectKind = 4
};

// Effects live in the element pools (a model holds one or more per skinned
// vertex).
class Va_VertexEffect : public VaPooledElement {
public:
    std::uint64_t typeTag;
    int kind;

    explicit Va_VertexEffect(int k) : typeTag(0x821714), kind(k) {}
    virtual ~Va_VertexEffect() {}
    virtual void read(std::istream& is) = 0;
    virtual void write(std::ostream& os) const = 0;
    virtual Va_VertexEffect* clone() const = 0;
    // The number of this kind in the legacy file, -1 when it has none.
    int legacyKind() const;
};

class VaVertexMorphL1V2Effect : public Va_VertexEffect {
public:
    VtPoint op;
    int vn;
    float lv;
    float uv;

    VaVertexMorphL1V2Effect() : Va_VertexEffect(VaMorphEffectKind), vn(0), lv(0), uv(0) {}
    void read(std::istream& is) override;
    void write(std::ostream& os) const override;
    Va_VertexEffect* clone() const override { return new VaVertexMorphL1V2Effect(*this); }
};

class VaVertexBulgeEffect : public Va_VertexEffect {
public:
    VtPoint bo;
    VtPoint bc;
    float br;
    int vn;
    float fv;

    VaVertexBulgeEffect() : Va_VertexEffect(VaBulgeEffectKind), br(0), vn(0), fv(0) {}
    void read(std::istream& is) override;
    void write(std::ostream& os) const override;
    Va_VertexEffect* clone() const override { return new VaVertexBulgeEffect(*this); }
};

class VaVertexFlexEffect : public Va_VertexEffect {
public:
    float weight;

    explicit VaVertexFlexEffect(float w = 0) : Va_VertexEffect(VaFlexEffectKind), weight(w) {}
    void read(std::istream& is) override;
    void write(std::ostream& os) const override;
    Va_VertexEffect* clone() const override { return new VaVertexFlexEffect(*this); }
};

class VaVertexFlex2Effect : public Va_VertexEffect {
public:
    float weightValue;
    int bodyId;

    VaVertexFlex2Effect(float w = 0, int body = 0)
        : Va_VertexEffect(VaFlex2EffectKind), weightValue(w), bodyId(body) {}
    void setWeight(float w) { weightValue = w; }
    void setBodyId(int id) { bodyId = id; }
    float weight() const { return weightValue; }
    void read(std::istream& is) override;
    void write(std::ostream& os) const override;
    Va_VertexEffect* clone() const override { return new VaVertexFlex2Effect(*this); }
};

// Only keyword model files carry blends; the legacy text has no record.
class VaVertexBlendEffect : public Va_VertexEffect {
public:
    VtPoint offset;
    VtStr sliderGroupName;
    VtStr sliderName;

    VaVertexBlendEffect() : Va_VertexEffect(VaBlendEffectKind) {}
    void read(std::istream&) override {}
    void write(std::ostream&) const override {}
    Va_VertexEffect* clone() const override { return new VaVertexBlendEffect(*this); }
};

// The effects of one vertex. Copies hold clones; the destructor frees only
// the pointer storage, because the vertex holding the list deletes effects.
class VaVertexEffects : public VtDArray<Va_VertexEffect*> {
public:
    VaVertexEffects() {}
    VaVertexEffects(const VaVertexEffects& other);
    VaVertexEffects& operator=(const VaVertexEffects& other);
    ~VaVertexEffects() override {}
    void deleteAll();
};

class VaVertex : public VtPoint {
public:
    VaVertexEffects effects;

    VaVertex() {}
    VaVertex(float ax, float ay, float az) : VtPoint(ax, ay, az) {}
    explicit VaVertex(const VtPoint& p) : VtPoint(p) {}
    VaVertex(const VaVertex& other) : VtPoint(other), effects(other.effects) {}
    VaVertex& operator=(const VaVertex& other);
    virtual ~VaVertex() { effects.deleteAll(); }

    void setPoint(const VtPoint& p) { x = p.x; y = p.y; z = p.z; }
    void transform(const VtCoordSystem& m);
    void addEffect(Va_VertexEffect* effect) { effects.add(effect); }
    // 0 when merged into an existing effect (the caller keeps the argument),
    // 1 when appended (the vertex owns it).
    int addFlexEffect(VaVertexFlexEffect* effect);
    void addFlexEffect(int otherBodyId, int parentBodyId, float weight);
    int addFlex2Effect(VaVertexFlex2Effect* effect);
    // Swap-with-last; the effect is not deleted.
    void removeEffect(Va_VertexEffect* effect);
    void changeEffectBodyId(int oldId, int newId);
    void normalizeFlex2Weights();
    void collectFlex2BodyIds(VtList<int>& ids) const;
    bool hasDistinctFlex2Bodies() const;
    void reset();
    void read(std::istream& is, int* mergedCount = nullptr);
    void write(std::ostream& os) const;
};

// A vertex of a flexible polygon: a vertex and its mode.
class VaFlexibleVertex : public VaVertex {
public:
    int mode;

    VaFlexibleVertex() : mode(0) {}
    VaFlexibleVertex(const VaFlexibleVertex& other) : VaVertex(other), mode(other.mode) {}
    VaFlexibleVertex& operator=(const VaFlexibleVertex& other)
    {
        VaVertex::operator=(other);
        mode = other.mode;
        return *this;
    }
    ~VaFlexibleVertex() override {}
    void read(std::istream& is);
    void write(std::ostream& os) const;
};

// True when the text of a vertex written for the legacy file reads back
// exactly: equal points and equal effects, in order.
bool VaVertexEqual(const VaVertex& a, const VaVertex& b);

#endif
