// The scene writer's frame: object ids and order, the header, settings,
// documents and definitions, the records of each object kind (the larger
// kinds have files of their own), connections, takes and curves.
// Geometry is in FbxSceneWriterGeometry.cpp, clusters and poses in
// FbxSceneWriterDeformers.cpp.
#include "fbx/detail/FbxSceneWriter.h"

#include "fbx/FbxExporter.h"
#include "fbx/FbxImporter.h"

#include "fbx/detail/FbxDocumentDetail.h"

namespace fbx_writer_detail {

// Builds the whole document from the scene in one pass, starting at the root record. collect() has
// to run before the sections: it hands out the ids and fills mOrder, which definitions(),
// objects() and connections() all walk, so the three agree on what exists and in what order.
// Object records hold their own data, and links between objects are written afterwards as id pairs
// in connections(). fileClass() decides whether an object gets a record at all, and body() chooses
// what goes inside it. The sections appear in the document in the order of the calls here.
bool SceneWriter::run()
{
    mDoc.reset(mVersion, mBinary);
    collect();
    FbxDocRecord& root = mDoc.root();
    header(root);
    globalSettings(root);
    documents(root);
    // An empty record, with neither values nor children.
    add(root, "References");
    definitions(root);
    objects(root);
    connections(root);
    takes(root);
    return true;
}

// Gives an object its id and its place in mOrder. Calling it again for the same object changes
// nothing, so collect() can offer an object as often as it meets it.
void SceneWriter::assign(const FbxObject* o)
{
    // The root node gets no entry here: documents() names it as id 0, and connections() adds it to
    // its own list by hand.
    if (!o || mIds.count(o) || o == mScene->GetRootNode()) return;
    long long id = o->GetUniqueID();
    // An object keeps its own id when that is positive and still free; otherwise it takes the next
    // free number. If two objects both report 7, the first keeps it. With mNextId at 7 the second
    // steps over the taken 7, gets 8 and leaves the counter at 9.
    if (id <= 0 || mUsedIds.count(id)) {
        while (mUsedIds.count(mNextId)) ++mNextId;
        id = mNextId++;
    }
    mUsedIds.insert(id);
    mIds[o] = id;
    // The position in this list is the order of the records in Objects and of the destinations in
    // Connections.
    mOrder.push_back(o);
}

// Gathers the objects to write in two rounds: the scene's members first, then whatever hangs on
// them without belonging to a scene.
void SceneWriter::collect()
{
    for (int i = 0; i < mScene->GetMemberCount(); ++i) {
        FbxObject* o = mScene->GetMember(i);
        // Settings, document info and the import and export helpers are kept out of mOrder. The
        // global settings have a section of their own and are counted separately in definitions().
        if (!o || o == mScene->GetRootNode() || FbxCast<FbxGlobalSettings>(o) || FbxCast<FbxDocumentInfo>(o) ||
            FbxCast<FbxScene>(o) || FbxCast<FbxImporter>(o) || FbxCast<FbxExporter>(o) || FbxCast<FbxIOSettings>(o))
            continue;
        assign(o);
    }
    // Objects reached only through connections (created on the manager).
    for (size_t i = 0; i < mOrder.size(); ++i) {
        // assign() appends to mOrder during this loop and may move its storage, so the list is
        // walked by index and the pointer copied out. The size is read again on each turn, which
        // means a source found here has its own sources looked at later: if A is fed by B and B by
        // C, both B and C are reached.
        const FbxObject* o = mOrder[i];
        for (int s = 0; s < o->GetSrcObjectCount(); ++s) {
            FbxObject* src = o->GetSrcObject(s);
            // A source that has a scene is left to the member loop above; this round takes in just
            // the ones that have none.
            if (src && src->GetScene() == nullptr && writable(src)) assign(src);
        }
    }
}

// Writes the version and creation data. The times are constants rather than the clock, so
// exporting at another hour does not change them. CreationTime below spells out the same moment as
// the stamp's fields, and the two have to be changed together.
void SceneWriter::header(FbxDocRecord& root)
{
    FbxDocRecord& h = add(root, "FBXHeaderExtension");
    add(h, "FBXHeaderVersion", vI(1003));
    add(h, "FBXVersion", vI(mVersion));
    add(h, "EncryptionType", vI(0));
    FbxDocRecord& stamp = add(h, "CreationTimeStamp");
    add(stamp, "Version", vI(1000));
    add(stamp, "Year", vI(1970));
    add(stamp, "Month", vI(1));
    add(stamp, "Day", vI(1));
    add(stamp, "Hour", vI(10));
    add(stamp, "Minute", vI(0));
    add(stamp, "Second", vI(0));
    add(stamp, "Millisecond", vI(0));
    add(h, "Creator", vS(kCreator));
    // The length is passed explicitly because this is a block of bytes: a string built from the
    // pointer alone would stop at the first zero byte.
    root.addChild("FileId").addValue(FbxDocValue::fromRaw(std::string(reinterpret_cast<const char*>(fbx_doc_detail::kFileId), 16)));
    add(root, "CreationTime", vS("1970-01-01 10:00:00:000"));
    add(root, "Creator", vS(kCreator));
}

// Writes an object's properties in their own order, one P record for each that has data to read.
// body() calls this for most kinds, at the place where Properties70 belongs among that kind's
// other records.
void SceneWriter::properties(FbxDocRecord& parent, const FbxObject* o)
{
    FbxDocRecord& p70 = add(parent, "Properties70");
    for (int i = 0; i < o->GetPropertyCount(); ++i) {
        const FbxPropertyData* d = o->GetPropertyAt(i).read();
        if (!d) continue;
        property(p70, *d);
    }
}

// Writes one P record: name, type, label and flags, then the value. The number of values depends
// on the data type, and the first four are present even when no value follows.
void SceneWriter::property(FbxDocRecord& p70, const FbxPropertyData& d)
{
    FbxDocRecord& p = add(p70, "P", vS(std::string(d.mName)));
    // The property's own type name and label win over those of its data type. The test looks at
    // the first character, so an empty text falls back, and the pointers themselves must not be
    // null.
    std::string type = *d.mTypeName ? d.mTypeName : d.mType->GetName();
    std::string label = *d.mLabel ? d.mLabel : d.mType->GetLabel();
    p.addValue(vS(type));
    p.addValue(vS(label));
    p.addValue(vS(FbxPropertyFlags::ToText(d.mFlags)));
    int count = 0;  // numbers from mValue
    bool isInteger = false;
    // The cases work in two ways. Plain numbers set count and are written from mValue further
    // down; 64-bit values, texts and blobs are written at once and leave count at 0, which keeps
    // the later steps from adding anything to them.
    switch (d.mType->GetType()) {
    case eFbxChar:
    case eFbxUChar:
    case eFbxShort:
    case eFbxUShort:
    case eFbxBool:
    case eFbxInt:
    case eFbxEnum:
    case eFbxEnumM:
    case eFbxUInt: count = 1; isInteger = true; break;
    case eFbxLongLong:
    case eFbxULongLong:
    case eFbxTime: p.addValue(vL(d.mLong)); break;
    case eFbxHalfFloat:
    case eFbxFloat:
    case eFbxDouble:
    case eFbxDistance: count = 1; break;
    case eFbxDouble2: count = 2; break;
    case eFbxDouble3: count = 3; break;
    case eFbxDouble4: count = 4; break;
    case eFbxString:
    case eFbxDateTime: p.addValue(vS(d.mString)); break;
    case eFbxBlob:
        // The byte count, then the bytes in a child ("Blob", 3 { BinaryData: ... }).
        p.addValue(vI(d.mString.empty() ? (long long)d.mValue[0] : (long long)d.mString.size()));
        // When no bytes are held, the count above comes from mValue[0] and this child is left out.
        if (!d.mString.empty()) p.addChild("BinaryData").addValue(FbxDocValue::fromRaw(d.mString.str()));
        break;
    default: break;  // references and compounds carry no value
    }
    // References and compounds share the undefined type with data types that are simply not known
    // here, so they are told apart by address. The unknown ones still have a value worth keeping.
    bool untyped = d.mType->GetType() == eFbxUndefined && d.mType != &FbxReferenceDT &&
                   d.mType != &FbxCompoundDT;
    // An unknown type with text is written as that text, and count stays 0 so the text is not
    // added a second time at the end. Without text its first number is written.
    if (untyped && !d.mString.empty()) p.addValue(vS(d.mString));
    else if (untyped) count = 1;
    // The last nonzero slot decides how many numbers go out. For mValue 2, 1, 10, 0 count starts
    // at 1, becomes 2 at slot 1 and 3 at slot 2, and slot 3 leaves it there. A zero in between is
    // kept: 2, 0, 10, 0 also gives three numbers, so the upper limit stays in third place.
    if (count > 0) {
        // User properties carry their limits after the value ("int",
        // "Integer", "A+U", 2, 1, 10), and some colours an alpha.
        for (int i = count; i < 4; ++i)
            if (d.mValue[i] != 0.0) count = i + 1;
    }
    // Limits follow the type of the value: an integer property writes them as integers too.
    for (int c = 0; c < count; ++c) p.addValue(isInteger ? vI((long long)d.mValue[c]) : vD(d.mValue[c]));
    // An enum's choices, a distance's unit ("Distance", 100, "cm").
    if (count > 0 && !d.mString.empty()) p.addValue(vS(d.mString));
}

// Describes the single document and names the active animation stack, with an empty name when
// there is none. RootNode 0 is the id that connections to the scene's root refer to, as the root
// has no record of its own.
void SceneWriter::documents(FbxDocRecord& root)
{
    FbxDocRecord& docs = add(root, "Documents");
    add(docs, "Count", vI(1));
    FbxDocRecord& d = add(docs, "Document", vL(mNextId++), vS(""), vS("Scene"));
    FbxDocRecord& p70 = add(d, "Properties70");
    add(p70, "P", vS("SourceObject"), vS("object"), vS(""), vS(""));
    FbxAnimStack* s = currentStack();
    add(p70, "P", vS("ActiveAnimStackName"), vS("KString"), vS(""), vS(""), vS(s ? s->GetName() : ""));
    add(d, "RootNode", vL(0));
}

// Gives the record name for an object, or null when the object gets no record. definitions() and
// objects() both ask here, which keeps the declared counts equal to the records written. The first
// matching test wins, so derived classes have to stand before their bases.
const char* SceneWriter::fileClass(const FbxObject* o) const
{
    if (FbxCast<FbxNode>(o)) return "Model";
    // Geometries and shapes are node attributes as well; tested after the next line they would
    // come out as NodeAttribute.
    if (FbxCast<FbxGeometry>(o) || FbxCast<FbxShape>(o)) return "Geometry";
    if (FbxCast<FbxNodeAttribute>(o)) return "NodeAttribute";
    if (FbxCast<FbxSurfaceMaterial>(o)) return "Material";
    // A layered texture is also a texture, so it has to be caught before the general test.
    if (FbxCast<FbxLayeredTexture>(o)) return "LayeredTexture";
    if (FbxCast<FbxTexture>(o)) return "Texture";
    if (FbxCast<FbxVideo>(o)) return "Video";
    if (FbxCast<FbxDeformer>(o) || FbxCast<FbxSubDeformer>(o)) return "Deformer";
    if (FbxCast<FbxPose>(o)) return "Pose";
    if (FbxCast<FbxAnimStack>(o)) return "AnimationStack";
    if (FbxCast<FbxAnimLayer>(o)) return "AnimationLayer";
    if (FbxCast<FbxAnimCurveNode>(o)) return "AnimationCurveNode";
    if (FbxCast<FbxAnimCurve>(o)) return "AnimationCurve";
    return nullptr;
}

// Declares how many objects of each kind the document holds. The map sorts by record name, so the
// ObjectType records come out alphabetically, after GlobalSettings.
void SceneWriter::definitions(FbxDocRecord& root)
{
    std::map<std::string, int> counts;
    for (const FbxObject* o : mOrder)
        if (const char* c = fileClass(o)) ++counts[c];
    FbxDocRecord& defs = add(root, "Definitions");
    add(defs, "Version", vI(100));
    // Starts at 1 for the global settings, which are not in mOrder. Two models and one geometry
    // give a Count of 4.
    int total = 1;
    for (const auto& c : counts) total += c.second;
    add(defs, "Count", vI(total));
    add(add(defs, "ObjectType", vS("GlobalSettings")), "Count", vI(1));
    for (const auto& c : counts) add(add(defs, "ObjectType", vS(c.first)), "Count", vI(c.second));
}

// Gives the third value of an object's record. A type name set on the object comes first;
// otherwise a node is described by its attribute, and other objects by their own class. Kinds with
// nothing to tell apart, such as materials and curves, get an empty text.
std::string SceneWriter::subType(const FbxObject* o) const
{
    if (*o->GetTypeName()) return o->GetTypeName();
    if (const FbxNode* n = FbxCast<FbxNode>(o)) {
        const FbxNodeAttribute* a = n->GetNodeAttribute();
        if (!a) return "Null";
        switch (a->GetAttributeType()) {
        case FbxNodeAttribute::eMesh: return "Mesh";
        case FbxNodeAttribute::eSkeleton: {
            // Indexed by the skeleton type, so the order of these names must follow that enum. A
            // value outside the table falls back to LimbNode.
            static const char* kinds[] = {"Root", "Limb", "LimbNode", "Effector"};
            int k = static_cast<const FbxSkeleton*>(a)->GetSkeletonType();
            return k >= 0 && k < 4 ? kinds[k] : "LimbNode";
        }
        case FbxNodeAttribute::eCamera: return "Camera";
        case FbxNodeAttribute::eLight: return "Light";
        case FbxNodeAttribute::eNurbsSurface:
        case FbxNodeAttribute::eNurbs: return "NurbsSurface";
        case FbxNodeAttribute::eNurbsCurve: return "NurbsCurve";
        case FbxNodeAttribute::eLine: return "Line";
        default: return "Null";
        }
    }
    if (FbxCast<FbxMesh>(o)) return "Mesh";
    if (FbxCast<FbxShape>(o)) return "Shape";
    if (FbxCast<FbxNurbs>(o)) return "NurbsSurface";
    if (FbxCast<FbxNurbsCurve>(o)) return "NurbsCurve";
    if (FbxCast<FbxLine>(o)) return "Line";
    if (FbxCast<FbxSkeleton>(o)) return "LimbNode";
    if (FbxCast<FbxNull>(o)) return "Null";
    if (FbxCast<FbxCamera>(o)) return "Camera";
    if (FbxCast<FbxLight>(o)) return "Light";
    if (FbxCast<FbxSkin>(o)) return "Skin";
    if (FbxCast<FbxCluster>(o)) return "Cluster";
    if (FbxCast<FbxBlendShape>(o)) return "BlendShape";
    if (FbxCast<FbxBlendShapeChannel>(o)) return "BlendShapeChannel";
    if (const FbxPose* p = FbxCast<FbxPose>(o)) return p->IsBindPose() ? "BindPose" : "RestPose";
    return "";
}

// Gives the class that is joined to an object's name. It resembles fileClass() but the two cannot
// be merged: a cluster has a Deformer record and a SubDeformer name, a stack has an AnimationStack
// record and an AnimStack name, and a layered texture is named as a Texture.
const char* SceneWriter::nameClass(const FbxObject* o) const
{
    if (FbxCast<FbxNode>(o)) return "Model";
    if (FbxCast<FbxGeometry>(o) || FbxCast<FbxShape>(o)) return "Geometry";
    if (FbxCast<FbxNodeAttribute>(o)) return "NodeAttribute";
    if (FbxCast<FbxSurfaceMaterial>(o)) return "Material";
    if (FbxCast<FbxTexture>(o)) return "Texture";
    if (FbxCast<FbxVideo>(o)) return "Video";
    if (FbxCast<FbxSubDeformer>(o)) return "SubDeformer";
    if (FbxCast<FbxDeformer>(o)) return "Deformer";
    if (FbxCast<FbxPose>(o)) return "Pose";
    if (FbxCast<FbxAnimStack>(o)) return "AnimStack";
    if (FbxCast<FbxAnimLayer>(o)) return "AnimLayer";
    if (FbxCast<FbxAnimCurveNode>(o)) return "AnimCurveNode";
    if (FbxCast<FbxAnimCurve>(o)) return "AnimCurve";
    return "Object";
}

// Opens one record per object with its id, name and subtype, then lets body() fill it. Objects
// without a record name are passed over, just as definitions() leaves them uncounted.
void SceneWriter::objects(FbxDocRecord& root)
{
    FbxDocRecord& objs = add(root, "Objects");
    for (const FbxObject* o : mOrder) {
        const char* cls = fileClass(o);
        if (!cls) continue;
        FbxDocRecord& r = add(objs, cls, vL(idOf(o)), vS(name(nameClass(o), o->GetName())), vS(subType(o)));
        body(r, o);
    }
}

// Fills a record according to the object's class. The first matching branch wins, so meshes and
// shapes stand before FbxGeometry, and geometries before FbxNodeAttribute. Classes without a
// branch, such as stacks, layers, curve nodes and blend shapes, are fully described by their
// properties and end in the last one.
void SceneWriter::body(FbxDocRecord& r, const FbxObject* o)
{
    if (const FbxNode* n = FbxCast<FbxNode>(o)) {
        add(r, "Version", vI(232));
        properties(r, n);
        add(r, "Shading", FbxDocValue::fromChar('T'));
        add(r, "Culling", vS("CullingOff"));
    } else if (const FbxMesh* m = FbxCast<FbxMesh>(o)) {
        properties(r, m);
        mesh(r, m);
    } else if (const FbxShape* s = FbxCast<FbxShape>(o)) {
        add(r, "Version", vI(100));
        properties(r, s);
        // The cast gives access to the shape's storage; shape() just reads it.
        shape(r, const_cast<FbxShape*>(s));
    } else if (const FbxGeometry* g = FbxCast<FbxGeometry>(o)) {
        properties(r, g);
        geometry(r, const_cast<FbxGeometry*>(g));
    } else if (const FbxNodeAttribute* a = FbxCast<FbxNodeAttribute>(o)) {
        properties(r, a);
        std::string kind = "Null";
        if (FbxCast<FbxSkeleton>(a)) kind = "Skeleton";
        else if (FbxCast<FbxCamera>(a)) kind = "Camera";
        else if (FbxCast<FbxLight>(a)) kind = "Light";
        else if (FbxCast<FbxMarker>(a)) kind = "Marker";
        else if (FbxCast<FbxCameraSwitcher>(a)) kind = "CameraSwitcher";
        else if (FbxCast<FbxLODGroup>(a)) kind = "LodGroup";
        add(r, "TypeFlags", vS(kind));
    } else if (FbxCast<FbxSurfaceMaterial>(o)) {
        add(r, "Version", vI(102));
        // A ShadingModel property decides the name if there is one. Otherwise the class does:
        // phong for FbxSurfacePhong, lambert for the rest.
        FbxProperty model = o->FindProperty("ShadingModel");
        std::string sm = model.IsValid() ? model.Get<std::string>()
                                         : std::string(FbxCast<FbxSurfacePhong>(o) ? "phong" : "lambert");
        add(r, "ShadingModel", vS(sm));
        add(r, "MultiLayer", vI(0));
        properties(r, o);
    } else if (const FbxFileTexture* t = FbxCast<FbxFileTexture>(o)) {
        add(r, "Type", vS("TextureVideoClip"));
        add(r, "Version", vI(202));
        add(r, "TextureName", vS(name("Texture", t->GetName())));
        properties(r, t);
        // The media is referred to by the video's name, not by its id.
        add(r, "Media", vS(name("Video", t->mMediaName.c_str())));
        // The file name the texture was given originally is preferred; the current one steps in
        // when that is empty.
        add(r, "FileName", vS(*t->GetOriginalFileName() ? t->GetOriginalFileName() : t->GetFileName()));
        add(r, "RelativeFilename", vS(t->GetRelativeFileName()));
    } else if (const FbxLayeredTexture* lt = FbxCast<FbxLayeredTexture>(o)) {
        add(r, "LayeredTexture", vI(101));
        properties(r, lt);
        FbxLayeredTexture* l = const_cast<FbxLayeredTexture*>(lt);
        std::vector<int32_t> modes(l->BlendModeStorage().begin(), l->BlendModeStorage().end());
        r.addChild("BlendModes").addValue(FbxDocValue::fromInt32s(modes));
        r.addChild("Alphas").addValue(FbxDocValue::fromDoubles(l->AlphaStorage()));
    } else if (const FbxCluster* c = FbxCast<FbxCluster>(o)) {
        cluster(r, const_cast<FbxCluster*>(c));
    } else if (const FbxSkin* s = FbxCast<FbxSkin>(o)) {
        add(r, "Version", vI(101));
        add(r, "Link_DeformAcuracy", vD(s->GetDeformAccuracy()));
        static const char* types[] = {"Rigid", "Linear", "DualQuaternion", "Blend"};
        // The table follows the order of the skinning type enum, and a value outside it is written
        // as Linear.
        int t = s->GetSkinningType();
        add(r, "SkinningType", vS(t >= 0 && t < 4 ? types[t] : "Linear"));
        FbxSkin* skin = const_cast<FbxSkin*>(s);
        // Blend weights belong to their indices, so both arrays are written or neither.
        if (!skin->BlendIndexStorage().empty()) {
            std::vector<int32_t> idx(skin->BlendIndexStorage().begin(), skin->BlendIndexStorage().end());
            r.addChild("Indexes").addValue(FbxDocValue::fromInt32s(idx));
            r.addChild("BlendWeights").addValue(FbxDocValue::fromDoubles(skin->BlendWeightStorage()));
        }
    } else if (const FbxBlendShapeChannel* bc = FbxCast<FbxBlendShapeChannel>(o)) {
        add(r, "Version", vI(100));
        properties(r, bc);
        add(r, "DeformPercent", vD(bc->DeformPercent.Get()));
        r.addChild("FullWeights").addValue(FbxDocValue::fromDoubles(bc->FullWeightStorage()));
    } else if (const FbxVideo* video = FbxCast<FbxVideo>(o)) {
        add(r, "Type", vS("Clip"));
        properties(r, video);
        add(r, "UseMipMap", vI(video->ImageTextureGetMipMap() ? 1 : 0));
        add(r, "Filename", vS(*video->GetOriginalFileName() ? video->GetOriginalFileName() : video->GetFileName()));
        add(r, "RelativeFilename", vS(video->GetRelativeFileName()));
        // The media bytes are embedded when the video holds them; otherwise the file names above
        // are all there is to find it by.
        if (!video->GetContent().empty()) r.addChild("Content").addValue(FbxDocValue::fromRaw(video->GetContent()));
    } else if (const FbxPose* p = FbxCast<FbxPose>(o)) {
        pose(r, p);
    } else if (const FbxAnimCurve* curve = FbxCast<FbxAnimCurve>(o)) {
        animCurve(r, curve);
    } else {
        properties(r, o);
    }
}

// Writes a curve as parallel arrays: entry i of KeyTime and of KeyValueFloat belong to the same
// key. Tangent and interpolation data follow in three arrays of their own, filled together by
// FbxCollectKeyAttributes(). Times stay 64-bit, while values are narrowed to float.
void SceneWriter::animCurve(FbxDocRecord& r, const FbxAnimCurve* c)
{
    const FbxCurveKeyList& keys = c->Keys();
    add(r, "Default", vD(c->GetDefaultValue()));
    add(r, "KeyVer", vI(4008));
    std::vector<int64_t> times(keys.times(), keys.times() + keys.size());
    std::vector<float> values(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) values[i] = float(keys.value(i));
    r.addChild("KeyTime").addValue(FbxDocValue::fromInt64s(std::move(times)));
    r.addChild("KeyValueFloat").addValue(FbxDocValue::fromFloats(std::move(values)));
    std::vector<int32_t> flags, refs;
    std::vector<uint32_t> words;
    FbxCollectKeyAttributes(keys, flags, words, refs);
    std::vector<float> data(words.size());
    // The words are bit patterns to be stored in a float array, so the bytes are copied unchanged.
    // The word 0x3F800000 has to arrive as 1.0; converting it by value would give 1065353216.0.
    std::memcpy(data.data(), words.data(), words.size() * sizeof(float));
    r.addChild("KeyAttrFlags").addValue(FbxDocValue::fromInt32s(flags));
    r.addChild("KeyAttrDataFloat").addValue(FbxDocValue::fromFloats(data));
    r.addChild("KeyAttrRefCount").addValue(FbxDocValue::fromInt32s(refs));
    const FbxCurveExtrapolation& ex = c->Extrapolation();
    // Constant with a repetition of -1 counts as the default and is left out. If either differs,
    // both fields are written. The end of the curve follows the same rule below.
    if (ex.preType != FbxAnimCurveDef::eConstant || ex.preRepetition != -1) {
        FbxDocRecord& pre = add(r, "Pre-Extrapolation");
        add(pre, "Type", FbxDocValue::fromChar(FbxExtrapolationLetter(ex.preType)));
        add(pre, "Repetition", vI(ex.preRepetition));
    }
    if (ex.postType != FbxAnimCurveDef::eConstant || ex.postRepetition != -1) {
        FbxDocRecord& post = add(r, "Post-Extrapolation");
        add(post, "Type", FbxDocValue::fromChar(FbxExtrapolationLetter(ex.postType)));
        add(post, "Repetition", vI(ex.postRepetition));
    }
}

// Writes the links as C records, source id before destination id. Destinations go in mOrder and
// sources in their connection order, so the order of children is kept.
void SceneWriter::connections(FbxDocRecord& root)
{
    FbxDocRecord& conns = add(root, "Connections");
    std::vector<const FbxObject*> destinations(mOrder.begin(), mOrder.end());
    // The root is not in mOrder, and without it here the top-level nodes would lose their parent.
    // A node with id 12 below the root becomes "OO", 12, 0.
    destinations.insert(destinations.begin(), mScene->GetRootNode());
    for (const FbxObject* dst : destinations) {
        long long d = idOf(dst);
        if (d < 0) continue;
        for (int i = 0; i < dst->GetSrcObjectCount(); ++i) {
            long long s = idOf(dst->GetSrcObject(i));
            // Testing for more than zero drops sources without an id and also keeps id 0, the
            // root, from appearing as a source.
            if (s > 0) add(conns, "C", vS("OO"), vL(s), vL(d));
        }
        // Sources attached to a property are written as "OP" with the property's name as a fourth
        // value, for example a texture on a material's DiffuseColor.
        for (int p = 0; p < dst->GetPropertyCount(); ++p) {
            FbxProperty prop = dst->GetPropertyAt(p);
            for (int i = 0; i < prop.GetSrcObjectCount(); ++i) {
                long long s = idOf(prop.GetSrcObject(i));
                if (s > 0) add(conns, "C", vS("OP"), vL(s), vL(d), vS(prop.GetName()));
            }
        }
    }
}

// Lists the animation stacks again as takes, with their time spans as raw 64-bit start and stop
// values. Current is empty when no stack is active.
void SceneWriter::takes(FbxDocRecord& root)
{
    FbxDocRecord& t = add(root, "Takes");
    FbxAnimStack* current = currentStack();
    add(t, "Current", vS(current ? current->GetName() : ""));
    for (int i = 0; i < mScene->GetMemberCount<FbxAnimStack>(); ++i) {
        FbxAnimStack* s = mScene->GetMember<FbxAnimStack>(i);
        FbxDocRecord& take = add(t, "Take", vS(s->GetName()));
        std::string file = s->GetName();
        // Blanks, slashes, backslashes and colons become underscores in the file name, while the
        // take itself keeps its name: "Walk 01" gets "Walk_01.tak".
        for (char& ch : file)
            if (ch == ' ' || ch == '/' || ch == '\\' || ch == ':') ch = '_';
        add(take, "FileName", vS(file + ".tak"));
        FbxTimeSpan local = s->GetLocalTimeSpan(), ref = s->GetReferenceTimeSpan();
        add(take, "LocalTime", vL(local.GetStart().Get()), vL(local.GetStop().Get()));
        add(take, "ReferenceTime", vL(ref.GetStart().Get()), vL(ref.GetStop().Get()));
    }
}

} // namespace fbx_writer_detail
