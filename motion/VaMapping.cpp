/*
 * Keeps the body maps of a motion mapping in two structures: a list that owns them and an index by
 * body id that only points into it. Maps enter through addBodyMap and leave through
 * deleteListEntry or clear, which keep the two in step. The list may hold several maps of one id,
 * while the index answers with the one put there last. Variable ids start at 1 and 0 stands for no
 * variable; edits that add or renumber are followed by a recount where the variable count has to
 * match. Comparisons and queries walk the list, so they see duplicates that the index does not
 * show.
 */
#include "motion/VaMapping.h"

#include "model/VaBody.h"
#include "model/VaModel.h"
#include "toolkit/VtMessage.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>
#include <vector>
#include <set>

namespace {

// Adds to the set without emptying it, so that calls for several maps build one sorted union. Ids
// of 0 and below are left out.
void collectIds(const VaUnlockedBodyMap& map, std::set<int>& ids)
{
    VtDArray<int> v;
    map.variableIds(v);
    for (int i = 0; i < v.count(); ++i)
        if (v[i] > 0) ids.insert(v[i]);
}

int maxOf(int m, int v) { return v > m ? v : m; }

// Positions of a list's maps sorted by body id, so that the maps of one id
// are found without walking the whole list (big scenes hold many bodies).
class MapsById {
public:
    // Body ids are copied here, so the lookup holds for the list as it is now. Ids 7, 3, 7 become
    // (3,1), (7,0), (7,2), and find(7) then covers positions 0 and 2.
    explicit MapsById(const VtDArray<VaUnlockedBodyMap*>& maps)
    {
        for (int i = 0; i < maps.count(); ++i) entries.push_back(std::make_pair(maps[i]->bodyId(), i));
        std::sort(entries.begin(), entries.end());
    }
    // Positions in list order of the maps with that id.
    std::pair<std::vector<std::pair<int, int>>::const_iterator, std::vector<std::pair<int, int>>::const_iterator>
    find(int id) const
    {
        // INT_MIN and INT_MAX lie around any list position, so the two searches enclose exactly
        // the pairs with this id. An id without maps gives two equal iterators, which the callers
        // test for or simply loop over zero times.
        auto first = std::lower_bound(entries.begin(), entries.end(), std::make_pair(id, INT_MIN));
        auto last = std::upper_bound(first, entries.end(), std::make_pair(id, INT_MAX));
        return std::make_pair(first, last);
    }

private:
    // Pairs of body id and list position; the iterators from find point in here and end with this
    // object.
    std::vector<std::pair<int, int>> entries;
};

}  // namespace

VaMapping::VaMapping() : tag(0x971823A), variableCount(0) {}

// The caller's maps are copied and stay the caller's. Delegating to the default constructor means
// that the destructor still frees the copies made so far if a later step throws.
VaMapping::VaMapping(const VtList<VaUnlockedBodyMap*>& maps) : VaMapping()
{
    std::set<int> ids;
    for (VtListReadIterator<VaUnlockedBodyMap*> it(maps); !it.atEnd();) {
        VaUnlockedBodyMap* map = *it.next();
        if (!map) continue;
        collectIds(*map, ids);
        addBodyMap(new VaUnlockedBodyMap(*map));
    }
    variableCount = int(ids.size());
}

// The default constructor runs first because the assignment begins with clear, which needs members
// in a valid state.
VaMapping::VaMapping(const VaMapping& other) : VaMapping()
{
    *this = other;
}

VaMapping& VaMapping::operator=(const VaMapping& other)
{
    // Without this test clear would delete the very maps that are about to be copied.
    if (this == &other) return *this;
    clear();
    variableCount = other.variableCount;
    // Going through addBodyMap in list order rebuilds the index with this object's own copies;
    // with duplicate ids the last one in the list ends up in it.
    for (int i = 0; i < other.bodyMapList.count(); ++i) addBodyMap(new VaUnlockedBodyMap(*other.bodyMapList[i]));
    sliderGroupList = other.sliderGroupList;
    textureMaps = other.textureMaps;
    includeList = other.includeList;
    return *this;
}

VaMapping::~VaMapping()
{
    clear();
}

