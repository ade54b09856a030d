// The scene reader's 6.x form: "Class::Name" objects, Models that hold
// their attribute's data, name lookups for "Connect" records, textures,
// and the animation of "Takes" (takes, channels, their curves).
#include "fbx/detail/FbxSceneBuilder.h"
#include "fbx/detail/FbxObjectImpl.h"

namespace fbx_scene_detail {

namespace {

// The NameHash values of an object's properties, as bits: a record whose
// name's bit is clear names no property of the object, since every search
// compares those hashes first. A 6.x Model's records are nearly all the
// node's, and its attribute holds few of them. (An attribute made here has
// no shared defaults, so the object's properties are all it can find.)
class NameHashes
{
public:
    explicit NameHashes(const FbxObject* object)
    {
        int n = object->GetPropertyCount();
        for (int i = 0; i < n; ++i)
            if (const FbxPropertyData* d = object->GetPropertyAt(i).read()) add(d->mNameHash);
    }
    // A set bit only means "perhaps", since different hashes can share one; a clear bit is a
    // definite no. For hash 74565 the word is (74565 >> 6) % 16 = 1165 % 16 = 13 and the bit is
    // 74565 & 63 = 5.
    bool mayHold(unsigned hash) const { return (mBits[(hash >> 6) % kWords] >> (hash & 63)) & 1; }

private:
    // Sixteen words of 64 bits give 1024 bits, so the low ten bits of a hash choose its place.
    // mayHold and add must use the same arithmetic, or a property that exists would be ruled out.
    static const size_t kWords = 16;
    void add(unsigned hash) { mBits[(hash >> 6) % kWords] |= uint64_t(1) << (hash & 63); }
    uint64_t mBits[kWords] = {};
};

} // namespace

// Builds the node first, then an attribute if the subtype calls for one, both from the same
// record. The node is remembered by key and listed in mObjects before the early return, so a model
// without an attribute can still be found by name.
void Builder::readModel6(const FbxDocRecord& r, const std::string& key, const std::string& name,
                         const std::string& sub)
{
    FbxNode* node = FbxNode::Create(mScene, name.c_str());
    node->SetTypeName(sub.c_str());
    const FbxDocRecord* props = propertiesOf(r);
    applyProperties(node, props, false);
    remember6(key, node);
    mObjects.push_back({node, &r});
    FbxNodeAttribute* attr = nullptr;
    if (isText(sub, "Mesh") || isText(sub, "Nurb") || isText(sub, "Patch") || isText(sub, "NurbsCurve") ||
        isText(sub, "Line") || isText(sub, "NurbsSurface")) {
        FbxGeometry* g = createGeometry(sub, name);
        if (g) readGeometry(g, r);
        attr = g;
    } else if (!sub.empty() && !isText(sub, "Unknown")) {
        attr = createAttribute(sub, name);
        // A subtype that yields only an attribute of unknown type counts as having none: the
        // object is destroyed again and the node stays without an attribute.
        if (attr->GetAttributeType() == FbxNodeAttribute::eUnknown) {
            attr->Destroy();
            attr = nullptr;
        }
    }
    if (!attr) return;
    attr->SetTypeName(sub.c_str());
    // The Model's properties hold the attribute's too: only a record that
    // may name one of them is applied (the others would find nothing).
    if (props) {
        const NameHashes held(attr);
        for (const FbxDocRecord& p : props->children()) {
            if (!isPropertyRecord(p.name()) || p.values().empty()) continue;
            if (held.mayHold(fbximpl::NameHash(p.values()[0].toString().c_str())))
                applyProperty(attr, p, false, true);
        }
    }
    if (FbxSkeleton* s = FbxCast<FbxSkeleton>(attr)) readSkeletonType(s, sub, r);
    if (FbxLight* l = FbxCast<FbxLight>(attr)) {
        // The cone angles are read back from the node, which was given the record's properties
        // above. Where one is missing, the light keeps the angle it already has.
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
    // Kept across objects, so that their buffers are reused.
    std::string name, cls, joined, sub;
    for (const FbxDocRecord& r : objects->children()) {
        if (isText(r.name(), "GlobalSettings")) {
            applyProperties(&mScene->GetGlobalSettings(), propertiesOf(r), false);
            continue;
        }
        const std::string& raw = valueString(r, 0);
        if (raw.empty()) continue;
        FbxDocument::splitObjectName(raw, name, cls);
        const std::string& key = key6(raw, joined);
        sub = valueString(r, 1);
        if (isText(r.name(), "Model")) {
            readModel6(r, key, name, sub);
            continue;
        }
        FbxObject* o = createObject(r, name, sub);
        // Also done when createObject returned null, so that the name still counts as known:
        // lookup6 then gives null with known set to true, which a caller can tell apart from a
        // name that never appeared.
        remember6(key, o);
        if (o) mObjects.push_back({o, &r});
    }
}

FbxObject* Builder::lookup6(const std::string& name, bool& known) const
{
    std::string tmp;
    auto it = mByName.find(key6(name, tmp));
    known = it != mByName.end();
    return known ? it->second : nullptr;
}

void Builder::remember6(const std::string& key, FbxObject* object)
{
    // emplace leaves an existing entry alone, so mByName keeps the first object of a key. The
    // second one starts the list in mSameName with that first object, so the list holds them all
    // in file order: A, B and C under one key give A in mByName and A, B, C in mSameName.
    auto added = mByName.emplace(key, object);
    if (added.second) return;
    std::vector<FbxObject*>& same = mSameName[key];
    if (same.empty()) same.push_back(added.first->second);
    same.push_back(object);
}

// Unlike lookup6, this has a side effect: each call for a shared name moves on to the next object
// of that name, so both the number and the order of calls matter.
FbxObject* Builder::lookupSource6(const std::string& name, bool& known)
{
    std::string tmp;
    const std::string& key = key6(name, tmp);
    auto it = mSameName.empty() ? mSameName.end() : mSameName.find(key);
    if (it == mSameName.end()) {
        auto one = mByName.find(key);
        known = one != mByName.end();
        return known ? one->second : nullptr;
    }
    known = true;
    size_t& used = mSameNameUsed[key];
    // remember6 never leaves fewer than two entries in a list, so size() - 1 cannot wrap. With two
    // objects, successive calls give entries 0, 1, 1, 1: the last one serves all further calls.
    FbxObject* o = it->second[std::min(used, it->second.size() - 1)];
    ++used;
    return o;
}

// 6.x joins textures to the Model; the scene joins them to the material
// channels that the mesh's texture layers name.
void Builder::finishTextures6()
{
    for (const Entry& e : mObjects) {
        FbxNode* node = FbxCast<FbxNode>(e.object);
        // Works on connections already made, so it must run after textures and materials have been
        // joined to their nodes.
        if (!node || node->GetSrcObjectCount<FbxTexture>() == 0 || node->GetMaterialCount() == 0) continue;
        FbxMesh* mesh = node->GetMesh();
        FbxLayer* layer = mesh ? mesh->GetLayer(0) : nullptr;
        auto attach = [&](FbxTexture* tex, int materialIndex, FbxLayerElement::EType channel) {
            FbxSurfaceMaterial* m = node->GetMaterial(materialIndex);
            const char* prop = FbxLayerElement::TextureChannelPropertyName(channel);
            if (!tex || !m || !prop) return;
            FbxProperty p = m->FindProperty(prop);
            if (!p.IsValid()) p = m->AddProperty(prop, FbxColor3DT);
            // The first texture to reach a material's channel stays. Later polygons that name the
            // same pair find the property taken, which also prevents connecting one texture many
            // times.
            if (p.GetSrcObjectCount<FbxTexture>() == 0) p.ConnectSrcObject(tex);
        };
        bool any = false;
        // The layer is tested in the loop condition so that a node without a mesh or layer falls
        // through to the plain diffuse case below the loop.
        for (int ch = FbxLayerElement::sTypeTextureStartIndex; layer && ch <= FbxLayerElement::sTypeTextureEndIndex; ++ch) {
            FbxLayerElement::EType channel = FbxLayerElement::EType(ch);
            FbxLayerElementTexture* te = layer->GetTextures(channel);
            if (!te) continue;
            FbxLayerElementMaterial* me = layer->GetMaterials();
            const std::vector<int>& tex = te->GetIndexArray().Storage();
            for (size_t i = 0; i < tex.size(); ++i) {
                // The material is taken per polygon only when both elements are mapped by polygon:
                // with material indices 0, 0, 1, 1, texture entry 2 goes to material 1. Otherwise
                // the first material index decides, or 0 if there is none.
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

FbxProperty Builder::channelProperty(FbxNode* node, const std::string& name, int components)
{
    static const struct { const char* channel; const char* property; } names[] = {
        {"T", "Lcl Translation"}, {"R", "Lcl Rotation"}, {"S", "Lcl Scaling"}};
    const char* prop = name.c_str();
    for (const auto& n : names)
        if (name == n.channel) prop = n.property;
    // The attribute is searched before the node, so a name that both hold is animated on the
    // attribute. A property is added, always to the node, only when neither has it.
    FbxNodeAttribute* attr = node->GetNodeAttribute();
    FbxProperty p;
    if (attr) p = attr->FindProperty(prop);
    if (!p.IsValid()) p = node->FindProperty(prop);
    if (!p.IsValid()) p = node->AddProperty(prop, components >= 3 ? FbxDouble3DT : FbxDoubleDT,
                                            FbxPropertyFlags::eAnimatable);
    return p;
}

void Builder::readCurve6(FbxAnimCurve* curve, const FbxDocRecord& channel)
{
    const FbxDocRecord* key = channel.child("Key");
    if (!key) return;
    const FbxDocRecord* keyVer = channel.child("KeyVer");
    int version = keyVer ? keyVer->int32At(0, 4005) : 4005;
    std::vector<FbxLegacyKeyItem> items;
    items.reserve(key->valueCount());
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
    if (!FbxDecodeLegacyKeys(items.data(), items.size(), version, curve->Keys()))
        warn(std::string("a 6.x key list of channel \"") + channel.stringAt(0) + "\" ends early or has an unknown mode");
    // The sort is stable, so keys with equal times keep their file order.
    curve->Keys().stableSortByTime();
}

void Builder::readChannel6(const FbxDocRecord& channel, FbxNode* node, FbxAnimLayer* layer, int depth)
{
    if (depth > 64) return;
    const std::string& name = valueString(channel, 0);
    std::vector<const FbxDocRecord*> subs = channel.childrenNamed("Channel");
    // Decides whether a channel is a mere group or one property with components. "Transform"
    // holding T, R and S is a group and is descended into; T holding three leaf channels X, Y and
    // Z is one property with three components. Four or more sub-channels without a "Default"
    // beside them also make a group.
    if (name == "Transform" || (!subs.empty() && channel.child("Default") == nullptr &&
                                (subs.size() > 3 || subs[0]->child("Channel") != nullptr))) {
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
        const FbxDocRecord* given = ch.child("Default");
        // Without a "Default" record the property's present value is used. The index is kept below
        // 4 when reading it; a fifth or later component takes component 0.
        double def = given ? given->doubleAt(0) : p.read()->mValue[component < 4 ? component : 0];
        // The channel is added and given its value before the test for "Key", so a component
        // without keys still keeps its constant.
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
        for (const FbxDocRecord* s : subs) readOne(*s, valueString(*s, 0), i++);
    }
}

void Builder::readTakeModel6(const FbxDocRecord& model, FbxAnimLayer* layer)
{
    bool known = false;
    FbxNode* node = FbxCast<FbxNode>(lookup6(valueString(model, 0), known));
    if (!node) return;
    for (const FbxDocRecord* ch : model.childrenNamed("Channel")) readChannel6(*ch, node, layer, 0);
}

// Must run after readObjects6, since the models of a take are found through the names remembered
// there. The time spans are not set here: finishStacks matches stacks to takes by the same name
// and fills them in.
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

} // namespace fbx_scene_detail
