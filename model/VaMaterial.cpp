/*
 * Reads, writes, copies and compares materials made of colors, single values, textures and a flag.
 * The text record is an id and name line, then attributes that each start with a file id, then a
 * 0; read hands each id to readAttribute. A material owns its attributes, which are clones or
 * newly made, and compares them in packed form. The texture calls return nothing, so their callers
 * test vtMessages.topIsError() afterwards; an error already on top beforehand would be taken for a
 * texture failure.
 */
#include "model/VaMaterial.h"

#include "model/VaLegacyText.h"
#include "toolkit/VtMessage.h"

#include <memory>

float* Va_MatRGBAttr::pack(float* buffer) const
{
    *buffer++ = float(typeId());
    *buffer++ = r;
    *buffer++ = g;
    *buffer++ = b;
    return buffer;
}

// The cast is unchecked: other must be a color attribute too.
void Va_MatRGBAttr::assign(const Va_MatAttr& other)
{
    const Va_MatRGBAttr& o = static_cast<const Va_MatRGBAttr&>(other);
    set(o.r, o.g, o.b);
}

float* Va_MatFAttr::pack(float* buffer) const
{
    *buffer++ = float(typeId());
    *buffer++ = value;
    return buffer;
}

// As above, other must hold a single value.
void Va_MatFAttr::assign(const Va_MatAttr& other) { value = static_cast<const Va_MatFAttr&>(other).value; }

// ---------------------------------------------------------------- texture

VaTexture& VaTexture::operator=(const VaTexture& o)
{
    source = o.source;
    usage = o.usage;
    third = o.third;
    file = o.file;
    alphaOverrideName = o.alphaOverrideName;
    return *this;
}

bool VaTexture::operator==(const VaTexture& o) const
{
    return source == o.source && usage == o.usage && third == o.third && file == o.file &&
           alphaOverrideName == o.alphaOverrideName;
}

// The name between a delimiter and its next occurrence, a backslash making
// the next character literal; null when a line break comes first.
static VtStr readDelimitedName(std::istream& is)
{
    is >> std::ws;
    // Whatever non-blank character comes first serves as the delimiter; write uses the double
    // quote.
    int delim = is.get();
    if (delim == std::char_traits<char>::eof()) {
        VtGlobalError("Unable to read character.");
        return VtStr();
    }
    VtStr name("");
    char piece[2] = {0, 0};
    for (;;) {
        int c = is.get();
        // The character after a backslash skips the delimiter and line break tests, so an escaped
        // quote becomes part of the name. The end-of-input test below covers both reads.
        if (c == '\\') c = is.get();
        else if (c == delim) return name;
        else if (c == '\n') return VtStr();
        // c stays an int up to this test, because after narrowing to char the end marker could not
        // be told from a real character.
        if (c == std::char_traits<char>::eof()) {
            VtGlobalError("Unable to read character.");
            return VtStr();
        }
        // The second element stays 0, which makes piece a terminated string of one character.
        piece[0] = char(c);
        name.append(piece);
    }
}

void VaTexture::read(std::istream& is)
{
    int type;
    if (!(is >> type)) {
        VtGlobalError("Unable to read texture data type.");
        return;
    }
    if (type == 2) {
        source = 1;
        VtGlobalError("Explicit texture images not implemented.");
        return;
    }
    if (type != 1) {
        VtGlobalError("Unknown texture image specification.");
        return;
    }
    // The file's type 1 is source 0 in memory; write turns it back into 1. Besides source, only
    // the file name is taken from the record.
    source = 0;
    file = readDelimitedName(is);
    // Tested before the null check, because end of input also gives a null name and would
    // otherwise be reported as unterminated.
    if (vtMessages.topIsError()) {
        VtGlobalError("Unable to read texture file name.");
        return;
    }
    // Null without an error means that a line break came before the closing delimiter.
    if (file.isNull()) {
        VtGlobalError("Unterminated texture file name.");
        return;
    }
    // Parameters are read as integers and dropped until the closing -1.
    for (;;) {
        int parameter;
        if (!(is >> parameter)) {
            VtGlobalError("Unable to read texture parameter type.");
            return;
        }
        if (parameter == -1) return;
    }
}

