// Small routines and run-wide tables the scene walk shares: FBX colours into
// material attributes, rotation matrices into Euler-angle points, the tables
// between FBX nodes and final-model bodies, and FBX strings on our streams.
#ifndef FENWIX_CONVERTER_CONVERTERUTILS_H
#define FENWIX_CONVERTER_CONVERTERUTILS_H

#include "fbx/fbxsdk.h"
#include "geometry/VtCoordSystem.h"
#include "geometry/VtPoint.h"
#include "model/VaMaterial.h"
#include "toolkit/VtSStream.h"

#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

// A member of VaMaterial that appends a colour attribute of one kind
// (addAmbient, addDiffuse, addEmission, addSpecular).
typedef Va_MatRGBAttr* (VaMaterial::*VaColorAttrMaker)();

// Copies the object's colour property `name` (case-sensitive) into a new
// attribute made by `maker`. A missing property adds nothing.
void CopyColorProperty(VaMaterial& material, const FbxObject* object, const char* name,
                       VaColorAttrMaker maker);

// The Euler angles of a rotation for an axis order (three axis numbers, 1 x,
// 2 y, 3 z, the last applied first), stored as x, y, z = the angles about X,
// Y and Z in radians whatever the order.
void EulerAnglesPoint(VtPoint& out, const int order[3], const VtMatrix3& rotation);

// FBX node -> final-model body id. Lookups go by node; walks go in the order
// the entries were made (body creation order), so that two runs on one file
// number the mapping's variables alike whatever addresses the nodes got.
class NodeBodyIdTable
{
public:
    typedef std::vector<std::pair<FbxNode*, int>> Entries;

    // Adds the pair; an existing entry for the node is kept (false).
    bool insert(FbxNode* node, int bodyId);
    bool find(const FbxNode* node, int& bodyId) const;
    bool contains(const FbxNode* node) const;
    const Entries& entries() const { return orderedEntries; }
    size_t size() const { return orderedEntries.size(); }
    bool empty() const { return orderedEntries.empty(); }
    void clear();

private:
    Entries orderedEntries;
    std::unordered_map<const FbxNode*, size_t> indexByNode;
};

// Final-model body id -> FBX node.
typedef std::map<int, FbxNode*> BodyNodeTable;

// The run-wide tables, filled when the final model's bodies are made and
// never cleared during a run (the run driver empties them as a run starts).
NodeBodyIdTable& nodeBodyIds();
BodyNodeTable& bodyNodes();

// The FBX node of a final-model body id, null when the table has none.
FbxNode* NodeOfBody(int bodyId);

// True and the body id when the node is in the table; `bodyId` is left
// untouched otherwise.
bool LookupNodeBodyId(const NodeBodyIdTable& table, const FbxNode* node, int& bodyId);

VtOSStream& operator<<(VtOSStream& stream, const FbxString& text);

#endif
