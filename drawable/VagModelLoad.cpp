// Drawable model from model data; see VagModel.h.
#include "drawable/VagModel.h"

#include "drawable/VagMathDetail.h"
#include "drawable/VagTextureRegion.h"
#include "toolkit/VtMessage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <strings.h>

using namespace vagdetail;

namespace {

// Explicit ids above this would only allocate a huge, nearly empty table.
const int vagMaxBodyId = 1000000;

bool isGlobalName(const VtStr& name)
{
    // The reader takes "GLOBAL" in any case.
    return !name.isNull() && strcasecmp(name.c_str(), "GLOBAL") == 0;
}

// A null name comes back null, not as an empty string, so the two stay distinguishable.
VtStr trimmed(const VtStr& name)
{
    if (name.isNull()) return name;
    VtStr s(name.c_str());
    s.trimLeft();
    s.trimRight();
    return s;
}

}  // namespace

// Goes through keyword data, so a model in memory is built by the same steps as data read from
// elsewhere. A failed load shows only as a new error on top of the message stack; an error already
// there beforehand does not count. After a failure no lights or lighting models are added.
void VagModel::loadFromModel(const VaModel& model)
{
    std::unique_ptr<VaModelData> data(new VaModelData);
    data->fromModel(model, true);
    VtMessage* before = vtMessages.top();
    loadFromModelData(*data);
    if (vtMessages.top() != before && vtMessages.topIsError()) return;
    // The keyword data has no lights: they are taken straight from the
    // model, so that storing the drawable model back keeps them.
    VtListReadIterator<VaLight*> lit(model.lightList);
    while (!lit.atEnd())
        if (const VaLight* l = *lit.next()) lights.push_back(new VagLight(*l));
    VtListReadIterator<VaLightingModel*> mit(model.lightingModelList);
    while (!mit.atEnd())
        if (const VaLightingModel* l = *mit.next()) lightingModels.push_back(new VaLightingModel(*l));
}

void VagModel::loadFromModelData(const VaModelData& data)
{
    VagRenderDataRefresh refresh;
    buildFromModelData(data, refresh);
}

bool VagModel::buildMaterials(const VaModelData& data)
{
    // Null entries keep their slot, so material id k stays at k - 1 even when the data has gaps;
    // finishLoad drops only the null ones at the end.
    materials.assign(size_t(data.materials.count()), nullptr);
    for (int i = 0; i < data.materials.count(); ++i) {
        VtMessage* before = vtMessages.top();
        if (data.materials[i]) materials[size_t(i)] = new VagMaterial(*data.materials[i], i + 1);
        if (vtMessages.top() != before && vtMessages.topIsError()) {
            clear();
            return false;
        }
    }
    return true;
}

// A skin is refused before clear(), so the present model survives that error; every later failure
// clears it. The order matters: materials, the complete body table and the slider groups must
// exist before attachGeometries, which hands all three to the bodies.
void VagModel::buildFromModelData(const VaModelData& data, VagRenderDataRefresh& refresh)
{
    if (data.skin) {
        VtGlobalError("A skin file cannot be loaded as a model.");
        return;
    }
    clear();
    initDefaults();
    combineNormalsFlag = data.combineVertexNormals;
    if (!buildMaterials(data)) return;

    const int maxId = data.maxBodyId();
    if (maxId > vagMaxBodyId) {
        VtGlobalErrorF("Body id %d is too large.", maxId);
        clear();
        return;
    }
    bodies.resize(size_t(maxId) + 1, nullptr);
    // A body without an id takes the one after the previous body's: 5, none, none gives 5, 6, 7.
    // An explicit 6 after these would be refused as a duplicate.
    int running = 1, largest = 0;
    for (int i = 0; i < data.bodies.count(); ++i) {
        const VaMDBody* d = data.bodies[i];
        if (!d) continue;
        if (!d->noId) running = d->id;
        // The counted ids need this test even when the explicit ones fit: a body without an id
        // following body 1000000 would get 1000001.
        if (running <= 0 || running > vagMaxBodyId) {
            VtGlobalErrorF("Body \"%s\" has the id %d, which no body can have.", d->name.c_str(), running);
            clear();
            return;
        }
        if (running < int(bodies.size()) && bodies[size_t(running)]) {
            VtGlobalErrorF("Body \"%s\" has the id %d of an earlier body.", d->name.c_str(), running);
            clear();
            return;
        }
        // The search sees only bodies already built, so a parent must come before its children in
        // the data. If several share the name, the lowest id wins, because the table is scanned by
        // id.
        int parent = -1;
        if (isGlobalName(d->parentName)) parent = 0;
        else
            for (VagBody* b : bodies)
                if (b && b->name() == d->parentName) {
                    parent = b->id();
                    break;
                }
        if (parent < 0) {
            VtGlobalErrorF("Body \"%s\" specifies an undefined parent body \"%s\".", d->name.c_str(),
                           d->parentName.isNull() ? "" : d->parentName.c_str());
            clear();
            return;
        }
        auto* b = new VagBody;
        b->bodyId = running;
        // Only the parent's id is kept for now; the link itself is made once the whole table is
        // filled.
        b->storedParentId = parent;
        b->bodyName = trimmed(d->name);
        VtCoordSystem t;
        d->transformation(t);
        b->setRestTransform(t);
        b->model = this;
        b->updateRestWorldTransforms();
        // Counted ids can run past maxId. The table then grows with ten spare slots, so a run of
        // bodies without ids does not resize it each time: id 4 in a table of four gives size 15.
        if (running >= int(bodies.size())) bodies.resize(size_t(running) + 11, nullptr);
        bodies[size_t(running)] = b;
        largest = std::max(largest, running);
        ++running;
        ++bodyCount;
    }
    // Cuts off the spare slots, so the table ends at the highest id in use; with no bodies in the
    // data, one slot for the reference body remains.
    bodies.resize(size_t(largest) + 1);
    for (size_t i = 1; i < bodies.size(); ++i) {
        VagBody* b = bodies[i];
        if (b) linkBelow(b, bodies[size_t(b->storedParentId)]);
    }
    loadSliderGroups(data.sliderGroups);
    attachGeometries(data);
    // Refreshing stays deferred until normals, element grouping and transparency are all settled,
    // and is released only after the last of them.
    refresh.setDeferred(true);
    finishLoad(refresh);
    refreshBodies(refresh);
    if (!bodies.empty()) bodies[0]->updateTransparency(&refresh);
    refresh.setDeferred(false);
    // Reached only by a complete load; every error return above leaves before it.
    empty = false;
}

