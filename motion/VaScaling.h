// Body scalings: per body id a rotation whose rows are the scaling axes,
// the factors along them and an origin-to-origin correction, read from and
// written to the body scaling file ("Vek Graphic Scaling File"), which may
// include further scaling files with a body-id offset.
#ifndef FENWIX_MOTION_VASCALING_H
#define FENWIX_MOTION_VASCALING_H

#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"
#include "toolkit/VtArray.h"
#include "toolkit/VtList.h"
#include "toolkit/VtStr.h"

#include <iosfwd>

class VtMessageStack;

// "Vek Graphic Scaling File"
extern const VtStr vaScalingFileId;

// Body ids above this are refused when read from a file or produced by an
// include offset: the slots are sized from the id.
constexpr int kVaScalingMaxBodyId = 100000;
// Includes nested deeper than this are refused (a cycle through links
// that name one file differently ends here too).
constexpr int kVaScalingMaxIncludeDepth = 32;

class VaBodyScaling {
public:
    VaBodyScaling();
    // Copies every field except the child bodies, which start empty.
    VaBodyScaling(const VaBodyScaling& other);
    VaBodyScaling& operator=(const VaBodyScaling& other);

    void setRotation(const VtMatrix3& m);
    // Rotation and scale from a matrix: an orthonormal one as it is with
    // scale 1, otherwise its symmetric stretch through the SVD.
    void setMatrix(const VtMatrix3& m);
    // R^-1 * S * R in the row-vector convention.
    void scalingTransform(VtCoordSystem& out) const;
    bool operator==(const VaBodyScaling& other) const;
    bool operator!=(const VaBodyScaling& other) const { return !(*this == other); }

    int bodyId;
    int weightedBodyId;
    VtArray<int> childBodies;
    VtMatrix3 rotation;
    VtPoint scale;
    VtPoint correction;
};

std::ostream& operator<<(std::ostream& os, const VaBodyScaling& s);

struct VaScalingInclude {
    VaScalingInclude() : bodyIdOffset(0) {}
    VaScalingInclude(const VtStr& name, int offset) : fileName(name), bodyIdOffset(offset) {}
    VtStr fileName;
    int bodyIdOffset;
};

class VaScaling {
public:
    VaScaling();
    VaScaling(const VaScaling& other);
    ~VaScaling();
    VaScaling& operator=(const VaScaling& other);
    bool operator==(const VaScaling& other) const;
    bool operator!=(const VaScaling& other) const { return !(*this == other); }

    bool hasBodyScaling(int id) const;
    VaBodyScaling* bodyScaling(int id) const { return bodyScalings[id]; }
    int slotCount() const { return bodyScalings.count(); }
    int maxBodyId() const;
    void addBodyScaling(const VaBodyScaling& s, VtMessageStack* stack);
    void replaceBodyScaling(const VaBodyScaling& s);
    void moveBodyScaling(int from, int to);
    void removeBodyScaling(int id);
    void clear();
    void addInclude(const VtStr& fileName, int offset);
    void clearIncludes();
    const VtList<VaScalingInclude*>& includeList() const { return includes; }

    // This scaling becomes a, then b's scalings with ids raised by offset
    // (a negative offset: a's highest id).
    void combine(const VaScaling& a, const VaScaling& b, int offset);
    void read(std::istream& in, bool resolve);
    void load(const char* path, bool resolve);
    void resolveIncludes();
    void write(std::ostream& out) const;
    void save(const char* path) const;

    VtDArray<VaBodyScaling*> bodyScalings;
    int numBodyScalings;
    VtList<VaScalingInclude*> includes;
    int includeOffset;

private:
    void growSlots(int count);
    void deleteSlots();
    void clearAfterBadRead();
    bool readBodies(std::istream& in);
    bool readCorrections(std::istream& in, int firstId, int records);
    void readIncludes(std::istream& in);
};

bool VaReadScalingHeader(std::istream& in, float* version);
bool VaReadScalingFileVersion(const char* path, float* version);

#endif
