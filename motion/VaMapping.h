// A mapping: the body maps of a model with the number of system variables a
// frame carries, the blend-effect sliders, the material texture index maps
// and the mapping files it includes. Its text form is the ".dof" file.
#ifndef FENWIX_MOTION_VAMAPPING_H
#define FENWIX_MOTION_VAMAPPING_H

#include "motion/VaBodyMap.h"

#include <iosfwd>

class VaModel;
class VtMessageStack;

// "Vek Graphic Mapping File"
extern const VtStr vaMappingFileHeader;

// Largest body id a mapping indexes: the index holds one entry per id, so an
// id read from a damaged file must not decide its size unbounded.
const int vaMaxMappingBodyId = 16777215;

class VaMapping {
public:
    struct Slider {
        Slider() : variableId(0) {}
        Slider(const VtStr& name, int id) : name(name), variableId(id) {}
        VtStr name;
        int variableId;
    };
    struct SliderGroup {
        SliderGroup() {}
        explicit SliderGroup(const VtStr& name) : name(name) {}
        // Ids outside 1..table count stay.
        void renumberVariables(const VtArray<int>& table);
        VtStr name;
        VtDArray<Slider> sliders;
    };
    struct TextureIndexMap {
        TextureIndexMap() : materialId(0), variableId(0) {}
        TextureIndexMap(int m, int v) : materialId(m), variableId(v) {}
        int materialId;
        int variableId;
    };
    struct Include {
        Include() : bodyIdOffset(0), variableIdOffset(-1) {}
        Include(const VtStr& f, int b, int v) : fileName(f), bodyIdOffset(b), variableIdOffset(v) {}
        VtStr fileName;
        int bodyIdOffset;
        int variableIdOffset;  // -1: after the including mapping's variables
    };

    VaMapping();
    // Copies of the maps; the count is the number of distinct used ids.
    explicit VaMapping(const VtList<VaUnlockedBodyMap*>& maps);
    VaMapping(const VaMapping& other);
    VaMapping& operator=(const VaMapping& other);  // takes the count as it is
    ~VaMapping();
    void clear();

    // --- body maps
    // Takes ownership; a map with a body id outside 0..vaMaxMappingBodyId
    // is refused (deleted, false). The variable count is not changed.
    bool addBodyMap(VaUnlockedBodyMap* map);
    void addBodyMapCopy(const VaUnlockedBodyMap& map);
    void moveBodyMap(int fromId, int toId);
    void removeBodyMap(int bodyId);
    void removeLockedBodyMaps();
    // Every map in the order added, including maps no longer indexed.
    const VtDArray<VaUnlockedBodyMap*>& bodyMaps() const { return bodyMapList; }
    int numBodyMaps() const { return bodyMapList.count(); }
    VaUnlockedBodyMap* bodyMap(int bodyId);
    const VaUnlockedBodyMap* bodyMap(int bodyId) const;
    int bodyMapIndexCount() const { return bodyMapById.count(); }

    // --- variables
    int numVariables() const { return variableCount; }
    void setNumVariables(int n) { variableCount = n; }
    void updateNumVariables();
    // Entry i holds the new id of old id i + 1; ids outside the table stay.
    void renumberVariables(const VtArray<int>& table);
    void usedVariableIds(VtDArray<int>& out) const;
    VtDArray<int> compactVariables();
    // Errors on vtMessages.
    void addMapping(const VaMapping& other, int bodyIdOffset, int variableIdOffset);
    void combine(const VaMapping& base, const VaMapping& other, int bodyIdOffset, int variableIdOffset);

    // --- blend-effect map
    VtDArray<SliderGroup>& sliderGroups() { return sliderGroupList; }
    const VtDArray<SliderGroup>& sliderGroups() const { return sliderGroupList; }
    void addSliderGroup(const SliderGroup& group) { sliderGroupList.append(group); }
    SliderGroup* findSliderGroup(const VtStr& name);
    int sliderVariableId(const VtStr& sliderName, const char* groupName) const;
    void removeSliderGroups(const VtStr& name);

    // --- texture index maps and includes
    VtDArray<TextureIndexMap>& textureIndexMaps() { return textureMaps; }
    const VtDArray<TextureIndexMap>& textureIndexMaps() const { return textureMaps; }
    void addTextureIndexMap(int materialId, int variableId) { textureMaps.append(TextureIndexMap(materialId, variableId)); }
    const VtDArray<Include>& includes() const { return includeList; }
    void addInclude(const VtStr& fileName, int bodyIdOffset, int variableIdOffset);
    void clearIncludes() { includeList.clear(); }

    // --- comparison
    bool operator==(const VaMapping& other) const;
    bool operator!=(const VaMapping& other) const { return !(*this == other); }
    bool checkTransformations(const VaMapping& source, const VaModel* model) const;

    // --- queries
    void bodyIds(VtDArray<int>& out) const;
    void bodyIdsUsingVariable(VtDArray<int>& out, int variableId) const;
    void transformsUsingVariable(VtList<VaUnlockedTransform*>& out, int variableId) const;
    bool isVariableShared(const VaUnlockedTransform* t) const;
    void bodyIdsSharingVariables(VtDArray<int>& out, const VaUnlockedTransform* t) const;

    // --- the mapping file (".dof")
    // True when every combination constant and coefficient the file would
    // hold is finite; otherwise false with an error naming the first other
    // one (no reader takes nan or inf back, so save and write write nothing).
    bool checkFiniteNumbers(VtMessageStack* stack) const;
    void save(const char* path) const;  // outcome on vtMessages
    void write(std::ostream& os) const;
    static void writeBodyMap(std::ostream& os, const VaUnlockedBodyMap& map);
    bool load(const VtStr& path, bool resolveIncludes);
    void read(std::istream& is, bool resolveIncludes);
    void readTextureIndexMaps(std::istream& is);
    void readBlendEffectMap(std::istream& is);
    void readInclude(std::istream& is);
    void resolveIncludes();

    // The camera rig's body maps (VaCamera.cpp).
    void addCameraBodyMaps(bool poseOnly, int eulerOrder);
    void addAllCameraBodyMaps(int eulerOrder);
    void addCameraPoseBodyMaps();
    VaUnlockedBodyMap* cameraPoseMap();

    int tag;

private:
    void indexBodyMap(VaUnlockedBodyMap* map);
    void deleteListEntry(int position);

    VtDArray<VaUnlockedBodyMap*> bodyMapList;  // owning, in the order added
    VtDArray<VaUnlockedBodyMap*> bodyMapById;  // not owning
    int variableCount;
    VtDArray<SliderGroup> sliderGroupList;
    VtDArray<TextureIndexMap> textureMaps;
    VtDArray<Include> includeList;
};

std::ostream& operator<<(std::ostream& os, const VaMapping& mapping);

// The form in which motion conversion takes a mapping.
class VaConvertMotionMapping : public VaMapping {
public:
    explicit VaConvertMotionMapping(const VaMapping& mapping) : VaMapping(mapping) {}
    void bodyIdsUsingVariable(VtDArray<int>& out, int variableId) const;
    void heldVariableIdsOfBody(VtDArray<int>& out, int bodyId) const;
    void heldTransformTypesOfBody(VtDArray<int>& out, int bodyId) const;

    VaHeldVariables heldVariables;
};

bool VaReadMappingFileHeader(std::istream& is);
VaUnlockedBodyMap* VaReadBodyMapRecord(std::istream& is);
bool VaValidateMappingFile(const char* path);

#endif
