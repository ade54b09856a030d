// Keyword model data operations: finders, renaming, slider positions,
// includes with their merge, the cache and the geometry merge.
#include "model/VaModelData.h"

#include "testing/FenwixTest.h"
#include "toolkit/VtMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace {

// The list is walked from the top down and each text is put in front of the string, so the top
// message ends up last. With A below B the result is "A | B | ". The tests stream it into their
// assertions to explain a failure.
std::string joinedMessages()
{
    std::string s;
    for (const VtMessage* m = vtMessages.top(); m; m = m->next()) s = std::string(m->text().c_str()) + " | " + s;
    return s;
}

// Compares whole texts, not parts, and looks through the entire list rather than at the top alone.
// A message left by an earlier load would also match, which is why the tests clear vtMessages
// before a load whose messages they look for.
bool hasMessage(const std::string& text)
{
    for (const VtMessage* m = vtMessages.top(); m; m = m->next())
        if (text == m->text().c_str()) return true;
    return false;
}

// The process id keeps test processes that run at the same time from sharing files. Within one
// process the name alone tells the files apart, so each test picks its own.
std::string tempPath(const std::string& name)
{
    return "/tmp/fenwix_kwdata_" + std::to_string(getpid()) + "_" + name;
}

// Puts the two header lines in front, so callers pass only the blocks. The stream is closed when
// the function returns, so the text is on disk before a load follows.
void writeFile(const std::string& path, const std::string& body)
{
    std::ofstream out(path);
    out << "Vek Graphic Model File\nv2.00\n" << body;
}

// An id of 0 leaves out the ID line altogether, which is how a body without an id is made. The
// include test relies on this for "foot", which must load with noId set.
std::string bodyText(const char* name, int id, const char* parent)
{
    std::string s = std::string("BODY {\nNAME: ") + name + "\n";
    if (id) s += "ID: " + std::to_string(id) + "\n";
    return s + "COORDINATE_SYSTEM {\nTRANSLATION: 0 0 0\nROTATION: 0 0 0 Z Y X\n}\nPARENT_NAME: " + parent + "\n}\n";
}

// A null pointer leaves the name as constructed, which is null. The rename test checks with
// isNull() that such a set stays unnamed.
VaMDVertices namedSet(const char* name)
{
    VaMDVertices v;
    if (name) v.name = name;
    return v;
}

}  // namespace

TEST(VaModelData, FindersAndUniqueNames)
{
    VaModelData data;
    EXPECT_EQ(data.maxBodyId(), 0);
    VaMDBody b;
    b.name = "a";
    b.noId = false;
    // A negative id can be found by its value but does not pull the maximum below 0, the value an
    // empty model gives.
    b.id = -4;
    data.addBody(b);
    EXPECT_EQ(data.maxBodyId(), 0);
    EXPECT_EQ(data.findBodyById(-4)->name, "a");
    data.addVertices(namedSet("hips"));
    data.addVertices(namedSet("hips2"));
    data.addVertices(namedSet(nullptr));
    // "hips" and "hips2" are both taken, so the first free number is 3. "legs" is free and comes
    // back without a number.
    EXPECT_EQ(data.uniqueVerticesName("hips"), "hips3");
    EXPECT_EQ(data.uniqueVerticesName("legs"), "legs");
    // A null name must find nothing, even though a set without a name was added just above.
    EXPECT_EQ(data.findVertices(VtStr()), nullptr);

    VaMDGeometry g;
    g.bodyName = "a";
    VaMDMaterialGroup mg;
    mg.materialName = "skin";
    g.addMaterialGroup(mg);
    g.addMaterialGroup(mg);
    data.addGeometry(g);
    // The list already holds "skin" and two groups use it, yet the count stays 1: the collector
    // adds to what the caller passes and skips names already there.
    VtDArray<VtStr> used;
    used.add("skin");
    data.collectUsedMaterialNames(used);
    EXPECT_EQ(used.count(), 1);
}

