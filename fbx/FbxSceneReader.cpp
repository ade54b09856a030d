// Building a scene from the record tree of an FBX file, 7.x and 6.x.
//
// 7.x: objects carry numeric ids and are joined by "C" connections; each
// object's properties are its class defaults, then its template from
// "Definitions", then its own "Properties70".
// 6.x: objects are named "Class::Name" and joined by "Connect" records; a
// Model holds its attribute's data itself; animation lives in "Takes".
// Both end in the same scene. Problems that can be repaired are noted in
// the scene's import warnings; only a parent cycle makes the file unusable.
#include "fbx/FbxSceneReader.h"

#include "fbx/FbxAnimation.h"
#include "fbx/FbxCamera.h"
#include "fbx/FbxDocument.h"
#include "fbx/FbxLight.h"
#include "fbx/FbxMaterial.h"
#include "fbx/FbxMesh.h"
#include "fbx/FbxNode.h"
#include "fbx/FbxScene.h"
#include "fbx/FbxSkin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

namespace {

const char* kRootName6 = "Model::Scene";

// The "Class::Name" form of a 6.x object name in either encoding (binary
// files write "Name\0\1Class").
std::string key6(const std::string& raw)
{
    std::string name, cls;
    FbxDocument::splitObjectName(raw, name, cls);
    return cls.empty() ? raw : cls + "::" + name;
}

bool startsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// A record's single string value ("" when absent).
std::string childString(const FbxDocRecord& r, const char* name)
{
    const FbxDocRecord* c = r.child(name);
    return c ? c->stringAt(0) : std::string();
}

// The numbers of a child record (empty when absent or not numeric).
void childDoubles(const FbxDocRecord& r, const char* name, std::vector<double>& out)
{
    out.clear();
    const FbxDocRecord* c = r.child(name);
    if (c && !c->toDoubles(out)) out.clear();
}

void childInts(const FbxDocRecord& r, const char* name, std::vector<int32_t>& out)
{
    out.clear();
    const FbxDocRecord* c = r.child(name);
    if (c && !c->toInt32s(out)) out.clear();
}

// A file matrix (16 numbers, axis images first, translation last).
bool childMatrix(const FbxDocRecord& r, const char* name, FbxAMatrix& m)
{
    std::vector<double> v;
    childDoubles(r, name, v);
    if (v.size() < 16) return false;
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = v[size_t(i)];
    return true;
}

// The numbers of an array record without a copy when the file stored them
// as one array of that type (the usual case), else converted into tmp.
const std::vector<double>& arrayDoubles(const FbxDocRecord& rec, std::vector<double>& tmp)
{
    const FbxDocValue* a = rec.value(0);
    if (a && a->type() == 'd' && rec.valueCount() == 1) return a->doubles();
    if (!rec.toDoubles(tmp)) tmp.clear();
    return tmp;
}

const std::vector<int32_t>& arrayInts(const FbxDocRecord& rec, std::vector<int32_t>& tmp)
{
    const FbxDocValue* a = rec.value(0);
    if (a && a->type() == 'i' && rec.valueCount() == 1) return a->int32s();
    if (!rec.toInt32s(tmp)) tmp.clear();
    return tmp;
}

// Frees an array record's values once the scene holds them, so that the
// file's copy and the scene's do not both stay in memory.
void releaseValues(const FbxDocRecord* rec)
{
    if (rec) std::vector<FbxDocValue>().swap(const_cast<FbxDocRecord*>(rec)->values());
}

FbxMatrix toMatrix(const std::vector<double>& v)
{
    FbxMatrix m;
    for (int i = 0; v.size() >= 16 && i < 16; ++i) m[i / 4][i % 4] = v[size_t(i)];
    return m;
}

FbxAMatrix toAMatrix(const FbxMatrix& m)
{
    FbxAMatrix a;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) a[r][c] = m[r][c];
    return a;
}

// A letter value: a one-character string or a 'C' value.
char letterOf(const FbxDocValue& v)
{
    if (v.isString()) return v.toString().empty() ? 0 : v.toString()[0];
    if (v.type() == 'C') return char(v.toInt64());
    return 0;
}

FbxLayerElement::EMappingMode mappingOf(const std::string& s, bool& known)
{
    known = true;
    if (s == "ByPolygonVertex" || s == "ByPolygonVertices") return FbxLayerElement::eByPolygonVertex;
    if (s == "ByVertice" || s == "ByVertex" || s == "ByVertices" || s == "ByControlPoint")
        return FbxLayerElement::eByControlPoint;
    if (s == "ByPolygon") return FbxLayerElement::eByPolygon;
    if (s == "ByEdge") return FbxLayerElement::eByEdge;
    if (s == "AllSame") return FbxLayerElement::eAllSame;
    if (s == "NoMappingInformation") return FbxLayerElement::eNone;
    known = false;
    return FbxLayerElement::eNone;
}

FbxLayerElement::EReferenceMode referenceOf(const std::string& s)
{
    if (s == "IndexToDirect") return FbxLayerElement::eIndexToDirect;
    if (s == "Index") return FbxLayerElement::eIndex;
    return FbxLayerElement::eDirect;
}

// Texture channels of 6.x layer element names ("Emissive" of
// "LayerElementEmissive_Textures" and "LayerElementEmissiveUV").
FbxLayerElement::EType channelOf(const std::string& s)
{
    static const struct { const char* name; FbxLayerElement::EType type; } table[] = {
        {"Diffuse", FbxLayerElement::eTextureDiffuse},
        {"DiffuseFactor", FbxLayerElement::eTextureDiffuseFactor},
        {"Emissive", FbxLayerElement::eTextureEmissive},
        {"EmissiveFactor", FbxLayerElement::eTextureEmissiveFactor},
        {"Ambient", FbxLayerElement::eTextureAmbient},
        {"AmbientFactor", FbxLayerElement::eTextureAmbientFactor},
        {"Specular", FbxLayerElement::eTextureSpecular},
        {"SpecularFactor", FbxLayerElement::eTextureSpecularFactor},
        {"Shininess", FbxLayerElement::eTextureShininess},
        {"ShininessExponent", FbxLayerElement::eTextureShininess},
        {"NormalMap", FbxLayerElement::eTextureNormalMap},
        {"Bump", FbxLayerElement::eTextureBump},
        {"Transparent", FbxLayerElement::eTextureTransparency},
        {"TransparentColor", FbxLayerElement::eTextureTransparency},
        {"TransparencyFactor", FbxLayerElement::eTextureTransparencyFactor},
        {"Reflection", FbxLayerElement::eTextureReflection},
        {"ReflectionFactor", FbxLayerElement::eTextureReflectionFactor},
        {"Displacement", FbxLayerElement::eTextureDisplacement},
        {"VectorDisplacement", FbxLayerElement::eTextureDisplacementVector},
    };
    for (const auto& e : table)
        if (s == e.name) return e.type;
    return FbxLayerElement::eUnknown;
}

class Builder
{
public:
    Builder(FbxDocument& doc, FbxScene* scene, const std::string& path, const std::string& extract,
            bool force)
        : mDoc(doc), mScene(scene), mPath(path), mExtract(extract), mForceFolder(force), mVersion(doc.version()),
          m7(doc.version() >= 7000)
    {
    }

    FbxSceneReadResult run();

private:
    void warn(const std::string& text) { mScene->AddImportWarning(text); }

    // Properties.
    void applyProperties(FbxObject* object, const FbxDocRecord* props, bool fromTemplate,
                         bool onlyExisting = false);
    void applyProperty(FbxObject* object, const FbxDocRecord& p, bool fromTemplate, bool onlyExisting);
    const FbxDocRecord* propertiesOf(const FbxDocRecord& r) const
    {
        const FbxDocRecord* p = r.child("Properties70");
        return p ? p : r.child("Properties60");
    }

    // Objects.
    void readTemplates();
    std::shared_ptr<const FbxObject::SharedProperties> sharedDefaults(const FbxDocRecord* props);
    FbxObject* createObject(const FbxDocRecord& r, const std::string& name, const std::string& sub);
    FbxNodeAttribute* createAttribute(const std::string& sub, const std::string& name);
    FbxGeometry* createGeometry(const std::string& sub, const std::string& name);
    void readSpecifics(FbxObject* object, const FbxDocRecord& r);
    void readObjects7();
    void readObjects6();
    void readModel6(const FbxDocRecord& r, const std::string& name, const std::string& sub);

    // Kinds.
    void readSkeletonType(FbxSkeleton* s, const std::string& sub, const FbxDocRecord& r);
    void readMaterial(FbxSurfaceMaterial* m, const FbxDocRecord& r);
    void readGeometry(FbxGeometry* g, const FbxDocRecord& r);
    void readMesh(FbxMesh* mesh, const FbxDocRecord& r);
    void readLayers(FbxGeometry* g, const FbxDocRecord& r);
    FbxLayerElement* readElement(FbxGeometry* g, const FbxDocRecord& e);
    void checkLength(FbxGeometry* g, const std::string& rn, FbxLayerElement* e);
    void readSkin(FbxSkin* s, const FbxDocRecord& r);
    void readCluster(FbxCluster* c, const FbxDocRecord& r);
    void readVideo(FbxVideo* v, const FbxDocRecord& r);
    void readTexture(FbxFileTexture* t, const FbxDocRecord& r);
    void readCurve(FbxAnimCurve* c, const FbxDocRecord& r);
    void readCurveChannels(FbxAnimCurveNode* n, const FbxDocRecord& r);
    void readPose(FbxPose* p, const FbxDocRecord& r);