// The name with '\\' and '"' escaped, so that the reader gets it back.
static void writeEscaped(std::ostream& os, const VtStr& name)
{
    if (name.isNull()) return;
    // The name a\b is written as a\\b, which readDelimitedName turns back into a\b.
    for (const char* p = name.c_str(); *p; ++p) {
        if (*p == '\\' || *p == '"') os << '\\';
        os << *p;
    }
}

void VaTexture::write(std::ostream& os) const
{
    // Writes its own attribute id 100, while read starts after it because readAttribute has
    // already consumed it.
    os << 100 << " ";
    if (os.fail()) {
        VtGlobalError("Unable to write texture type id.");
        return;
    }
    if (source == 0) {
        os << 1 << " \"";
        writeEscaped(os, file);
        os << "\"\n";
        if (os.fail()) {
            VtGlobalError("Unable to write texture file name.");
            return;
        }
    } else if (source == 1) {
        os << 2 << "\n[\n  EXPLICIT IMAGE OUTPUT NOT IMPLEMENTED\n]\n";
        if (os.fail()) {
            VtGlobalError("Unable to write explicit texture image data.");
            return;
        }
    }
    os << -1 << "\n";
}

// ---------------------------------------------------------------- material

VaMaterial::VaMaterial(const VaMaterial& other)
    : typeTag(0xFF0972), fileVersion(other.fileVersion), materialId(other.materialId),
      materialName(other.materialName), textureArray(other.textureArray), flag(other.flag)
{
    // Clones go into the new list, so the two materials share no attribute and each can delete its
    // own.
    VtListReadIterator<Va_MatAttr*> it(other.attributes);
    while (!it.atEnd()) {
        const Va_MatAttr* a = *it.next();
        if (a) addAttribute(*a);
    }
}

VaMaterial& VaMaterial::operator=(const VaMaterial& other)
{
    // Without this test, clear would delete the very attributes that are to be copied.
    if (this == &other) return *this;
    clear();
    fileVersion = other.fileVersion;
    materialId = other.materialId;
    materialName = other.materialName;
    flag = other.flag;
    VtListReadIterator<Va_MatAttr*> it(other.attributes);
    while (!it.atEnd()) {
        const Va_MatAttr* a = *it.next();
        if (a) addAttribute(*a);
    }
    textureArray = other.textureArray;
    return *this;
}

// Leaves the textures, the flag and the file version as they were, which is why the assignment
// above sets those itself.
void VaMaterial::clear()
{
    materialId = 0;
    materialName = VtStr();
    attributes.deleteAllWithObjects();
}

Va_MatAttr* VaMaterial::addAttribute(const Va_MatAttr& attr)
{
    // Kinds outside emission to alpha are refused with null. Otherwise the result is the stored
    // copy, owned by the material, through which the caller can still change values.
    if (attr.kind < VaMatEmissionKind || attr.kind > VaMatAlphaKind) return nullptr;
    Va_MatAttr* copy = attr.clone();
    attributes.append(copy);
    return copy;
}

// A is the class created and R the base handed back, so callers get the color or single-value
// interface. It always appends, even when the list already has an attribute of that kind.
template <class A, class R>
static R* appendNew(VtList<Va_MatAttr*>& list)
{
    A* a = new A();
    list.append(a);
    return a;
}

Va_MatRGBAttr* VaMaterial::addEmission() { return appendNew<VaMatEmissionAttr, Va_MatRGBAttr>(attributes); }
Va_MatRGBAttr* VaMaterial::addAmbient() { return appendNew<VaMatAmbientAttr, Va_MatRGBAttr>(attributes); }
Va_MatRGBAttr* VaMaterial::addDiffuse() { return appendNew<VaMatDiffuseAttr, Va_MatRGBAttr>(attributes); }
Va_MatRGBAttr* VaMaterial::addSpecular() { return appendNew<VaMatSpecularAttr, Va_MatRGBAttr>(attributes); }
Va_MatFAttr* VaMaterial::addShininess() { return appendNew<VaMatShininessAttr, Va_MatFAttr>(attributes); }
Va_MatFAttr* VaMaterial::addAlpha() { return appendNew<VaMatAlphaAttr, Va_MatFAttr>(attributes); }

