// Skin groups to bodies: group names matched to body names, each matched
// group's faces, surfaces and curves built into its body, and whatever no
// group brought to a body collected in "stray_element_body".
#include "wavefront/VaSkinImport.h"

#include "model/VaModel.h"
#include "model/VaModelData.h"
#include "toolkit/VtMessage.h"
#include "wavefront/VaSkinGeometry.h"

namespace {

// Distributes the faces, surfaces and curves of a Wavefront document over the bodies of a model.
// VaAddWFSkin gathers candidate body names, prepares materials, then renames each group and, on a
// match, builds its records into that body while marking them as used; strayStep collects what
// stayed unmarked. The VaAddWFGroupToBody and VaAddWFObjectToBody functions address one body by id
// and do no name matching or stray collection. Results accumulate in the keyword data: overloads
// taking only a model convert it to data and rebuild it afterwards, and those taking only data
// work with a temporary model.
const char* const strayBodyName = "stray_element_body";

// Groups are matched by address, so the group must come from the same document as the records.
bool containsGroup(const VaWFGroupList& list, const VaWFGroup* group)
{
    for (int i = 0; i < list.count(); ++i)
        if (list[i] == group) return true;
    return false;
}

VaSkinPlacement placementFor(const VaModel& model, VaSkinGeometryBuilder& builder, int bodyId, bool bodyLocal,
                             float scale)
{
    VaSkinPlacement p;
    p.builder = &builder;
    p.bodyLocal = bodyLocal;
    p.scale = scale;
    // The identity remains in force when bodyLocal is off or the body id is unknown.
    VtCoordSystemSetIdentity(p.worldToBody, 1.0f);
    const VaBody* body = model.body(bodyId);
    if (bodyLocal && body) {
        VtCoordSystem global;
        VaBodyGlobalTransform(*body, global);
        VtCoordSystemInvertScaledRigid(p.worldToBody, global);
    }
    return p;
}

void materialPrePass(VaModel& model, VaModelData& data, const VaWFObjectWithMaterials& doc)
{
    VaSkinMaterialResolver resolver(model, data);
    const VaWFMaterialLib& lib = doc.materialLib;
    if (lib.materials.count() == 0) {
        resolver.defaultMaterialId();
        return;
    }
    bool anyCreated = false, defaultCalled = false;
    if (doc.materialNames.count() > 0) {
        for (int i = 0; i < doc.materialNames.count(); ++i) {
            bool created = false;
            // Names the library lacks share a single default material. With red in the library and
            // blue and green not, red is resolved by name, blue triggers the default and green
            // does nothing.
            if (lib.findMaterial(doc.materialNames[i])) {
                resolver.materialId(doc, doc.materialNames[i], &created);
            } else if (!defaultCalled) {
                resolver.defaultMaterialId(&created);
                defaultCalled = true;
            }
            anyCreated = anyCreated || created;
        }
        // One newly made material is enough to end the pass without the message below.
        if (anyCreated) return;
    }
    if (!defaultCalled) resolver.defaultMaterialId();
    const char* none = "Skin file does not specify any materials to be used.";
    // The text is appended to a warning already on top of the message list rather than opening a
    // second one.
    if (vtMessages.topIsWarning()) vtMessages.appendLineF("%s", none);
    else VtGlobalWarning(none);
    vtMessages.appendLineF("Default material 'default_material' created for use with all elements.");
}

VaBody* strayBody(VaModel& model, VaModelData& data)
{
    if (VaBody* b = model.findBodyByName(strayBodyName)) return b;
    // The new body is attached to parent 0, so the reference body has to exist first. Adding it
    // before the count is taken also keeps the new id from colliding with it.
    if (!model.body(0)) model.addReferenceBody();
    int id = model.bodies().count();
    VtCoordSystem identity(1.0f);
    VaBody* b = model.addBody(id, 0, strayBodyName, identity);
    if (!b) return nullptr;
    // The body is entered in the keyword data as well, with the same name, id and transform, so
    // that both representations agree and the body survives a rebuild of the model from the data.
    VaMDBody kb;
    kb.name = strayBodyName;
    kb.id = id;
    kb.noId = false;
    kb.coordinateSystem.fromTransformation(identity);
    kb.parentName = "GLOBAL";
    data.addBody(kb);
    return b;
}

VtStr joinedNames(const std::vector<VtStr>& names)
{
    VtStr text("");
    for (size_t i = 0; i < names.size(); ++i) {
        // At most 21 names are written. With 25 names, indices 0 to 20 appear and the marker
        // follows; with exactly 21 the loop ends before the marker.
        if (i == 21) {
            text.append(" [TRUNCATED]");
            break;
        }
        if (i > 0) text.append(", ");
        text.append(names[i].c_str());
    }
    return text;
}

void strayStep(VaModel& model, VaModelData& data, const VaWFObjectWithMaterials& doc, bool bodyLocal, float scale,
               const std::vector<char>& usedE, const std::vector<char>& usedS, const std::vector<char>& usedC,
               bool removeDuplicates, bool report)
{
    VaBody* body = strayBody(model, data);
    if (!body) return;
    // An existing stray body is extended, since the builder starts from the geometry it already
    // has.
    VaSkinGeometryBuilder builder(strayBodyName, data);
    VaSkinPlacement placement = placementFor(model, builder, body->id(), bodyLocal, scale);
    std::vector<VtStr> names;
    int ungrouped = 0, grouped = 0;
    // Each record is counted once, and "[ungrouped]" decides the count even if other groups are
    // listed too. A record in "[ungrouped]" and "arm" raises ungrouped, yet "arm" still enters the
    // name list, which keeps first-seen order without repeats.
    auto classify = [&](const VaWFGroupList& groups) {
        bool isUngrouped = false;
        for (int i = 0; i < groups.count(); ++i) {
            if (!groups[i]) continue;
            if (groups[i]->name == "[ungrouped]") {
                isUngrouped = true;
                continue;
            }
            bool known = false;
            for (const VtStr& n : names) known = known || n == groups[i]->name;
            if (!known) names.push_back(groups[i]->name);
        }
        ++(isUngrouped ? ungrouped : grouped);
    };
    for (size_t i = 0; i < doc.elements.size(); ++i) {
        const VaWFElement& e = *doc.elements[i];
        if (e.kind == VaWFElement::Line || usedE[i]) continue;
        VaSkinAddFace(model, placement, doc, e, removeDuplicates, report);
        classify(e.groups);
    }
    for (size_t i = 0; i < doc.surfaces.size(); ++i) {
        if (usedS[i]) continue;
        VaSkinAddSurface(model, placement, doc, *doc.surfaces[i]);
        classify(doc.surfaces[i]->controlPoints.groups);
    }
    for (size_t i = 0; i < doc.bsplineCurves.size(); ++i) {
        if (usedC[i] || doc.bsplineCurves[i]->isCurv2) continue;
        VaSkinAddCurve(model, placement, doc, *doc.bsplineCurves[i]);
        classify(doc.bsplineCurves[i]->controlPoints.groups);
    }
    if (ungrouped > 0) VtGlobalWarningF("Added %d ungrouped elements to body '%s'.", ungrouped, strayBodyName);
    if (!names.empty())
        VtGlobalWarningF("Added %d elements from group(s) %s to body '%s'.", grouped,
                                joinedNames(names).c_str(), strayBodyName);
    builder.writeBack();
}

}  // namespace