    // Connections.
    FbxObject* lookup7(long long id, bool& known) const;
    FbxObject* lookup6(const std::string& name, bool& known) const;
    // 6.x names need not be unique: every object of a name is kept, and the
    // n-th connection that starts from that name uses the n-th object.
    void remember6(const std::string& key, FbxObject* object);
    FbxObject* lookupSource6(const std::string& name, bool& known);
    void connect(const std::string& kind, FbxObject* src, FbxObject* dst, bool dstIsRoot,
                 const std::string& property);
    void readConnections();
    bool finishHierarchy();

    // Afterwards.
    void finishClusters();
    void finishMedia();
    void finishTextures6();
    void readGlobals();
    void readTakes6();
    void readTakeModel6(const FbxDocRecord& model, FbxAnimLayer* layer);
    void readChannel6(const FbxDocRecord& channel, FbxNode* node, FbxAnimLayer* layer, int depth);
    FbxProperty channelProperty(FbxNode* node, const std::string& name, int components);
    void readCurve6(FbxAnimCurve* curve, const FbxDocRecord& channel);
    void finishStacks();

    FbxDocument& mDoc;
    FbxScene* mScene;
    std::string mPath;
    std::string mExtract;
    bool mForceFolder;
    int mVersion;
    bool m7;
    std::map<std::string, const FbxDocRecord*> mTemplates;
    std::map<std::string, std::shared_ptr<const FbxObject::SharedProperties>> mShared;
    std::unordered_map<long long, FbxObject*> mById;
    std::unordered_map<std::string, FbxObject*> mByName;
    std::unordered_map<std::string, std::vector<FbxObject*>> mSameName;
    std::unordered_map<std::string, size_t> mSameNameUsed;
    struct Entry { FbxObject* object; const FbxDocRecord* record; };
    std::vector<Entry> mObjects;
    struct Link { FbxNode* child; FbxNode* parent; };  // parent null: the root
    std::vector<Link> mLinks;
    int mDanglingConnections = 0;
    FbxSceneReadResult mResult;
    std::vector<double> mTmpDoubles;
};

// ---------------------------------------------------------------------------
// Properties

void Builder::applyProperties(FbxObject* object, const FbxDocRecord* props, bool fromTemplate,
                              bool onlyExisting)
{
    if (!props) return;
    for (const FbxDocRecord& p : props->children())
        if (p.name() == "P" || p.name() == "Property") applyProperty(object, p, fromTemplate, onlyExisting);
}

void Builder::applyProperty(FbxObject* object, const FbxDocRecord& p, bool fromTemplate, bool onlyExisting)
{
    const std::vector<FbxDocValue>& v = p.values();
    if (v.empty() || !v[0].isString() || v[0].toString().empty()) return;
    const std::string& name = v[0].toString();
    bool seven = p.name() == "P";
    std::string type = p.stringAt(1);
    std::string label = seven ? p.stringAt(2) : std::string();
    std::string flags = p.stringAt(seven ? 3 : 2);
    size_t first = seven ? 4 : 3;

    FbxProperty prop = object->FindProperty(name.c_str());
    if (!prop.IsValid()) {
        if (onlyExisting) return;
        const FbxDataType* dt = &FbxDataType::FromTypeName(type.c_str());
        if (!dt->Valid() && dt != &FbxCompoundDT && !label.empty()) dt = &FbxDataType::FromTypeName(label.c_str());
        prop = object->AddProperty(name.c_str(), *dt);
        if (!prop.IsValid()) return;
        prop.GetData()->mTypeName = type;
        prop.GetData()->mLabel = label;
    }
    FbxPropertyData* d = prop.GetData();
    d->mFlags |= FbxPropertyFlags::FromText(flags.c_str());
    if (!fromTemplate) {
        d->mFlags |= FbxPropertyFlags::eImported;
        d->mFromFile = true;
    }
    int n = 0;
    bool gotLong = false, gotString = false;
    for (size_t i = first; i < v.size(); ++i) {
        const FbxDocValue& x = v[i];
        if (x.isString()) {
            if (!gotString) d->mString = x.toString();
            gotString = true;
            continue;
        }
        if (!x.isNumber()) continue;
        double num = x.type() == 'C' ? (x.toBool() ? 1.0 : 0.0) : x.toDouble();
        if (!gotLong) {
            bool fits = num == num && std::fabs(num) < 9.2e18;
            d->mLong = x.isInteger() && x.type() != 'C' ? FbxLongLong(x.toInt64()) : (fits ? FbxLongLong(num) : 0);
            gotLong = true;
            EFbxType kind = d->mType ? d->mType->GetType() : eFbxUndefined;
            if (!fits && !x.isInteger() && (kind == eFbxTime || kind == eFbxLongLong || kind == eFbxULongLong)) {
                char shown[32];
                std::snprintf(shown, sizeof shown, "%g", num);
                warn(std::string("property \"") + name + "\" of \"" + object->GetName() +
                     "\": a 64-bit integer cannot hold the value " + shown + "; 0 is used");
            }
        }
        if (n < 4) d->mValue[n++] = num;
    }
}

// ---------------------------------------------------------------------------
// Objects

void Builder::readTemplates()
{
    const FbxDocRecord* defs = mDoc.root().child("Definitions");
    if (!defs) return;
    for (const FbxDocRecord& type : defs->children()) {
        if (type.name() != "ObjectType") continue;
        for (const FbxDocRecord& t : type.children()) {
            if (t.name() != "PropertyTemplate") continue;
            const FbxDocRecord* props = propertiesOf(t);
            std::string key = type.stringAt(0) + "|" + t.stringAt(0);
            if (props && !mTemplates.count(key)) mTemplates[key] = props;
        }
    }
}

std::shared_ptr<const FbxObject::SharedProperties> Builder::sharedDefaults(const FbxDocRecord* props)
{
    // Parsed once on a scratch object, then copied out.
    FbxObject* scratch = FbxObject::Create(mScene->GetFbxManager(), "");
    applyProperties(scratch, props, true);
    auto shared = std::make_shared<FbxObject::SharedProperties>();
    shared->reserve(size_t(scratch->GetPropertyCount()));
    for (int i = 0; i < scratch->GetPropertyCount(); ++i) shared->push_back(*scratch->GetPropertyAt(i).GetData());
    scratch->Destroy();
    return shared;
}

FbxNodeAttribute* Builder::createAttribute(const std::string& sub, const std::string& name)
{
    if (sub == "Null") return FbxNull::Create(mScene, name.c_str());
    if (sub == "LimbNode" || sub == "Limb" || sub == "Root" || sub == "Effector" || sub == "Skeleton")
        return FbxSkeleton::Create(mScene, name.c_str());
    if (sub == "Camera" || sub == "CameraStereo") {
        FbxCamera* c = FbxCamera::Create(mScene, name.c_str());
        c->SetStereo(sub == "CameraStereo");
        return c;
    }
    if (sub == "Light") return FbxLight::Create(mScene, name.c_str());
    if (sub == "CameraSwitcher") return FbxCameraSwitcher::Create(mScene, name.c_str());
    if (sub == "LodGroup" || sub == "LODGroup") return FbxLODGroup::Create(mScene, name.c_str());
    if (sub == "Marker" || sub == "IKEffector" || sub == "FKEffector") return FbxMarker::Create(mScene, name.c_str());
    FbxNodeAttribute* a = FbxNodeAttribute::Create(mScene, name.c_str());
    a->SetAttributeType(FbxNodeAttribute::eUnknown);
    return a;
}

FbxGeometry* Builder::createGeometry(const std::string& sub, const std::string& name)
{
    const char* n = name.c_str();
    if (sub == "Mesh") return FbxMesh::Create(mScene, n);
    if (sub == "NurbsSurface" || sub == "Nurb" || sub == "Nurbs") {
        FbxNurbs* s = FbxNurbs::Create(mScene, n);
        s->SetSurfaceKind(sub == "NurbsSurface");
        return s;
    }
    if (sub == "NurbsCurve") return FbxNurbsCurve::Create(mScene, n);
    if (sub == "Line") return FbxLine::Create(mScene, n);
    if (sub == "Patch") return FbxPatch::Create(mScene, n);
    if (sub == "TrimNurbsSurface") return FbxTrimNurbsSurface::Create(mScene, n);
    if (sub == "Boundary") return FbxBoundary::Create(mScene, n);
    return nullptr;
}