static bool sameAttribute(const Va_MatAttr& a, const Va_MatAttr& b)
{
    if (a.kind != b.kind) return false;
    // Four floats hold the id and the three components of a color, the longest form here.
    float pa[4], pb[4];
    float* ea = a.pack(pa);
    b.pack(pb);
    // Entry 0 is the file id, already settled by the kind. Equal kinds pack equally many values,
    // so the end of b is not needed.
    for (int i = 1; i < ea - pa; ++i)
        if (pa[i] != pb[i]) return false;
    return true;
}

bool VaMaterial::sameAttributes(const VaMaterial& other) const
{
    // Id, name and textures are left out of this comparison. The order of the attributes counts,
    // and the equal counts let both iterators advance together.
    if (flag != other.flag || attributes.count() != other.attributes.count()) return false;
    VtListReadIterator<Va_MatAttr*> ia(attributes), ib(other.attributes);
    while (!ia.atEnd()) {
        const Va_MatAttr* a = *ia.next();
        const Va_MatAttr* b = *ib.next();
        // Two null entries match; a null against an attribute does not.
        if (!a || !b) {
            if (a != b) return false;
            continue;
        }
        if (!sameAttribute(*a, *b)) return false;
    }
    return true;
}

static bool sameTextures(const VaMaterial& a, const VaMaterial& b)
{
    if (a.textureArray.count() != b.textureArray.count()) return false;
    for (int i = 0; i < a.textureArray.count(); ++i)
        if (!(a.textureArray[i] == b.textureArray[i])) return false;
    return true;
}

// Returns the first match in list order, or null. Id and name play no part, so a material that
// looks the same under another id is found; with compareTextures 0 the textures are ignored too.
VaMaterial* VaFindEqualMaterial(const VtList<VaMaterial*>& list, const VaMaterial& wanted, int compareTextures)
{
    VtListReadIterator<VaMaterial*> it(list);
    while (!it.atEnd()) {
        VaMaterial* m = *it.next();
        if (!m || !m->sameAttributes(wanted)) continue;
        if (compareTextures != 0 && !sameTextures(*m, wanted)) continue;
        return m;
    }
    return nullptr;
}

bool VaMaterialEqual(const VaMaterial& a, const VaMaterial& b)
{
    // Adds id, name and textures to sameAttributes; the file version is not compared.
    return a.materialId == b.materialId && a.materialName == b.materialName && a.sameAttributes(b) &&
           sameTextures(a, b);
}

VtStr VaBoneMaterialName() { return VtStr("bone_material"); }

// One colour attribute of the record; false and the error on failure.
template <class A>
static bool readColor(std::istream& is, VaMaterial& m, const char* failure)
{
    float v[3];
    if (!VaReadFloats(is, v, 3)) {
        VtGlobalError(failure);
        return false;
    }
    // The pointer owns the attribute until release hands it to the material's list.
    std::unique_ptr<Va_MatRGBAttr> attr(new A);
    attr->setColor(v[0], v[1], v[2]);
    m.attributes.append(attr.release());
    return true;
}

// The counterpart of readColor for attributes with one value; on failure nothing is appended.
template <class A>
static bool readValue(std::istream& is, VaMaterial& m, const char* failure)
{
    float v;
    if (!VaReadFloats(is, &v, 1)) {
        VtGlobalError(failure);
        return false;
    }
    std::unique_ptr<Va_MatFAttr> attr(new A);
    attr->setValue(v);
    m.attributes.append(attr.release());
    return true;
}