void VagModel::loadSliderGroups(const VtDArray<VaMDSliderGroup*>& groups)
{
    // Replaces the groups the model had. A null entry in the data still yields a default group, so
    // number k stays at k - 1.
    for (VagSliderGroup* g : sliderGroups) delete g;
    sliderGroups.assign(size_t(groups.count()), nullptr);
    for (int i = 0; i < groups.count(); ++i) {
        auto* g = new VagSliderGroup;
        if (groups[i]) g->setFromModelData(*groups[i]);
        g->id = i + 1;
        sliderGroups[size_t(i)] = g;
    }
}

void VagModel::attachGeometries(const VaModelData& data)
{
    for (int i = 0; i < data.geometries.count(); ++i) {
        const VaMDGeometry* g = data.geometries[i];
        if (!g) continue;
        VagBody* b = bodyByName(g->bodyName.isNull() ? "" : g->bodyName.c_str());
        if (!b) {
            VtGlobalWarningF("A geometry names the body \"%s\", which the model does not hold; it was left out.",
                             g->bodyName.isNull() ? "" : g->bodyName.c_str());
            continue;
        }
        // The first set with the geometry's name is taken, and two null names match. Without a
        // match the set stays null and the geometry is passed on all the same.
        const VaMDVertices* set = nullptr;
        for (int k = 0; k < data.vertexSets.count() && !set; ++k) {
            const VaMDVertices* s = data.vertexSets[k];
            if (s && (g->verticesName.isNull() ? s->name.isNull() : s->name == g->verticesName)) set = s;
        }
        b->buildFromModelData(g->materialGroups, set, g->textureCoordinates, bodies, materials, sliderGroups);
    }
}

void VagModel::finishLoad()
{
    VagRenderDataRefresh refresh;
    finishLoad(refresh);
}

void VagModel::finishLoad(VagRenderDataRefresh& refresh)
{
    trimBodies();
    while (!materials.empty() && !materials.back()) materials.pop_back();
    for (VagBody* b : bodies)
        if (b) b->trimElements();
    if (bodies.size() > 1) {
        // Combining works only between different bodies and leaves out the reference body, so it
        // is worth running only when at least two others have vertices.
        int withVertices = 0;
        for (size_t i = 1; i < bodies.size(); ++i) {
            VagBody* b = bodies[i];
            if (!b) continue;
            b->adoptTreeVertices();
            b->rebuildEffectVertices();
            b->computeFaceNormals();
            b->accumulateVertexNormals();
            b->groupElementsByMaterial(refresh);
            if (!b->vertices.empty()) ++withVertices;
        }
        if (withVertices > 1 && combineNormalsFlag) combineVertexNormals();
    }
    // Has to follow the combining, which leaves sums of several normals rather than unit vectors.
    normalizeVertexNormals();
    attachColorMaterials();
    classifyTexturedElements();
}

void VagModel::combineAndNormalizeNormals()
{
    combineVertexNormals();
    normalizeVertexNormals();
}

