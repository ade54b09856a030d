// The conversion of a scene into a 7.x record tree, shared by the sources
// of the scene writer (FbxSceneWriter*.cpp). Internal to fbx/.
#ifndef FENWIX_FBX_DETAIL_FBXSCENEWRITER_H
#define FENWIX_FBX_DETAIL_FBXSCENEWRITER_H

#include "fbx/FbxDocument.h"
#include "fbx/FbxAnimation.h"
#include "fbx/FbxCamera.h"
#include "fbx/FbxLight.h"
#include "fbx/FbxMaterial.h"
#include "fbx/FbxMesh.h"
#include "fbx/FbxNode.h"
#include "fbx/FbxScene.h"
#include "fbx/FbxSkin.h"

#include <map>
#include <set>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace fbx_writer_detail {

inline FbxDocValue vS(const std::string& s) { return FbxDocValue::fromString(s); }
// The value is narrowed to 32 bits here, so anything that can exceed the int32_t range, such as an
// object id, has to go through vL, which keeps all 64.
inline FbxDocValue vI(long long v) { return FbxDocValue::fromInt32(int32_t(v)); }
inline FbxDocValue vL(long long v) { return FbxDocValue::fromInt64(v); }
inline FbxDocValue vD(double v) { return FbxDocValue::fromDouble(v); }

inline FbxDocRecord& add(FbxDocRecord& parent, const char* name) { return parent.addChild(name); }

// Needs at least one value: an empty pack would leave the braced list in the loop without a type,
// and a call with only a name takes the overload above. Every value must already be an
// FbxDocValue, hence the v helpers. Returning the new record lets a caller go on adding children
// to it.
template <class... V> FbxDocRecord& add(FbxDocRecord& parent, const char* name, V... values)
{
    FbxDocRecord& r = parent.addChild(name);
    for (FbxDocValue v : {values...}) r.addValue(v);
    return r;
}

// Sixteen doubles in row order: element [r][c] lands at index 4 * r + c, so row 3 fills indices 12
// to 15. The overload for FbxMatrix keeps the same order, and a reader of either array depends on
// it.
inline std::vector<double> matrixValues(const FbxAMatrix& m)
{
    std::vector<double> out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.push_back(m[r][c]);
    return out;
}

inline std::vector<double> matrixValues(const FbxMatrix& m)
{
    std::vector<double> out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.push_back(m[r][c]);
    return out;
}

// The strings are the format's own keywords, including the odd "ByVertice", so correcting the
// spelling would make the layer unreadable to other programs. A mode without a case, eNone among
// them, gives "NoMappingInformation".
inline const char* mappingText(FbxLayerElement::EMappingMode m)
{
    switch (m) {
    case FbxLayerElement::eByControlPoint: return "ByVertice";
    case FbxLayerElement::eByPolygonVertex: return "ByPolygonVertex";
    case FbxLayerElement::eByPolygon: return "ByPolygon";
    case FbxLayerElement::eByEdge: return "ByEdge";
    case FbxLayerElement::eAllSame: return "AllSame";
    default: return "NoMappingInformation";
    }
}

// An index-to-direct element is handled by the default, which also takes in any mode added later.
inline const char* referenceText(FbxLayerElement::EReferenceMode r)
{
    switch (r) {
    case FbxLayerElement::eDirect: return "Direct";
    case FbxLayerElement::eIndex: return "Index";
    default: return "IndexToDirect";
    }
}

// Turns one scene into records of one document, with run() as the only way in. The helpers share
// the id map and the counters below, so an instance serves a single scene and document pair.
class SceneWriter
{
public:
    // Only stores its arguments. The scene and the document are borrowed and must outlive the
    // writer.
    SceneWriter(FbxScene* scene, FbxDocument& doc, int version, bool binary)
        : mScene(scene), mDoc(doc), mVersion(version), mBinary(binary)
    {
    }

    bool run();

private:
    // Joins an object's name and class as each encoding wants it: "m" of class "Model" becomes
    // "Model::m" in text, and in binary "m", a zero byte, a one byte, then "Model". A null name
    // counts as empty.
    std::string name(const char* cls, const char* objectName) const
    {
        std::string n = objectName ? objectName : "";
        // The length 2 is needed because the separator starts with a zero byte; built from the
        // bare literal, the string would be empty. The result therefore holds an embedded zero and
        // must not pass through a plain C string.
        return mBinary ? n + std::string("\0\1", 2) + cls : std::string(cls) + "::" + n;
    }