TEST(VaModelData, SliderPositionsGoThroughTheOrder)
{
    VaMDSliderGroup g;
    VtDArray<VtStr> names;
    // Added as b, a, but looked up as a = 0 and b = 1. A slider position is therefore not an index
    // into the names as they were added.
    names.add("b");
    names.add("a");
    VaMDSliderGroupSetSliders(g, names);
    EXPECT_EQ(VaMDSliderGroupIndexOf(g, "a"), 0);
    EXPECT_EQ(VaMDSliderGroupIndexOf(g, "b"), 1);
    EXPECT_EQ(VaMDSliderGroupIndexOf(g, "c"), -1);
    EXPECT_EQ(VaMDSliderGroupSliderAt(g, 1), "b");

    // The writer names the slider found, not the list entry at its position.
    g.name = "g";
    VaModelData data;
    data.addSliderGroup(g);
    VaMDVertices set = namedSet("s");
    set.coordinates.add(VtPoint(0, 0, 0));
    VaMDBlendVEffects blend;
    blend.sliderGroupName = "g";
    // The index is 1 here. Reading entry 1 of the names as added would give "a", so the
    // SLIDER_NAME line checked below shows whether the writer goes through the order.
    blend.sliderIndex = VaMDSliderGroupIndexOf(g, "b");
    blend.vectors.add({1, 0, 0, 1});
    set.effects.addBlend(blend);
    data.addVertices(set);
    std::ostringstream out;
    data.write(out);
    EXPECT_NE(out.str().find("SLIDER_NAME: b\n"), std::string::npos) << out.str();
}

// A set follows its body only when its name is the body name plus "_vertices". References to the
// body, in geometries and in flex effects, are renamed whatever the set is called.
TEST(VaModelData, RenameBodiesFollowsOnlyBodyNamedSets)
{
    VaModelData data;
    VaMDBody hips;
    hips.name = "hips";
    hips.parentName = "GLOBAL";
    data.addBody(hips);
    data.addVertices(namedSet("hips_vertices"));
    data.addVertices(namedSet("skin"));
    // Shorter than "_vertices" itself, so the suffix comparison must cope with a name that has no
    // room for it.
    data.addVertices(namedSet("v"));
    data.addVertices(namedSet(nullptr));
    // The suffix fits but "other" is not a body in the map, so the set keeps its name while the
    // flex effect inside it moves to "hips_L".
    VaMDVertices flexing = namedSet("other_vertices");
    VaMDFlexVEffects flex;
    flex.bodyName = "hips";
    flexing.effects.addFlex(flex);
    data.addVertices(flexing);
    VaMDGeometry g;
    g.bodyName = "hips";
    g.verticesName = "hips_vertices";
    data.addGeometry(g);
    // addGeometry took a copy, so g can be changed and added again. The second geometry has the
    // same body but a set not named after it, and only its bodyName may change.
    g.verticesName = "skin";
    data.addGeometry(g);
    std::map<VtStr, VtStr> names;
    names[VtStr("hips")] = VtStr("hips_L");
    data.renameBodies(names);
    EXPECT_EQ(data.bodies[0]->name, "hips_L");
    EXPECT_EQ(data.vertexSets[0]->name, "hips_L_vertices");
    EXPECT_EQ(data.vertexSets[1]->name, "skin");
    EXPECT_EQ(data.vertexSets[2]->name, "v");
    EXPECT_TRUE(data.vertexSets[3]->name.isNull());
    EXPECT_EQ(data.vertexSets[4]->name, "other_vertices");
    EXPECT_EQ(data.vertexSets[4]->effects.flexEffects[0]->bodyName, "hips_L");
    EXPECT_EQ(data.geometries[0]->verticesName, "hips_L_vertices");
    EXPECT_EQ(data.geometries[1]->verticesName, "skin");
}