void VaMapping::clear()
{
    for (int i = bodyMapList.count() - 1; i >= 0; --i) {
        VaUnlockedBodyMap* map = bodyMapList[i];
        int id = map->bodyId();
        // The index keeps its length, so slots that point to a map have to be emptied before the
        // map is deleted.
        if (id >= 0 && id < bodyMapById.count() && bodyMapById[id] == map) bodyMapById[id] = nullptr;
        delete map;
    }
    bodyMapList.clear();
    sliderGroupList.clear();
    variableCount = 0;
    textureMaps.clear();
    includeList.clear();
}

// --- body maps ------------------------------------------------------------------

void VaMapping::indexBodyMap(VaUnlockedBodyMap* map)
{
    // The id must already be known to be 0 or more and within the limit. The index grows to id + 1
    // slots with null in the gaps: id 5 in an empty index makes 6 slots. A map already in the slot
    // is replaced there but not deleted, as the list still owns it.
    int id = map->bodyId();
    if (id >= bodyMapById.count()) bodyMapById.setLength(id + 1, nullptr);
    bodyMapById[id] = map;
}

// Takes ownership whatever the result: a map with an unusable id is deleted here, so the caller
// must not touch it after false. The variable count is left alone, which lets callers add many
// maps and recount once.
bool VaMapping::addBodyMap(VaUnlockedBodyMap* map)
{
    if (!map) return false;
    // The index is addressed by body id: a negative or huge id has no place in it.
    if (map->bodyId() < 0 || map->bodyId() > vaMaxMappingBodyId) {
        delete map;
        return false;
    }
    bodyMapList.append(map);
    indexBodyMap(map);
    return true;
}

void VaMapping::addBodyMapCopy(const VaUnlockedBodyMap& map)
{
    addBodyMap(new VaUnlockedBodyMap(map));
    updateNumVariables();
}

void VaMapping::moveBodyMap(int fromId, int toId)
{
    // The upper limit is tested for toId only, since fromId has to lie inside the existing index
    // anyway. Any id that fails leaves the mapping unchanged.
    if (fromId == toId || fromId < 0 || toId < 0 || toId > vaMaxMappingBodyId || fromId >= bodyMapById.count())
        return;
    VaUnlockedBodyMap* map = bodyMapById[fromId];
    if (!map) return;
    // The old slot is emptied so that fromId no longer finds the map. Its list position stays the
    // same; only its id and its index slot change.
    bodyMapById[fromId] = nullptr;
    map->setBodyId(toId);
    indexBodyMap(map);
}

void VaMapping::deleteListEntry(int position)
{
    VaUnlockedBodyMap* map = bodyMapList[position];
    int id = map->bodyId();
    // The slot is emptied only when it points to this map, because another map with the same id
    // may be the one indexed there.
    if (id >= 0 && id < bodyMapById.count() && bodyMapById[id] == map) bodyMapById[id] = nullptr;
    bodyMapList.remove(position);
    delete map;
}

void VaMapping::removeBodyMap(int bodyId)
{
    // Runs from the back because each removal moves the later entries down; those have been tested
    // already. All maps of the id go, not just the indexed one.
    for (int i = bodyMapList.count() - 1; i >= 0; --i)
        if (bodyMapList[i]->bodyId() == bodyId) deleteListEntry(i);
    if (bodyId >= 0 && bodyId < bodyMapById.count()) bodyMapById[bodyId] = nullptr;
}

void VaMapping::removeLockedBodyMaps()
{
    for (int i = bodyMapList.count() - 1; i >= 0; --i) {
        const VaUnlockedBodyMap* map = bodyMapList[i];
        // A map goes only when both rotation and translation are locked; one unlocked kind is
        // enough to keep it. The variable count is not recomputed here.
        if (!map->hasUnlockedRotation() && !map->hasUnlockedTranslation()) deleteListEntry(i);
    }
}

VaUnlockedBodyMap* VaMapping::bodyMap(int bodyId)
{
    if (bodyId < 0 || bodyId >= bodyMapById.count()) return nullptr;
    return bodyMapById[bodyId];
}

const VaUnlockedBodyMap* VaMapping::bodyMap(int bodyId) const
{
    // The cast only serves to share the lookup above, which changes nothing.
    return const_cast<VaMapping*>(this)->bodyMap(bodyId);
}

// --- variables -----------------------------------------------------------------

