/*
 * Copies FBX colours into material attributes, turns rotations into angle points, and holds the
 * two run-wide tables that link nodes and bodies. The tables are filled separately: an insert into
 * nodeBodyIds() does not add the reverse entry to bodyNodes(), so whoever fills them must keep
 * both in step.
 */
#include "converter/ConverterUtils.h"

#include "geometry/VtEuler.h"

void CopyColorProperty(VaMaterial& material, const FbxObject* object, const char* name,
                       VaColorAttrMaker maker)
{
    if (!object || !name || !maker) return;
    FbxProperty property = object->FindProperty(name, true);
    // A missing colour stays missing: a black attribute would change the
    // material's look.
    if (!property.IsValid()) return;
    FbxDouble3 color = property.Get<FbxDouble3>();
    Va_MatRGBAttr* attribute = (material.*maker)();
    // The maker may answer null; the colour is then dropped silently.
    if (attribute)
        attribute->setColor(float(color[0]), float(color[1]), float(color[2]));
}

void EulerAnglesPoint(VtPoint& out, const int order[3], const VtMatrix3& rotation)
{
    // The toolkit answers the angles indexed by axis already, whatever the
    // order of application.
    float angles[3] = {0.0f, 0.0f, 0.0f};
    VtMatrix3ToEulerAngles(angles, order, rotation);
    out.x = angles[0];
    out.y = angles[1];
    out.z = angles[2];
}

bool NodeBodyIdTable::insert(FbxNode* node, int bodyId)
{
    if (indexByNode.count(node)) return false;
    // The index is the size before the pair is appended, so the first node gets 0. Appending first
    // would make every index one too high.
    indexByNode.emplace(node, orderedEntries.size());
    orderedEntries.emplace_back(node, bodyId);
    return true;
}

bool NodeBodyIdTable::find(const FbxNode* node, int& bodyId) const
{
    auto it = indexByNode.find(node);
    if (it == indexByNode.end()) return false;
    bodyId = orderedEntries[it->second].second;
    return true;
}

bool NodeBodyIdTable::contains(const FbxNode* node) const
{
    return indexByNode.count(node) != 0;
}

void NodeBodyIdTable::clear()
{
    // Both containers are emptied together, since indexes left behind would point past the end of
    // the entries.
    orderedEntries.clear();
    indexByNode.clear();
}

NodeBodyIdTable& nodeBodyIds()
{
    static NodeBodyIdTable table;
    return table;
}

BodyNodeTable& bodyNodes()
{
    static BodyNodeTable table;
    return table;
}

FbxNode* NodeOfBody(int bodyId)
{
    const BodyNodeTable& table = bodyNodes();
    auto it = table.find(bodyId);
    // Uses find, so asking for an unknown body adds no entry.
    return it == table.end() ? nullptr : it->second;
}

bool LookupNodeBodyId(const NodeBodyIdTable& table, const FbxNode* node, int& bodyId)
{
    return table.find(node, bodyId);
}

VtOSStream& operator<<(VtOSStream& stream, const FbxString& text)
{
    // Writes through the std::ostream base, then returns the toolkit stream so that chained output
    // keeps its type.
    static_cast<std::ostream&>(stream) << text.Buffer();
    return stream;
}