FbxObject* Builder::createObject(const FbxDocRecord& r, const std::string& name, const std::string& sub)
{
    const std::string& rn = r.name();
    const char* n = name.c_str();
    FbxObject* o = nullptr;
    if (rn == "Model") {
        o = FbxNode::Create(mScene, n);
    } else if (rn == "NodeAttribute") {
        o = createAttribute(sub, name);
    } else if (rn == "Geometry") {
        if (sub == "Shape")
            o = FbxShape::Create(mScene, n);
        else
            o = createGeometry(sub, name);
    } else if (rn == "Material") {
        std::string model = lower(childString(r, "ShadingModel"));
        if (model == "phong")
            o = FbxSurfacePhong::Create(mScene, n);
        else
            o = FbxSurfaceLambert::Create(mScene, n);
    } else if (rn == "Texture") {
        o = FbxFileTexture::Create(mScene, n);
    } else if (rn == "LayeredTexture") {
        o = FbxLayeredTexture::Create(mScene, n);
    } else if (rn == "Video") {
        o = FbxVideo::Create(mScene, n);
    } else if (rn == "Deformer") {
        if (sub == "Skin") o = FbxSkin::Create(mScene, n);
        else if (sub == "Cluster") o = FbxCluster::Create(mScene, n);
        else if (sub == "BlendShape") o = FbxBlendShape::Create(mScene, n);
        else if (sub == "BlendShapeChannel") o = FbxBlendShapeChannel::Create(mScene, n);
    } else if (rn == "Pose") {
        o = FbxPose::Create(mScene, n);
    } else if (rn == "AnimationStack") {
        o = FbxAnimStack::Create(mScene, n);
    } else if (rn == "AnimationLayer") {
        o = FbxAnimLayer::Create(mScene, n);
    } else if (rn == "AnimationCurveNode") {
        o = FbxAnimCurveNode::Create(mScene, n);
    } else if (rn == "AnimationCurve") {
        o = FbxAnimCurve::Create(mScene, n);
    }
    if (!o) return nullptr;
    o->SetTypeName(sub.c_str());
    std::string key = rn + "|" + o->GetClassName();
    auto t = mTemplates.find(key);
    if (t != mTemplates.end()) {
        // The template's values for the properties the class holds; its
        // other properties stay shared by every object of the kind.
        applyProperties(o, t->second, true, true);
        std::shared_ptr<const FbxObject::SharedProperties>& shared = mShared[key];
        if (!shared) shared = sharedDefaults(t->second);
        o->SetSharedProperties(shared);
    }
    applyProperties(o, propertiesOf(r), false);
    readSpecifics(o, r);
    return o;
}

void Builder::readSpecifics(FbxObject* o, const FbxDocRecord& r)
{
    if (FbxSkeleton* s = FbxCast<FbxSkeleton>(o)) readSkeletonType(s, o->GetTypeName(), r);
    else if (FbxSurfaceMaterial* m = FbxCast<FbxSurfaceMaterial>(o)) readMaterial(m, r);
    else if (FbxGeometry* g = FbxCast<FbxGeometry>(o)) readGeometry(g, r);
    else if (FbxShape* sh = FbxCast<FbxShape>(o)) {
        std::vector<int32_t> idx;
        childInts(r, "Indexes", idx);
        sh->IndexStorage().assign(idx.begin(), idx.end());
        childDoubles(r, "Vertices", mTmpDoubles);
        for (size_t i = 0; i + 2 < mTmpDoubles.size(); i += 3)
            sh->OffsetStorage().emplace_back(mTmpDoubles[i], mTmpDoubles[i + 1], mTmpDoubles[i + 2]);
    } else if (FbxSkin* sk = FbxCast<FbxSkin>(o)) readSkin(sk, r);
    else if (FbxCluster* c = FbxCast<FbxCluster>(o)) readCluster(c, r);
    else if (FbxBlendShapeChannel* bc = FbxCast<FbxBlendShapeChannel>(o)) childDoubles(r, "FullWeights", bc->FullWeightStorage());
    else if (FbxVideo* v = FbxCast<FbxVideo>(o)) readVideo(v, r);
    else if (FbxFileTexture* t = FbxCast<FbxFileTexture>(o)) readTexture(t, r);
    else if (FbxLayeredTexture* lt = FbxCast<FbxLayeredTexture>(o)) {
        std::vector<int32_t> modes;
        childInts(r, "BlendModes", modes);
        lt->BlendModeStorage().assign(modes.begin(), modes.end());
        childDoubles(r, "Alphas", lt->AlphaStorage());
    } else if (FbxAnimCurve* ac = FbxCast<FbxAnimCurve>(o)) readCurve(ac, r);
    else if (FbxAnimCurveNode* cn = FbxCast<FbxAnimCurveNode>(o)) readCurveChannels(cn, r);
    else if (FbxPose* p = FbxCast<FbxPose>(o)) {
        std::string type = childString(r, "Type");
        if (type.empty()) type = o->GetTypeName();
        p->SetIsBindPose(type != "RestPose");
    }
}

void Builder::readSkeletonType(FbxSkeleton* s, const std::string& sub, const FbxDocRecord& r)
{
    static const struct { const char* name; FbxSkeleton::EType type; } kinds[] = {
        {"Root", FbxSkeleton::eRoot}, {"Limb", FbxSkeleton::eLimb},
        {"LimbNode", FbxSkeleton::eLimbNode}, {"Effector", FbxSkeleton::eEffector}};
    for (const auto& k : kinds)
        if (sub == k.name) {
            s->SetSkeletonType(k.type);
            return;
        }
    // "TypeFlags": "Skeleton", "Root" and the like.
    if (const FbxDocRecord* flags = r.child("TypeFlags"))
        for (const FbxDocValue& v : flags->values())
            for (const auto& k : kinds)
                if (v.toString() == k.name) {
                    s->SetSkeletonType(k.type);
                    return;
                }
}

void Builder::readMaterial(FbxSurfaceMaterial* m, const FbxDocRecord& r)
{
    std::string model = childString(r, "ShadingModel");
    if (!model.empty()) m->ShadingModel.Set(FbxString(model));
    m->MultiLayer.Set(r.child("MultiLayer") && r.child("MultiLayer")->int32At(0) != 0);
    // Older writers state only the legacy names; take them where the
    // standard property was not given.
    static const char* const pairs[][2] = {
        {"DiffuseColor", "Diffuse"}, {"AmbientColor", "Ambient"}, {"EmissiveColor", "Emissive"},
        {"SpecularColor", "Specular"}, {"ShininessExponent", "Shininess"},
        {"ReflectionColor", "Reflection"}};
    for (const auto& pr : pairs) {
        FbxProperty standard = m->FindProperty(pr[0]);
        FbxProperty legacy = m->FindProperty(pr[1]);
        if (!standard.IsValid() || !legacy.IsValid() || standard.GetData()->mFromFile ||
            !legacy.GetData()->mFromFile)
            continue;
        for (int i = 0; i < 4; ++i) standard.GetData()->mValue[i] = legacy.GetData()->mValue[i];
    }
}

void Builder::readGeometry(FbxGeometry* g, const FbxDocRecord& r)
{
    if (FbxMesh* mesh = FbxCast<FbxMesh>(g)) {
        readMesh(mesh, r);
        return;
    }
    // Control points of the other kinds: "Points" (x, y, z, w) for NURBS,
    // "Points" (x, y, z) for lines.
    childDoubles(r, "Points", mTmpDoubles);
    int stride = FbxCast<FbxLine>(g) ? 3 : 4;
    std::vector<FbxVector4>& cps = g->ControlPointStorage();
    for (size_t i = 0; i + size_t(stride) - 1 < mTmpDoubles.size(); i += size_t(stride))
        cps.emplace_back(mTmpDoubles[i], mTmpDoubles[i + 1], mTmpDoubles[i + 2],
                         stride == 4 ? mTmpDoubles[i + 3] : 1.0);
    if (FbxNurbs* s = FbxCast<FbxNurbs>(g)) {
        // Surfaces store their orders as "NurbsSurfaceOrder" (curves use
        // "Order"); a bare "Order" pair is taken when that is missing.
        std::vector<int32_t> v;
        childInts(r, r.child("NurbsSurfaceOrder") ? "NurbsSurfaceOrder" : "Order", v);
        if (v.size() >= 2) s->SetOrder(v[0], v[1]);
        childInts(r, "Dimensions", v);
        if (v.size() >= 2) s->SetCounts(v[0], v[1]);
        childInts(r, "Step", v);
        if (v.size() >= 2) s->SetStep(v[0], v[1]);
        childDoubles(r, "KnotVectorU", s->UKnots());
        childDoubles(r, "KnotVectorV", s->VKnots());
        if (const FbxDocRecord* f = r.child("Form")) {
            s->mFormU = f->stringAt(0, "Open");
            s->mFormV = f->stringAt(1, s->mFormU);
        }
    } else if (FbxNurbsCurve* c = FbxCast<FbxNurbsCurve>(g)) {
        if (const FbxDocRecord* o = r.child("Order")) c->SetOrder(o->int32At(0, 4));
        if (const FbxDocRecord* d = r.child("Dimension")) c->mDimension = d->int32At(0, 3);
        c->mForm = childString(r, "Form");
        childDoubles(r, "KnotVector", c->Knots());
    } else if (FbxLine* l = FbxCast<FbxLine>(g)) {
        std::vector<int32_t> v;
        childInts(r, "PointsIndex", v);
        l->PointIndices().assign(v.begin(), v.end());
        childInts(r, "EndPointsIndex", v);
        l->EndPointIndices().assign(v.begin(), v.end());
    }
    readLayers(g, r);
}

void Builder::readMesh(FbxMesh* mesh, const FbxDocRecord& r)
{
    if (const FbxDocRecord* v = r.child("Vertices")) {
        const std::vector<double>& data = arrayDoubles(*v, mTmpDoubles);
        size_t n = data.size() / 3;
        std::vector<FbxVector4>& cps = mesh->ControlPointStorage();
        cps.resize(n);
        for (size_t i = 0; i < n; ++i) cps[i] = FbxVector4(data[3 * i], data[3 * i + 1], data[3 * i + 2]);
        if (data.size() % 3) warn(std::string("mesh \"") + mesh->GetName() + "\": vertex array length is not a multiple of 3");
        releaseValues(v);
    }
    if (const FbxDocRecord* p = r.child("PolygonVertexIndex")) {
        std::vector<int32_t> tmp;
        const std::vector<int32_t>& idx = arrayInts(*p, tmp);
        int replaced = mesh->SetPolygonsFromFileIndices(idx.data(), idx.size());
        if (replaced > 0)
            warn(std::string("mesh \"") + mesh->GetName() + "\": " + std::to_string(replaced) +
                 " polygon vertex indices outside the control points were replaced by 0");
        releaseValues(p);
    }
    if (const FbxDocRecord* e = r.child("Edges")) {
        std::vector<int32_t> tmp;
        const std::vector<int32_t>& edges = arrayInts(*e, tmp);
        mesh->EdgeStorage().assign(edges.begin(), edges.end());
        releaseValues(e);
    }
    readLayers(mesh, r);
}