void VaMapping::updateNumVariables()
{
    // The result is the largest id in use, not the number of different ids: ids 3 and 7 alone give
    // 7. Attributes, scales and sliders count as well as transforms, so that ids handed out above
    // the count do not meet theirs. Starting from 0 makes negative ids drop out.
    int m = 0;
    for (int i = 0; i < bodyMapList.count(); ++i) {
        const VaUnlockedBodyMap* map = bodyMapList[i];
        VtDArray<int> ids;
        map->variableIds(ids);
        for (int j = 0; j < ids.count(); ++j) m = maxOf(m, ids[j]);
        for (int j = 0; j < map->attributes.count(); ++j) m = maxOf(m, map->attributes[j].variableId);
        for (int j = 0; j < 3; ++j) m = maxOf(m, map->scaleVariableIds[j]);
    }
    for (int g = 0; g < sliderGroupList.count(); ++g) {
        const SliderGroup& group = sliderGroupList[g];
        for (int s = 0; s < group.sliders.count(); ++s) m = maxOf(m, group.sliders[s].variableId);
    }
    variableCount = m;
}

void VaMapping::SliderGroup::renumberVariables(const VtArray<int>& table)
{
    for (int s = 0; s < sliders.count(); ++s) {
        int v = sliders[s].variableId;
        // The table is indexed by old id minus 1. With the table {4, 9}, id 2 becomes 9, while 0
        // and 3 stay as they are.
        if (v >= 1 && v <= table.count()) sliders[s].variableId = table[v - 1];
    }
}

void VaMapping::renumberVariables(const VtArray<int>& table)
{
    for (int i = 0; i < bodyMapList.count(); ++i) bodyMapList[i]->renumberVariables(table);
    // Slider ids outside the table stay, as transform ids do: a table built
    // from the transforms alone need not cover them.
    for (int g = 0; g < sliderGroupList.count(); ++g) sliderGroupList[g].renumberVariables(table);
}

void VaMapping::usedVariableIds(VtDArray<int>& out) const
{
    out.clear();
    // The set makes the result ascending and free of duplicates, which compactVariables relies on
    // for its binary search and for taking the last entry as the largest. Slider ids are not
    // gathered.
    std::set<int> ids;
    for (int i = 0; i < bodyMapList.count(); ++i) collectIds(*bodyMapList[i], ids);
    for (int id : ids) out.append(id);
}

namespace {

// New id of an old one: its place (1-based) among the used ids; 0 for an
// unused id within limit; unchanged beyond it.
int compactedId(const VtDArray<int>& used, int limit, int v)
{
    // With used ids {2, 5, 9} and limit 9, id 5 becomes 2, id 3 becomes 0 and id 12 stays 12. The
    // list must be sorted for the search below.
    if (v < 1 || v > limit) return v;
    const int* first = used.data();
    const int* last = first + used.count();
    const int* p = std::lower_bound(first, last, v);
    return (p != last && *p == v) ? int(p - first) + 1 : 0;
}

}  // namespace

// Closes the gaps in the variable numbering and returns the old ids in order, so that entry k - 1
// of the result is the old id of new variable k. A caller needs it to rearrange data stored per
// variable.
VtDArray<int> VaMapping::compactVariables()
{
    VtDArray<int> used;
    usedVariableIds(used);
    // The renumbering covers the largest used id even when the count lags
    // behind it. Ids are looked up in the sorted used list rather than in a
    // table as long as the largest id, which a damaged file could make huge.
    int limit = variableCount;
    // With a count of 2 and used ids {2, 5} the limit becomes 5, so that id 5 is renumbered to 2
    // instead of being passed through as out of range.
    if (used.count() > 0) limit = maxOf(limit, used[used.count() - 1]);
    for (int i = 0; i < bodyMapList.count(); ++i) {
        VaUnlockedBodyMap& map = *bodyMapList[i];
        for (int j = 0; j < map.count(); ++j) {
            VaUnlockedTransform* t = map[j];
            // A combination has one id per term and each is replaced in place; a transform without
            // one has a single id of its own.
            if (VaSysVarComb* comb = t->combination()) {
                for (int k = 0; k < comb->numTerms(); ++k)
                    comb->variableIds[k] = compactedId(used, limit, comb->variableIds[k]);
            } else {
                t->setVariableId(compactedId(used, limit, t->simpleVariableId()));
            }
        }
    }
    // Sliders follow the transforms' numbering: a slider whose variable no transform uses gets 0
    // when its id is within the limit.
    for (int g = 0; g < sliderGroupList.count(); ++g) {
        SliderGroup& group = sliderGroupList[g];
        for (int s = 0; s < group.sliders.count(); ++s)
            group.sliders[s].variableId = compactedId(used, limit, group.sliders[s].variableId);
    }
    updateNumVariables();
    return used;
}

