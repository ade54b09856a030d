// Keyword model data: the in-memory form of a v2.00 model file, one record
// kind per section, tied together by names. Reading fills it, writing emits
// it, and the conversions to and from VaModel go through it.
//
// Records held through pointers are owned by their holder. Names compare
// exactly; a null name only equals another null name.
#ifndef FENWIX_MODEL_VAMODELDATA_H
#define FENWIX_MODEL_VAMODELDATA_H

#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"
#include "model/VaMDSliderGroup.h"
#include "model/VaPolygon.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtStr.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

class VtMessageStack;
class VaMaterial;
class VaModel;

extern const char* const vaModelFileHeaderText;  // "Vek Graphic Model File"

// ---------------------------------------------------------------- bodies

class VaMDCoordinateSystem {
public:
    VtPoint translation;
    VtPoint rotation;  // angles about X, Y and Z
    VtDArray<int> rotationOrder;  // axes in order of application, 1 = X ... 3 = Z

    VaMDCoordinateSystem();
    void setRotation(const float* xyz) { rotation.set(xyz[0], xyz[1], xyz[2]); }
    // The COORDINATE_SYSTEM block text; errors on vtMessages.
    void read(std::istream& is);
    void write(std::ostream& os, int indent) const;
    // Translation from row 3, rotation for the order 3 2 1.
    void fromTransformation(const VtCoordSystem& m);
};

class VaMDBody {
public:
    VtStr name;
    int id;
    bool noId;
    VaMDCoordinateSystem coordinateSystem;
    VtStr parentName;

    VaMDBody() : id(0), noId(true) {}
    void read(std::istream& is);
    void write(std::ostream& os) const;
    void transformation(VtCoordSystem& out) const;
};

// Slider-group operations kept beside the shared record. The order array
// of the record visits the sliders in ascending strcmp order.
void VaMDSliderGroupSetSliders(VaMDSliderGroup& group, const VtDArray<VtStr>& names);
// Position in sorted order, or -1; use VaMDSliderGroupSliderAt to name it.
int VaMDSliderGroupIndexOf(const VaMDSliderGroup& group, const char* name);
// The slider at a sorted position (null for an invalid one).
VtStr VaMDSliderGroupSliderAt(const VaMDSliderGroup& group, int sortedPosition);
void VaMDSliderGroupWrite(const VaMDSliderGroup& group, std::ostream& os);
// Scans a SLIDER_GROUP body; answers where it stopped.
const char* VaMDSliderGroupParse(VaMDSliderGroup& group, const char* text, VtMessageStack* stack);
VaMDSliderGroup* VaMDFindSliderGroup(const VtDArray<VaMDSliderGroup*>& groups, const VtStr& name);

// ---------------------------------------------------------------- materials

class VaMDTexture {
public:
    VtStr name;
    VtStr alphaOverrideImage;
    int type;  // 0 2D_DECAL, 1 2D_ENV, 2 CUBE_ENV
    int unit;  // -1: not given

    VaMDTexture() : type(0), unit(-1) {}
    // directory: where relative paths are joined (null: not joined).
    void read(std::istream& is, const VtStr& directory);
    void write(std::ostream& os) const;
};

class VaMDMaterial {
public:
    VtStr name;
    float emission[3], ambient[3], diffuse[3], specular[3];
    bool noEmission, noAmbient, noDiffuse, noSpecular;
    float shininess, alpha;
    bool noShininess, noAlpha;
    VtDArray<VaMDTexture> textures;

    VaMDMaterial();
    void read(std::istream& is, const VtStr& directory);
    void write(std::ostream& os) const;
    void setFromMaterial(const VaMaterial& m);
    // The model material with the attributes that are given.
    void toMaterial(VaMaterial& m) const;
};

// ---------------------------------------------------------------- vertices

class VaMDFlexVEffects {
public:
    struct Weight {
        float weight;
        int vertexIndex;  // from 1
    };
    VtStr bodyName;
    VtDArray<Weight> weights;

    void read(std::istream& is);
    void write(std::ostream& os) const;
    bool hasUniqueVertexIndices() const;
};

class VaMDBlendVEffects {
public:
    struct Vector {
        float x, y, z;
        int vertexIndex;  // from 1
    };
    VtStr sliderGroupName;
    int sliderIndex;  // sorted position in the group, -1 until resolved
    VtDArray<Vector> vectors;

