// Skin localisation; see VaSkinLocalize.h.
#include "motion/VaSkinLocalize.h"

#include "model/VaElementIndexer.h"
#include "model/VaModel.h"
#include "model/VaPolygon.h"
#include "model/VaVertex.h"
#include "motion/VaFrameInterp.h"

#include <map>

int VaHighestWeightedBody(const VtArray<VaVertex>& vertices, const VaBody* body, float* sum)
{
    std::map<int, float> sums;
    int own = body->id();
    const VaBody* parent = body->parent();
    for (int i = 0; i < vertices.count(); ++i) {
        const VaVertex& v = vertices[i];
        if (v.effects.count() == 0) {
            sums[own] += 1.0f;
            continue;
        }
        float other = 0.0f;
        for (int e = 0; e < v.effects.count(); ++e) {
            const Va_VertexEffect* effect = v.effects[e];
            int k;
            float w;
            if (effect->kind == VaFlex2EffectKind) {
                const VaVertexFlex2Effect* f = static_cast<const VaVertexFlex2Effect*>(effect);
                k = f->bodyId;
                w = f->weightValue;
            } else if (effect->kind == VaFlexEffectKind && parent) {
                k = parent->id();
                w = static_cast<const VaVertexFlexEffect*>(effect)->weight;
            } else {
                continue;
            }
            if (k == own) continue;
            other += w;
            sums[k] += w;
        }
        sums[own] += 1.0f - other;
    }
    float best = 0.0f;
    int result = -1;
    for (const auto& entry : sums) {
        if (entry.second > best) {
            best = entry.second;
            result = entry.first;
        }
    }
    if (sum) *sum = best;
    return result;
}

void VaRemoveFlex2EffectsToBody(VaVertex& vertex, int bodyId)
{
    for (int e = vertex.effects.count() - 1; e >= 0; --e) {
        Va_VertexEffect* effect = vertex.effects[e];
        if (effect->kind != VaFlex2EffectKind || static_cast<VaVertexFlex2Effect*>(effect)->bodyId != bodyId) continue;
        vertex.effects.remove(e);
        delete effect;
    }
}

namespace {

// The move of vertices from source's frame into destination's.
VtCoordSystem sourceToDestination(const VaBody* source, const VaBody* destination)
{
    VtCoordSystem a, b, bInverse, m;
    VaGetBodyGlobalCoordSystem(a, source);
    VaGetBodyGlobalCoordSystem(b, destination);
    VtCoordSystemInvertRigid(bInverse, b);
    VtCoordSystemMultiply(m, a, bInverse);
    return m;
}

// The body that should own the element, or null to leave it where it is
// (also when the winning id names no body).
VaBody* targetBody(const VaModel& model, const VaBody* source, const VtArray<VaVertex>& vertices)
{
    if (vertices.count() == 0) return nullptr;
    int k = VaHighestWeightedBody(vertices, source, nullptr);
    if (k == -1 || k == source->id()) return nullptr;
    return model.body(k);
}

void transformVertices(VtArray<VaVertex>& vertices, const VtCoordSystem& m)
{
    for (int i = 0; i < vertices.count(); ++i) VtCoordSystemTransformPointInPlace(vertices[i], m);
}

void dropFlex2Toward(VtArray<VaVertex>& vertices, int bodyId)
{
    for (int i = 0; i < vertices.count(); ++i) VaRemoveFlex2EffectsToBody(vertices[i], bodyId);
}

void localizePolygons(VaModel& model, VaBody* source, VaElementMapIndexer<VaPolygon>& indexer)
{
    for (int i = source->numPolygons() - 1; i >= 0; --i) {
        if (i >= source->numPolygons()) continue;
        VaPolygon* polygon = source->polygons()[size_t(i)];
        VaBody* destination = targetBody(model, source, polygon->vertices());
        if (!destination) continue;
        VaPolygon copy(*polygon);
        copy.bodyId = destination->id();
        VaPolygon* moved = model.addPolygon(destination->id(), copy);
        // The indexer must know the new element, so that its removal takes
        // it from its actual position.
        indexer.setIndex(moved, int(model.polygonList.size()) - 1);
        model.deletePolygonOfBody(source->id(), i, indexer);
        transformVertices(moved->vertices(), sourceToDestination(source, destination));
        VaRemoveRepeatedVertices(moved->vertices(), nullptr);
        moved->numVertices = moved->vertices().count();
        dropFlex2Toward(moved->vertices(), destination->id());
        if (moved->vertices().count() <= 2)
            model.deletePolygonOfBody(destination->id(), destination->numPolygons() - 1, indexer);
    }
}

void localizeTexturedPolygons(VaModel& model, VaBody* source, VaElementMapIndexer<VaTexturedPolygon>& indexer)
{
    for (int i = source->numTexturedPolygons() - 1; i >= 0; --i) {
        if (i >= source->numTexturedPolygons()) continue;
        VaTexturedPolygon* polygon = source->texturedPolygons()[size_t(i)];
        VaBody* destination = targetBody(model, source, polygon->vertices());
        if (!destination) continue;
        VaTexturedPolygon copy(*polygon);
        copy.bodyId = destination->id();
        VaTexturedPolygon* moved = model.addTexturedPolygon(destination->id(), copy);
        indexer.setIndex(moved, int(model.texturedPolygonList.size()) - 1);
        model.deleteTexturedPolygonOfBody(source->id(), i, indexer);
        transformVertices(moved->vertices(), sourceToDestination(source, destination));
        VaRemoveRepeatedVertices(moved->vertices(), &moved->textureCoords);
        moved->numVertices = moved->vertices().count();
        dropFlex2Toward(moved->vertices(), destination->id());
        if (moved->vertices().count() <= 2)
            model.deleteTexturedPolygonOfBody(destination->id(), destination->numTexturedPolygons() - 1, indexer);
    }
}

}  // namespace

void VaLocalizeSkin(VaModel& model)
{
    VaElementMapIndexer<VaPolygon> polygons(model.polygonList);
    VaElementMapIndexer<VaTexturedPolygon> texturedPolygons(model.texturedPolygonList);
    for (int slot = 0; slot < model.bodies().count(); ++slot) {
        VaBody* source = model.bodies()[slot];
        if (!source) continue;
        localizePolygons(model, source, polygons);
        localizeTexturedPolygons(model, source, texturedPolygons);
    }
}

void VaModel::localizeSkin() { VaLocalizeSkin(*this); }