// Brings in copies of the other mapping's body maps with both kinds of ids shifted; its slider
// groups, texture maps and includes are not taken over.
void VaMapping::addMapping(const VaMapping& other, int bodyIdOffset, int variableIdOffset)
{
    // A negative offset asks for the new variables to follow the present ones: with 4 variables
    // here and 3 in the other, the table is {5, 6, 7}.
    if (variableIdOffset < 0) variableIdOffset = variableCount;
    VtDArray<int> table;
    for (int i = 0; i < other.variableCount; ++i) table.append(variableIdOffset + 1 + i);
    // The table ascends, so its first entry decides: an offset of 2 with 4 variables here starts
    // at 3 and is refused.
    if (table.count() > 0 && table[0] <= variableCount) {
        VtGlobalError("The resulting mapping would have overlapping system variable ids.");
        return;
    }
    for (int i = 0; i < other.bodyMapList.count(); ++i) {
        const VaUnlockedBodyMap* map = other.bodyMapList[i];
        // Added in 64 bits because two large ints could overflow; the clamped value then fits the
        // int that the range test and the message use.
        long long sum = (long long)map->bodyId() + bodyIdOffset;
        int id = sum > INT_MAX ? INT_MAX : (sum < INT_MIN ? INT_MIN : int(sum));
        if (id <= 0 || id > vaMaxMappingBodyId) {
            VtGlobalErrorF("The resulting body id %d would be invalid.", id);
            return;
        }
        // Since each added map is indexed at once, this also catches two maps of the other mapping
        // that share an id.
        if (id < bodyMapById.count() && bodyMapById[id]) {
            VtGlobalErrorF("The resulting mapping would contain two mappings for body id %d.", id);
            return;
        }
        // The id is set before addBodyMap, which files the map under the id it has at that moment.
        // Until release hands it over, the unique_ptr frees the copy if a step throws.
        std::unique_ptr<VaUnlockedBodyMap> copy(new VaUnlockedBodyMap(*map));
        copy->setBodyId(id);
        copy->renumberVariables(table);
        addBodyMap(copy.release());
    }
    updateNumVariables();
}

void VaMapping::combine(const VaMapping& base, const VaMapping& other, int bodyIdOffset, int variableIdOffset)
{
    // Assigning base would wipe the other mapping when it is this very object, so it is copied
    // first. When base is this object, the assignment does nothing.
    if (&other == this) {
        VaMapping copy(other);
        combine(base, copy, bodyIdOffset, variableIdOffset);
        return;
    }
    *this = base;
    clearIncludes();
    addMapping(other, bodyIdOffset, variableIdOffset);
}

// --- blend-effect map and includes -----------------------------------------------

VaMapping::SliderGroup* VaMapping::findSliderGroup(const VtStr& name)
{
    for (int g = 0; g < sliderGroupList.count(); ++g)
        if (sliderGroupList[g].name == name) return &sliderGroupList[g];
    return nullptr;
}

int VaMapping::sliderVariableId(const VtStr& sliderName, const char* groupName) const
{
    for (int g = 0; g < sliderGroupList.count(); ++g) {
        const SliderGroup& group = sliderGroupList[g];
        // A null groupName matches no group, and neither does a group without a name, so both end
        // in 0. Groups of the same name are searched in turn until one holds the slider.
        if (!groupName || group.name.isNull() || !(group.name == groupName)) continue;
        for (int s = 0; s < group.sliders.count(); ++s)
            if (group.sliders[s].name == sliderName) return group.sliders[s].variableId;
    }
    return 0;
}

void VaMapping::removeSliderGroups(const VtStr& name)
{
    for (int g = sliderGroupList.count() - 1; g >= 0; --g)
        if (sliderGroupList[g].name == name) sliderGroupList.remove(g);
}

void VaMapping::addInclude(const VtStr& fileName, int bodyIdOffset, int variableIdOffset)
{
    includeList.append(Include(fileName, bodyIdOffset, variableIdOffset));
}

// --- comparison -------------------------------------------------------------------

