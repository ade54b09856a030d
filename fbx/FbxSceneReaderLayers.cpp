// The scene reader's geometry: control points, polygons and the layer
// elements (normals, UVs, colours, materials...) placed into layers.
#include "fbx/detail/FbxSceneBuilder.h"

#include "fbx/detail/FbxLayerKinds.h"

namespace {

// Both "NoMappingInformation" and an unrecognised string give eNone; known is what separates them,
// and readElement skips an element only in the second case.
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

// A missing or unrecognised mode falls back to direct, so such an element's index array is not
// counted on.
FbxLayerElement::EReferenceMode referenceOf(const std::string& s)
{
    if (s == "IndexToDirect") return FbxLayerElement::eIndexToDirect;
    if (s == "Index") return FbxLayerElement::eIndex;
    return FbxLayerElement::eDirect;
}

using fbx_layer_detail::LayerKind;
using fbx_layer_detail::LayerKindInfo;
using fbx_layer_detail::LayerKindOfRecord;
using fbx_layer_detail::TextureChannelOf;

} // namespace

namespace fbx_scene_detail {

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
    // Takes whole points only. With stride 4 and 10 values, i = 0 and i = 4 pass (3 and 7 are
    // below 10) and i = 8 fails (11), so two points are made and two values dropped. Adding on the
    // left, rather than subtracting from size(), keeps the test right for an empty list.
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
            // A "Form" with a single value applies to both directions, since V falls back to what
            // U was just given.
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
    // Layers come last because checkLength compares their arrays with the control point count,
    // which must be final by then.
    readLayers(g, r);
}