// An empty or null pattern adds its replacement unconditionally, while a given pattern changes
// only names that match it. With "L_" to "left_" and "_geo" to nothing, "L_arm_geo" becomes
// "left_arm_geo" and then "left_arm". The suffix step works on the result of the prefix step.
VtStr VaSkinRenameGroup(const VtStr& name, const VtStr& replacePrefix, const VtStr& withPrefix,
                        const VtStr& replaceSuffix, const VtStr& withSuffix)
{
    VtStr wp = withPrefix.isNull() ? VtStr("") : withPrefix;
    VtStr ws = withSuffix.isNull() ? VtStr("") : withSuffix;
    VtStr n = name.isNull() ? VtStr("") : name;
    if (replacePrefix.isNull() || replacePrefix.length() == 0) n = wp + n;
    else if (n.comparePrefix(replacePrefix.c_str()) == 0) n = wp + n.dropLeft(replacePrefix.length());
    if (replaceSuffix.isNull() || replaceSuffix.length() == 0) n = n + ws;
    else if (replaceSuffix.length() <= n.length() && n.endsWith(replaceSuffix)) n = n.dropRight(replaceSuffix.length()) + ws;
    return n;
}

// The null string for an unknown index is what VaAddWFGroupToBody tests to reject a bad body id.
VtStr VaModelBodyName(const VaModel& model, int index)
{
    const VaBody* b = model.body(index);
    return b ? b->name() : VtStr();
}

void VaBodyGlobalTransform(const VaBody& body, VtCoordSystem& out)
{
    body.transformation(out);
    int depth = 0;
    // The body's own transform comes first, then each ancestor's from the nearest outwards; the
    // order matters because the products do not commute. The depth limit ends the walk should the
    // parent chain ever form a loop.
    for (const VaBody* p = body.parent(); p && depth < 100000; p = p->parent(), ++depth) {
        VtCoordSystem m;
        p->transformation(m);
        VtCoordSystemMultiplyAffine(out, m);
    }
}