bool VaMapping::operator==(const VaMapping& other) const
{
    int n = bodyMapList.count();
    if (n != other.bodyMapList.count()) return false;
    VtDArray<int> marked;
    marked.setLength(n, 0);
    // Body maps are compared regardless of their list order, by id; the slider groups, texture
    // maps and includes further down must agree position by position.
    MapsById otherById(other.bodyMapList);
    for (int i = 0; i < n; ++i) {
        const VaUnlockedBodyMap& a = *bodyMapList[i];
        auto range = otherById.find(a.bodyId());
        if (range.first == range.second) return false;
        for (auto it = range.first; it != range.second; ++it) {
            // A map has to equal every map of its id on the other side, so one differing duplicate
            // is enough for inequality.
            if (!(a == *other.bodyMapList[it->second])) return false;
            marked[it->second] = 1;
        }
    }
    // An unmarked entry is a map of the other side whose id does not occur here, which equal
    // counts alone would not reveal when ids repeat.
    for (int j = 0; j < n; ++j)
        if (!marked[j]) return false;
    if (sliderGroupList.count() != other.sliderGroupList.count()) return false;
    for (int g = 0; g < sliderGroupList.count(); ++g) {
        const SliderGroup& a = sliderGroupList[g];
        const SliderGroup& b = other.sliderGroupList[g];
        if (!(a.name == b.name) || a.sliders.count() != b.sliders.count()) return false;
        for (int s = 0; s < a.sliders.count(); ++s)
            if (!(a.sliders[s].name == b.sliders[s].name) || a.sliders[s].variableId != b.sliders[s].variableId)
                return false;
    }
    if (textureMaps.count() != other.textureMaps.count()) return false;
    for (int i = 0; i < textureMaps.count(); ++i)
        if (textureMaps[i].materialId != other.textureMaps[i].materialId ||
            textureMaps[i].variableId != other.textureMaps[i].variableId)
            return false;
    if (includeList.count() != other.includeList.count()) return false;
    for (int i = 0; i < includeList.count(); ++i) {
        const Include& a = includeList[i];
        const Include& b = other.includeList[i];
        if (!(a.fileName == b.fileName) || a.bodyIdOffset != b.bodyIdOffset ||
            a.variableIdOffset != b.variableIdOffset)
            return false;
    }
    return true;
}

namespace {

// The model's body of that id, when there is one with a name.
const VtStr* bodyName(const VaModel* model, int id)
{
    // The range is tested before the model is asked for the body. The result points to the body's
    // own name, so it is for use at once and not for keeping.
    if (!model || id < 0 || id > model->maxBodyId()) return nullptr;
    const VaBody* body = model->body(id);
    if (!body || body->name().isNull()) return nullptr;
    return &body->name();
}

// namedFormat must take one string and idFormat one int, as only one of them is used, depending on
// whether the model knows a name.
void reportBody(const char* namedFormat, const char* idFormat, const VaModel* model, int id)
{
    if (const VtStr* name = bodyName(model, id)) VtGlobalErrorF(namedFormat, name->c_str());
    else VtGlobalErrorF(idFormat, id);
}

}  // namespace

// Stops at the first difference and reports just that one. The test is one-sided: a body mapped
// here but absent from the source passes, while a source map without a counterpart here fails. The
// model serves only for names in the messages and may be null.
bool VaMapping::checkTransformations(const VaMapping& source, const VaModel* model) const
{
    int n = source.bodyMapList.count();
    VtDArray<int> flags;
    flags.setLength(n, 0);
    MapsById sourceById(source.bodyMapList);
    for (int i = 0; i < bodyMapList.count(); ++i) {
        const VaUnlockedBodyMap& a = *bodyMapList[i];
        auto range = sourceById.find(a.bodyId());
        for (auto it = range.first; it != range.second; ++it) {
            int j = it->second;
            const VaUnlockedBodyMap& b = *source.bodyMapList[j];
            if (!(a == b)) {
                reportBody("The transformations do not match for body \"%s\".",
                           "The transformations do not match for body with id of %d.", model, a.bodyId());
                return false;
            }
            flags[j] = 1;
        }
    }
    for (int j = 0; j < n; ++j) {
        if (flags[j]) continue;
        reportBody("The source model has extra transformations for body \"%s\".",
                   "The source model has extra transformations for body with id of %d.", model,
                   source.bodyMapList[j]->bodyId());
        return false;
    }
    return true;
}

// --- queries ---------------------------------------------------------------------------

void VaMapping::bodyIds(VtDArray<int>& out) const
{
    out.clear();
    for (int i = 0; i < bodyMapList.count(); ++i) out.append(bodyMapList[i]->bodyId());
}