    // The root node is 0, the id that connections use for the scene itself, and an object without
    // an id is -1. A caller that tests the result for zero would confuse the two.
    long long idOf(const FbxObject* o) const
    {
        if (o == mScene->GetRootNode()) return 0;
        auto it = mIds.find(o);
        return it == mIds.end() ? -1 : it->second;
    }

    void assign(const FbxObject* o);

    // Every object to write, in the scene's member order.
    void collect();

    // Tests base classes, so a camera or light passes as a node attribute and needs no entry of
    // its own. A new kind of object outside these families is refused until it is added here.
    bool writable(const FbxObject* o) const
    {
        return FbxCast<FbxNode>(o) || FbxCast<FbxNodeAttribute>(o) || FbxCast<FbxSurfaceMaterial>(o) ||
               FbxCast<FbxTexture>(o) || FbxCast<FbxVideo>(o) || FbxCast<FbxDeformer>(o) ||
               FbxCast<FbxSubDeformer>(o) || FbxCast<FbxPose>(o) || FbxCast<FbxAnimStack>(o) ||
               FbxCast<FbxAnimLayer>(o) || FbxCast<FbxAnimCurveNode>(o) || FbxCast<FbxAnimCurve>(o);
    }

    void header(FbxDocRecord& root);

    // One "P" record per property, with every value.
    void properties(FbxDocRecord& parent, const FbxObject* o);

    void property(FbxDocRecord& p70, const FbxPropertyData& d);

    void globalSettings(FbxDocRecord& root)
    {
        FbxDocRecord& g = add(root, "GlobalSettings");
        add(g, "Version", vI(1000));
        properties(g, &mScene->GetGlobalSettings());
    }

    // Falls back to the first stack when the scene names no current one, so a scene that has
    // stacks still yields a take. Without any stack the result is null, which callers must expect.
    FbxAnimStack* currentStack() const
    {
        FbxAnimStack* s = mScene->GetCurrentAnimationStack();
        if (!s && mScene->GetMemberCount<FbxAnimStack>() > 0) s = mScene->GetMember<FbxAnimStack>(0);
        return s;
    }

    void documents(FbxDocRecord& root);

    const char* fileClass(const FbxObject* o) const;

    void definitions(FbxDocRecord& root);

    std::string subType(const FbxObject* o) const;

    const char* nameClass(const FbxObject* o) const;

    void objects(FbxDocRecord& root);

    void body(FbxDocRecord& r, const FbxObject* o);

    template <class T, class F>
    void element(FbxDocRecord& g, const char* record, int index, FbxLayerElementTemplate<T>* e,
                 const char* dataName, const char* indexName, F flatten);

    void mesh(FbxDocRecord& g, const FbxMesh* cm);

    void layers(FbxDocRecord& g, FbxLayerContainer* m);

    // Elements whose direct values are integers (smoothing, visibility...).
    template <class T>
    void integerElement(FbxDocRecord& g, const char* record, int index, FbxLayerElementTemplate<T>* e,
                        const char* dataName);

    // 6.x texture elements: indices into the node's textures.
    void textureElement(FbxDocRecord& g, const char* record, int index, FbxLayerElementTexture* e);

    // Material elements: only their index array.
    template <class T>
    void indexElement(FbxDocRecord& g, const char* record, int index, FbxLayerElementTemplate<T>* e,
                      const char* dataName);

    // Geometry other than meshes: NURBS surfaces and curves, lines.
    void geometry(FbxDocRecord& r, FbxGeometry* g);

    void shape(FbxDocRecord& g, FbxShape* s);

    void cluster(FbxDocRecord& r, FbxCluster* c);

    void pose(FbxDocRecord& r, const FbxPose* p);

    void animCurve(FbxDocRecord& r, const FbxAnimCurve* c);

    void connections(FbxDocRecord& root);

    void takes(FbxDocRecord& root);

    static constexpr const char* kCreator = "fenwix FBX writer";
    FbxScene* mScene;
    FbxDocument& mDoc;
    int mVersion;
    bool mBinary;
    // Keyed by address, so the objects have to stay alive and in place while the writer works.
    std::map<const FbxObject*, long long> mIds;
    std::set<long long> mUsedIds;
    std::vector<const FbxObject*> mOrder;
    long long mNextId = 1000000;
};

} // namespace fbx_writer_detail

#endif
