// The scene writer's geometry: meshes with their layer elements, NURBS
// surfaces and curves, lines and blend shapes.
#include "fbx/detail/FbxSceneWriter.h"

#include "fbx/detail/FbxLayerKinds.h"

namespace fbx_writer_detail {

using fbx_layer_detail::LayerKind;

// Writes the shape data of geometries: points first, then topology or knots, then the layer
// elements, while blend shapes get just indices and offsets. mesh() and geometry() both end in
// layers(), which picks one of the element writers by the type of the element's values. Each of
// those opens a numbered record with name, mapping and reference mode before the data. layers()
// writes the elements ahead of the Layer records, because a Layer refers to its elements by record
// name and number.
template <class T, class F>
void SceneWriter::element(FbxDocRecord& g, const char* record, int index, FbxLayerElementTemplate<T>* e,
                          const char* dataName, const char* indexName, F flatten)
{
    FbxDocRecord& le = add(g, record, vI(index));
    add(le, "Version", vI(101));
    add(le, "Name", vS(e->GetName()));
    add(le, "MappingInformationType", vS(mappingText(e->GetMappingMode())));
    add(le, "ReferenceInformationType", vS(referenceText(e->GetReferenceMode())));
    // flatten appends the doubles of one value, so the list is longer than the direct array: ten
    // normals through vec3 give 30 numbers. A null name leaves the values out.
    if (dataName) {
        std::vector<double> data;
        for (const T& v : e->GetDirectArray().Storage()) flatten(v, data);
        le.addChild(dataName).addValue(FbxDocValue::fromDoubles(data));
    }
    // Indices need both a record name for them and an element that uses its index array; a
    // directly referenced element gets no index list.
    if (indexName && e->UsesIndexArray()) {
        std::vector<int32_t> idx(e->GetIndexArray().Storage().begin(), e->GetIndexArray().Storage().end());
        le.addChild(indexName).addValue(FbxDocValue::fromInt32s(idx));
    }
}

// Writes elements whose values are integers or flags as a single integer list, without a separate
// index record.
template <class T>
void SceneWriter::integerElement(FbxDocRecord& g, const char* record, int index, FbxLayerElementTemplate<T>* e,
                                 const char* dataName)
{
    FbxDocRecord& le = add(g, record, vI(index));
    add(le, "Version", vI(102));
    add(le, "Name", vS(e->GetName()));
    add(le, "MappingInformationType", vS(mappingText(e->GetMappingMode())));
    add(le, "ReferenceInformationType", vS(referenceText(e->GetReferenceMode())));
    std::vector<int32_t> data;
    // With an index array in use, its entries are the data and the direct array is not read.
    // Otherwise the direct values are converted, so true becomes 1.
    if (e->UsesIndexArray()) {
        for (int v : e->GetIndexArray().Storage()) data.push_back(v);
    } else {
        for (const T& v : e->GetDirectArray().Storage()) data.push_back(int32_t(v));
    }
    le.addChild(dataName).addValue(FbxDocValue::fromInt32s(data));
}

// Writes the indices alone. layers() uses it for materials, whose direct values are pointers to
// objects that have records of their own in Objects.
template <class T>
void SceneWriter::indexElement(FbxDocRecord& g, const char* record, int index, FbxLayerElementTemplate<T>* e,
                               const char* dataName)
{
    FbxDocRecord& le = add(g, record, vI(index));
    add(le, "Version", vI(101));
    add(le, "Name", vS(e->GetName()));
    add(le, "MappingInformationType", vS(mappingText(e->GetMappingMode())));
    add(le, "ReferenceInformationType", vS(referenceText(e->GetReferenceMode())));
    std::vector<int32_t> data(e->GetIndexArray().Storage().begin(), e->GetIndexArray().Storage().end());
    le.addChild(dataName).addValue(FbxDocValue::fromInt32s(data));
}

void SceneWriter::textureElement(FbxDocRecord& g, const char* record, int index, FbxLayerElementTexture* e)
{
    FbxDocRecord& le = add(g, record, vI(index));
    add(le, "Version", vI(101));
    add(le, "Name", vS(e->GetName()));
    add(le, "MappingInformationType", vS(mappingText(e->GetMappingMode())));
    add(le, "ReferenceInformationType", vS(referenceText(e->GetReferenceMode())));
    add(le, "BlendMode", vS(e->mBlendMode == FbxLayerElementTexture::eAdd ? "Add" : "Translucent"));
    add(le, "TextureAlpha", vD(e->mAlpha));
    // As with materials, the element carries indices and not the textures themselves, which are
    // separate objects.
    std::vector<int32_t> ids(e->GetIndexArray().Storage().begin(), e->GetIndexArray().Storage().end());
    le.addChild("TextureId").addValue(FbxDocValue::fromInt32s(ids));
}

// Writes points, polygons, edges and layers of a mesh. The cast away from const is needed to reach
// the storage, which is read here and not changed.
void SceneWriter::mesh(FbxDocRecord& g, const FbxMesh* cm)
{
    FbxMesh* m = const_cast<FbxMesh*>(cm);
    add(g, "GeometryVersion", vI(124));
    std::vector<double> pts;
    pts.reserve(m->ControlPointStorage().size() * 3);
    // Three numbers per point; the fourth component of the vector is dropped.
    for (const FbxVector4& p : m->ControlPointStorage())
        for (int c = 0; c < 3; ++c) pts.push_back(p[c]);
    g.addChild("Vertices").addValue(FbxDocValue::fromDoubles(pts));
    std::vector<int32_t> pvi;
    const std::vector<int>& starts = m->PolygonStarts();
    const std::vector<int>& pv = m->PolygonVertexStorage();
    pvi.reserve(pv.size());
    // starts holds one entry more than there are polygons, so starts[p + 1] is where polygon p
    // ends. The last index of a polygon is stored as its bitwise complement to mark the end: with
    // starts 0, 3, 7 the indices 0, 1, 2, 2, 1, 3, 4 become 0, 1, -3, 2, 1, 3, -5. A plain minus
    // sign would not do, since index 0 has to become -1.
    for (size_t p = 0; p + 1 < starts.size(); ++p)
        for (int k = starts[p]; k < starts[p + 1]; ++k)
            pvi.push_back(k + 1 == starts[p + 1] ? ~pv[size_t(k)] : pv[size_t(k)]);
    g.addChild("PolygonVertexIndex").addValue(FbxDocValue::fromInt32s(pvi));
    if (!m->EdgeStorage().empty()) {
        std::vector<int32_t> edges(m->EdgeStorage().begin(), m->EdgeStorage().end());
        g.addChild("Edges").addValue(FbxDocValue::fromInt32s(edges));
    }
    layers(g, m);
}

// Writes the elements of all layers first, noting for each layer which ones it holds, and then the
// Layer records from those notes.
void SceneWriter::layers(FbxDocRecord& g, FbxLayerContainer* m)
{
    auto vec3 = [](const FbxVector4& v, std::vector<double>& out) {
        for (int c = 0; c < 3; ++c) out.push_back(v[c]);
    };
    auto vec2 = [](const FbxVector2& v, std::vector<double>& out) {
        out.push_back(v[0]);
        out.push_back(v[1]);
    };
    auto color = [](const FbxColor& c, std::vector<double>& out) {
        out.push_back(c.mRed);
        out.push_back(c.mGreen);
        out.push_back(c.mBlue);
        out.push_back(c.mAlpha);
    };
    auto scalar = [](auto v, std::vector<double>& out) { out.push_back(double(v)); };
    std::map<const void*, std::pair<std::string, int>> written;  // element -> record name, index
    std::map<std::string, int> counts;
    // Writes an element the first time it is met and returns its record name and number. An
    // element shared by two layers is found by its address the second time, so both layers refer
    // to one record. Numbers run separately for each record name: two UV sets get 0 and 1, and a
    // normal element beside them starts at 0 again.
    auto emit = [&](FbxLayerElement* e, const std::string& type, auto write) -> std::pair<std::string, int> {
        auto it = written.find(e);
        if (it != written.end()) return it->second;
        int index = counts[type]++;
        write(index);
        return written[e] = std::make_pair(type, index);
    };
    // One element of a kind with a fixed slot, by the type of its values.
    auto kindElement = [&](FbxDocRecord& g, const fbx_layer_detail::LayerKindInfo& kind, int i,
                           FbxLayerElement* e) {
        // The casts are unchecked, so the value type in each case has to be the one the kind's
        // getter really returns. A new kind needs its case here as well as its table entry.
        switch (kind.kind) {
        case LayerKind::eNormal:
        case LayerKind::eBinormal:
        case LayerKind::eTangent:
            element(g, kind.record, i, static_cast<FbxLayerElementTemplate<FbxVector4>*>(e), kind.data,
                    kind.index, vec3);
            break;
        case LayerKind::eColor:
            element(g, kind.record, i, static_cast<FbxLayerElementTemplate<FbxColor>*>(e), kind.data,
                    kind.index, color);
            break;
        case LayerKind::eEdgeCrease:
        case LayerKind::eVertexCrease:
            // No index name is passed for creases, so their record holds just the values.
            element(g, kind.record, i, static_cast<FbxLayerElementTemplate<double>*>(e), kind.data, nullptr,
                    scalar);
            break;
        case LayerKind::eSmoothing:
        case LayerKind::ePolygonGroup:
            integerElement(g, kind.record, i, static_cast<FbxLayerElementTemplate<int>*>(e), kind.data);
            break;
        case LayerKind::eVisibility:
        case LayerKind::eHole:
            integerElement(g, kind.record, i, static_cast<FbxLayerElementTemplate<bool>*>(e), kind.data);
            break;
        case LayerKind::eMaterial:
            indexElement(g, kind.record, i, static_cast<FbxLayerElementTemplate<FbxSurfaceMaterial*>*>(e),
                         kind.data);
            break;
        // UVs and textures have one slot per texture channel instead of a fixed one, and the loop
        // over the layers handles them before reaching this function.
        case LayerKind::eUVsAndTextures:
            break;
        }
    };
    // One list per layer, in layer order. A null layer keeps an empty list, so the numbers of the
    // layers after it do not shift.
    std::vector<std::vector<std::pair<std::string, int>>> layerContents(size_t(m->GetLayerCount()));
    for (int l = 0; l < m->GetLayerCount(); ++l) {
        FbxLayer* layer = m->GetLayer(l);
        if (!layer) continue;
        auto& contents = layerContents[size_t(l)];
        for (size_t k = 0; k < fbx_layer_detail::kLayerKindCount; ++k) {
            const fbx_layer_detail::LayerKindInfo& kind = fbx_layer_detail::kLayerKinds[k];
            if (kind.kind == LayerKind::eUVsAndTextures) {
                for (int type = FbxLayerElement::sTypeTextureStartIndex; type <= FbxLayerElement::sTypeTextureEndIndex;
                     ++type) {
                    // UV sets of other channels than the diffuse one (6.x files)
                    // keep their channel: "LayerElementEmissiveUV".
                    std::string channel = fbx_layer_detail::TextureChannelName(FbxLayerElement::EType(type));
                    // The diffuse channel uses the plain record names. The name also serves as the
                    // counting key in emit(), so each channel is numbered from 0.
                    std::string uvName = type == FbxLayerElement::eTextureDiffuse ? "LayerElementUV"
                                                                                  : "LayerElement" + channel + "UV";
                    if (auto* e = layer->GetUVs(FbxLayerElement::EType(type)))
                        contents.push_back(emit(e, uvName, [&](int i) {
                            element(g, uvName.c_str(), i, e, "UV", "UVIndex", vec2);
                        }));
                    std::string texName = type == FbxLayerElement::eTextureDiffuse
                                              ? "LayerElementTexture"
                                              : "LayerElement" + channel + "_Textures";
                    if (auto* e = layer->GetTextures(FbxLayerElement::EType(type)))
                        contents.push_back(emit(e, texName, [&](int i) { textureElement(g, texName.c_str(), i, e); }));
                }
                continue;
            }
            FbxLayerElement* e = kind.get(*layer);
            if (!e) continue;
            contents.push_back(emit(e, kind.record, [&](int i) { kindElement(g, kind, i, e); }));
        }
    }
    // Type and TypedIndex together point at an element written above: LayerElementUV with 1 means
    // the LayerElementUV record whose value is 1.
    for (size_t l = 0; l < layerContents.size(); ++l) {
        FbxDocRecord& layer = add(g, "Layer", vI((long long)l));
        add(layer, "Version", vI(100));
        for (const auto& c : layerContents[l]) {
            FbxDocRecord& le = add(layer, "LayerElement");
            add(le, "Type", vS(c.first));
            add(le, "TypedIndex", vI(c.second));
        }
    }
}

// Writes the geometries that are not meshes: NURBS surfaces, NURBS curves and lines with their own
// fields, anything else with its points alone. The layers come last, as they do for a mesh.
void SceneWriter::geometry(FbxDocRecord& r, FbxGeometry* g)
{
    // A stride of 4 keeps the fourth component, which is the weight of a NURBS control point; a
    // stride of 3, used for lines, drops it.
    auto points = [&](int stride) {
        std::vector<double> pts;
        for (const FbxVector4& p : g->ControlPointStorage())
            for (int c = 0; c < stride; ++c) pts.push_back(p[c]);
        r.addChild("Points").addValue(FbxDocValue::fromDoubles(pts));
    };
    if (FbxNurbs* n = FbxCast<FbxNurbs>(g)) {
        add(r, "Type", vS("NurbsSurface"));
        add(r, "NurbsSurfaceVersion", vI(100));
        add(r, "NurbsSurfaceOrder", vI(n->GetUOrder()), vI(n->GetVOrder()));
        add(r, "Dimensions", vI(n->GetUCount()), vI(n->GetVCount()));
        add(r, "Step", vI(n->GetUStep()), vI(n->GetVStep()));
        add(r, "Form", vS(n->mFormU), vS(n->mFormV));
        points(4);
        r.addChild("KnotVectorU").addValue(FbxDocValue::fromDoubles(n->UKnots()));
        r.addChild("KnotVectorV").addValue(FbxDocValue::fromDoubles(n->VKnots()));
    } else if (FbxNurbsCurve* c = FbxCast<FbxNurbsCurve>(g)) {
        add(r, "Type", vS("NurbsCurve"));
        add(r, "NurbsCurveVersion", vI(100));
        add(r, "Order", vI(c->GetOrder()));
        add(r, "Dimension", vI(c->mDimension));
        add(r, "Form", vS(c->mForm));
        // Goes with the four-number points that follow, each of which carries a weight.
        add(r, "Rational", vI(1));
        points(4);
        r.addChild("KnotVector").addValue(FbxDocValue::fromDoubles(c->Knots()));
    } else if (FbxLine* l = FbxCast<FbxLine>(g)) {
        add(r, "Type", vS("Line"));
        add(r, "LineVersion", vI(100));
        points(3);
        std::vector<int32_t> idx(l->PointIndices().begin(), l->PointIndices().end());
        r.addChild("PointsIndex").addValue(FbxDocValue::fromInt32s(idx));
        // The point indices of several lines run on in one list, so the end points are needed to
        // tell where one line stops.
        std::vector<int32_t> ends(l->EndPointIndices().begin(), l->EndPointIndices().end());
        r.addChild("EndPointsIndex").addValue(FbxDocValue::fromInt32s(ends));
    } else {
        points(4);
    }
    add(r, "GeometryVersion", vI(124));
    layers(r, g);
}

// Writes a blend shape as a sparse list: entry i of Indexes names a control point, and the three
// numbers from 3 * i in Vertices are its offset. With indices 4 and 9 there are six numbers, the
// last three for point 9. The two storages must therefore have the same length.
void SceneWriter::shape(FbxDocRecord& g, FbxShape* s)
{
    std::vector<int32_t> idx(s->IndexStorage().begin(), s->IndexStorage().end());
    g.addChild("Indexes").addValue(FbxDocValue::fromInt32s(idx));
    std::vector<double> offsets;
    for (const FbxVector4& v : s->OffsetStorage())
        for (int c = 0; c < 3; ++c) offsets.push_back(v[c]);
    g.addChild("Vertices").addValue(FbxDocValue::fromDoubles(offsets));
}

} // namespace fbx_writer_detail
