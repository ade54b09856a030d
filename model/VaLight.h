// Lights of a model (record 'I') and the light attributes that lights and
// lighting models share.
#ifndef FENWIX_MODEL_VALIGHT_H
#define FENWIX_MODEL_VALIGHT_H

#include "geometry/VtPoint.h"
#include "toolkit/VtColor.h"
#include "toolkit/VtList.h"

#include <istream>
#include <ostream>

// These tags tell attributes apart in memory and differ from the file ids that typeId returns:
// diffuse and specular are kinds 0 and 2 but both have id 101. A new kind needs a case in
// VaCloneLightAttr, or copying it yields null.
enum VaLightAttrKind {
    VaLightDiffuseKind = 0,
    VaLightAmbientKind = 1,
    VaLightSpecularKind = 2,
    VaLightPositionKind = 3,
    VaLightLocalViewerKind = 4,
    VaLightAttenuationKind = 5,
    VaLightSpotDirectionKind = 6,
    VaLightSpotLightKind = 7
};

// Base of the attributes held by pointer in lights and lighting models. The virtual destructor is
// needed because the lists delete them through this type.
class Va_LightAttr {
public:
    // Must match the concrete class, since code switches on it and then casts without a check; do
    // not change it after construction.
    int kind;

    explicit Va_LightAttr(int k) : kind(k) {}
    virtual ~Va_LightAttr() {}
    // The id used in the text records. It is not unique, so it cannot stand in for kind.
    virtual int typeId() const = 0;
    // File id as float, then the values; answers the position after them.
    virtual float* pack(float* buffer) const = 0;
};

// The attribute is itself a color, so r, g and b are direct members and the three color kinds
// share one pack.
class Va_LightRGBAttr : public Va_LightAttr, public VtFColor {
public:
    Va_LightRGBAttr(int k, float red, float green, float blue) : Va_LightAttr(k), VtFColor(red, green, blue) {}
    float* pack(float* buffer) const override;
};

// Leaves pack and typeId to the derived class, so it stays abstract.
class Va_LightVectorAttr : public Va_LightAttr, public VtPoint {
public:
    Va_LightVectorAttr(int k, float ax, float ay, float az) : Va_LightAttr(k), VtPoint(ax, ay, az) {}
};

class VaLightDiffuseAttr : public Va_LightRGBAttr {
public:
    VaLightDiffuseAttr(float r = 0, float g = 0, float b = 0) : Va_LightRGBAttr(VaLightDiffuseKind, r, g, b) {}
    int typeId() const override { return 101; }
};

class VaLightAmbientAttr : public Va_LightRGBAttr {
public:
    VaLightAmbientAttr(float r = 0, float g = 0, float b = 0) : Va_LightRGBAttr(VaLightAmbientKind, r, g, b) {}
    int typeId() const override { return 2; }
};

// Has the same file id as the diffuse attribute; only kind separates the two.
class VaLightSpecularAttr : public Va_LightRGBAttr {
public:
    VaLightSpecularAttr(float r = 0, float g = 0, float b = 0) : Va_LightRGBAttr(VaLightSpecularKind, r, g, b) {}
    int typeId() const override { return 101; }
};

// With w 1 this is a place and with w 0 a direction, as the point and directional defaults of
// VaLight use it.
class VaLightPosAttr : public Va_LightAttr, public VtHomogenCoord {
public:
    VaLightPosAttr(float ax = 0, float ay = 0, float az = 0, float aw = 0)
        : Va_LightAttr(VaLightPositionKind), VtHomogenCoord(ax, ay, az, aw) {}
    int typeId() const override { return 102; }
    float* pack(float* buffer) const override;
};

// Its id 201, like 202 of the attenuation, occurs in the lighting model record and not in the
// light record.
class VaLightLocalViewerAttr : public Va_LightAttr {
public:
    float value;

    explicit VaLightLocalViewerAttr(float v = 0) : Va_LightAttr(VaLightLocalViewerKind), value(v) {}
    int typeId() const override { return 201; }
    float* pack(float* buffer) const override;
};

class VaLightAttenuationAttr : public Va_LightAttr {
public:
    // The third factor lives in memory only: the lighting model record stores two and reads the
    // third back as 0.
    float factors[3];

    VaLightAttenuationAttr(float a = 0, float b = 0, float c = 0) : Va_LightAttr(VaLightAttenuationKind), factors{a, b, c} {}
    int typeId() const override { return 202; }
    // Only the first two factors.
    float* pack(float* buffer) const override;
};

class VaLightSpotDirectionAttr : public Va_LightVectorAttr {
public:
    VaLightSpotDirectionAttr(float ax = 0, float ay = 0, float az = 0)
        : Va_LightVectorAttr(VaLightSpotDirectionKind, ax, ay, az) {}
    int typeId() const override { return 103; }
    float* pack(float* buffer) const override;
};

class VaLightSpotLightAttr : public Va_LightAttr {
public:
    // The range 0 to 128 is enforced when a light is read from text, not by the constructor.
    float exponent;
    float cutoff;

    VaLightSpotLightAttr(float e = 0, float c = 0) : Va_LightAttr(VaLightSpotLightKind), exponent(e), cutoff(c) {}
    int typeId() const override { return 104; }
    float* pack(float* buffer) const override;
};

// A heap copy of the attribute by its kind; null for an unknown kind.
Va_LightAttr* VaCloneLightAttr(const Va_LightAttr& attr);
// Same kind and exactly equal values.
bool VaLightAttrEqual(const Va_LightAttr& a, const Va_LightAttr& b);
// The order counts: the same attributes in another sequence are unequal.
bool VaLightAttrListEqual(const VtList<Va_LightAttr*>& a, const VtList<Va_LightAttr*>& b);

// Owns the attributes in its list. Assignment is deleted because a plain copy of the pointers
// would make two lights delete the same objects.
class VaLight {
public:
    int id;
    bool on;
    // Kept by a copy but not part of the text record, so it does not survive a write and read.
    bool secondFlag;
    VtList<Va_LightAttr*> attributes;

    VaLight() : id(0), on(false), secondFlag(false) {}
    // Local-viewer attributes are not copied.
    VaLight(const VaLight& other);
    VaLight& operator=(const VaLight&) = delete;
    virtual ~VaLight() { clear(); }

    void clear();
    Va_LightAttr* findAttribute(int kind) const;
    // These accessors answer the base type, or null when the light has no such attribute; test for
    // null, then cast to the class of that kind.
    Va_LightAttr* diffuseAttr() const { return findAttribute(VaLightDiffuseKind); }
    Va_LightAttr* specularAttr() const { return findAttribute(VaLightSpecularKind); }
    Va_LightAttr* positionAttr() const { return findAttribute(VaLightPositionKind); }
    Va_LightAttr* attenuationAttr() const { return findAttribute(VaLightAttenuationKind); }
    Va_LightAttr* spotDirectionAttr() const { return findAttribute(VaLightSpotDirectionKind); }
    Va_LightAttr* spotLightAttr() const { return findAttribute(VaLightSpotLightKind); }
    // Copies kinds 0-3 and 5-7; a local-viewer attribute adds nothing.
    void addAttribute(const Va_LightAttr& attr);
    void addAmbientDefaults();
    void addSpotDefaults();
    void addDirectionalDefaults();
    void addPointDefaults();
    void read(std::istream& is);
    void write(std::ostream& os) const;
};

#endif