// A null group takes the records of every group. The used vectors are optional, but when given
// they must be as long as the document's matching lists, because they are written by record index.
// Marks are set here and never read, so a record belonging to two matched groups is built into
// both bodies.
int VaSkinAddGroupElements(VaModel& model, VaSkinGeometryBuilder& builder, const VaWFObjectWithMaterials& doc,
                           int bodyId, const VaWFGroup* group, bool bodyLocal, float scale,
                           std::vector<char>* usedElements, std::vector<char>* usedSurfaces,
                           std::vector<char>* usedCurves, bool removeDuplicates, bool report)
{
    if (!model.body(bodyId)) return 0;
    VaSkinPlacement placement = placementFor(model, builder, bodyId, bodyLocal, scale);
    auto takes = [group](const VaWFGroupList& groups) { return !group || containsGroup(groups, group); };
    int faces = 0;
    for (size_t i = 0; i < doc.elements.size(); ++i) {
        const VaWFElement& e = *doc.elements[i];
        if (e.kind == VaWFElement::Line || !takes(e.groups)) continue;
        VaSkinAddFace(model, placement, doc, e, removeDuplicates, report);
        // The mark is set even if the face was rejected, so the stray step does not try it again.
        // The returned count likewise covers faces taken, not polygons made, and leaves out
        // surfaces and curves.
        if (usedElements) (*usedElements)[i] = 1;
        ++faces;
    }
    for (size_t i = 0; i < doc.surfaces.size(); ++i) {
        if (!takes(doc.surfaces[i]->controlPoints.groups)) continue;
        VaSkinAddSurface(model, placement, doc, *doc.surfaces[i]);
        if (usedSurfaces) (*usedSurfaces)[i] = 1;
    }
    for (size_t i = 0; i < doc.bsplineCurves.size(); ++i) {
        if (!takes(doc.bsplineCurves[i]->controlPoints.groups)) continue;
        VaSkinAddCurve(model, placement, doc, *doc.bsplineCurves[i]);
        if (usedCurves) (*usedCurves)[i] = 1;
    }
    return faces;
}

void VaAddWFSkin(VaModel& model, VaModelData& data, const VaWFObjectWithMaterials& doc, const VtStr& link,
                 const VtStr& replacePrefix, const VtStr& withPrefix, float scale, const VtStr& replaceSuffix,
                 const VtStr& withSuffix, bool bodyLocal, bool removeDuplicates, bool report, bool forceStrayBody)
{
    std::set<VtStr> candidates;
    // Only a null link opens the search to all body names; an empty but non-null one is looked up
    // as a name.
    if (link.isNull()) {
        model.collectBodyNames(candidates);
    } else {
        VaBody* root = model.findBodyByName(link.c_str());
        if (!root) {
            VtGlobalWarningF("The skin specifies link \"%s\" that has no corresponding body name in the model.",
                                    link.c_str());
            // An unknown link ends the import before any material or geometry is touched.
            return;
        }
        model.collectBodyNamesBelow(candidates, root);
    }
    // Running this before the first face lets materials be created in the order the document names
    // them, not in the order faces happen to use them.
    materialPrePass(model, data, doc);
    std::vector<char> usedE(doc.elements.size(), 0), usedS(doc.surfaces.size(), 0),
        usedC(doc.bsplineCurves.size(), 0);
    for (const auto& g : doc.groups) {
        VtStr name = VaSkinRenameGroup(g->name, replacePrefix, withPrefix, replaceSuffix, withSuffix);
        if (!candidates.count(name)) continue;
        const VaBody* body = model.findBodyByName(name.c_str());
        if (!body) continue;
        // Two groups may rename to the same body, so each gets a fresh builder and is written back
        // before the next starts. The second builder then loads the first one's vertices and
        // numbers its own after them.
        VaSkinGeometryBuilder builder(VaModelBodyName(model, body->id()), data);
        VaSkinAddGroupElements(model, builder, doc, body->id(), g.get(), bodyLocal, scale, &usedE, &usedS, &usedC,
                               removeDuplicates, report);
        builder.writeBack();
    }
    // Lines and curv2 curves do not count as leftovers, matching what strayStep skips, so they
    // cannot create the stray body by themselves. With forceStrayBody the step runs even when
    // nothing is left over.
    bool stray = forceStrayBody;
    for (size_t i = 0; i < usedE.size() && !stray; ++i) stray = !usedE[i] && doc.elements[i]->kind != VaWFElement::Line;
    for (size_t i = 0; i < usedS.size() && !stray; ++i) stray = !usedS[i];
    for (size_t i = 0; i < usedC.size() && !stray; ++i) stray = !usedC[i] && !doc.bsplineCurves[i]->isCurv2;
    if (stray) strayStep(model, data, doc, bodyLocal, scale, usedE, usedS, usedC, removeDuplicates, report);
    // Reported last, once all lookups for groups and strays have been made.
    doc.materialLib.reportMissingMaterials();
}

