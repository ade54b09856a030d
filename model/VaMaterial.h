// Materials of a model (record 'M'), their attributes and texture
// specifications.
#ifndef FENWIX_MODEL_VAMATERIAL_H
#define FENWIX_MODEL_VAMATERIAL_H

#include "toolkit/VtArray.h"
#include "toolkit/VtColor.h"
#include "toolkit/VtList.h"
#include "toolkit/VtStr.h"

#include <cstdint>
#include <istream>
#include <ostream>

// Kinds run from 0 without gaps and are not the file ids: emission is kind 0 but file id 1, and
// alpha is kind 5 but file id 7.
enum VaMatAttrKind {
    VaMatEmissionKind = 0,
    VaMatAmbientKind = 1,
    VaMatDiffuseKind = 2,
    VaMatSpecularKind = 3,
    VaMatShininessKind = 4,
    VaMatAlphaKind = 5
};

// Attributes are held by base pointer in VaMaterial::attributes and deleted through it, hence the
// virtual destructor.
class Va_MatAttr {
public:
    int kind;

    explicit Va_MatAttr(int k) : kind(k) {}
    virtual ~Va_MatAttr() {}
    // The legacy file id of the attribute.
    virtual int typeId() const = 0;
    // File id as float, then the values; answers the position after them.
    virtual float* pack(float* buffer) const = 0;
    // Answers a new heap object of the same class, which the receiver has to delete or hand to an
    // owner.
    virtual Va_MatAttr* clone() const = 0;
    // Copies the values of an attribute of the same class.
    virtual void assign(const Va_MatAttr& other) = 0;
};

// The attribute is itself a VtFColor, so set() and the colour's other members work on it directly.
class Va_MatRGBAttr : public Va_MatAttr, public VtFColor {
public:
    Va_MatRGBAttr(int k, const VtFColor& c) : Va_MatAttr(k), VtFColor(c) {}
    Va_MatRGBAttr(int k, float red, float green, float blue) : Va_MatAttr(k), VtFColor(red, green, blue) {}
    // Leaves the colour at whatever VtFColor's default constructor gives.
    explicit Va_MatRGBAttr(int k) : Va_MatAttr(k) {}
    float* pack(float* buffer) const override;
    void assign(const Va_MatAttr& other) override;
    void setColor(float red, float green, float blue) { set(red, green, blue); }
};

class Va_MatFAttr : public Va_MatAttr {
public:
    float value;

    Va_MatFAttr(int k, float v) : Va_MatAttr(k), value(v) {}
    float* pack(float* buffer) const override;
    void assign(const Va_MatAttr& other) override;
    void setValue(float v) { value = v; }
};

// Makes a concrete colour class from a kind and a file id. clone() goes through the implicit copy
// constructor, so kind and colour both reach the copy.
#define VA_MAT_RGB_ATTR(Name, Kind, FileId)                                                          \
    class Name : public Va_MatRGBAttr {                                                              \
    public:                                                                                          \
        Name() : Va_MatRGBAttr(Kind) {}                                                              \
        explicit Name(const VtFColor& c) : Va_MatRGBAttr(Kind, c) {}                                 \
        Name(float r, float g, float b) : Va_MatRGBAttr(Kind, r, g, b) {}                            \
        int typeId() const override { return FileId; }                                               \
        Va_MatAttr* clone() const override { return new Name(*this); }                               \
    };

VA_MAT_RGB_ATTR(VaMatEmissionAttr, VaMatEmissionKind, 1)
VA_MAT_RGB_ATTR(VaMatAmbientAttr, VaMatAmbientKind, 2)
VA_MAT_RGB_ATTR(VaMatDiffuseAttr, VaMatDiffuseKind, 3)
VA_MAT_RGB_ATTR(VaMatSpecularAttr, VaMatSpecularKind, 4)
#undef VA_MAT_RGB_ATTR

class VaMatShininessAttr : public Va_MatFAttr {
public:
    explicit VaMatShininessAttr(float v = 0) : Va_MatFAttr(VaMatShininessKind, v) {}
    int typeId() const override { return 5; }
    Va_MatAttr* clone() const override { return new VaMatShininessAttr(*this); }
};