// Fills a direct array of tuples from a child record.
template <class T, class Make>
void fillDirect(FbxLayerElementArrayTemplate<T>& array, const FbxDocRecord* rec, int stride, Make make)
{
    if (!rec) return;
    std::vector<double> tmp;
    const std::vector<double>& v = arrayDoubles(*rec, tmp);
    size_t n = v.size() / size_t(stride);
    std::vector<T>& out = array.Storage();
    out.resize(n);
    for (size_t i = 0; i < n; ++i) out[i] = make(&v[i * size_t(stride)]);
    releaseValues(rec);
}

void fillIndex(FbxLayerElementArrayTemplate<int>& array, const FbxDocRecord* rec)
{
    if (!rec) return;
    std::vector<int32_t> tmp;
    const std::vector<int32_t>& v = arrayInts(*rec, tmp);
    array.Storage().assign(v.begin(), v.end());
    releaseValues(rec);
}

template <class T> int countBadIndices(const FbxLayerElementTemplate<T>* e)
{
    if (!e->UsesIndexArray()) return 0;
    int bad = 0;
    int count = e->GetDirectArray().GetCount();
    for (int i : e->GetIndexArray().Storage()) bad += i < 0 || i >= count;
    return bad;
}

// The number of values an element's mapping asks for (-1: no fixed count).
static int mappedCount(const FbxGeometry* g, FbxLayerElement::EMappingMode mapping)
{
    const FbxMesh* mesh = FbxCast<FbxMesh>(g);
    switch (mapping) {
    case FbxLayerElement::eByControlPoint: return g->GetControlPointsCount();
    case FbxLayerElement::eByPolygonVertex: return mesh ? mesh->GetPolygonVertexCount() : -1;
    case FbxLayerElement::eByPolygon: return mesh ? mesh->GetPolygonCount() : -1;
    case FbxLayerElement::eByEdge: return mesh ? mesh->GetMeshEdgeCount() : -1;
    case FbxLayerElement::eAllSame: return 1;
    default: return -1;
    }
}

// Notes an element whose array is shorter than its mapping needs (the
// missing values read as zero).
void Builder::checkLength(FbxGeometry* g, const std::string& rn, FbxLayerElement* e)
{
    int need = mappedCount(g, e->GetMappingMode());
    if (need < 0) return;
    int have = -1;
    if (auto* t = dynamic_cast<FbxLayerElementTemplate<FbxVector4>*>(e))
        have = t->UsesIndexArray() ? t->GetIndexArray().GetCount() : t->GetDirectArray().GetCount();
    else if (auto* t = dynamic_cast<FbxLayerElementTemplate<FbxVector2>*>(e))
        have = t->UsesIndexArray() ? t->GetIndexArray().GetCount() : t->GetDirectArray().GetCount();
    else if (auto* t = dynamic_cast<FbxLayerElementTemplate<FbxColor>*>(e))
        have = t->UsesIndexArray() ? t->GetIndexArray().GetCount() : t->GetDirectArray().GetCount();
    if (have >= 0 && have < need)
        warn(std::string("geometry \"") + g->GetName() + "\": " + rn + " has " + std::to_string(have) +
             " values where its mapping needs " + std::to_string(need));
}

FbxLayerElement* Builder::readElement(FbxGeometry* g, const FbxDocRecord& e)
{
    const std::string& rn = e.name();
    bool known = false;
    FbxLayerElement::EMappingMode mapping = mappingOf(childString(e, "MappingInformationType"), known);
    if (!known) {
        warn(std::string("geometry \"") + g->GetName() + "\": " + rn +
             " without a known mapping type was skipped");
        return nullptr;
    }
    FbxLayerElement::EReferenceMode ref = referenceOf(childString(e, "ReferenceInformationType"));
    std::string name = childString(e, "Name");
    const char* n = name.c_str();
    FbxLayerElement* out = nullptr;
    int bad = 0;
    // The modes go on before the arrays are checked against them.
    auto modes = [&](FbxLayerElement* el) {
        el->SetMappingMode(mapping);
        el->SetReferenceMode(ref);
    };
    auto vec3 = [](const double* d) { return FbxVector4(d[0], d[1], d[2], 1.0); };
    if (rn == "LayerElementNormal" || rn == "LayerElementBinormal" || rn == "LayerElementTangent") {
        FbxLayerElementTemplate<FbxVector4>* t;
        std::string base;
        if (rn == "LayerElementNormal") { t = FbxLayerElementNormal::Create(g, n); base = "Normals"; }
        else if (rn == "LayerElementBinormal") { t = FbxLayerElementBinormal::Create(g, n); base = "Binormals"; }
        else { t = FbxLayerElementTangent::Create(g, n); base = "Tangents"; }
        fillDirect(t->GetDirectArray(), e.child(base.c_str()), 3, vec3);
        const FbxDocRecord* idx = e.child((base + "Index").c_str());
        if (!idx) idx = e.child((base.substr(0, base.size() - 1) + "Index").c_str());
        fillIndex(t->GetIndexArray(), idx);
        modes(t);
        bad = countBadIndices(t);
        out = t;
    } else if (rn == "LayerElementUV" || (startsWith(rn, "LayerElement") && rn.size() > 14 &&
                                          rn.compare(rn.size() - 2, 2, "UV") == 0)) {
        FbxLayerElementUV* t = FbxLayerElementUV::Create(g, n);
        fillDirect(t->GetDirectArray(), e.child("UV"), 2, [](const double* d) { return FbxVector2(d[0], d[1]); });
        fillIndex(t->GetIndexArray(), e.child("UVIndex"));
        modes(t);
        bad = countBadIndices(t);
        out = t;
    } else if (rn == "LayerElementColor") {
        FbxLayerElementVertexColor* t = FbxLayerElementVertexColor::Create(g, n);
        fillDirect(t->GetDirectArray(), e.child("Colors"), 4,
                   [](const double* d) { return FbxColor(d[0], d[1], d[2], d[3]); });
        fillIndex(t->GetIndexArray(), e.child("ColorIndex"));
        modes(t);
        bad = countBadIndices(t);
        out = t;
    } else if (rn == "LayerElementMaterial") {
        FbxLayerElementMaterial* t = FbxLayerElementMaterial::Create(g, n);
        fillIndex(t->GetIndexArray(), e.child("Materials"));
        out = t;
    } else if (rn == "LayerElementPolygonGroup") {
        FbxLayerElementPolygonGroup* t = FbxLayerElementPolygonGroup::Create(g, n);
        fillIndex(t->GetIndexArray(), e.child("PolygonGroup"));
        out = t;
    } else if (rn == "LayerElementSmoothing") {
        FbxLayerElementSmoothing* t = FbxLayerElementSmoothing::Create(g, n);
        fillIndex(t->GetDirectArray(), e.child("Smoothing"));
        out = t;
    } else if (rn == "LayerElementVisibility" || rn == "LayerElementHole") {
        FbxLayerElementTemplate<bool>* t;
        if (rn == "LayerElementVisibility") t = FbxLayerElementVisibility::Create(g, n);
        else t = FbxLayerElementHole::Create(g, n);
        std::vector<int32_t> v;
        childInts(e, rn == "LayerElementHole" ? "Hole" : "Visibility", v);
        t->GetDirectArray().Storage().assign(v.begin(), v.end());
        out = t;
    } else if (rn == "LayerElementEdgeCrease" || rn == "LayerElementVertexCrease") {
        FbxLayerElementCrease* t = FbxLayerElementCrease::Create(g, n);
        bool edge = rn == "LayerElementEdgeCrease";
        childDoubles(e, edge ? "EdgeCrease" : "VertexCrease", t->GetDirectArray().Storage());
        out = t;
    } else if (rn == "LayerElementTexture" || rn.find("Textures") != std::string::npos) {
        FbxLayerElementTexture* t = FbxLayerElementTexture::Create(g, n);
        fillIndex(t->GetIndexArray(), e.child("TextureId"));
        if (const FbxDocRecord* a = e.child("TextureAlpha")) t->mAlpha = a->doubleAt(0, 1.0);
        out = t;
    } else {
        return nullptr;  // user data and kinds the scene does not keep
    }
    modes(out);
    if (bad > 0)
        warn(std::string("geometry \"") + g->GetName() + "\": " + rn + " has " + std::to_string(bad) +
             " indices outside its data");
    checkLength(g, rn, out);
    return out;
}