TEST(VaModelData, TriangleIterator)
{
    // Without polygon sizes the five vertices are one strip of 5 - 2 = 3 triangles. Every second
    // triangle has its first two corners swapped, {2, 1, 3} instead of {1, 2, 3}, so that all of
    // them keep the same winding.
    VtDArray<int> none;
    VaTMeshTriangleIterator it(none, 5);
    int t[3];
    std::vector<std::vector<int>> got;
    while (!it.atEnd()) {
        it.step(t);
        got.push_back({t[0], t[1], t[2]});
    }
    EXPECT_EQ(got, (std::vector<std::vector<int>>{{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}));
    // With a size given, the same five vertices are one polygon, cut as a fan: each triangle
    // starts at vertex 0 and takes the next edge.
    VtDArray<int> fan(5, 1);
    VaTMeshTriangleIterator f(fan, 5);
    got.clear();
    while (!f.atEnd()) {
        f.step(t);
        got.push_back({t[0], t[1], t[2]});
    }
    EXPECT_EQ(got, (std::vector<std::vector<int>>{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}));
}

TEST(VaModelData, IncludeMergesWithOffsetAndSuffix)
{
    std::string sub = tempPath("sub.mdl"), main = tempPath("main.mdl");
    // "foot" has no id and hangs from "leg", which checks that ids are shifted only where present
    // and that parent names follow the rename. "skin" differs from the main file's material in
    // ALPHA, and "cloth" exists only here.
    writeFile(sub, bodyText("leg", 2, "GLOBAL") + bodyText("foot", 0, "leg") +
                       "MATERIAL {\nNAME: skin\nALPHA: 1\n}\nMATERIAL {\nNAME: cloth\n}\n"
                       "VERTICES {\nNAME: leg_vertices\nCOORDINATES {\n0 0 0\n1 0 0\n0 1 0\n}\n}\n"
                       "GEOMETRY {\nBODY: leg\nVERTICES: leg_vertices\nMATERIAL_GROUP {\nMATERIAL: skin\n"
                       "POLYGONS {\n1 2 3\n}\n}\n}\n");
    writeFile(main, bodyText("hips", 1, "GLOBAL") + "MATERIAL {\nNAME: skin\nALPHA: 0.5\n}\n" +
                        "INCLUDE {\nFILE_NAME: " + sub + "\nBODY_ID_OFFSET: 10\nBODY_NAME_SUFFIX: _L\n}\n");
    vtMessages.clear();
    VaModelData data;
    data.load(main.c_str());
    ASSERT_FALSE(vtMessages.topIsError()) << joinedMessages();
    // Loading resolves the include: its contents are merged into the model and the entry itself is
    // gone.
    EXPECT_EQ(data.includes.count(), 0);
    ASSERT_NE(data.findBody("leg_L"), nullptr);
    // Id 2 plus the offset 10 gives 12. "foot" has no id to shift and stays without one.
    EXPECT_EQ(data.findBody("leg_L")->id, 12);
    EXPECT_TRUE(data.findBody("foot_L")->noId);
    EXPECT_EQ(data.findBody("foot_L")->parentName, "leg_L");
    // The main file has a different "skin", so the included one takes the suffix and the material
    // group below follows it. "cloth" meets no other material and keeps its plain name.
    ASSERT_NE(data.findMaterial("skin_L"), nullptr);
    ASSERT_NE(data.findMaterial("cloth"), nullptr);
    ASSERT_EQ(data.geometries.count(), 1);
    EXPECT_EQ(data.geometries[0]->bodyName, "leg_L");
    // The suffix goes behind the body part of the name, not at the end, so the set still reads as
    // body name plus "_vertices".
    EXPECT_EQ(data.geometries[0]->verticesName, "leg_L_vertices");
    EXPECT_EQ(data.geometries[0]->materialGroups[0]->materialName, "skin_L");
    EXPECT_NE(data.findVertices("leg_L_vertices"), nullptr);

    // A clash of ids stops the merge with its message.
    writeFile(main, bodyText("hips", 12, "GLOBAL") + "INCLUDE {\nFILE_NAME: " + sub + "\nBODY_ID_OFFSET: 10\n}\n");
    VaModelData clash;
    clash.load(main.c_str());
    EXPECT_TRUE(hasMessage("Duplicate body id 12.")) << joinedMessages();
    EXPECT_TRUE(hasMessage("Unable to include file " + sub + "."));
    // The message list is shared by all tests in the process, so errors provoked on purpose are
    // removed before the next test looks at the top.
    vtMessages.clear();
    std::remove(sub.c_str());
    std::remove(main.c_str());
}

TEST(VaModelData, IncludeCyclesAndMissingFilesAreErrors)
{
    std::string a = tempPath("a.mdl"), b = tempPath("b.mdl");
    // The shortest cycle: the file names its own path.
    writeFile(a, "INCLUDE {\nFILE_NAME: " + a + "\n}\n");
    vtMessages.clear();
    VaModelData self;
    self.load(a.c_str());
    EXPECT_TRUE(hasMessage("Unable to include sub-model.")) << joinedMessages();
    EXPECT_TRUE(hasMessage("The model file '" + a + "' includes itself."));

    // Here neither file names itself, so the cycle only shows when the whole chain of files being
    // included is known. Missing it would recurse without end.
    writeFile(a, "INCLUDE {\nFILE_NAME: " + b + "\n}\n");
    writeFile(b, "INCLUDE {\nFILE_NAME: " + a + "\n}\n");
    vtMessages.clear();
    VaModelData indirect;
    indirect.load(a.c_str());
    EXPECT_TRUE(vtMessages.topIsError());
    EXPECT_TRUE(hasMessage("Unable to include sub-model."));

    // File a still includes b, which no longer exists. The messages pile up from the inside out:
    // the failed open of b lies below, and the failed read of a, the file asked for, is on top.
    std::remove(b.c_str());
    vtMessages.clear();
    VaModelData missing;
    missing.load(a.c_str());
    EXPECT_TRUE(hasMessage("Unable to open '" + b + "'.")) << joinedMessages();
    EXPECT_EQ(std::string(vtMessages.top()->text().c_str()), "Unable to read '" + a + "'.");
    vtMessages.clear();
    std::remove(a.c_str());

    VaModelData data;
    data.save("/nonexistent-directory/x.mdl");
    EXPECT_TRUE(hasMessage("Unable to open '/nonexistent-directory/x.mdl'.")) << joinedMessages();
    vtMessages.clear();
}

TEST(VaModelData, CacheHoldsUnresolvedDataUntilTheFileChanges)
{
    std::string path = tempPath("cached.mdl");
    writeFile(path, bodyText("a", 0, "GLOBAL"));
    VaDefaultModelDataCache cache;
    // From here on load() goes through this cache, which is a local object of the test.
    VaModelDataCache::setCurrent(&cache);
    vtMessages.clear();
    VaModelData first;
    first.load(path.c_str());
    ASSERT_FALSE(vtMessages.topIsError()) << joinedMessages();
    EXPECT_EQ(cache.count(), 1);
    // Setting the times by hand makes the test independent of the clock: two writes within one
    // second could otherwise carry the same stamp or not, by chance.
    struct utimbuf stamp = {1000000, 1000000};
    utime(path.c_str(), &stamp);
    VaModelData restamped;
    restamped.load(path.c_str());  // a new stamp: parsed and stored again
    // The new text has the same length as the old one and the stamp is put back, so nothing but
    // the contents tells that the file changed.
    writeFile(path, bodyText("b", 0, "GLOBAL"));
    utime(path.c_str(), &stamp);
    VaModelData cached;
    cached.load(path.c_str());
    EXPECT_NE(cached.findBody("a"), nullptr);  // the same stamp: the cached data answers
    struct utimbuf touched = {1000010, 1000010};
    utime(path.c_str(), &touched);
    VaModelData fresh;
    fresh.load(path.c_str());
    EXPECT_NE(fresh.findBody("b"), nullptr);
    // The new data replaced the entry for this path instead of being added beside it.
    EXPECT_EQ(cache.count(), 1);
    std::remove(path.c_str());
    // Looking up a file that is gone also drops its entry, so the count is read after find().
    EXPECT_EQ(cache.find(path.c_str()), nullptr);
    EXPECT_EQ(cache.count(), 0);
    // The cache is about to go out of scope, and a later load must not reach it through the
    // current pointer.
    VaModelDataCache::setCurrent(nullptr);
    vtMessages.clear();
}

TEST(VaModelData, MergeFromShiftsIndices)
{
    // Builds a model with three coordinates, one texture coordinate, one plain run, one textured
    // run and one bone, so that each kind of index has a different known shift after the merge.
    auto make = [](VaModelData& d, const char* material) {
        VaMDVertices set = namedSet("s");
        set.coordinates.add(VtPoint(0, 0, 0));
        set.coordinates.add(VtPoint(1, 0, 0));
        set.coordinates.add(VtPoint(0, 1, 0));
        VaMDFlexVEffects flex;
        // Effect weights count vertices from 0, so 2 is the last coordinate. Behind the target's
        // three coordinates it becomes 2 + 3 = 5.
        flex.weights.add({0.5f, 2});
        set.effects.addFlex(flex);
        d.addVertices(set);
        VaMDGeometry g;
        g.bodyName = "b";
        g.verticesName = "s";
        g.textureCoordinates.add(VaTextureCoords(0, 0));
        VaMDMaterialGroup mg;
        mg.materialName = material;
        // Polygon indices count from 1, unlike the weights. The source's first index becomes 1 + 3
        // = 4, and its texture index 1 + 1 = 2, shifted by the number of texture coordinates
        // instead.
        int run[3] = {1, 2, 3};
        mg.polygons.addRun(run, 3);
        VaMDTVertexIndex trun[3] = {{1, 1}, {2, 1}, {3, 1}};
        mg.texturedPolygons.addRun(trun, 3);
        mg.bones.add(VaMDBone());
        g.addMaterialGroup(mg);
        d.addGeometry(g);
    };
    VaModelData target, source;
    make(target, "m");
    make(source, "old");
    std::map<VtStr, VtStr> names;
    names[VtStr("old")] = VtStr("m");
    // The map turns "old" into "m" before groups are matched, so the source polygons join the
    // target's group. The merged geometry then has one group with two runs.
    target.mergeFrom(source, &names);
    ASSERT_EQ(target.vertexSets.count(), 1);
    EXPECT_EQ(target.vertexSets[0]->coordinates.count(), 6);
    EXPECT_EQ(target.vertexSets[0]->effects.flexEffects[1]->weights[0].vertexIndex, 5);
    ASSERT_EQ(target.geometries.count(), 1);
    ASSERT_EQ(target.geometries[0]->materialGroups.count(), 1);
    const VaMDMaterialGroup& mg = *target.geometries[0]->materialGroups[0];
    ASSERT_EQ(mg.polygons.numRuns(), 2);
    EXPECT_EQ(mg.polygons.run(1)[0], 4);
    EXPECT_EQ(mg.texturedPolygons.run(1)[2].textureIndex, 2);
    // Both groups bring a default bone and the merged group holds just one.
    EXPECT_EQ(mg.bones.count(), 1);
    EXPECT_EQ(target.geometries[0]->textureCoordinates.count(), 2);
}

TEST(VaModelData, EditingTable)
{
    VaModelData data;
    VaMDBody body;
    body.name = "body";
    body.parentName = "GLOBAL";
    data.addBody(body);
    data.addVertices(namedSet("body_vertices"));
    data.addVertices(namedSet("x"));
    data.addVertices(namedSet("body_vertices"));
    // Removes both sets of that name, not just the first, and leaves "x".
    data.removeVertexSets("body_vertices");
    ASSERT_EQ(data.vertexSets.count(), 1);
    // Takes the name back, so that the unnamed set merged below cannot have it and must become
    // "body_vertices2".
    data.addVertices(namedSet("body_vertices"));

    // An unnamed source set arrives under a free name after the body.
    VaModelData source;
    source.addVertices(namedSet(nullptr));
    VaMDGeometry g;
    g.bodyName = "body";
    VaMDMaterialGroup mg;
    mg.materialName = "old";
    mg.bones.add(VaMDBone());
    g.addMaterialGroup(mg);
    source.addGeometry(g);
    VaMDMaterial m;
    m.name = "old";
    data.addMaterial(m);
    source.addMaterial(m);
    // The two materials are equal, yet with these flags the source's one is not folded into the
    // target's: it is added under the free name "old_2", and the returned map tells the geometry
    // merge about it.
    std::map<VtStr, VtStr> renames = source.materials.count() ? data.mergeMaterials(source, true, false)
                                                              : std::map<VtStr, VtStr>();
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_EQ(renames[VtStr("old")], "old_2");
    // With false here the material group arrives without the bone it has in the source.
    data.mergeGeometry(source, false, &renames);
    ASSERT_FALSE(vtMessages.topIsError()) << joinedMessages();
    EXPECT_EQ(data.vertexSets.count(), 3);
    EXPECT_EQ(data.vertexSets[2]->name, "body_vertices2");
    EXPECT_EQ(data.geometries[0]->materialGroups[0]->materialName, "old_2");
    EXPECT_EQ(data.geometries[0]->materialGroups[0]->bones.count(), 0);
    // "old" and "old_2" now differ only in name, and the first of them is returned.
    EXPECT_EQ(data.findEqualMaterialName(m, true), "old");

    VaMDMaterialGroup runs;
    int plain[3] = {1, 2, 3};
    runs.polygons.addRun(plain, 3);
    VaMDTVertexIndex textured[3] = {{4, 1}, {5, 2}, {6, 3}};
    runs.texturedPolygons.addRun(textured, 3);
    // The textured run is appended behind the plain one with its vertex indices 4, 5, 6, and the
    // texture indices 1, 2, 3 are lost.
    runs.dropTextureIndices();
    ASSERT_EQ(runs.polygons.numRuns(), 2);
    EXPECT_EQ(runs.polygons.run(1)[0], 4);
    EXPECT_TRUE(runs.texturedPolygons.isEmpty());
    // A run list without runs still has one entry in start, so emptying it must not leave start
    // empty.
    EXPECT_EQ(runs.texturedPolygons.start.size(), 1u);

    data.clear();
    // clear() also resets the units and the scale, not just the lists.
    EXPECT_TRUE(data.lengthUnits.isNull());
    EXPECT_EQ(data.lengthScale, 1.0f);
    EXPECT_TRUE(data.isEmpty());
}

// An ordinary < is false both ways for a NaN, which would make it equivalent to every number and
// break the ordering a map needs. The test compares VaPointLess with ranks written out by hand.
TEST(VaModelData, PointOrderIsStrictForEveryBitPattern)
{
    auto fromBits = [](std::uint32_t bits) {
        float f;
        // Copies the bits unchanged. A conversion would turn the integer into a number of that
        // value, and reading it through a cast pointer is undefined.
        std::memcpy(&f, &bits, sizeof f);
        return f;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float big = std::numeric_limits<float>::max();
    // Ascending; equal ranks are one point. Numbers by value, then NaNs by bits.
    const struct {
        float value;
        // NaN bits are compared as unsigned numbers, so the one with the sign bit set, 0xffc00000,
        // comes last and not before -inf.
        int rank;
    } values[] = {
        {-inf, 0},
        {-big, 1},
        {-1.0f, 2},
        {-tiny, 3},
        {-0.0f, 4},
        {0.0f, 4},
        {tiny, 5},
        {1.0f, 6},
        {big, 7},
        {inf, 8},
        {fromBits(0x7f800001u), 9},
        {fromBits(0x7fc00000u), 10},
        {fromBits(0x7fc00001u), 11},
        {fromBits(0xffc00000u), 12},
    };
    struct Ranked {
        VtPoint p;
        int rank[3];
    };
    std::vector<Ranked> points;
    // Positions in values, not ranks: -inf, +inf and the NaN 0x7fc00001. Three z values keep the
    // test at 14 * 14 * 3 = 588 points, or 345744 pairs.
    const int zs[] = {0, 9, 12};
    for (const auto& x : values)
        for (const auto& y : values)
            for (int zi : zs)
                points.push_back({VtPoint(x.value, y.value, values[zi].value), {x.rank, y.rank, values[zi].rank}});
    for (const Ranked& a : points)
        for (const Ranked& b : points) {
            // A point is also compared with itself and with its other-zero twin. Their ranks are
            // equal, so the order must answer false both ways.
            bool want = std::lexicographical_compare(a.rank, a.rank + 3, b.rank, b.rank + 3);
            ASSERT_EQ(VaPointLess(a.p, b.p), want)
                << a.rank[0] << a.rank[1] << a.rank[2] << " vs " << b.rank[0] << b.rank[1] << b.rank[2];
        }

    // The point map finds each point, NaNs included, and +0 as -0.
    VaPointIndexMap map;
    // emplace keeps the first index when an equal point comes again, so 588 points leave 507
    // entries.
    for (size_t i = 0; i < points.size(); ++i) map.emplace(points[i].p, int(i));
    EXPECT_EQ(map.size(), 13u * 13u * 3u);  // +0 and -0 are one x and one y
    // Asks only for some index, since a point with +0 gets the index of the earlier one with -0.
    for (const Ranked& r : points) EXPECT_GE(VaPointIndexMapFind(map, r.p), 0);
    EXPECT_EQ(VaPointIndexMapFind(map, VtPoint(0.0f, -0.0f, 0.0f)),
              VaPointIndexMapFind(map, VtPoint(-0.0f, 0.0f, 0.0f)));
    EXPECT_EQ(VaPointIndexMapFind(map, VtPoint(2.0f, 0.0f, 0.0f)), -1);
    // A stored point has the same x and y and a NaN in z, but with other bits, so it is a
    // different point.
    EXPECT_EQ(VaPointIndexMapFind(map, VtPoint(0.0f, 0.0f, fromBits(0x7fc00002u))), -1);
}

TEST(VaModelData, PointHashMapNumbersAsThePointMap)
{
    auto fromBits = [](std::uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    };
    // Coordinates that are one point or two only by their bits: the zeros,
    // NaNs of several payloads and signs, infinities, the smallest numbers.
    const float inf = std::numeric_limits<float>::infinity();
    const float awkward[] = {0.0f,
                             -0.0f,
                             1.0f,
                             -1.0f,
                             std::numeric_limits<float>::denorm_min(),
                             -std::numeric_limits<float>::denorm_min(),
                             inf,
                             -inf,
                             fromBits(0x7fc00000u),
                             fromBits(0x7fc00001u),
                             fromBits(0xffc00000u),
                             fromBits(0x7f800001u),
                             1e-5f,
                             3.0e38f};
    std::vector<VtPoint> points;
    for (float x : awkward)
        for (float y : awkward)
            for (float z : {0.0f, -0.0f, fromBits(0x7fc00001u)}) points.push_back(VtPoint(x, y, z));
    // Enough points on a grid for the table to grow several times, each
    // point coming a few times in an order that mixes old and new ones.
    for (int i = 0; i < 3000; ++i) points.push_back(VtPoint(float(i % 60) * 0.25f, float(i / 60) * 0.5f, 2.0f));
    std::vector<VtPoint> sequence;
    for (size_t i = 0; i < points.size(); ++i) {
        sequence.push_back(points[i]);
        // 7919 is prime and larger than the number of points, so the products run through every
        // index once in scattered order. Some of these points are new, others have been seen.
        sequence.push_back(points[(i * 7919) % points.size()]);
        if (i % 3 == 0) sequence.push_back(points[i / 2]);
    }

    // Numbered by first appearance through the ordered map and the table.
    VaPointIndexMap map;
    VaPointHashMap table;
    int next = 0;
    for (const VtPoint& p : sequence) {
        // Gives the stored number for a known point and next for a new one. Stored numbers are
        // below next, so equality means that the point was just added.
        int want = map.emplace(p, next).first->second;
        if (want == next) ++next;
        // The size before the call is the number a new point should get, so the table numbers
        // points just as the map does. A known point ignores it and returns its own.
        ASSERT_EQ(table.findOrAdd(p, int(table.size())), want) << p.x << " " << p.y << " " << p.z;
    }
    EXPECT_EQ(table.size(), map.size());
    for (const VtPoint& p : points) EXPECT_EQ(table.find(p), VaPointIndexMapFind(map, p));
    EXPECT_EQ(table.find(VtPoint(0.0f, -0.0f, -0.0f)), table.find(VtPoint(-0.0f, 0.0f, 0.0f)));
    EXPECT_EQ(table.find(VtPoint(0.0f, 0.0f, fromBits(0x7fc00002u))), -1);
    // Lies halfway between the grid points at x = 0 and x = 0.25.
    EXPECT_EQ(table.find(VtPoint(0.125f, 0.0f, 2.0f)), -1);
    // Equal hashes for the points the table holds as one.
    EXPECT_EQ(VaPointHashMap::hash(VtPoint(-0.0f, 1.0f, 0.0f)), VaPointHashMap::hash(VtPoint(0.0f, 1.0f, -0.0f)));

    // A pool of a few megabytes (its slots come from the large-page path).
    VaPointHashMap large;
    const int many = 100000;
    for (int i = 0; i < many; ++i) ASSERT_EQ(large.findOrAdd(VtPoint(float(i), float(i % 7), -0.0f), i), i);
    // Looks up every third point with +0 where -0 was stored. The offered number many + i is at
    // least 100000, so a point wrongly added as new could not pass for i.
    for (int i = many - 1; i >= 0; i -= 3)
        ASSERT_EQ(large.findOrAdd(VtPoint(float(i), float(i % 7), 0.0f), many + i), i);
    EXPECT_EQ(large.size(), size_t(many));
    large.clear();
    EXPECT_EQ(large.size(), 0u);
    // Point 5 of the loop was exactly this one, so a miss shows that clear() forgot it. Adding it
    // again gives the new number 1, not the old 5.
    EXPECT_EQ(large.find(VtPoint(5.0f, 5.0f, 0.0f)), -1);
    EXPECT_EQ(large.findOrAdd(VtPoint(5.0f, 5.0f, 0.0f), 1), 1);

    VaPointHashMap empty;
    // A table that never held a point must answer a lookup, and reserving room must not make
    // unused slots look like points.
    EXPECT_EQ(empty.find(VtPoint(1, 2, 3)), -1);
    empty.reserve(1000);
    EXPECT_EQ(empty.find(VtPoint(1, 2, 3)), -1);
    EXPECT_EQ(empty.findOrAdd(VtPoint(1, 2, 3), 5), 5);
    // The first number stands: offering 6 for a known point returns the stored 5.
    EXPECT_EQ(empty.findOrAdd(VtPoint(1, 2, 3), 6), 5);
}