class VaMatAlphaAttr : public Va_MatFAttr {
public:
    // The value starts at 0 unless given, so code wanting another must set it, as
    // VaModel::addDefaultMaterial does with 1.
    explicit VaMatAlphaAttr(float v = 0) : Va_MatFAttr(VaMatAlphaKind, v) {}
    // The step from kind to file id is not constant: shininess goes from 4 to 5, alpha from 5 to
    // 7. Take the id from here rather than computing it.
    int typeId() const override { return 7; }
    Va_MatAttr* clone() const override { return new VaMatAlphaAttr(*this); }
};

class VaTexture {
public:
    // Set afresh by both constructors rather than copied, and zeroed by the destructor.
    std::uint64_t typeTag;
    // 0 an image file named by fileName, 1 an explicit image.
    int source;
    // 0 2D decal, 1 2D environment map, 2 cube environment map.
    int usage;
    // Starts at -1 and is carried along by the copy constructor.
    int third;
    VtStr file;
    VtStr alphaOverrideName;

    VaTexture() : typeTag(0x9827A), source(0), usage(0), third(-1) {}
    VaTexture(const VaTexture& o)
        : typeTag(0x9827A), source(o.source), usage(o.usage), third(o.third), file(o.file),
          alphaOverrideName(o.alphaOverrideName) {}
    VaTexture& operator=(const VaTexture& o);
    ~VaTexture() { typeTag = 0; }

    void setSourceKind(int k) { source = k; }
    int sourceKind() const { return source; }
    void setFileName(const VtStr& name) { file = name; }
    const VtStr& fileName() const { return file; }
    void setUsage(int u) { usage = u; }
    bool operator==(const VaTexture& o) const;
    void read(std::istream& is);
    void write(std::ostream& os) const;
};

// Elements refer to a material by its id, not by pointer, so the id is what ties a material to the
// polygons, bones and meshes of a model.
class VaMaterial {
public:
    std::uint64_t typeTag;
    float fileVersion;
    int materialId;
    VtStr materialName;
    // Owns the attributes: the destructor deletes the objects as well as the list cells.
    VtList<Va_MatAttr*> attributes;
    VtDArray<VaTexture> textureArray;
    bool flag;

    // Id 0 doubles as the "none found" answer of VaModel::findEqualMaterialId, and free ids are
    // handed out from 1, so a material needs a real id before elements use it.
    VaMaterial() : typeTag(0xFF0972), fileVersion(0), materialId(0), flag(false) {}
    // The destructor deletes the attributes, so two materials must not share attribute pointers; a
    // memberwise copy would delete them twice.
    VaMaterial(const VaMaterial& other);
    VaMaterial& operator=(const VaMaterial& other);
    void makeDefault(int id);
    void makeBoneMaterial(int id);
    ~VaMaterial() { attributes.deleteAllWithObjects(); }

    // Id 0, no name, no attributes; textures, version and flag stay.
    void clear();
    // Changes this object alone. Elements that carry the old id must be remapped too, as
    // VaModel::removeUnusedMaterials does through setElementMaterialIds.
    void setId(int id) { materialId = id; }
    int id() const { return materialId; }
    void setName(const char* name) { materialName = name; }
    const VtStr& name() const { return materialName; }
    // Hands out the array itself, so changes made through the reference alter the material.
    VtDArray<VaTexture>& textures() { return textureArray; }
    const VtDArray<VaTexture>& textures() const { return textureArray; }
    void addTexture(const VaTexture& t) { textureArray.add(t); }
    Va_MatAttr* addAttribute(const Va_MatAttr& attr);
    Va_MatRGBAttr* addEmission();
    Va_MatRGBAttr* addAmbient();
    Va_MatRGBAttr* addDiffuse();
    Va_MatRGBAttr* addSpecular();
    Va_MatFAttr* addShininess();
    Va_MatFAttr* addAlpha();
    bool sameAttributes(const VaMaterial& other) const;
    void read(std::istream& is);
    void write(std::ostream& os) const;
};

// The first material with the same attributes (and equal textures in order
// when compareTextures is not 0); ids and names are not compared.
VaMaterial* VaFindEqualMaterial(const VtList<VaMaterial*>& list, const VaMaterial& wanted, int compareTextures);
// Id, name, attributes, textures and flag all equal.
bool VaMaterialEqual(const VaMaterial& a, const VaMaterial& b);
VtStr VaBoneMaterialName();

#endif