void VaMapping::bodyIdsUsingVariable(VtDArray<int>& out, int variableId) const
{
    out.clear();
    // 0 marks the absence of a variable, so asking for it yields no bodies.
    if (variableId == 0) return;
    for (int i = 0; i < bodyMapList.count(); ++i)
        if (bodyMapList[i]->usesVariable(variableId)) out.append(bodyMapList[i]->bodyId());
}

void VaMapping::transformsUsingVariable(VtList<VaUnlockedTransform*>& out, int variableId) const
{
    // Unlike the neighbouring queries this one does not empty the list first.
    for (int i = 0; i < bodyMapList.count(); ++i) bodyMapList[i]->transformsUsingVariable(out, variableId);
}

namespace {

bool sharesVariable(const VaUnlockedTransform& other, const VtDArray<int>& ids)
{
    // One common id is enough, and an empty list of ids shares nothing.
    for (int k = 0; k < ids.count(); ++k)
        if (VaUnlockedTransformUsesVariable(other, ids[k])) return true;
    return false;
}

}  // namespace

bool VaMapping::isVariableShared(const VaUnlockedTransform* t) const
{
    if (!t) return false;
    VtDArray<int> ids;
    VaUnlockedTransformVariableIds(*t, ids);
    if (ids.count() == 0) return false;
    for (int i = 0; i < bodyMapList.count(); ++i) {
        const VaUnlockedBodyMap& map = *bodyMapList[i];
        // The transform is told apart from the others by its address, so an equal transform
        // elsewhere counts, and so does another one of the same body.
        for (int j = 0; j < map.count(); ++j)
            if (map[j] != t && sharesVariable(*map[j], ids)) return true;
    }
    return false;
}

void VaMapping::bodyIdsSharingVariables(VtDArray<int>& out, const VaUnlockedTransform* t) const
{
    out.clear();
    if (!t) return;
    VtDArray<int> ids;
    VaUnlockedTransformVariableIds(*t, ids);
    // The set names each body once in ascending order, however many of its transforms share a
    // variable. The body of t itself appears only if another of its transforms does.
    std::set<int> bodies;
    for (int i = 0; i < bodyMapList.count() && ids.count() > 0; ++i) {
        const VaUnlockedBodyMap& map = *bodyMapList[i];
        for (int j = 0; j < map.count(); ++j)
            if (map[j] != t && sharesVariable(*map[j], ids)) bodies.insert(map.bodyId());
    }
    for (int id : bodies) out.append(id);
}

void VaConvertMotionMapping::bodyIdsUsingVariable(VtDArray<int>& out, int variableId) const
{
    out.clear();
    // A held variable is reported as driving no body at all; other ids get the base class's
    // answer.
    if (heldVariables.holds(variableId)) return;
    VaMapping::bodyIdsUsingVariable(out, variableId);
}

void VaConvertMotionMapping::heldVariableIdsOfBody(VtDArray<int>& out, int bodyId) const
{
    out.clear();
    // With holding switched off the map is taken as null, so the result is empty just as for a
    // body without a map.
    const VaUnlockedBodyMap* map = heldVariables.holdVariables ? bodyMap(bodyId) : nullptr;
    if (!map) return;
    VtDArray<int> ids;
    map->variableIds(ids);
    for (int i = 0; i < ids.count(); ++i)
        if (heldVariables.holds(ids[i])) out.append(ids[i]);
}

void VaConvertMotionMapping::heldTransformTypesOfBody(VtDArray<int>& out, int bodyId) const
{
    out.clear();
    const VaUnlockedBodyMap* map = heldVariables.holdVariables ? bodyMap(bodyId) : nullptr;
    if (!map) return;
    for (int i = 0; i < map->count(); ++i) {
        VtDArray<int> ids;
        VaUnlockedTransformVariableIds(*(*map)[i], ids);
        // Starting from the count keeps transforms without variables out, which would otherwise
        // pass as having all of them held. A combination of variables 3 and 4 with only 3 held is
        // not listed either.
        bool allHeld = ids.count() > 0;
        for (int k = 0; k < ids.count() && allHeld; ++k) allHeld = heldVariables.holds(ids[k]);
        // One entry per transform, in map order, so a type can occur more than once.
        if (allHeld) out.append((*map)[i]->transformationType());
    }
}