    VaMDBlendVEffects() : sliderIndex(-1) {}
    // groupName carries SLIDER_GROUP from one BLEND to the next of a block.
    const char* parse(const char* text, VtStr& groupName, const VtDArray<VaMDSliderGroup*>& groups,
                      VtMessageStack* stack);
    // False (nothing written) when the group is not among the given ones.
    bool write(std::ostream& os, const VtDArray<VaMDSliderGroup*>& groups) const;
};

class VaMDVertexEffects {
public:
    VtDArray<VaMDFlexVEffects*> flexEffects;
    VtDArray<VaMDBlendVEffects*> blendEffects;  // a copy keeps null entries

    VaMDVertexEffects() {}
    VaMDVertexEffects(const VaMDVertexEffects& o) { *this = o; }
    VaMDVertexEffects& operator=(const VaMDVertexEffects& o);
    ~VaMDVertexEffects() { clear(); }

    bool isEmpty() const { return flexEffects.count() == 0 && blendEffects.count() == 0; }
    void addFlex(const VaMDFlexVEffects& e) { flexEffects.add(new VaMDFlexVEffects(e)); }
    void addBlend(const VaMDBlendVEffects& e) { blendEffects.add(new VaMDBlendVEffects(e)); }
    void append(const VaMDVertexEffects& o);
    void clear();
    void offsetVertexIndices(int offset);
    void renameBodies(const std::map<VtStr, VtStr>& names);
    const char* parse(const char* text, const VtDArray<VaMDSliderGroup*>& groups, VtMessageStack* stack);
    void write(std::ostream& os, const VtDArray<VaMDSliderGroup*>& groups) const;
};

class VaMDVertices {
public:
    VtStr name;
    VtDArray<VtPoint> coordinates;
    VaMDVertexEffects effects;

    void clear();
    void clearEffects() { effects.clear(); }
    void addEffects(const VaMDVertexEffects& e) { effects.append(e); }
    void readCoordinates(std::istream& is);
    const char* parse(const char* text, const VtDArray<VaMDSliderGroup*>& groups, VtMessageStack* stack);
    void read(std::istream& is, const VtDArray<VaMDSliderGroup*>& groups);
    void write(std::ostream& os, const VtDArray<VaMDSliderGroup*>& groups) const;
    // Sets named body + "_vertices" follow their body; others are kept.
    void renameBodies(const std::map<VtStr, VtStr>& names);
};

VtStr VaVerticesSetName(const VtStr& bodyName);

// ---------------------------------------------------------------- geometry

struct VaMDTVertexIndex {
    int vertexIndex;
    int textureIndex;
};

struct VaMDBone {
    VtPoint first;
    VtPoint second;
};