void VaAddWFSkinToModel(VaModel& model, const VaWFObjectWithMaterials& doc, const VtStr& link,
                        const VtStr& replacePrefix, const VtStr& withPrefix, float scale, const VtStr& replaceSuffix,
                        const VtStr& withSuffix, bool bodyLocal, bool removeDuplicates, bool report,
                        bool forceStrayBody, bool cleanUp)
{
    VaModelData data;
    data.fromModel(model, true);
    VaAddWFSkin(model, data, doc, link, replacePrefix, withPrefix, scale, replaceSuffix, withSuffix, bodyLocal,
                removeDuplicates, report, forceStrayBody);
    // The model is emptied and rebuilt from the data alone, so additions reach the result only
    // through the data. Body or material pointers taken from the model earlier must not be used
    // after this.
    model = VaModel();
    data.toModel(model, cleanUp);
}

void VaAddWFSkinToModelData(VaModelData& data, const VaWFObjectWithMaterials& doc, const VtStr& link,
                            const VtStr& replacePrefix, const VtStr& withPrefix, float scale,
                            const VtStr& replaceSuffix, const VtStr& withSuffix, bool bodyLocal,
                            bool removeDuplicates, bool report, bool forceStrayBody)
{
    // The temporary model supplies body names, the body tree and material lookups while the skin
    // is added. It is discarded on return, and the caller's result is what was written to data.
    VaModel model;
    data.convertHeader(model);
    VaAddWFSkin(model, data, doc, link, replacePrefix, withPrefix, scale, replaceSuffix, withSuffix, bodyLocal,
                removeDuplicates, report, forceStrayBody);
}

// ---------------------------------------------------------------- one body

int VaAddWFGroupToBody(VaModel& model, VaModelData& data, const VaWFObjectWithMaterials& doc, int bodyId,
                       const VaWFGroup* group, bool bodyLocal, float scale, bool removeDuplicates, bool report)
{
    VtStr name = VaModelBodyName(model, bodyId);
    // An unknown body returns before a builder exists, so the data stays unchanged and no missing
    // materials are reported.
    if (name.isNull()) return 0;
    VaSkinGeometryBuilder builder(name, data);
    // No used vectors are passed because there is no stray step here: records outside the group
    // are simply left out.
    int faces = VaSkinAddGroupElements(model, builder, doc, bodyId, group, bodyLocal, scale, nullptr, nullptr,
                                       nullptr, removeDuplicates, report);
    builder.writeBack();
    doc.materialLib.reportMissingMaterials();
    return faces;
}

// Does the same round trip through keyword data as VaAddWFSkinToModel, so pointers into the model
// do not outlive this call either. The rebuild takes place even if the body id was unknown and 0
// is returned.
int VaAddWFGroupToBody(VaModel& model, const VaWFObjectWithMaterials& doc, int bodyId, const VaWFGroup* group,
                       bool bodyLocal, float scale, bool removeDuplicates, bool report)
{
    VaModelData data;
    data.fromModel(model, true);
    int faces = VaAddWFGroupToBody(model, data, doc, bodyId, group, bodyLocal, scale, removeDuplicates, report);
    model = VaModel();
    data.toModel(model);
    return faces;
}

// The body id is resolved in the temporary model made from the data, so it must be an id that
// conversion yields.
int VaAddWFGroupToBody(VaModelData& data, const VaWFObjectWithMaterials& doc, int bodyId, const VaWFGroup* group,
                       bool bodyLocal, float scale, bool removeDuplicates, bool report)
{
    VaModel model;
    data.convertHeader(model);
    return VaAddWFGroupToBody(model, data, doc, bodyId, group, bodyLocal, scale, removeDuplicates, report);
}

// The null group takes the whole document. With bodyLocal off, positions are only scaled, which
// means the document's coordinates are used directly as the body's own.
void VaAddWFObjectToBody(VaModel& model, VaModelData& data, int bodyId, const VaWFObjectWithMaterials& doc,
                         bool removeDuplicates, bool report, float scale)
{
    VaAddWFGroupToBody(model, data, doc, bodyId, nullptr, false, scale, removeDuplicates, report);
}

// Rebuilds the model through the overload it calls, so earlier pointers into the model become
// stale.
void VaAddWFObjectToBody(VaModel& model, int bodyId, const VaWFObjectWithMaterials& doc, bool removeDuplicates,
                         bool report, float scale)
{
    VaAddWFGroupToBody(model, doc, bodyId, nullptr, false, scale, removeDuplicates, report);
}

// Leaves its result in data; the model used for lookups is gone when the call returns.
void VaAddWFObjectToBody(VaModelData& data, int bodyId, const VaWFObjectWithMaterials& doc, bool removeDuplicates,
                         bool report, float scale)
{
    VaAddWFGroupToBody(data, doc, bodyId, nullptr, false, scale, removeDuplicates, report);
}