// Puts an element into a layer's slot for its record name; false when taken.
static bool place(FbxLayer* layer, const std::string& rn, FbxLayerElement* e)
{
    auto set = [&](auto getter, auto setter, auto* typed) {
        if ((layer->*getter)()) return false;
        (layer->*setter)(typed);
        return true;
    };
    if (rn == "LayerElementNormal") return set(&FbxLayer::GetNormals, &FbxLayer::SetNormals, static_cast<FbxLayerElementNormal*>(e));
    if (rn == "LayerElementBinormal") return set(&FbxLayer::GetBinormals, &FbxLayer::SetBinormals, static_cast<FbxLayerElementBinormal*>(e));
    if (rn == "LayerElementTangent") return set(&FbxLayer::GetTangents, &FbxLayer::SetTangents, static_cast<FbxLayerElementTangent*>(e));
    if (rn == "LayerElementColor") return set(&FbxLayer::GetVertexColors, &FbxLayer::SetVertexColors, static_cast<FbxLayerElementVertexColor*>(e));
    if (rn == "LayerElementMaterial") return set(&FbxLayer::GetMaterials, &FbxLayer::SetMaterials, static_cast<FbxLayerElementMaterial*>(e));
    if (rn == "LayerElementPolygonGroup") return set(&FbxLayer::GetPolygonGroups, &FbxLayer::SetPolygonGroups, static_cast<FbxLayerElementPolygonGroup*>(e));
    if (rn == "LayerElementSmoothing") return set(&FbxLayer::GetSmoothing, &FbxLayer::SetSmoothing, static_cast<FbxLayerElementSmoothing*>(e));
    if (rn == "LayerElementVisibility") return set(&FbxLayer::GetVisibility, &FbxLayer::SetVisibility, static_cast<FbxLayerElementVisibility*>(e));
    if (rn == "LayerElementHole") return set(&FbxLayer::GetHole, &FbxLayer::SetHole, static_cast<FbxLayerElementHole*>(e));
    if (rn == "LayerElementEdgeCrease") return set(&FbxLayer::GetEdgeCrease, &FbxLayer::SetEdgeCrease, static_cast<FbxLayerElementCrease*>(e));
    if (rn == "LayerElementVertexCrease") return set(&FbxLayer::GetVertexCrease, &FbxLayer::SetVertexCrease, static_cast<FbxLayerElementCrease*>(e));
    FbxLayerElement::EType channel = FbxLayerElement::eTextureDiffuse;
    std::string middle = rn.substr(std::strlen("LayerElement"));
    if (rn == "LayerElementUV" || rn == "LayerElementTexture") {
        channel = FbxLayerElement::eTextureDiffuse;
    } else if (middle.size() > 2 && middle.compare(middle.size() - 2, 2, "UV") == 0) {
        channel = channelOf(middle.substr(0, middle.size() - 2));
    } else {
        size_t at = middle.find("Textures");
        std::string ch = middle.substr(0, at);
        if (!ch.empty() && ch.back() == '_') ch.pop_back();
        channel = channelOf(ch);
    }
    if (channel == FbxLayerElement::eUnknown) return false;
    if (e->GetType() == FbxLayerElement::eUV) {
        if (layer->GetUVs(channel)) return false;
        layer->SetUVs(static_cast<FbxLayerElementUV*>(e), channel);
        return true;
    }
    if (layer->GetTextures(channel)) return false;
    layer->SetTextures(channel, static_cast<FbxLayerElementTexture*>(e));
    return true;
}

void Builder::readLayers(FbxGeometry* g, const FbxDocRecord& r)
{
    struct Elem { const std::string* rn; int index; FbxLayerElement* e; bool placed; };
    std::vector<Elem> elems;
    for (const FbxDocRecord& c : r.children()) {
        if (!startsWith(c.name(), "LayerElement")) continue;
        FbxLayerElement* e = readElement(g, c);
        if (e) elems.push_back({&c.name(), c.int32At(0), e, false});
    }
    if (elems.empty()) return;
    // Layer numbers come from the file: keep them below a sane bound.
    const int kMaxLayers = 256;
    auto layerAt = [&](int index) -> FbxLayer* {
        if (index < 0 || index >= kMaxLayers) return nullptr;
        while (g->GetLayerCount() <= index) g->CreateLayer();
        return g->GetLayer(index);
    };
    for (const FbxDocRecord& l : r.children()) {
        if (l.name() != "Layer") continue;
        FbxLayer* layer = layerAt(l.int32At(0));
        if (!layer) continue;
        for (const FbxDocRecord& le : l.children()) {
            if (le.name() != "LayerElement") continue;
            std::string type = childString(le, "Type");
            int typed = le.child("TypedIndex") ? le.child("TypedIndex")->int32At(0) : 0;
            for (Elem& el : elems)
                if (!el.placed && *el.rn == type && el.index == typed) {
                    el.placed = place(layer, type, el.e);
                    break;
                }
        }
    }
    // Elements no layer lists go to the layer of their own number.
    for (Elem& el : elems)
        if (!el.placed)
            if (FbxLayer* layer = layerAt(el.index)) el.placed = place(layer, *el.rn, el.e);
}

void Builder::readSkin(FbxSkin* s, const FbxDocRecord& r)
{
    std::string type = lower(childString(r, "SkinningType"));
    if (type == "rigid") s->SetSkinningType(FbxSkin::eRigid);
    else if (type == "dualquaternion") s->SetSkinningType(FbxSkin::eDualQuaternion);
    else if (type == "blend") s->SetSkinningType(FbxSkin::eBlend);
    else s->SetSkinningType(FbxSkin::eLinear);
    if (const FbxDocRecord* a = r.child("Link_DeformAcuracy")) s->SetDeformAccuracy(a->doubleAt(0, 50.0));
    std::vector<int32_t> idx;
    childInts(r, "Indexes", idx);
    s->BlendIndexStorage().assign(idx.begin(), idx.end());
    childDoubles(r, "BlendWeights", s->BlendWeightStorage());
}

void Builder::readCluster(FbxCluster* c, const FbxDocRecord& r)
{
    std::vector<int32_t> idx;
    childInts(r, "Indexes", idx);
    std::vector<double>& w = c->WeightStorage();
    childDoubles(r, "Weights", w);
    if (w.size() != idx.size()) {
        warn(std::string("cluster \"") + c->GetName() + "\": " + std::to_string(idx.size()) +
             " indices but " + std::to_string(w.size()) + " weights; the extra entries were dropped");
        size_t n = std::min(w.size(), idx.size());
        idx.resize(n);
        w.resize(n);
    }
    c->IndexStorage().assign(idx.begin(), idx.end());
    std::string mode = lower(childString(r, "Mode"));
    if (mode == "additive") c->SetLinkMode(FbxCluster::eAdditive);
    else if (mode == "total1" || mode == "totalone") c->SetLinkMode(FbxCluster::eTotalOne);
    FbxAMatrix link, transform, associate;
    bool hasLink = childMatrix(r, "TransformLink", link);
    bool hasTransform = childMatrix(r, "Transform", transform);
    if (hasLink) c->SetTransformLinkMatrix(link);
    // The interface gives the mesh's world matrix at bind time; the file
    // stores it relative to the link.
    if (hasTransform) c->SetTransformMatrix(link * transform);
    if (childMatrix(r, "TransformAssociateModel", associate)) c->SetTransformAssociateModelMatrix(associate);
    FbxAMatrix parent;
    if (childMatrix(r, "TransformParent", parent)) c->SetTransformParentMatrix(parent);
    if (const FbxDocRecord* u = r.child("UserData")) {
        c->mUserDataId = u->stringAt(0);
        c->mUserData = u->stringAt(1);
    }
}

void Builder::readVideo(FbxVideo* v, const FbxDocRecord& r)
{
    std::string file = childString(r, "Filename");
    if (file.empty()) file = childString(r, "FileName");
    if (file.empty()) {
        FbxProperty path = v->FindProperty("Path");
        if (path.IsValid()) file = path.Get<std::string>();
    }
    v->SetOriginalFileName(file.c_str());
    v->SetRelativeFileName(childString(r, "RelativeFilename").c_str());
    if (const FbxDocRecord* c = r.child("Content")) {
        std::string bytes;
        for (const FbxDocValue& x : c->values()) {
            if (x.type() == 'R') bytes += x.toString();
            else if (x.type() == 'S' && !x.toString().empty())
                warn(std::string("video \"") + v->GetName() + "\": embedded content that is not valid base64 was ignored");
        }
        v->SetContent(std::move(bytes));
    }
    if (const FbxDocRecord* m = r.child("UseMipMap")) v->ImageTextureSetMipMap(m->int32At(0) != 0);
}

void Builder::readTexture(FbxFileTexture* t, const FbxDocRecord& r)
{
    std::string file = childString(r, "FileName");
    if (file.empty()) file = childString(r, "Filename");
    t->SetOriginalFileName(file.c_str());
    t->SetRelativeFileName(childString(r, "RelativeFilename").c_str());
    t->mMediaName = childString(r, "Media");
}