void Builder::readMesh(FbxMesh* mesh, const FbxDocRecord& r)
{
    if (const FbxDocRecord* v = r.child("Vertices")) {
        // The data may be the record's own array or a converted copy in mTmpDoubles. The record's
        // values are therefore released only after the points have been built.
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
        // Needs the control points to be in place already, because indices are checked against
        // them. Reading the polygons before the vertices would turn valid indices into 0.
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
    // Polygon, polygon vertex and edge counts are all used to check the layer elements, so this
    // follows the three arrays above.
    readLayers(mesh, r);
}

// Fills a direct array of tuples from a child record.
template <class T, class Make>
void fillDirect(FbxLayerElementArrayTemplate<T>& array, const FbxDocRecord* rec, int stride, Make make)
{
    if (!rec) return;
    std::vector<double> tmp;
    const std::vector<double>& v = arrayDoubles(*rec, tmp);
    // Integer division drops an incomplete last tuple: 7 values with stride 3 give 2 tuples, and
    // the seventh value is ignored.
    size_t n = v.size() / size_t(stride);
    std::vector<T>& out = array.Storage();
    out.resize(n);
    for (size_t i = 0; i < n; ++i) out[i] = make(&v[i * size_t(stride)]);
    // v may refer to the record's own array, so the release has to follow the loop that reads it.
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
    // Each comparison adds 0 or 1. With 4 direct values, the indices 0, 3, 4, -1 give 2. The
    // indices are only counted, not changed, so whoever reads the element still meets them.
    for (int i : e->GetIndexArray().Storage()) bad += i < 0 || i >= count;
    return bad;
}

// The number of values an element's mapping asks for (-1: no fixed count).
static int mappedCount(const FbxGeometry* g, FbxLayerElement::EMappingMode mapping)
{
    // Null for curves, surfaces and lines, for which the mappings by polygon, polygon vertex and
    // edge have no count and the check is skipped.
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

// The values an element's mapping reaches: its index array when it is
// indexed, else its direct array.
template <class T>
static int valueCount(const FbxLayerElementTemplate<T>* t)
{
    // For an indexed element with 4 direct values and 6 indices this is 6, the number of places it
    // can serve.
    return t->UsesIndexArray() ? t->GetIndexArray().GetCount() : t->GetDirectArray().GetCount();
}

// Notes an element whose array is shorter than its mapping needs (the
// missing values read as zero). have: the element's valueCount, known where
// it was made (-1 for the kinds whose length is not checked).
void Builder::checkLength(FbxGeometry* g, const std::string& rn, FbxLayerElement* e, int have)
{
    if (have < 0) return;
    int need = mappedCount(g, e->GetMappingMode());
    if (need < 0) return;
    // Only a shortage is reported; surplus values pass silently. Six values mapped by control
    // point on a mesh of 8 points give a warning, ten do not.
    if (have < need)
        warn(std::string("geometry \"") + g->GetName() + "\": " + rn + " has " + std::to_string(have) +
             " values where its mapping needs " + std::to_string(need));
}

// An element of a kind with a fixed layer slot, with its arrays; bad is
// the number of its indices outside its data, have its valueCount where
// its length is checked (normals, binormals, tangents, colours).
static FbxLayerElement* readKindElement(FbxGeometry* g, const FbxDocRecord& e, const LayerKindInfo& kind, const char* n,
                                        FbxLayerElement::EMappingMode mapping, FbxLayerElement::EReferenceMode ref,
                                        int& bad, int& have)
{
    // The modes go on before the arrays are checked against them.
    auto modes = [&](FbxLayerElement* el) {
        el->SetMappingMode(mapping);
        el->SetReferenceMode(ref);
    };
    auto vec3 = [](const double* d) { return FbxVector4(d[0], d[1], d[2], 1.0); };
    switch (kind.kind) {
    case LayerKind::eNormal:
    case LayerKind::eBinormal:
    case LayerKind::eTangent: {
        FbxLayerElementTemplate<FbxVector4>* t;
        if (kind.kind == LayerKind::eNormal) t = FbxLayerElementNormal::Create(g, n);
        else if (kind.kind == LayerKind::eBinormal) t = FbxLayerElementBinormal::Create(g, n);
        else t = FbxLayerElementTangent::Create(g, n);
        std::string base = kind.data;
        fillDirect(t->GetDirectArray(), e.child(base.c_str()), 3, vec3);
        const FbxDocRecord* idx = e.child(kind.index);
        // The second spelling of the index record is the data name without its last letter plus
        // "Index": a data name of "Normals" would give "NormalIndex".
        if (!idx) idx = e.child((base.substr(0, base.size() - 1) + "Index").c_str());
        fillIndex(t->GetIndexArray(), idx);
        modes(t);
        bad = countBadIndices(t);
        have = valueCount(t);
        return t;
    }
    case LayerKind::eColor: {
        FbxLayerElementVertexColor* t = FbxLayerElementVertexColor::Create(g, n);
        fillDirect(t->GetDirectArray(), e.child(kind.data), 4,
                   [](const double* d) { return FbxColor(d[0], d[1], d[2], d[3]); });
        fillIndex(t->GetIndexArray(), e.child(kind.index));
        modes(t);
        bad = countBadIndices(t);
        have = valueCount(t);
        return t;
    }
    case LayerKind::eMaterial: {
        FbxLayerElementMaterial* t = FbxLayerElementMaterial::Create(g, n);
        // The data record goes into the index array here, because a material element's values are
        // themselves indices. bad and have keep the caller's values, so neither check applies to
        // it.
        fillIndex(t->GetIndexArray(), e.child(kind.data));
        return t;
    }
    case LayerKind::ePolygonGroup: {
        FbxLayerElementPolygonGroup* t = FbxLayerElementPolygonGroup::Create(g, n);
        fillIndex(t->GetIndexArray(), e.child(kind.data));
        return t;
    }
    case LayerKind::eSmoothing: {
        FbxLayerElementSmoothing* t = FbxLayerElementSmoothing::Create(g, n);
        // Smoothing values are integers too, so fillIndex serves, but they belong in the direct
        // array.
        fillIndex(t->GetDirectArray(), e.child(kind.data));
        return t;
    }
    case LayerKind::eVisibility:
    case LayerKind::eHole: {
        FbxLayerElementTemplate<bool>* t;
        if (kind.kind == LayerKind::eVisibility) t = FbxLayerElementVisibility::Create(g, n);
        else t = FbxLayerElementHole::Create(g, n);
        std::vector<int32_t> v;
        childInts(e, kind.data, v);
        // Any nonzero integer becomes true.
        t->GetDirectArray().Storage().assign(v.begin(), v.end());
        return t;
    }
    case LayerKind::eEdgeCrease:
    case LayerKind::eVertexCrease: {
        FbxLayerElementCrease* t = FbxLayerElementCrease::Create(g, n);
        childDoubles(e, kind.data, t->GetDirectArray().Storage());
        return t;
    }
    case LayerKind::eUVsAndTextures:
        return nullptr;  // no record name of its own
    }
    return nullptr;
}

// Turns one record into an element with its modes set, but does not put it into a layer;
// readLayers does that. Null means the record is to be passed over: with a warning when the
// mapping is unknown, silently when the kind is not handled. The mapping is tested first, so it
// can warn about an unhandled kind as well.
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
    int bad = 0, have = -1;
    // The modes go on before the arrays are checked against them.
    auto modes = [&](FbxLayerElement* el) {
        el->SetMappingMode(mapping);
        el->SetReferenceMode(ref);
    };
    const LayerKindInfo* kind = LayerKindOfRecord(rn);
    if (kind) {
        out = readKindElement(g, e, *kind, n, mapping, ref, bad, have);
        if (!out) return nullptr;
    } else if (rn == "LayerElementUV" || (startsWith(rn, "LayerElement") && rn.size() > 14 &&
                                          rn.compare(rn.size() - 2, 2, "UV") == 0)) {
        // "LayerElementUV" is 14 characters long, so a longer name ending in "UV" carries a
        // channel name in between, which place later cuts out.
        FbxLayerElementUV* t = FbxLayerElementUV::Create(g, n);
        fillDirect(t->GetDirectArray(), e.child("UV"), 2, [](const double* d) { return FbxVector2(d[0], d[1]); });
        fillIndex(t->GetIndexArray(), e.child("UVIndex"));
        modes(t);
        bad = countBadIndices(t);
        have = valueCount(t);
        out = t;
    } else if (rn == "LayerElementTexture" || rn.find("Textures") != std::string::npos) {
        FbxLayerElementTexture* t = FbxLayerElementTexture::Create(g, n);
        fillIndex(t->GetIndexArray(), e.child("TextureId"));
        if (const FbxDocRecord* a = e.child("TextureAlpha")) t->mAlpha = a->doubleAt(0, 1.0);
        out = t;
    } else {
        return nullptr;  // user data and kinds the scene does not keep
    }
    // Kinds whose arrays are not checked, such as materials and textures, get their modes only
    // here. For the others this repeats the same values and changes nothing.
    modes(out);
    if (bad > 0)
        warn(std::string("geometry \"") + g->GetName() + "\": " + rn + " has " + std::to_string(bad) +
             " indices outside its data");
    checkLength(g, rn, out, have);
    return out;
}

// Puts an element into a layer's slot for its record name; false when taken.
static bool place(FbxLayer* layer, const std::string& rn, FbxLayerElement* e)
{
    // A slot belongs to the first element that asks for it; a later one gets false and the slot is
    // left as it was.
    if (const LayerKindInfo* kind = LayerKindOfRecord(rn)) {
        if (kind->get(*layer)) return false;
        kind->set(*layer, e);
        return true;
    }
    FbxLayerElement::EType channel = FbxLayerElement::eTextureDiffuse;
    // Relies on rn starting with "LayerElement", which holds because readLayers collects only
    // records with that prefix and passes their names.
    std::string middle = rn.substr(std::strlen("LayerElement"));
    if (rn == "LayerElementUV" || rn == "LayerElementTexture") {
        channel = FbxLayerElement::eTextureDiffuse;
    } else if (middle.size() > 2 && middle.compare(middle.size() - 2, 2, "UV") == 0) {
        channel = TextureChannelOf(middle.substr(0, middle.size() - 2));
    } else {
        // Cuts the channel out of a texture record's name: "Specular_Textures" gives "Specular_",
        // and the trailing underscore is then removed to leave "Specular".
        size_t at = middle.find("Textures");
        std::string ch = middle.substr(0, at);
        if (!ch.empty() && ch.back() == '_') ch.pop_back();
        channel = TextureChannelOf(ch);
    }
    if (channel == FbxLayerElement::eUnknown) return false;
    // The casts rest on the record name: any other kind was handled by its slot above, so what
    // arrives here is a UV or a texture element.
    if (e->GetType() == FbxLayerElement::eUV) {
        if (layer->GetUVs(channel)) return false;
        layer->SetUVs(static_cast<FbxLayerElementUV*>(e), channel);
        return true;
    }
    if (layer->GetTextures(channel)) return false;
    layer->SetTextures(channel, static_cast<FbxLayerElementTexture*>(e));
    return true;
}

// Works in three steps: reads all elements, places those that the "Layer" records list, then
// places the rest by their own number. Reading first means the order of "Layer" and element
// records in the file does not matter.
void Builder::readLayers(FbxGeometry* g, const FbxDocRecord& r)
{
    // rn points at the record's own name, so the records must outlive this list.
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
        // Layers are created without gaps up to the index asked for: index 2 on an empty geometry
        // makes layers 0, 1 and 2. Negative numbers and those from 256 up give null, and the
        // caller passes over them.
        if (index < 0 || index >= kMaxLayers) return nullptr;
        while (g->GetLayerCount() <= index) g->CreateLayer();
        return g->GetLayer(index);
    };
    for (const FbxDocRecord& l : r.children()) {
        if (!isText(l.name(), "Layer")) continue;
        FbxLayer* layer = layerAt(l.int32At(0));
        if (!layer) continue;
        for (const FbxDocRecord& le : l.children()) {
            if (!isText(le.name(), "LayerElement")) continue;
            std::string type = childString(le, "Type");
            // The pair of type and typed index identifies an element: it must equal the element's
            // record name and the number in its first value. A missing index counts as 0.
            int typed = le.child("TypedIndex") ? le.child("TypedIndex")->int32At(0) : 0;
            for (Elem& el : elems)
                if (!el.placed && *el.rn == type && el.index == typed) {
                    // The search ends at the first match even if its slot was taken. placed then
                    // stays false, so the element gets another try in the layer of its own number.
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

} // namespace fbx_scene_detail