namespace {

// Position and normal are in the model's rest world coordinates, so vertices of different bodies
// can be compared. The sum is kept apart from the normal so that each partner adds the original
// normal: with three coinciding vertices, each ends with every normal exactly once, whatever the
// order of the pairs.
struct NormalRecord {
    VagVertex* vertex;
    int body;
    VtPoint position;
    VtPoint normal;
    VtPoint sum;
};

// Vertices within this distance of each other share their normals.
const float normalTolerance = 0.01f;

// The cell of one coordinate in the search for vertices that share normals.
// Near the origin it is the coordinate counted in cells of the tolerance.
// Far out (where a count would not fit in an integer), consecutive floats lie
// many cells apart, so only equal values can meet: each value takes a cell of
// its own from its bit pattern, in order, spaced so that the neighbour cells
// the search also looks at stay empty. Infinities and NaN, which a model built
// in memory may hold, land there too.
std::int64_t normalCell(float v)
{
    // Rounds down, also below zero: 0.025 falls in cell 2 and -0.005 in cell -1.
    const float cell = std::floor(v / normalTolerance);
    const float near = 1125899906842624.0f;  // 2^50 cells
    // A NaN fails this comparison too and so takes the path below, never the integer conversion.
    if (std::fabs(cell) < near) return std::int64_t(cell);
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // Neighbouring bit patterns land 4 cells apart, so a search reaching one cell to either side
    // never meets another value's cell. Starting at 2^52 keeps clear of the near cells, which end
    // below 2^50, and adding at most about 2^33 cannot overflow.
    const std::int64_t far = (std::int64_t(1) << 52) + 4 * std::int64_t(bits & 0x7fffffffu);
    return (bits & 0x80000000u) ? -far : far;
}

}  // namespace

// Adds to each vertex normal those of nearby vertices in other bodies. Nearness is not passed on:
// with vertices of three bodies at x = 0, 0.008 and 0.016, the middle one sums all three normals,
// the outer ones only two each. The results are not unit length, so normalizeVertexNormals must
// follow.
void VagModel::combineVertexNormals()
{
    std::vector<VtCoordSystem> worlds(bodies.size(), VtCoordSystem(1.0f));
    // Breadth first from the reference body, so a parent's world transform is ready before its
    // children need it. The reference body itself stays at the identity.
    std::vector<VagBody*> order;
    if (!bodies.empty() && bodies[0]) order.push_back(bodies[0]);
    // The bound on i ends the walk even if the links formed a cycle.
    for (size_t i = 0; i < order.size() && i <= bodies.size(); ++i) {
        VagBody* b = order[i];
        if (b->id() != 0 && b->parentBody)
            VtCoordSystemMultiply(worlds[size_t(b->id())], b->restTransform, worlds[size_t(b->parentBody->id())]);
        for (VagBody* c : b->children) order.push_back(c);
    }
    std::vector<NormalRecord> records;
    for (size_t i = 1; i < bodies.size(); ++i) {
        VagBody* b = bodies[i];
        if (!b) continue;
        for (VagVertex* v : b->vertices) {
            NormalRecord r{v, int(i), v->position(), VtPoint(), VtPoint()};
            VtCoordSystemTransformPointInPlace(r.position, worlds[i]);
            VagRotateDirection(r.normal, v->normal, worlds[i]);
            r.sum = r.normal;
            records.push_back(r);
        }
    }
    // Pairs within the tolerance of each other, found through cells of that
    // size.
    const float tolerance = normalTolerance;
    // Two points within the tolerance differ by at most one cell on each axis, so looking at the
    // 27 cells around a point finds them: 0.019 and 0.021 lie in cells 1 and 2.
    std::map<std::array<std::int64_t, 3>, std::vector<size_t>> cells;
    auto cellOf = [&](const VtPoint& p) {
        return std::array<std::int64_t, 3>{normalCell(p.x), normalCell(p.y), normalCell(p.z)};
    };
    for (size_t i = 0; i < records.size(); ++i) cells[cellOf(records[i].position)].push_back(i);
    for (size_t i = 0; i < records.size(); ++i) {
        const auto c = cellOf(records[i].position);
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    auto it = cells.find({c[0] + dx, c[1] + dy, c[2] + dz});
                    if (it == cells.end()) continue;
                    for (size_t j : it->second) {
                        // Taking only j > i visits each pair once; both sums are updated together
                        // below.
                        if (j <= i || records[j].body == records[i].body) continue;
                        // Neighbouring cells also hold points almost two tolerances apart on an
                        // axis, so the true distance decides.
                        const VtPoint d = sub(records[i].position, records[j].position);
                        // Written so that a NaN distance is not near.
                        if (!(dot(d, d) <= tolerance * tolerance)) continue;
                        records[i].sum = add(records[i].sum, records[j].normal);
                        records[j].sum = add(records[j].sum, records[i].normal);
                    }
                }
    }
    // Turns each sum back into its body's own coordinates. This waits until all pairs are done; a
    // vertex without partners gets its own normal back.
    for (const NormalRecord& r : records) VagRotateDirectionInverse(r.vertex->normal, r.sum, worlds[size_t(r.body)]);
}

void VagModel::classifyTexturedElements()
{
    // One cache serves all the bodies and is emptied after the last.
    VagAlphaCoverageCache cache;
    for (VagBody* b : bodies)
        if (b) b->separateTranslucentTexturedGeometry(cache);
    cache.clear();
}