void Builder::readCurve(FbxAnimCurve* c, const FbxDocRecord& r)
{
    if (const FbxDocRecord* d = r.child("Default")) c->SetDefaultValue(d->doubleAt(0));
    std::vector<int64_t> times;
    if (const FbxDocRecord* t = r.child("KeyTime"))
        if (!t->toInt64s(times)) times.clear();
    std::vector<double> values;
    childDoubles(r, "KeyValueFloat", values);
    if (values.empty()) childDoubles(r, "KeyValueDouble", values);
    if (times.size() != values.size())
        warn(std::string("curve \"") + c->GetName() + "\": " + std::to_string(times.size()) + " key times but " +
             std::to_string(values.size()) + " values; the extra ones were dropped");
    size_t n = std::min(times.size(), values.size());
    std::vector<FbxCurveKey>& keys = c->KeyStorage();
    keys.resize(n);
    for (size_t i = 0; i < n; ++i) {
        keys[i].time = times[i];
        keys[i].value = values[i];
    }
    std::vector<int32_t> flags, refs;
    childInts(r, "KeyAttrFlags", flags);
    childInts(r, "KeyAttrRefCount", refs);
    std::vector<uint32_t> words;
    if (const FbxDocRecord* d = r.child("KeyAttrDataFloat")) {
        std::vector<float> f;
        const FbxDocValue* a = d->value(0);
        const std::vector<float>* src = &f;
        if (a && a->type() == 'f' && d->valueCount() == 1) src = &a->floats();
        else if (!d->toFloats(f)) f.clear();
        words.resize(src->size());
        if (!src->empty()) std::memcpy(words.data(), src->data(), src->size() * sizeof(float));
    }
    if (n > 0 && !flags.empty() &&
        !FbxApplyKeyAttributes(keys, flags.data(), flags.size(), words.data(), words.size(), refs.data(),
                               refs.size()))
        warn(std::string("curve \"") + c->GetName() + "\": key attribute counts do not match the keys");
    bool sorted = std::is_sorted(keys.begin(), keys.end(),
                                 [](const FbxCurveKey& a, const FbxCurveKey& b) { return a.time < b.time; });
    if (!sorted) {
        std::stable_sort(keys.begin(), keys.end(),
                         [](const FbxCurveKey& a, const FbxCurveKey& b) { return a.time < b.time; });
        warn(std::string("curve \"") + c->GetName() + "\": key times were not increasing and were sorted");
    }
    auto extrapolation = [&](const char* name, int& type, int& repetition) {
        const FbxDocRecord* e = r.child(name);
        if (!e) return;
        if (const FbxDocRecord* t = e->child("Type"))
            if (const FbxDocValue* v = t->value(0)) type = FbxExtrapolationFromLetter(letterOf(*v));
        if (const FbxDocRecord* rep = e->child("Repetition")) repetition = rep->int32At(0, -1);
    };
    FbxCurveExtrapolation& x = c->Extrapolation();
    extrapolation("Pre-Extrapolation", x.preType, x.preRepetition);
    extrapolation("Post-Extrapolation", x.postType, x.postRepetition);
}

void Builder::readCurveChannels(FbxAnimCurveNode* n, const FbxDocRecord& r)
{
    const FbxDocRecord* props = propertiesOf(r);
    if (!props) return;
    for (const FbxDocRecord& p : props->children()) {
        std::string name = p.stringAt(0);
        if (!startsWith(name, "d|") || name.size() < 3) continue;
        FbxProperty prop = n->FindProperty(name.c_str());
        n->AddChannel(name.c_str() + 2, prop.IsValid() ? prop.GetData()->mValue[0] : 0.0);
    }
}

void Builder::readPose(FbxPose* p, const FbxDocRecord& r)
{
    std::vector<double> m;
    for (const FbxDocRecord& pn : r.children()) {
        if (pn.name() != "PoseNode") continue;
        const FbxDocRecord* nodeRec = pn.child("Node");
        if (!nodeRec || !nodeRec->value(0)) continue;
        bool known = false;
        FbxObject* o = nodeRec->value(0)->isString() ? lookup6(nodeRec->stringAt(0), known)
                                                     : lookup7(nodeRec->int64At(0), known);
        FbxNode* node = FbxCast<FbxNode>(o);
        childDoubles(pn, "Matrix", m);
        if (!node || m.size() < 16) {
            warn(std::string("pose \"") + p->GetName() + "\": an entry without a known node or a full matrix was skipped");
            continue;
        }
        bool local = pn.child("Local") && pn.child("Local")->int32At(0) != 0;
        p->Add(node, toMatrix(m), local, false);
    }
}

void Builder::readObjects7()
{
    const FbxDocRecord* objects = mDoc.root().child("Objects");
    if (!objects) return;
    mObjects.reserve(objects->children().size());
    int duplicates = 0;
    for (const FbxDocRecord& r : objects->children()) {
        const FbxDocValue* idValue = r.value(0);
        if (!idValue || !idValue->isInteger()) continue;
        long long id = r.int64At(0);
        if (mById.count(id)) {
            ++duplicates;
            continue;
        }
        std::string name, cls;
        FbxDocument::splitObjectName(r.stringAt(1), name, cls);
        FbxObject* o = createObject(r, name, r.stringAt(2));
        mById[id] = o;  // null: known, of a kind the scene does not keep
        if (!o) continue;
        o->SetUniqueID(id);
        mObjects.push_back({o, &r});
    }
    if (duplicates > 0)
        warn(std::to_string(duplicates) + " objects with an id used before were skipped");
}

// ---------------------------------------------------------------------------
// 6.x objects

void Builder::readModel6(const FbxDocRecord& r, const std::string& name, const std::string& sub)
{
    FbxNode* node = FbxNode::Create(mScene, name.c_str());
    node->SetTypeName(sub.c_str());
    const FbxDocRecord* props = propertiesOf(r);
    applyProperties(node, props, false);
    remember6(key6(r.stringAt(0)), node);
    mObjects.push_back({node, &r});
    FbxNodeAttribute* attr = nullptr;
    if (sub == "Mesh" || sub == "Nurb" || sub == "Patch" || sub == "NurbsCurve" || sub == "Line" ||
        sub == "NurbsSurface") {
        FbxGeometry* g = createGeometry(sub, name);
        if (g) readGeometry(g, r);
        attr = g;
    } else if (!sub.empty() && sub != "Unknown") {
        attr = createAttribute(sub, name);
        if (attr->GetAttributeType() == FbxNodeAttribute::eUnknown) {
            attr->Destroy();
            attr = nullptr;
        }
    }
    if (!attr) return;
    attr->SetTypeName(sub.c_str());
    // The Model's properties hold the attribute's too.
    applyProperties(attr, props, false, true);
    if (FbxSkeleton* s = FbxCast<FbxSkeleton>(attr)) readSkeletonType(s, sub, r);
    if (FbxLight* l = FbxCast<FbxLight>(attr)) {
        FbxProperty cone = node->FindProperty("Cone angle");
        if (cone.IsValid()) l->OuterAngle.Set(cone.Get<double>());
        FbxProperty hot = node->FindProperty("HotSpot");
        if (hot.IsValid()) l->InnerAngle.Set(hot.Get<double>());
    }
    node->AddNodeAttribute(attr);
}

void Builder::readObjects6()
{
    const FbxDocRecord* objects = mDoc.root().child("Objects");
    if (!objects) return;
    for (const FbxDocRecord& r : objects->children()) {
        if (r.name() == "GlobalSettings") {
            applyProperties(&mScene->GetGlobalSettings(), propertiesOf(r), false);
            continue;
        }
        std::string raw = r.stringAt(0);
        if (raw.empty()) continue;
        std::string key = key6(raw);
        std::string name, cls;
        FbxDocument::splitObjectName(raw, name, cls);
        std::string sub = r.stringAt(1);
        if (r.name() == "Model") {
            readModel6(r, name, sub);
            continue;
        }
        FbxObject* o = createObject(r, name, sub);
        remember6(key, o);
        if (o) mObjects.push_back({o, &r});
    }
}

// ---------------------------------------------------------------------------
// Connections

FbxObject* Builder::lookup7(long long id, bool& known) const
{
    auto it = mById.find(id);
    known = it != mById.end();
    return known ? it->second : nullptr;
}

FbxObject* Builder::lookup6(const std::string& name, bool& known) const
{
    auto it = mByName.find(key6(name));
    known = it != mByName.end();
    return known ? it->second : nullptr;
}

void Builder::remember6(const std::string& key, FbxObject* object)
{
    if (!mByName.count(key)) {
        mByName[key] = object;
        return;
    }
    std::vector<FbxObject*>& same = mSameName[key];
    if (same.empty()) same.push_back(mByName[key]);
    same.push_back(object);
}

FbxObject* Builder::lookupSource6(const std::string& name, bool& known)
{
    std::string key = key6(name);
    auto it = mSameName.find(key);
    if (it == mSameName.end()) return lookup6(name, known);
    known = true;
    size_t& used = mSameNameUsed[key];
    FbxObject* o = it->second[std::min(used, it->second.size() - 1)];
    ++used;
    return o;
}

void Builder::connect(const std::string& kind, FbxObject* src, FbxObject* dst, bool dstIsRoot,
                      const std::string& property)
{
    FbxNode* srcNode = FbxCast<FbxNode>(src);
    if (kind == "OO") {
        if (srcNode && (dstIsRoot || FbxCast<FbxNode>(dst))) {
            mLinks.push_back({srcNode, dstIsRoot ? nullptr : static_cast<FbxNode*>(dst)});
            return;
        }
        if (!dst) return;
        // 6.x joins deformers to the mesh's Model: they belong to its geometry.
        if (FbxNode* dstNode = FbxCast<FbxNode>(dst))
            if (FbxCast<FbxDeformer>(src))
                if (FbxGeometry* g = dstNode->GetGeometry()) dst = g;
        dst->ConnectSrcObject(src);
        return;
    }
    if (kind != "OP" || !dst) return;
    FbxAnimCurve* curve = FbxCast<FbxAnimCurve>(src);
    FbxAnimCurveNode* curveNode = FbxCast<FbxAnimCurveNode>(dst);
    if (curve && curveNode && startsWith(property, "d|")) {
        std::string channel = property.substr(2);
        int c = curveNode->GetChannelIndex(channel.c_str());
        if (c < 0) c = curveNode->AddChannel(channel.c_str(), curve->GetDefaultValue());
        curveNode->ConnectToChannel(curve, unsigned(c));
        return;
    }
    FbxProperty p = dst->FindProperty(property.c_str());
    if (!p.IsValid()) {
        // A connection to a property the object lacks: the property is made
        // so that the connection is kept (animation of user properties,
        // textures on custom channels).
        FbxAnimCurveNode* n = FbxCast<FbxAnimCurveNode>(src);
        const FbxDataType& type = !n ? FbxReferenceDT : n->GetChannelsCount() >= 3 ? FbxDouble3DT : FbxDoubleDT;
        p = dst->AddProperty(property.c_str(), type, FbxPropertyFlags::eAnimatable);
        if (n)
            for (unsigned i = 0; i < n->GetChannelsCount() && i < 3; ++i)
                p.GetData()->mValue[i] = n->GetChannelValue(int(i));
    }
    src->ConnectDstProperty(p);
}

