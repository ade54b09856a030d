// Muscles: a named group of bodies with a material (record 'm').
#ifndef FENWIX_MODEL_VAMUSCLE_H
#define FENWIX_MODEL_VAMUSCLE_H

#include "toolkit/VtList.h"
#include "toolkit/VtStr.h"

#include <istream>
#include <ostream>

// The bodies are held by id only, so renumbering bodies in a model has to reach this list through
// changeBodyId.
class VaMuscle {
public:
    VtStr name;
    int materialId;
    // Kept in file order; read does not filter out repeats.
    VtList<int> bodyIds;

    // The material id is -1 until one is read or assigned.
    VaMuscle() : materialId(-1) {}
    VaMuscle(const VaMuscle& other) : name(other.name), materialId(other.materialId), bodyIds(other.bodyIds) {}
    VaMuscle& operator=(const VaMuscle& other);
    virtual ~VaMuscle() { bodyIds.deleteAll(); }

    bool usesBody(int bodyId) const;
    void changeBodyId(int oldId, int newId);
    void read(std::istream& is);
    void write(std::ostream& os) const;
};

bool VaMuscleEqual(const VaMuscle& a, const VaMuscle& b);

#endif