// An allocator whose resize leaves new numbers unset, for long lists
// filled on threads right after: the first touch of fresh memory is most
// of the cost of filling it, and it is then spread over the threads.
template <class T>
struct VaMDUnsetAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = VaMDUnsetAllocator<U>;
    };
    VaMDUnsetAllocator() = default;
    template <class U>
    VaMDUnsetAllocator(const VaMDUnsetAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// A list of runs: elements, and start offsets beginning with 0 with one
// entry more than there are runs. Both grow geometrically: the bulk of a
// model's indices lives here.
template <class T>
class VaMDRunList {
public:
    std::vector<T> elements;
    std::vector<std::int64_t, VaMDUnsetAllocator<std::int64_t>> start;

    VaMDRunList() : start(1, 0) {}
    int numRuns() const { return int(start.size()) - 1; }
    int numElements() const { return int(elements.size()); }
    bool isEmpty() const { return numRuns() == 0; }
    int runLength(int k) const { return int(start[k + 1] - start[k]); }
    const T* run(int k) const { return elements.data() + start[k]; }
    void addRun(const T* values, int n)
    {
        elements.insert(elements.end(), values, values + n);
        start.push_back(std::int64_t(elements.size()));
    }
    void clear()
    {
        elements.clear();
        start.assign(1, 0);
    }
};

typedef VaMDRunList<int> VaMDIndexList;
typedef VaMDRunList<VaMDTVertexIndex> VaMDTIndexList;

class VaMDMaterialGroup {
public:
    VtStr materialName;
    VtDArray<VaMDBone> bones;
    VaMDIndexList polygons;
    VaMDIndexList triangleStrips;
    VaMDTIndexList texturedPolygons;
    VaMDTIndexList texturedTriangleStrips;
    VaMDIndexList lines;
    int lineWidth;

    VaMDMaterialGroup() : lineWidth(1) {}
    void clear();
    int numElements() const;
    bool hasNonBoneElements() const;
    // Textured runs are appended to the plain lists without their texture
    // indices, then emptied.
    void dropTextureIndices();
    // materials: the names MATERIAL may use; null when materials are external.
    const char* parse(const char* text, const VtDArray<class VaMDMaterial*>* materials, VtMessageStack* stack);
    void write(std::ostream& os, bool withBones) const;
    bool checkVertexIndices(int count, VtMessageStack* stack) const;
};

class VaMDGeometry {
public:
    VtStr bodyName;
    VtStr verticesName;
    VtDArray<VaTextureCoords> textureCoordinates;
    VtDArray<VaMDMaterialGroup*> materialGroups;

    VaMDGeometry() {}
    VaMDGeometry(const VaMDGeometry& o) { *this = o; }
    VaMDGeometry& operator=(const VaMDGeometry& o);
    ~VaMDGeometry() { clear(); }

    void clear();
    VaMDMaterialGroup* addMaterialGroup(const VaMDMaterialGroup& g);
    VaMDMaterialGroup* findMaterialGroup(const VtStr& material) const;
    void renameMaterial(const VtStr& oldName, const VtStr& newName);
    bool hasNonBoneElements() const;
    // Runs of polygons, textured polygons, triangle strips and textured
    // triangle strips of every group; lines and bones are not visited.
    struct ElementVisitor {
        virtual ~ElementVisitor() {}
        virtual void polygon(const int* indices, int n) = 0;
        virtual void texturedPolygon(const VaMDTVertexIndex* pairs, int n) = 0;
        virtual void triangleStrip(const int* indices, int n) = 0;
        virtual void texturedTriangleStrip(const VaMDTVertexIndex* pairs, int n) = 0;
    };
    void visitElements(ElementVisitor& visitor) const;
    // Textured runs become plain runs; the coordinates go.
    void dropTextures();
    const char* parse(const char* text, const VtDArray<VaMDMaterial*>* materials, VtMessageStack* stack);
    void write(std::ostream& os, bool withBones) const;
    bool checkVertices(const VtDArray<VaMDVertices*>& sets, VtMessageStack* stack) const;
};

class VaMDInclude {
public:
    VtStr fileName;
    int bodyIdOffset;
    VtStr bodyNameSuffix;

    VaMDInclude() : bodyIdOffset(0), bodyNameSuffix("") {}
    void read(std::istream& is);
    void write(std::ostream& os) const;  // indented by two blanks
};

// ---------------------------------------------------------------- the data

class VaModelData {
public:
    // The data came from a skin file: it dresses a model, it is none itself.
    bool skin;
    bool bodiesExternal;
    bool materialsExternal;
    VtStr lengthUnits;
    float lengthScale;
    VtStr angleUnits;
    float angleScale;
    bool combineVertexNormals;
    VtDArray<VaMDBody*> bodies;
    VtDArray<VaMDSliderGroup*> sliderGroups;
    VtDArray<VaMDMaterial*> materials;
    VtDArray<VaMDVertices*> vertexSets;
    VtDArray<VaMDGeometry*> geometries;
    VtDArray<VaMDInclude*> includes;

    VaModelData();
    VaModelData(const VaModelData& o);
    VaModelData& operator=(const VaModelData& o);
    ~VaModelData();

    // Unit names become null; scales and flags stay.
    void clear();
    void clearGeometry();
    void clearIncludes();
    bool isEmptyExceptIncludes() const;
    bool isEmpty() const { return isEmptyExceptIncludes() && includes.count() == 0; }

    VaMDBody* addBody(const VaMDBody& b);
    VaMDSliderGroup* addSliderGroup(const VaMDSliderGroup& g);
    VaMDMaterial* addMaterial(const VaMDMaterial& m);
    VaMDVertices* addVertices(const VaMDVertices& v);
    VaMDGeometry* addGeometry(const VaMDGeometry& g);
    VaMDInclude* addInclude(const VaMDInclude& i);

    VaMDBody* findBody(const VtStr& name) const;
    VaMDBody* findBodyById(int id) const;
    int maxBodyId() const;
    void collectChildren(VtDArray<VaMDBody*>& out, const VtStr& parentName) const;
    VaMDMaterial* findMaterial(const VtStr& name) const;
    // Default material and material matching (VaDefaultMaterials.cpp, VaModelMerge.cpp).
    void addDefaultMaterial();
    VtStr findEquivalentMaterialName(const VaMDMaterial& m, int compareTextures) const;
    VaMDVertices* findVertices(const VtStr& name) const;
    VtStr uniqueVerticesName(const VtStr& base) const;
    void collectGeometries(VtDArray<VaMDGeometry*>& out, const VtStr& bodyName) const;
    void collectUsedMaterialNames(VtDArray<VtStr>& names) const;
    void collectTextureNames(VtDArray<VtStr>& names) const;
    void renameMaterial(const VtStr& oldName, const VtStr& newName);
    void renameBodies(const std::map<VtStr, VtStr>& names);
    void removeUnusedMaterials();
    // Walks the bodies in order with the geometries naming them.
    struct BodyVisitor {
        virtual ~BodyVisitor() {}
        virtual void visit(VaMDBody& body, void* item) = 0;
    };
    void forEachBodyGeometry(BodyVisitor& visitor);       // item: VaMDGeometry*
    void forEachBodyMaterialGroup(BodyVisitor& visitor);  // item: VaMDMaterialGroup*
    void forEachBodyVertexSet(BodyVisitor& visitor);      // item: VaMDVertices*
    void removeVertexSets(const VtStr& name);
    void removeGeometries(const VtStr& bodyName);
    void setSliderGroups(const VtArray<VaMDSliderGroup>& groups);
    void addModelMaterial(const VaMaterial& m);
    void addModelMaterials(const VaModel& model);
    // The name of the first material equal to m, or the null string.
    VtStr findEqualMaterialName(const VaMDMaterial& m, bool compareTextures) const;
    // Adds the source's materials under free names; answers old -> new.
    std::map<VtStr, VtStr> mergeMaterials(const VaModelData& source, bool includeBoneMaterial, bool reuseExisting);
    // Adds the source's geometry and vertex sets; bodies must exist.
    void mergeGeometry(const VaModelData& source, bool keepBones, const std::map<VtStr, VtStr>* renames);
    // One body of a model with its materials (names not yet present),
    // vertex set and geometry.
    void addModelBody(const VaModel& model, int bodyIndex, bool merge = true);

    // ---- files (messages on vtMessages unless a stack is given)
    // Loads a file and, with resolve, its includes.
    void load(const char* path, bool resolve = true);
    // The header, then the sections; fileName keys the cache (may be null).
    void readWithHeader(std::istream& is, const VtStr& directory, const VtStr& fileName, bool resolve);
    // The sections after the header, through the cache when one is active.
    void read(std::istream& is, const VtStr& directory, const VtStr& fileName, bool resolve);
    void readSections(std::istream& is, const VtStr& directory, VtMessageStack* stack);
    void resolveIncludes(const VtStr& directory);
    void readUnits(std::istream& is);
    bool validateGeometries(VtMessageStack* stack) const;
    // Merges another model's data, ids raised by offset and names suffixed.
    bool mergeInclude(const VaModelData& sub, int bodyIdOffset, const VtStr& suffix);
    // Appends another data's vertex sets and geometry (the skin import).
    void mergeFrom(const VaModelData& source, const std::map<VtStr, VtStr>* materialNames = nullptr);

    // True when every number the file would hold is finite; otherwise false
    // with an error naming the first other one and its section (no reader
    // takes nan or inf back, so such data is never written).
    bool checkFiniteNumbers(VtMessageStack* stack) const;
    // Nothing of the sections is written when checkFiniteNumbers fails; save
    // then opens no file.
    void write(std::ostream& os) const;
    void writeSections(std::ostream& os, VtMessageStack* stack) const;
    void writeUnits(std::ostream& os) const;
    void save(const char* path) const;

    // ---- conversions
    // Into a cleared model; errors on vtMessages. Repeated vertices of
    // polygons and lines are removed unless removeRepeated is off (a caller
    // whose clean-up is off keeps its faces as they are).
    void toModel(VaModel& model, bool removeRepeated = true) const;
    // The steps of toModel: flag, slider groups, materials, then bodies.
    void convertHeader(VaModel& model) const;
    void convertBodies(VaModel& model) const;
    // Materials under free "%s_%d" names (or reused by name); the changed
    // names, old -> new.
    std::map<VtStr, VtStr> convertMaterials(VaModel& model, bool includeBoneMaterial, bool reuseExisting) const;
    void convertGeometry(VaModel& model, bool addBones, const std::map<VtStr, VtStr>* renames,
                         bool removeRepeated = true) const;
    // From a model; merge joins vertices at equal points. The bodies are
    // numbered and made on up to threads threads (0: a few), with the same
    // data and messages as on one.
    void fromModel(const VaModel& model, bool merge = true, unsigned threads = 0);

private:
    // write and writeSections once checkFiniteNumbers has passed (save
    // checks before it opens the file: the numbers are checked once).
    void writeChecked(std::ostream& os) const;
    void writeCheckedSections(std::ostream& os, VtMessageStack& s) const;
};

bool VaReadModelDataHeader(std::istream& is, float* version, VtMessageStack* stack);
bool VaReadModelFileVersion(const char* path, float* version, VtMessageStack* stack);

// ---------------------------------------------------------------- cache

class VaModelDataCache {
public:
    struct Key {
        std::int64_t key;
        bool missing;
    };
    virtual ~VaModelDataCache() {}
    virtual Key lookUp(const VtStr& fileName) = 0;
    virtual void notify(const VtStr& fileName) = 0;
    // The cached data for the file, or null (stale entries are dropped).
    virtual const VaModelData* find(const VtStr& fileName) = 0;
    virtual void store(const VtStr& fileName, const VaModelData& data, std::ostream& errors) = 0;

    static VaModelDataCache* current();
    static void setCurrent(VaModelDataCache* cache);
};

// Keyed by file name, stamped with the file's modification time.
class VaDefaultModelDataCache : public VaModelDataCache {
public:
    ~VaDefaultModelDataCache() override;
    Key lookUp(const VtStr& fileName) override;
    void notify(const VtStr&) override {}
    const VaModelData* find(const VtStr& fileName) override;
    void store(const VtStr& fileName, const VaModelData& data, std::ostream& errors) override;
    int count() const { return int(entries.size()); }

private:
    struct Entry {
        VaModelData* data;
        std::int64_t key;
    };
    std::map<VtStr, Entry> entries;
};

// ---------------------------------------------------------------- support

// A strict order of points for every bit pattern: lexicographic over x, y,
// z; numbers by value (+0 and -0 are the same point), every NaN after +inf
// and NaNs by their bits, so only exactly equal points are equivalent.
bool VaPointLess(const VtPoint& a, const VtPoint& b);
struct VaPointLessOrder {
    bool operator()(const VtPoint& a, const VtPoint& b) const { return VaPointLess(a, b); }
};
typedef std::map<VtPoint, int, VaPointLessOrder> VaPointIndexMap;
// The int of the point with exactly these coordinates (VaPointLess
// equivalent: +0 and -0 match, a NaN matches its own bits), or -1.
int VaPointIndexMapFind(const VaPointIndexMap& map, const VtPoint& p);
// The same equivalence as VaPointIndexMap in a hash table of the points'
// bits (-0 taken as +0), for pools of millions of points: each point holds
// the int given when it was first added.
class VaPointHashMap {
public:
    VaPointHashMap() : slotCount(0), used(0) {}
    VaPointHashMap(const VaPointHashMap&) = delete;
    VaPointHashMap& operator=(const VaPointHashMap&) = delete;
    // Room for n points without growing.
    void reserve(std::size_t n);
    // The bits the table keys a point by: equal exactly for the points
    // VaPointLess holds equivalent once -0 is made +0 (numbers equal by value
    // have equal bits except for the zeros, and NaNs are told apart by their
    // bits there too).
    static void keyOf(const VtPoint& p, std::uint32_t key[3])
    {
        std::memcpy(&key[0], &p.x, 4);
        std::memcpy(&key[1], &p.y, 4);
        std::memcpy(&key[2], &p.z, 4);
        for (int i = 0; i < 3; ++i)
            if (key[i] == 0x80000000u) key[i] = 0;
    }
    static std::uint64_t hashKey(const std::uint32_t* key)
    {
        // Coordinates on a grid differ in their high bits only: every bit is
        // mixed into the low ones that pick the slot.
        std::uint64_t h = ((std::uint64_t(key[0]) << 32) | key[1]) ^ (key[2] * 0x9e3779b97f4a7c15ull);
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        h ^= h >> 33;
        return h;
    }
    // Equivalent points have equal hashes.
    static std::uint64_t hash(const VtPoint& p)
    {
        std::uint32_t key[3];
        keyOf(p, key);
        return hashKey(key);
    }
    // Asks for the memory of a hash's first slot ahead of its use (a few
    // dozen points ahead): the slots of a large pool are mostly far from the
    // processor, and a new point is written there.
    void prefetch(std::uint64_t hash) const
    {
        if (slotCount) __builtin_prefetch(&slots[std::size_t(hash) & (slotCount - 1)], 1);
    }
    // The int held for the point; value (not negative, now held) when the
    // point is new.
    int findOrAdd(const VtPoint& p, int value) { return findOrAdd(p, value, hash(p)); }
    // The same with the point's hash.
    int findOrAdd(const VtPoint& p, int value, std::uint64_t hash);
    // The int held for the point, or -1.
    int find(const VtPoint& p) const;
    std::size_t size() const { return used; }
    // Empty, its memory freed.
    void clear();
    // Filling from a few threads at once, for numbering a large pool: with
    // room reserved, any thread can place a point, its slot then holding the
    // least of the values given for it (not negative). The table does not
    // grow meanwhile: the callers keep the new points to at most
    // sharedRoom() and count them in with addShared once all are placed.
    // Answers the point's slot; fresh tells whether this call added it.
    std::size_t placeShared(const VtPoint& p, int value, std::uint64_t hash, bool& fresh);
    std::size_t sharedRoom() const { return slotCount / 2 - used; }
    void addShared(std::size_t placed) { used += placed; }
    std::size_t slotTotal() const { return slotCount; }
    // The int a slot holds (read and set by any thread once the points are
    // placed).
    int slotValue(std::size_t slot) const { return __atomic_load_n(&slots[slot].value, __ATOMIC_RELAXED); }
    void setSlotValue(std::size_t slot, int value) { __atomic_store_n(&slots[slot].value, value, __ATOMIC_RELAXED); }
    // Asks for a slot's memory ahead of its use.
    void prefetchSlot(std::size_t slot) const { __builtin_prefetch(&slots[slot]); }

private:
    struct Slot {
        std::uint32_t bits[3];
        int value;  // -1: empty (-2: being placed by a thread)
    };
    struct FreeSlots {
        void operator()(Slot* s) const;
    };
    typedef std::unique_ptr<Slot[], FreeSlots> Slots;
    static Slots emptySlots(std::size_t n);
    void grow(std::size_t newCount);
    Slots slots;
    std::size_t slotCount;  // a power of two (or none), at most half used
    std::size_t used;
};
// Removes repeated vertices (and their texture coordinates); warns
// "Duplicate vertex coordinates in polygon removed." when it did.
bool VaRemoveRepeatedVerticesWarned(VtArray<VaVertex>& vertices, VtArray<VaTextureCoords>* coords);
// Clones of the effects, in order.
void VaVertexAddClonedEffects(VaVertex& vertex, const VtArray<Va_VertexEffect*>& effects);
VtDArray<int> VaIdentityIndexArray(int n);
VtDArray<int> VaOffsetIndexArray(const int* run, int n, int offset);
VtDArray<int> VaRunVertexIndices(const VaMDTVertexIndex* run, int n);
VtDArray<VaMDTVertexIndex> VaOffsetTIndexArray(const VaMDTVertexIndex* run, int n, int vertexOffset,
                                               int textureOffset);

// Walks the triangles of a strip by its swap flags.
class VaTMeshTriangleIterator {
public:
    explicit VaTMeshTriangleIterator(const VtDArray<int>& swapFlags, int count)
        : flags(swapFlags), n(count), parity(0), a(0), b(1), next(2) {}
    bool atEnd() const { return next >= n; }
    // The next triangle's three vertex positions.
    void step(int out[3]);

private:
    const VtDArray<int>& flags;
    int n, parity, a, b, next;
};

// The keyword reader and writer behind VaModel::read and saveVersion2.
void VaKeywordModelRead(VaModel& model, std::istream& is, const VtStr& directory, const VtStr& fileName);
void VaKeywordModelSave(const VaModel& model, const char* path);
// Installs the two above as the model's keyword hooks.
void VaInstallKeywordModelIO();

#endif