void Builder::readConnections()
{
    const FbxDocRecord* conns = mDoc.root().child("Connections");
    if (!conns) return;
    for (const FbxDocRecord& c : conns->children()) {
        if (c.name() != "C" && c.name() != "Connect") continue;
        std::string kind = c.stringAt(0);
        // Property-to-object and property-to-property links (constraints,
        // shader graphs) are of no use to the scene.
        if (kind == "PP" || kind == "PO") continue;
        bool knownSrc = false, knownDst = false;
        FbxObject* src = nullptr;
        FbxObject* dst = nullptr;
        bool dstIsRoot = false;
        const FbxDocValue* s = c.value(1);
        const FbxDocValue* d = c.value(2);
        if (!s || !d) continue;
        if (s->isString()) {
            src = lookupSource6(s->toString(), knownSrc);
            if (key6(d->toString()) == kRootName6) {
                dstIsRoot = knownDst = true;
            } else {
                dst = lookup6(d->toString(), knownDst);
            }
        } else {
            src = lookup7(s->toInt64(), knownSrc);
            if (d->isInteger() && d->toInt64() == 0) {
                dstIsRoot = knownDst = true;
            } else {
                dst = lookup7(d->toInt64(), knownDst);
            }
        }
        if (!knownSrc || !knownDst) {
            ++mDanglingConnections;
            continue;
        }
        if (!src) continue;
        connect(kind, src, dst, dstIsRoot, c.stringAt(3));
    }
    if (mDanglingConnections > 0)
        warn(std::to_string(mDanglingConnections) + " connections name objects that do not exist; they were dropped");
}

bool Builder::finishHierarchy()
{
    // First parent wins; a second parent is dropped with a warning.
    std::unordered_map<FbxNode*, FbxNode*> parent;
    std::vector<Link> kept;
    kept.reserve(mLinks.size());
    for (const Link& l : mLinks) {
        if (l.child == l.parent) {
            mResult.ok = false;
            mResult.error = std::string("node \"") + l.child->GetName() + "\" is its own parent";
            return false;
        }
        auto it = parent.find(l.child);
        if (it != parent.end()) {
            if (it->second != l.parent)
                warn(std::string("node \"") + l.child->GetName() + "\" has a second parent, which was ignored");
            continue;
        }
        parent[l.child] = l.parent;
        kept.push_back(l);
    }
    // Cycle check, linear: each node is walked up once.
    std::unordered_map<FbxNode*, int> state;  // 1 on the current walk, 2 checked
    std::vector<FbxNode*> walk;
    for (const Link& l : kept) {
        walk.clear();
        FbxNode* n = l.child;
        while (n && !state.count(n)) {
            state[n] = 1;
            walk.push_back(n);
            auto it = parent.find(n);
            n = it == parent.end() ? nullptr : it->second;
        }
        if (n && state[n] == 1) {
            mResult.ok = false;
            mResult.error = std::string("the node hierarchy has a cycle through node \"") + n->GetName() + "\"";
            return false;
        }
        for (FbxNode* w : walk) state[w] = 2;
    }
    FbxNode* root = mScene->GetRootNode();
    for (const Link& l : kept) (l.parent ? l.parent : root)->ConnectSrcObject(l.child);
    return true;
}

// ---------------------------------------------------------------------------
// After the connections

void Builder::finishClusters()
{
    std::vector<FbxPose*> poses;
    for (const Entry& e : mObjects)
        if (FbxPose* p = FbxCast<FbxPose>(e.object)) {
            readPose(p, *e.record);
            if (p->IsBindPose()) poses.push_back(p);
        }
    auto bindMatrix = [&](FbxNode* node, FbxAMatrix& m) {
        for (FbxPose* p : poses) {
            int i = p->Find(node);
            if (i >= 0 && !p->IsLocalMatrix(i)) {
                m = toAMatrix(p->GetMatrix(i));
                return true;
            }
        }
        return false;
    };
    for (const Entry& e : mObjects) {
        FbxCluster* c = FbxCast<FbxCluster>(e.object);
        if (!c || (c->HasTransformMatrix() && c->HasTransformLinkMatrix())) continue;
        // Clusters without matrices take them from a bind pose.
        FbxAMatrix m;
        if (!c->HasTransformLinkMatrix() && c->GetLink() && bindMatrix(c->GetLink(), m)) c->SetTransformLinkMatrix(m);
        if (!c->HasTransformMatrix()) {
            FbxSkin* skin = c->GetDstObject<FbxSkin>(0);
            FbxGeometry* g = skin ? skin->GetGeometry() : nullptr;
            FbxNode* meshNode = g ? g->GetNode(0) : nullptr;
            if (meshNode && bindMatrix(meshNode, m)) c->SetTransformMatrix(m);
        }
    }
}

void Builder::finishMedia()
{
    std::map<std::string, const std::string*> written;
    for (const Entry& e : mObjects) {
        if (FbxVideo* v = FbxCast<FbxVideo>(e.object)) {
            std::string resolved;
            if (!v->GetContent().empty()) {
                std::string name = !std::string(v->GetRelativeFileName()).empty() ? v->GetRelativeFileName()
                                                                                  : v->GetOriginalFileName();
                // Two different images of one name get distinct files
                // ("name_2.png"); the same image twice is written once.
                std::string file = fbxmedia::SafeComponent(name);
                auto same = written.find(file);
                if (same != written.end() && same->second != &v->GetContent() && *same->second != v->GetContent()) {
                    size_t dot = file.find_last_of('.');
                    std::string stem = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
                    std::string ext = dot == std::string::npos || dot == 0 ? std::string() : file.substr(dot);
                    for (int k = 2; written.count(file); ++k) file = stem + "_" + std::to_string(k) + ext;
                    name = file;
                }
                if (!file.empty() && !written.count(file)) written[file] = &v->GetContent();
                std::string error;
                resolved = fbxmedia::ExtractMedia(mPath, mExtract, name, v->GetContent(), error, mForceFolder);
                if (resolved.empty())
                    warn(std::string("video \"") + v->GetName() + "\": embedded media not written: " + error);
            }
            if (resolved.empty())
                resolved = fbxmedia::ResolveFileName(v->GetOriginalFileName(), v->GetRelativeFileName(), mPath);
            v->SetFileName(resolved.c_str());
        }
    }
    for (const Entry& e : mObjects) {
        FbxFileTexture* t = FbxCast<FbxFileTexture>(e.object);
        if (!t) continue;
        FbxVideo* v = t->GetVideo();
        std::string name;
        if (v && !v->GetContent().empty() && fbxmedia::FileExists(v->GetFileName()))
            name = v->GetFileName();
        else
            name = fbxmedia::ResolveFileName(t->GetOriginalFileName(), t->GetRelativeFileName(), mPath);
        if (name.empty() && v) name = v->GetFileName();
        t->SetFileName(name.c_str());
    }
}

// 6.x joins textures to the Model; the scene joins them to the material
// channels that the mesh's texture layers name.
void Builder::finishTextures6()
{
    for (const Entry& e : mObjects) {
        FbxNode* node = FbxCast<FbxNode>(e.object);
        if (!node || node->GetSrcObjectCount<FbxTexture>() == 0 || node->GetMaterialCount() == 0) continue;
        FbxMesh* mesh = node->GetMesh();
        FbxLayer* layer = mesh ? mesh->GetLayer(0) : nullptr;
        auto attach = [&](FbxTexture* tex, int materialIndex, FbxLayerElement::EType channel) {
            FbxSurfaceMaterial* m = node->GetMaterial(materialIndex);
            const char* prop = FbxLayerElement::TextureChannelPropertyName(channel);
            if (!tex || !m || !prop) return;
            FbxProperty p = m->FindProperty(prop);
            if (!p.IsValid()) p = m->AddProperty(prop, FbxColor3DT);
            if (p.GetSrcObjectCount<FbxTexture>() == 0) p.ConnectSrcObject(tex);
        };
        bool any = false;
        for (int ch = FbxLayerElement::sTypeTextureStartIndex; layer && ch <= FbxLayerElement::sTypeTextureEndIndex; ++ch) {
            FbxLayerElement::EType channel = FbxLayerElement::EType(ch);
            FbxLayerElementTexture* te = layer->GetTextures(channel);
            if (!te) continue;
            FbxLayerElementMaterial* me = layer->GetMaterials();
            const std::vector<int>& tex = te->GetIndexArray().Storage();
            for (size_t i = 0; i < tex.size(); ++i) {
                int m = 0;
                if (me && me->GetMappingMode() == FbxLayerElement::eByPolygon &&
                    te->GetMappingMode() == FbxLayerElement::eByPolygon)
                    m = me->GetIndexArray().GetAt(int(i));
                else if (me && me->GetIndexArray().GetCount() > 0)
                    m = me->GetIndexArray().GetAt(0);
                attach(node->GetSrcObject<FbxTexture>(tex[i]), m, channel);
                any = true;
                if (te->GetMappingMode() != FbxLayerElement::eByPolygon) break;
            }
        }
        if (!any) attach(node->GetSrcObject<FbxTexture>(0), 0, FbxLayerElement::eTextureDiffuse);
    }
}

