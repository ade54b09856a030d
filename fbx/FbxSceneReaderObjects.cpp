// The scene reader's objects (7.x records; the kinds both forms share) and
// the connections that join them, then what follows from the connections:
// the node hierarchy, cluster bind matrices and media.
#include "fbx/detail/FbxSceneBuilder.h"

#include "fbx/detail/FbxMediaDetail.h"
#include "fbx/detail/FbxObjectImpl.h"
#include "fbx/detail/FbxReaderClassDetail.h"

namespace fbx_scene_detail {

void Builder::readTemplates()
{
    const FbxDocRecord* defs = mDoc.root().child("Definitions");
    if (!defs) return;
    for (const FbxDocRecord& type : defs->children()) {
        if (type.name() != "ObjectType") continue;
        for (const FbxDocRecord& t : type.children()) {
            if (t.name() != "PropertyTemplate") continue;
            if (const FbxDocRecord* props = propertiesOf(t))
                mTemplates.push_back({&valueString(type, 0), &valueString(t, 0), props});
        }
    }
}

Builder::Kind& Builder::kindOf(const std::string& record, const char* cls)
{
    for (const std::unique_ptr<Kind>& k : mKinds)
        if ((k->cls == cls || std::strcmp(k->cls, cls) == 0) && k->record == record) return *k;
    mKinds.emplace_back(new Kind);
    Kind& kind = *mKinds.back();
    kind.record = record;
    kind.cls = cls;
    for (const Template& t : mTemplates)
        if (*t.type == record && *t.cls == cls) {
            kind.props = t.props;
            break;
        }
    return kind;
}

// Objects of one kind start with the same class defaults, so the template
// turns them into the same values: the first untouched object of a kind is
// worked out record by record, and the others that are still untouched take
// its result as their standard records (one table for all of them). An
// object whose defaults were changed before (a stereo camera...) or a
// template whose reading warns (the warning names each object) takes the
// long way.
void Builder::applyTemplate(FbxObject* o, Kind& kind)
{
    AppliedTemplate& a = kind.applied;
    const FbxDocRecord* props = kind.props;
    if (a.after && fbximpl::UseStandard(o, a.base, a.after)) return;
    const FbxPropertyList* base = a.tried ? nullptr : fbximpl::PristineStandard(o);
    size_t warnings = mScene->GetImportWarnings().size();
    int count = o->GetPropertyCount();
    bool first = !a.walked;
    a.walked = true;
    if (first && props && !mayWarn(props)) {
        // The kind's shared defaults come from the same records: they are
        // worked out in this walk (see walkTemplate). An untouched object
        // holding nothing but its standard records takes the table of the
        // kind at once: the template is written into a copy of its records
        // instead of into copies of its own, which the table is made from
        // afterwards anyway. Reading the template cannot warn, so the
        // object ends as every other object of the kind does.
        FbxPropertyList* table = nullptr;
        if (base && size_t(count) == base->size()) {
            // A new table that only this object reads until it is complete.
            table = const_cast<FbxPropertyList*>(fbximpl::CopyStandard(o));
            if (!fbximpl::UseStandard(o, base, table)) table = nullptr;
        }
        kind.shared = walkTemplate(props, o, true, table);
        if (table) {
            a.tried = true;
            a.base = base;
            a.after = table;
            return;
        }
    } else {
        applyProperties(o, props, true, true);
    }
    if (!base) return;
    a.tried = true;
    if (mScene->GetImportWarnings().size() != warnings || o->GetPropertyCount() != count) return;
    a.base = base;
    a.after = fbximpl::CopyStandard(o);
}

// Whether a template record's value would be warned about (a 64-bit
// integer cannot hold it: see applyProperty), which depends on the type of
// the record it lands in.
bool Builder::mayWarn(const FbxDocRecord* props) const
{
    for (const FbxDocRecord& p : props->children()) {
        const FbxDocValueList& v = p.values();
        for (size_t i = p.name().size() == 1 ? 4 : 3; i < v.size(); ++i) {
            const FbxDocValue& x = v[i];
            if (x.isString() || !x.isNumber()) continue;
            if (x.type() == 'C' || x.isInteger()) break;
            double num = x.toDouble();
            if (!(num == num && std::fabs(num) < 9.2e18)) return true;
            break;
        }
    }
    return false;
}

FbxNodeAttribute* Builder::createAttribute(const std::string& sub, const std::string& name)
{
    if (isText(sub, "Null")) return FbxNull::Create(mScene, name.c_str());
    if (isText(sub, "LimbNode") || isText(sub, "Limb") || isText(sub, "Root") || isText(sub, "Effector") ||
        isText(sub, "Skeleton"))
        return FbxSkeleton::Create(mScene, name.c_str());
    if (isText(sub, "Camera") || isText(sub, "CameraStereo")) {
        FbxCamera* c = FbxCamera::Create(mScene, name.c_str());
        c->SetStereo(isText(sub, "CameraStereo"));
        return c;
    }
    if (isText(sub, "Light")) return FbxLight::Create(mScene, name.c_str());
    if (isText(sub, "CameraSwitcher")) return FbxCameraSwitcher::Create(mScene, name.c_str());
    if (isText(sub, "LodGroup") || isText(sub, "LODGroup")) return FbxLODGroup::Create(mScene, name.c_str());
    if (isText(sub, "Marker") || isText(sub, "IKEffector") || isText(sub, "FKEffector"))
        return FbxMarker::Create(mScene, name.c_str());
    FbxNodeAttribute* a = FbxNodeAttribute::Create(mScene, name.c_str());
    a->SetAttributeType(FbxNodeAttribute::eUnknown);
    return a;
}

FbxGeometry* Builder::createGeometry(const std::string& sub, const std::string& name)
{
    const char* n = name.c_str();
    if (isText(sub, "Mesh")) return FbxMesh::Create(mScene, n);
    if (isText(sub, "NurbsSurface") || isText(sub, "Nurb") || isText(sub, "Nurbs")) {
        FbxNurbs* s = FbxNurbs::Create(mScene, n);
        s->SetSurfaceKind(isText(sub, "NurbsSurface"));
        return s;
    }
    if (isText(sub, "NurbsCurve")) return FbxNurbsCurve::Create(mScene, n);
    if (isText(sub, "Line")) return FbxLine::Create(mScene, n);
    if (isText(sub, "Patch")) return FbxPatch::Create(mScene, n);
    if (isText(sub, "TrimNurbsSurface")) return FbxTrimNurbsSurface::Create(mScene, n);
    if (isText(sub, "Boundary")) return FbxBoundary::Create(mScene, n);
    return nullptr;
}

FbxObject* Builder::createObject(const FbxDocRecord& r, const std::string& name, const std::string& sub)
{
    const std::string& rn = r.name();
    const char* n = name.c_str();
    FbxObject* o = nullptr;
    if (isText(rn, "Model")) {
        o = FbxNode::Create(mScene, n);
    } else if (isText(rn, "NodeAttribute")) {
        o = createAttribute(sub, name);
    } else if (isText(rn, "Geometry")) {
        if (isText(sub, "Shape"))
            o = FbxShape::Create(mScene, n);
        else
            o = createGeometry(sub, name);
    } else if (isText(rn, "Material")) {
        std::string model = lower(childString(r, "ShadingModel"));
        if (isText(model, "phong"))
            o = FbxSurfacePhong::Create(mScene, n);
        else
            o = FbxSurfaceLambert::Create(mScene, n);
    } else if (isText(rn, "Texture")) {
        o = FbxFileTexture::Create(mScene, n);
    } else if (isText(rn, "LayeredTexture")) {
        o = FbxLayeredTexture::Create(mScene, n);
    } else if (isText(rn, "Video")) {
        o = FbxVideo::Create(mScene, n);
    } else if (isText(rn, "Deformer")) {
        if (isText(sub, "Skin")) o = FbxSkin::Create(mScene, n);
        else if (isText(sub, "Cluster")) o = FbxCluster::Create(mScene, n);
        else if (isText(sub, "BlendShape")) o = FbxBlendShape::Create(mScene, n);
        else if (isText(sub, "BlendShapeChannel")) o = FbxBlendShapeChannel::Create(mScene, n);
    } else if (isText(rn, "Pose")) {
        o = FbxPose::Create(mScene, n);
    } else if (isText(rn, "AnimationStack")) {
        o = FbxAnimStack::Create(mScene, n);
    } else if (isText(rn, "AnimationLayer")) {
        o = FbxAnimLayer::Create(mScene, n);
    } else if (isText(rn, "AnimationCurveNode")) {
        o = FbxAnimCurveNode::Create(mScene, n);
    } else if (isText(rn, "AnimationCurve")) {
        o = FbxAnimCurve::Create(mScene, n);
    }
    if (!o) return nullptr;
    o->SetTypeName(sub.c_str());
    // Objects of a kind come in runs: the kind of the previous object is
    // tried first.
    const char* cls = o->GetClassName();
    if (!mLastKind || mLastKind->cls != cls || mLastKind->record != rn) mLastKind = &kindOf(rn, cls);
    Kind& kind = *mLastKind;
    if (kind.props) {
        // The template's values for the properties the class holds; its
        // other properties stay shared by every object of the kind.
        applyTemplate(o, kind);
        if (!kind.shared) kind.shared = walkTemplate(kind.props, o, false);
        o->SetSharedProperties(kind.shared);
    }
    applyProperties(o, propertiesOf(r), false);
    // A node holds none of the other classes' own records.
    if (!isText(rn, "Model")) readClassRecords(o, r);
    return o;
}

// The reader makes objects of a few final classes, each of which gives the
// same answer as the chain of casts (ClassRecordsByCast): an exact match on the
// class saves the casts that would fail first.
const ReaderClass* ReaderClassOf(const FbxObject* o)
{
    static const struct {
        const std::type_info* type;
        ReaderClass info;
    } known[] = {
        {&typeid(FbxAnimCurve), {ClassRecords::curve, false}},
        {&typeid(FbxAnimCurveNode), {ClassRecords::curveNode, false}},
        {&typeid(FbxNode), {ClassRecords::none, true}},
        {&typeid(FbxMesh), {ClassRecords::geometry, false}},
        {&typeid(FbxSkeleton), {ClassRecords::skeleton, false}},
        {&typeid(FbxNull), {ClassRecords::none, false}},
        {&typeid(FbxSurfacePhong), {ClassRecords::material, false}},
        {&typeid(FbxSurfaceLambert), {ClassRecords::material, false}},
        {&typeid(FbxCluster), {ClassRecords::cluster, false}},
        {&typeid(FbxSkin), {ClassRecords::skin, false}},
        {&typeid(FbxFileTexture), {ClassRecords::fileTexture, false}},
        {&typeid(FbxVideo), {ClassRecords::video, false}},
        {&typeid(FbxPose), {ClassRecords::pose, false}},
        {&typeid(FbxAnimLayer), {ClassRecords::none, false}},
        {&typeid(FbxAnimStack), {ClassRecords::none, false}},
        {&typeid(FbxCamera), {ClassRecords::none, false}},
        {&typeid(FbxLight), {ClassRecords::none, false}},
        {&typeid(FbxNodeAttribute), {ClassRecords::none, false}},
        {&typeid(FbxShape), {ClassRecords::shape, false}},
        {&typeid(FbxBlendShape), {ClassRecords::none, false}},
        {&typeid(FbxBlendShapeChannel), {ClassRecords::blendChannel, false}},
        {&typeid(FbxLayeredTexture), {ClassRecords::layeredTexture, false}},
        {&typeid(FbxMarker), {ClassRecords::none, false}},
        {&typeid(FbxCameraSwitcher), {ClassRecords::none, false}},
        {&typeid(FbxLODGroup), {ClassRecords::none, false}},
        {&typeid(FbxNurbs), {ClassRecords::geometry, false}},
        {&typeid(FbxNurbsCurve), {ClassRecords::geometry, false}},
        {&typeid(FbxLine), {ClassRecords::geometry, false}},
        {&typeid(FbxPatch), {ClassRecords::geometry, false}},
        {&typeid(FbxTrimNurbsSurface), {ClassRecords::geometry, false}},
        {&typeid(FbxBoundary), {ClassRecords::geometry, false}},
    };
    // The same class has one type_info in the program: the address is
    // compared first, the full comparison only when none is the same.
    const std::type_info& type = typeid(*o);
    for (const auto& k : known)
        if (k.type == &type) return &k.info;
    for (const auto& k : known)
        if (*k.type == type) return &k.info;
    return nullptr;
}

// The chain of casts itself, for a class the table does not know.
ClassRecords ClassRecordsByCast(FbxObject* o)
{
    if (FbxCast<FbxSkeleton>(o)) return ClassRecords::skeleton;
    if (FbxCast<FbxSurfaceMaterial>(o)) return ClassRecords::material;
    if (FbxCast<FbxGeometry>(o)) return ClassRecords::geometry;
    if (FbxCast<FbxShape>(o)) return ClassRecords::shape;
    if (FbxCast<FbxSkin>(o)) return ClassRecords::skin;
    if (FbxCast<FbxCluster>(o)) return ClassRecords::cluster;
    if (FbxCast<FbxBlendShapeChannel>(o)) return ClassRecords::blendChannel;
    if (FbxCast<FbxVideo>(o)) return ClassRecords::video;
    if (FbxCast<FbxFileTexture>(o)) return ClassRecords::fileTexture;
    if (FbxCast<FbxLayeredTexture>(o)) return ClassRecords::layeredTexture;
    if (FbxCast<FbxAnimCurve>(o)) return ClassRecords::curve;
    if (FbxCast<FbxAnimCurveNode>(o)) return ClassRecords::curveNode;
    if (FbxCast<FbxPose>(o)) return ClassRecords::pose;
    return ClassRecords::none;
}

void Builder::readClassRecords(FbxObject* o, const FbxDocRecord& r)
{
    const ReaderClass* known = ReaderClassOf(o);
    ClassRecords kind = known ? known->records : ClassRecordsByCast(o);
    switch (kind) {
    case ClassRecords::skeleton: readSkeletonType(static_cast<FbxSkeleton*>(o), o->GetTypeName(), r); break;
    case ClassRecords::material: readMaterial(static_cast<FbxSurfaceMaterial*>(o), r); break;
    case ClassRecords::geometry: readGeometry(static_cast<FbxGeometry*>(o), r); break;
    case ClassRecords::shape: {
        FbxShape* sh = static_cast<FbxShape*>(o);
        std::vector<int32_t> idx;
        childInts(r, "Indexes", idx);
        sh->IndexStorage().assign(idx.begin(), idx.end());
        childDoubles(r, "Vertices", mTmpDoubles);
        for (size_t i = 0; i + 2 < mTmpDoubles.size(); i += 3)
            sh->OffsetStorage().emplace_back(mTmpDoubles[i], mTmpDoubles[i + 1], mTmpDoubles[i + 2]);
        break;
    }
    case ClassRecords::skin: readSkin(static_cast<FbxSkin*>(o), r); break;
    case ClassRecords::cluster: readCluster(static_cast<FbxCluster*>(o), r); break;
    case ClassRecords::blendChannel:
        childDoubles(r, "FullWeights", static_cast<FbxBlendShapeChannel*>(o)->FullWeightStorage());
        break;
    case ClassRecords::video: readVideo(static_cast<FbxVideo*>(o), r); break;
    case ClassRecords::fileTexture: readTexture(static_cast<FbxFileTexture*>(o), r); break;
    case ClassRecords::layeredTexture: {
        FbxLayeredTexture* lt = static_cast<FbxLayeredTexture*>(o);
        std::vector<int32_t> modes;
        childInts(r, "BlendModes", modes);
        lt->BlendModeStorage().assign(modes.begin(), modes.end());
        childDoubles(r, "Alphas", lt->AlphaStorage());
        break;
    }
    case ClassRecords::curve: readCurve(static_cast<FbxAnimCurve*>(o), r); break;
    case ClassRecords::curveNode: readCurveChannels(static_cast<FbxAnimCurveNode*>(o), r); break;
    case ClassRecords::pose: {
        std::string type = childString(r, "Type");
        if (type.empty()) type = o->GetTypeName();
        static_cast<FbxPose*>(o)->SetIsBindPose(type != "RestPose");
        break;
    }
    case ClassRecords::none: break;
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
    const std::string* file = &childString(r, "Filename");
    if (file->empty()) file = &childString(r, "FileName");
    std::string path;
    if (file->empty()) {
        FbxProperty p = v->FindProperty("Path");
        if (p.IsValid()) path = p.Get<std::string>();
        file = &path;
    }
    v->SetOriginalFileName(file->c_str());
    v->SetRelativeFileName(childString(r, "RelativeFilename").c_str());
    if (const FbxDocRecord* c = r.child("Content")) {
        std::string bytes;
        // The usual single block of bytes is taken out of the document,
        // which the reader may empty (see FbxReadScene): it is read once,
        // for this video.
        if (c->values().size() == 1 && c->values()[0].type() == 'R')
            bytes = const_cast<FbxDocValue&>(c->values()[0]).takeString();
        else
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
    const std::string* file = &childString(r, "FileName");
    if (file->empty()) file = &childString(r, "Filename");
    t->SetOriginalFileName(file->c_str());
    t->SetRelativeFileName(childString(r, "RelativeFilename").c_str());
    t->mMediaName = childString(r, "Media");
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
    mById.reserve(objects->children().size());
    int duplicates = 0;
    for (const FbxDocRecord& r : objects->children()) {
        const FbxDocValue* idValue = r.value(0);
        if (!idValue || !idValue->isInteger()) continue;
        long long id = r.int64At(0);
        std::pair<FbxObject**, bool> slot = mById.emplace(id, nullptr);
        if (!slot.second) {
            ++duplicates;
            continue;
        }
        std::string name, cls;
        FbxDocument::splitObjectName(valueString(r, 1), name, cls);
        FbxObject* o = createObject(r, name, valueString(r, 2));
        *slot.first = o;  // null: known, of a kind the scene does not keep
        if (!o) continue;
        o->SetUniqueID(id);
        mObjects.push_back({o, &r});
    }
    if (duplicates > 0)
        warn(std::to_string(duplicates) + " objects with an id used before were skipped");
}

FbxObject* Builder::lookup7(long long id, bool& known) const
{
    FbxObject* const* o = mById.find(id);
    known = o != nullptr;
    return known ? *o : nullptr;
}

// A node's class found without a full down-cast for the reader's own
// classes; any other class takes the cast.
static FbxNode* asNode(FbxObject* o)
{
    if (!o) return nullptr;
    if (const ReaderClass* c = ReaderClassOf(o)) return c->node ? static_cast<FbxNode*>(o) : nullptr;
    return FbxCast<FbxNode>(o);
}

// An object as T the same way, for the classes whose objects are exactly
// those of their kind in the table (curve, curve node, pose, cluster,
// video, file texture).
template <class T>
static T* asReader(FbxObject* o, ClassRecords kind)
{
    if (const ReaderClass* c = ReaderClassOf(o)) return c->records == kind ? static_cast<T*>(o) : nullptr;
    return FbxCast<T>(o);
}

static FbxAnimCurve* asCurve(FbxObject* o)
{
    return asReader<FbxAnimCurve>(o, ClassRecords::curve);
}
static FbxAnimCurveNode* asCurveNode(FbxObject* o)
{
    return asReader<FbxAnimCurveNode>(o, ClassRecords::curveNode);
}

// Whether a connection's kind is the two letters of k ("OO", "OP"...).
static bool isKind(const std::string& kind, const char* k)
{
    return kind.size() == 2 && kind[0] == k[0] && kind[1] == k[1];
}

// A 6.x Model of a geometry kind that holds no geometry itself (Maya's
// NURBS surfaces) has its data in a Geometry object joined to it: that one
// is the node's attribute, in place of the empty one the Model made.
bool Builder::replacesEmptyModelGeometry(FbxNode* node, FbxObject* src)
{
    if (mVersion >= 7000) return false;
    FbxGeometry* joined = FbxCast<FbxGeometry>(src);
    FbxGeometry* own = node->GetGeometry();
    if (!joined || !own || own == joined || own->GetControlPointsCount() > 0) return false;
    if (own->GetNodeCount() != 1) return false;
    node->SetNodeAttribute(joined);
    own->Destroy();
    return true;
}

void Builder::connect(const std::string& kind, FbxObject* src, FbxObject* dst, bool dstIsRoot,
                      const std::string& property)
{
    FbxNode* srcNode = asNode(src);
    if (isKind(kind, "OO")) {
        if (srcNode && (dstIsRoot || asNode(dst))) {
            mLinks.push_back({srcNode, dstIsRoot ? nullptr : static_cast<FbxNode*>(dst)});
            return;
        }
        if (!dst) return;
        // 6.x joins deformers to the mesh's Model: they belong to its geometry.
        if (FbxNode* dstNode = asNode(dst)) {
            if (FbxCast<FbxDeformer>(src))
                if (FbxGeometry* g = dstNode->GetGeometry()) dst = g;
            if (replacesEmptyModelGeometry(dstNode, src)) return;
        }
        dst->ConnectSrcObject(src);
        return;
    }
    if (!isKind(kind, "OP") || !dst) return;
    // A node is neither a curve nor a curve node: its class is known.
    FbxAnimCurve* curve = srcNode ? nullptr : asCurve(src);
    FbxAnimCurveNode* curveNode = curve ? asCurveNode(dst) : nullptr;
    if (curve && curveNode && startsWith(property, "d|")) {
        const char* channel = property.c_str() + 2;
        int c = curveNode->GetChannelIndex(channel);
        if (c < 0) c = curveNode->AddChannel(channel, curve->GetDefaultValue());
        curveNode->ConnectToChannel(curve, unsigned(c));
        return;
    }
    FbxProperty p = dst->FindProperty(property.c_str());
    if (!p.IsValid()) {
        // A connection to a property the object lacks: the property is made
        // so that the connection is kept (animation of user properties,
        // textures on custom channels).
        FbxAnimCurveNode* n = srcNode || curve ? nullptr : asCurveNode(src);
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
    mLinks.reserve(conns->children().size());
    for (const FbxDocRecord& c : conns->children()) {
        const std::string& cn = c.name();
        if (!(cn.size() == 1 && cn[0] == 'C') && cn != "Connect") continue;
        const std::string& kind = valueString(c, 0);
        // Property-to-object and property-to-property links (constraints,
        // shader graphs) are of no use to the scene.
        if (isKind(kind, "PP") || isKind(kind, "PO")) continue;
        bool knownSrc = false, knownDst = false;
        FbxObject* src = nullptr;
        FbxObject* dst = nullptr;
        bool dstIsRoot = false;
        const FbxDocValue* s = c.value(1);
        const FbxDocValue* d = c.value(2);
        if (!s || !d) continue;
        if (s->isString()) {
            src = lookupSource6(s->toString(), knownSrc);
            std::string tmp;
            if (key6(d->toString(), tmp) == kRootName6) {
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
        connect(kind, src, dst, dstIsRoot, valueString(c, 3));
    }
    if (mDanglingConnections > 0)
        warn(std::to_string(mDanglingConnections) + " connections name objects that do not exist; they were dropped");
}

bool Builder::finishHierarchy()
{
    // First parent wins; a second parent is dropped with a warning.
    struct Up { FbxNode* parent; int state; };  // state 1 on the current walk, 2 checked
    FlatMap<FbxNode*, Up> up;
    up.reserve(mLinks.size());
    std::vector<Link> kept;
    kept.reserve(mLinks.size());
    for (const Link& l : mLinks) {
        if (l.child == l.parent) {
            mResult.ok = false;
            mResult.error = std::string("node \"") + l.child->GetName() + "\" is its own parent";
            return false;
        }
        std::pair<Up*, bool> e = up.emplace(l.child, Up{l.parent, 0});
        if (!e.second) {
            if (e.first->parent != l.parent)
                warn(std::string("node \"") + l.child->GetName() + "\" has a second parent, which was ignored");
            continue;
        }
        kept.push_back(l);
    }
    // Cycle check, linear: each node is walked up once. A node without a
    // parent link ends a walk.
    std::vector<Up*> walk;
    for (const Link& l : kept) {
        walk.clear();
        FbxNode* n = l.child;
        Up* u = nullptr;
        while (n) {
            u = up.find(n);
            if (!u || u->state != 0) break;
            u->state = 1;
            walk.push_back(u);
            n = u->parent;
        }
        if (n && u && u->state == 1) {
            mResult.ok = false;
            mResult.error = std::string("the node hierarchy has a cycle through node \"") + n->GetName() + "\"";
            return false;
        }
        for (Up* w : walk) w->state = 2;
    }
    FbxNode* root = mScene->GetRootNode();
    for (const Link& l : kept) (l.parent ? l.parent : root)->ConnectSrcObject(l.child);
    return true;
}

void Builder::finishClusters()
{
    std::vector<FbxPose*> poses;
    for (const Entry& e : mObjects)
        if (FbxPose* p = asReader<FbxPose>(e.object, ClassRecords::pose)) {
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
        FbxCluster* c = asReader<FbxCluster>(e.object, ClassRecords::cluster);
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
    fbxmedia::MediaSession media(mPath);
    for (const Entry& e : mObjects) {
        if (FbxVideo* v = asReader<FbxVideo>(e.object, ClassRecords::video)) {
            std::string resolved;
            if (!v->GetContent().empty()) {
                std::string name = *v->GetRelativeFileName() ? v->GetRelativeFileName() : v->GetOriginalFileName();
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
                resolved = media.extractMedia(mExtract, name, v->GetContent(), error, mForceFolder);
                if (resolved.empty())
                    warn(std::string("video \"") + v->GetName() + "\": embedded media not written: " + error);
            }
            if (resolved.empty())
                resolved = media.resolveFileName(v->GetOriginalFileName(), v->GetRelativeFileName());
            v->SetFileName(resolved.c_str());
        }
    }
    for (const Entry& e : mObjects) {
        FbxFileTexture* t = asReader<FbxFileTexture>(e.object, ClassRecords::fileTexture);
        if (!t) continue;
        FbxVideo* v = t->GetVideo();
        std::string name;
        if (v && !v->GetContent().empty() && media.fileExists(v->GetFileName()))
            name = v->GetFileName();
        else
            name = media.resolveFileName(t->GetOriginalFileName(), t->GetRelativeFileName());
        if (name.empty() && v) name = v->GetFileName();
        t->SetFileName(name.c_str());
    }
}

} // namespace fbx_scene_detail