// One attribute after its id; false when reading is to stop.
static bool readAttribute(std::istream& is, VaMaterial& m, int code)
{
    // These are file ids, not kinds: shininess is 5 and alpha 7 here, and 6 is refused as unknown.
    switch (code) {
    case 1: return readColor<VaMatEmissionAttr>(is, m, "Unable to read material emission attribute.");
    case 2: return readColor<VaMatAmbientAttr>(is, m, "Unable to read material ambient attribute.");
    case 3: return readColor<VaMatDiffuseAttr>(is, m, "Unable to read material diffuse attribute.");
    case 4: return readColor<VaMatSpecularAttr>(is, m, "Unable to read material specular attribute.");
    case 5: return readValue<VaMatShininessAttr>(is, m, "Unable to read material shininess attribute.");
    case 7: return readValue<VaMatAlphaAttr>(is, m, "Unable to read material alpha attribute.");
    case 100: {
        // fileVersion has to be set before read, which does not set it. A float holding 1.1 widens
        // to about 1.10000002, so version 1.1 itself passes.
        if (double(m.fileVersion) < 1.1) {
            VtGlobalErrorF("The data file version (%.2f) does not support textures. Support for "
                                  "textures began with version 1.10.",
                                  double(m.fileVersion));
            return false;
        }
        VaTexture t;
        t.read(is);
        m.addTexture(t);
        // VaTexture::read has no result, so its failure shows only as an error on top of the
        // messages.
        if (vtMessages.topIsError()) {
            VtGlobalError("Unable to read texture data.");
            return false;
        }
        return true;
    }
    case 101: {
        int f;
        if (!(is >> f)) {
            VtGlobalError("Unable to read material attribute type.");
            return false;
        }
        // Any non-zero number sets the flag; write stores it as 1.
        m.flag = f != 0;
        return true;
    }
    default: VtGlobalErrorF("Unknown material attribute %d.", code); return false;
    }
}

void VaMaterial::read(std::istream& is)
{
    if (!(is >> materialId)) {
        VtGlobalError("Unable to read id.");
        return;
    }
    VtStr line;
    // The rest of the id line is the name, so it is read as a line and not as a word.
    line.readLine(is);
    if (line.isNull()) {
        VtGlobalError("Unable to read material name.");
        return;
    }
    line.removeWhitespace();
    // Tested after the whitespace is removed, so that a line of blanks counts as unnamed; id 7
    // then gives "material_7".
    if (line.length() == 0) line.format("material_%d", materialId);
    materialName = line;
    for (;;) {
        int code;
        if (!(is >> code)) {
            VtGlobalError("Unable to read material attribute type.");
            return;
        }
        if (code == 0) return;
        // The error has been pushed by then. Attributes read before it stay in the material.
        if (!readAttribute(is, *this, code)) return;
    }
}

static const char* attrWord(int kind)
{
    static const char* words[] = {"emission", "ambient", "diffuse", "specular", "shininess", "alpha"};
    // The range test keeps an unexpected kind from indexing past the six words.
    return kind >= 0 && kind <= 5 ? words[kind] : "unknown";
}

void VaMaterial::write(std::ostream& os) const
{
    os << "M   " << materialId;
    if (os.fail()) return VtGlobalError("Unable to write id.");
    // The name ends the id line, where read looks for it.
    os << "  " << (materialName.isNull() ? "" : materialName.c_str()) << "\n";
    if (os.fail()) return VtGlobalError("Unable to write material name.");
    os.setf(std::ios::fixed, std::ios::floatfield);
    VtListReadIterator<Va_MatAttr*> it(attributes);
    while (!it.atEnd()) {
        const Va_MatAttr* a = *it.next();
        if (!a) continue;
        os << a->typeId() << "   ";
        if (os.fail()) return VtGlobalErrorF("Unable to write %s attribute type.", attrWord(a->kind));
        // Six decimals for the values of this attribute. The old precision returns before the
        // failure test, so it is restored on that way out too.
        std::streamsize old = os.precision(6);
        float v[4];
        float* end = a->pack(v);
        // Starts after the packed id, which is already written, and puts blanks only between
        // values.
        for (float* p = v + 1; p < end; ++p) os << (p > v + 1 ? "   " : "") << *p;
        os << "\n";
        os.precision(old);
        if (os.fail()) return VtGlobalErrorF("Unable to write %s attribute data.", attrWord(a->kind));
    }
    for (int i = 0; i < textureArray.count(); ++i) {
        textureArray[i].write(os);
        // A failed texture write is noticed through the message stack, as when reading.
        if (vtMessages.topIsError()) return VtGlobalError("Unable to write texture data.");
    }
    // Written only when set; without the line, read leaves the flag as it was.
    if (flag) os << 101 << " 1" << "\n";
    // Ends the attribute loop of read.
    os << "0" << "\n";
}