void Builder::readGlobals()
{
    const FbxDocRecord& root = mDoc.root();
    if (const FbxDocRecord* g = root.child("GlobalSettings"))
        applyProperties(&mScene->GetGlobalSettings(), propertiesOf(*g), false);
    FbxDocumentInfo* info = mScene->GetSceneInfo();
    if (const FbxDocRecord* header = root.child("FBXHeaderExtension")) {
        if (const FbxDocRecord* si = header->child("SceneInfo")) applyProperties(info, propertiesOf(*si), false);
        info->mCreator = FbxString(childString(*header, "Creator"));
    }
    if (info->mCreator.IsEmpty()) info->mCreator = FbxString(childString(root, "Creator"));
    info->mCreationTime = FbxString(childString(root, "CreationTime"));
    // 6.x states the frame rate as text.
    if (const FbxDocRecord* s = root.find("Version5/Settings")) {
        FbxGlobalSettings& gs = mScene->GetGlobalSettings();
        std::string rate = childString(*s, "FrameRate");
        double fps = rate.empty() ? 0.0 : std::atof(rate.c_str());
        if (fps > 0 && !gs.TimeMode.GetData()->mFromFile) {
            FbxTime::EMode mode = FbxTime::ConvertFrameRateToTimeMode(fps, 0.01);
            gs.SetTimeMode(mode);
            if (mode == FbxTime::eCustom) gs.SetCustomFrameRate(fps);
        }
        if (const FbxDocRecord* t = s->child("TimeLineStartTime")) gs.TimeSpanStart.Set(FbxTime(t->int64At(0)));
        if (const FbxDocRecord* t = s->child("TimeLineStopTime")) gs.TimeSpanStop.Set(FbxTime(t->int64At(0)));
    }
}

FbxProperty Builder::channelProperty(FbxNode* node, const std::string& name, int components)
{
    static const struct { const char* channel; const char* property; } names[] = {
        {"T", "Lcl Translation"}, {"R", "Lcl Rotation"}, {"S", "Lcl Scaling"}};
    std::string prop = name;
    for (const auto& n : names)
        if (name == n.channel) prop = n.property;
    FbxNodeAttribute* attr = node->GetNodeAttribute();
    FbxProperty p;
    if (attr) p = attr->FindProperty(prop.c_str());
    if (!p.IsValid()) p = node->FindProperty(prop.c_str());
    if (!p.IsValid()) p = node->AddProperty(prop.c_str(), components >= 3 ? FbxDouble3DT : FbxDoubleDT,
                                            FbxPropertyFlags::eAnimatable);
    return p;
}

void Builder::readCurve6(FbxAnimCurve* curve, const FbxDocRecord& channel)
{
    const FbxDocRecord* key = channel.child("Key");
    if (!key) return;
    int version = channel.child("KeyVer") ? channel.child("KeyVer")->int32At(0, 4005) : 4005;
    std::vector<FbxLegacyKeyItem> items;
    auto add = [&](const FbxDocValue& v) {
        FbxLegacyKeyItem it;
        char letter = letterOf(v);
        if (letter && (v.isString() || v.type() == 'C')) {
            it.isLetter = true;
            it.letter = letter;
        } else {
            it.number = v.toDouble();
            // Times need all 64 bits.
            if (v.isInteger()) it.number = double(v.toInt64());
        }
        items.push_back(it);
    };
    for (const FbxDocValue& v : key->values()) {
        if (v.isArray()) {
            std::vector<double> a;
            v.toDoubles(a);
            std::vector<int64_t> l;
            bool integers = v.type() == 'l' || v.type() == 'i';
            if (integers) v.toInt64s(l);
            for (size_t i = 0; i < a.size(); ++i) {
                FbxLegacyKeyItem it;
                it.number = integers ? double(l[i]) : a[i];
                items.push_back(it);
            }
        } else {
            add(v);
        }
    }
    if (!FbxDecodeLegacyKeys(items.data(), items.size(), version, curve->KeyStorage()))
        warn(std::string("a 6.x key list of channel \"") + channel.stringAt(0) + "\" ends early or has an unknown mode");
    std::vector<FbxCurveKey>& keys = curve->KeyStorage();
    std::stable_sort(keys.begin(), keys.end(),
                     [](const FbxCurveKey& a, const FbxCurveKey& b) { return a.time < b.time; });
}

void Builder::readChannel6(const FbxDocRecord& channel, FbxNode* node, FbxAnimLayer* layer, int depth)
{
    if (depth > 64) return;
    std::string name = channel.stringAt(0);
    std::vector<const FbxDocRecord*> subs = channel.childrenNamed("Channel");
    if (name == "Transform" || (!subs.empty() && channel.child("Default") == nullptr &&
                                (subs.size() > 3 || subs[0]->childrenNamed("Channel").size() > 0))) {
        for (const FbxDocRecord* s : subs) readChannel6(*s, node, layer, depth + 1);
        return;
    }
    FbxProperty p = channelProperty(node, name, subs.empty() ? 1 : int(subs.size()));
    FbxAnimCurveNode* cn = p.GetCurveNode(layer, false);
    if (!cn) {
        cn = FbxAnimCurveNode::Create(mScene, name.c_str());
        cn->ConnectDstProperty(p);
        layer->ConnectSrcObject(cn);
    }
    auto readOne = [&](const FbxDocRecord& ch, const std::string& channelName, int component) {
        double def = ch.child("Default") ? ch.child("Default")->doubleAt(0)
                                         : p.GetData()->mValue[component < 4 ? component : 0];
        int c = cn->AddChannel(channelName.c_str(), def);
        cn->SetChannelValue(c, def);
        if (!ch.child("Key")) return;
        FbxAnimCurve* curve = FbxAnimCurve::Create(mScene, channelName.c_str());
        curve->SetDefaultValue(def);
        readCurve6(curve, ch);
        cn->ConnectToChannel(curve, unsigned(c));
    };
    if (subs.empty()) {
        readOne(channel, name, 0);
    } else {
        int i = 0;
        for (const FbxDocRecord* s : subs) readOne(*s, s->stringAt(0), i++);
    }
}

void Builder::readTakeModel6(const FbxDocRecord& model, FbxAnimLayer* layer)
{
    bool known = false;
    FbxNode* node = FbxCast<FbxNode>(lookup6(model.stringAt(0), known));
    if (!node) return;
    for (const FbxDocRecord* ch : model.childrenNamed("Channel")) readChannel6(*ch, node, layer, 0);
}

void Builder::readTakes6()
{
    const FbxDocRecord* takes = mDoc.root().child("Takes");
    if (!takes) return;
    for (const FbxDocRecord* take : takes->childrenNamed("Take")) {
        FbxAnimStack* stack = FbxAnimStack::Create(mScene, take->stringAt(0).c_str());
        FbxAnimLayer* layer = FbxAnimLayer::Create(mScene, "BaseLayer");
        stack->AddMember(layer);
        for (const FbxDocRecord* m : take->childrenNamed("Model")) readTakeModel6(*m, layer);
    }
}

void Builder::finishStacks()
{
    // Stacks without times take them from the take of the same name.
    const FbxDocRecord* takes = mDoc.root().child("Takes");
    int count = mScene->GetSrcObjectCount<FbxAnimStack>();
    for (int i = 0; takes && i < count; ++i) {
        FbxAnimStack* s = mScene->GetSrcObject<FbxAnimStack>(i);
        for (const FbxDocRecord* take : takes->childrenNamed("Take")) {
            if (take->stringAt(0) != s->GetName()) continue;
            if (const FbxDocRecord* t = take->child("LocalTime"))
                if (!s->LocalStart.GetData()->mFromFile && !s->LocalStop.GetData()->mFromFile)
                    s->SetLocalTimeSpan(FbxTimeSpan(FbxTime(t->int64At(0)), FbxTime(t->int64At(1))));
            if (const FbxDocRecord* t = take->child("ReferenceTime"))
                if (!s->ReferenceStart.GetData()->mFromFile && !s->ReferenceStop.GetData()->mFromFile)
                    s->SetReferenceTimeSpan(FbxTimeSpan(FbxTime(t->int64At(0)), FbxTime(t->int64At(1))));
            break;
        }
    }
    FbxAnimStack* current = mScene->FindAnimStack(mResult.activeStackName.c_str());
    mScene->SetCurrentAnimationStack(current ? current : mScene->GetSrcObject<FbxAnimStack>(0));
}

FbxSceneReadResult Builder::run()
{
    mResult.activeStackName = FbxDocumentActiveTake(mDoc);
    readGlobals();
    if (m7) {
        readTemplates();
        readObjects7();
    } else {
        readObjects6();
    }
    readConnections();
    if (!finishHierarchy()) return mResult;
    finishClusters();
    if (!m7) {
        finishTextures6();
        readTakes6();
    }
    finishMedia();
    finishStacks();
    (void)mVersion;
    return mResult;
}

} // namespace

std::string FbxDocumentActiveTake(const FbxDocument& document)
{
    const FbxDocRecord& root = document.root();
    if (const FbxDocRecord* current = root.find("Takes/Current"))
        if (!current->stringAt(0).empty()) return current->stringAt(0);
    if (const FbxDocRecord* docs = root.child("Documents"))
        for (const FbxDocRecord* d : docs->childrenNamed("Document"))
            if (const FbxDocRecord* props = d->child("Properties70"))
                for (const FbxDocRecord& p : props->children())
                    if (p.stringAt(0) == "ActiveAnimStackName") return p.stringAt(4);
    return std::string();
}

FbxSceneReadResult FbxReadScene(FbxDocument& document, FbxScene* scene, const std::string& fbxPath,
                                const std::string& extractFolder, bool forceFolder)
{
    Builder builder(document, scene, fbxPath, extractFolder, forceFolder);
    return builder.run();
}
