// Changing a body's motion; see VaBodyMotionChange.h.
#include "motion/VaBodyMotionChange.h"

#include "model/VaBody.h"
#include "toolkit/VtMessage.h"

#include <set>
#include <string>
#include <vector>

namespace {

// Copies the motion of a body, or of its whole subtree, onto a body of another motion over a range
// of frames. VaChangeBodyMotion first settles how: as whole poses, or as pairs of system variables
// limited to some transform codes. The pairs come from quickMatch, which compares how variables
// are used, or, if that fails, from matchTrees, which compares the transform lists in order. The
// frame loop then aligns both motions by shifted frame id. Codes run from 0 to 5, a rotation lying
// three above the translation on its axis.
int transformCode(const VaUnlockedTransform& t) { return int(t.axis) + (t.isRotation() ? 3 : 0); }

bool listsCode(const VtArray<int>& codes, int code)
{
    for (int i = 0; i < codes.count(); ++i)
        if (codes[i] == code) return true;
    return false;
}

void addUsage(VaVariableUsageTable& table, int id, int code, float coefficient, int bodyId)
{
    table[id].append(VaVariableUsage{id, code, coefficient, bodyId});
}

// The text completes "a%s rotation" in the error messages, so x brings its own n: "an x rotation"
// but "a y rotation".
const char* axisText(VtAxis axis) { return axis == VtXAxis ? "n x" : (axis == VtYAxis ? " y" : " z"); }

bool heldSimple(const VaUnlockedTransform* t, const VaConvertMotionMapping& mapping)
{
    return t->isSimple() && t->simpleVariableId() != 0 && mapping.heldVariables.holds(t->simpleVariableId());
}

// One body map's pairs; false after pushing the reason.
bool matchOneBody(VtDArray<int>& sourceIds, VtDArray<VtDArray<int>>& destinationIds, const VaBody* d,
                  VaConvertMotionMapping& destinationMapping, const VaBody* s, const VaMapping& sourceMapping,
                  const VtArray<int>& codes)
{
    const VaUnlockedBodyMap* dm = destinationMapping.bodyMap(d->id());
    const VaUnlockedBodyMap* sm = sourceMapping.bodyMap(s->id());
    // Without maps on either side there is nothing to pair, which counts as success.
    if (!dm && !sm) return true;
    if (!dm) {
        VtGlobalErrorF("Destination body '%s' has no transformations, but the source body '%s' does.",
                              d->name().c_str(), s->name().c_str());
        return false;
    }
    if (!sm) {
        VtGlobalErrorF("Source body '%s' has no transformations, but the destination body '%s' does.",
                              s->name().c_str(), d->name().c_str());
        return false;
    }
    for (int i = 0; i < dm->count(); ++i) {
        const VaUnlockedTransform* dt = (*dm)[i];
        const VaUnlockedTransform* st = i < sm->count() ? (*sm)[i] : nullptr;
        // Combinations and locked transforms of the source give no value to copy, so whatever the
        // destination has at that position is accepted.
        if (st && (st->isCombination() || st->simpleVariableId() == 0)) continue;
        bool rotation = st ? st->isRotation() : dt->isRotation();
        // The destination must have a free simple transform of the same kind and axis here. A
        // locked one, with id 0, passes this test and is refused further down only if its code is
        // asked for. A missing source transform fails.
        bool matches = st && dt && dt->isSimple() && !heldSimple(dt, destinationMapping) &&
                       dt->isRotation() == rotation && dt->axis == st->axis;
        if (!matches) {
            VtGlobalErrorF(rotation ? "The transformation order for the source body '%s' and the destination "
                                             "body '%s' do not match."
                                           : "The transformation order for source body '%s' and destination body "
                                             "'%s' do not match.",
                                  s->name().c_str(), d->name().c_str());
            return false;
        }
        // Tested after the order check, so a mismatch fails the body even at a code the caller did
        // not ask for.
        if (!listsCode(codes, transformCode(*st))) continue;
        if (dt->simpleVariableId() == 0) {
            VtGlobalErrorF(rotation ? "The destination body '%s' does not have a%s rotation."
                                           : "The destination body '%s' does not have a%s translation.",
                                  d->name().c_str(), axisText(dt->axis));
            return false;
        }
        sourceIds.append(st->simpleVariableId());
        // copyValues takes a list of targets per source variable; this way of matching gives it
        // exactly one.
        VtDArray<int> one;
        one.append(dt->simpleVariableId());
        destinationIds.append(one);
    }
    return true;
}

bool matchTrees(VtDArray<int>& sourceIds, VtDArray<VtDArray<int>>& destinationIds, const VaBody* d,
                VaConvertMotionMapping& destinationMapping, const VaBody* s, const VaMapping& sourceMapping,
                bool recurse, const VtArray<int>& codes)
{
    // Parents come before children, and children pair by index. Pairs found before a failure stay
    // in the output lists.
    if (!matchOneBody(sourceIds, destinationIds, d, destinationMapping, s, sourceMapping, codes)) return false;
    if (!recurse) return true;
    if (d->numChildren() != s->numChildren()) {
        VtGlobalErrorF("Source body '%s' and destination body '%s' have a different number of children.",
                              s->name().c_str(), d->name().c_str());
        return false;
    }
    for (int i = 0; i < d->numChildren(); ++i)
        if (!matchTrees(sourceIds, destinationIds, d->childBody(i), destinationMapping, s->childBody(i), sourceMapping,
                        true, codes))
            return false;
    return true;
}

// Destination variables with a usage like u on body b, ascending, not taken.
std::vector<int> candidatesFor(const VaVariableUsageTable& destination, const VaVariableUsage& u, int b,
                               const std::set<int>& taken)
{
    std::vector<int> out;
    for (const auto& entry : destination) {
        if (taken.count(entry.first)) continue;
        VtListReadIterator<VaVariableUsage> it(entry.second);
        while (!it.atEnd()) {
            const VaVariableUsage& d = *it.next();
            // Coefficients must be exactly equal. The break keeps a variable with several fitting
            // usages from being listed twice.
            if (d.bodyId == b && d.kindAndAxis == u.kindAndAxis && d.coefficient == u.coefficient) {
                out.push_back(entry.first);
                break;
            }
        }
    }
    return out;
}

bool quickMatch(VtDArray<int>& sourceIds, VtDArray<VtDArray<int>>& destinationIds, const VaVariableUsageTable& source,
                const VaVariableUsageTable& destination, const std::map<int, int>& pairing)
{
    std::set<int> taken;
    for (const auto& entry : source) {
        std::set<int> determined;
        std::vector<std::vector<int>> kept;
        VtListReadIterator<VaVariableUsage> it(entry.second);
        while (!it.atEnd()) {
            const VaVariableUsage& u = *it.next();
            auto paired = pairing.find(u.bodyId);
            int b = paired == pairing.end() ? 0 : paired->second;
            std::vector<int> candidates = candidatesFor(destination, u, b, taken);
            // One candidate settles the usage, several wait until the other usages of this
            // variable have been seen, and none is passed over without failing.
            if (candidates.size() == 1) determined.insert(candidates[0]);
            else if (candidates.size() > 1) kept.push_back(candidates);
        }
        // An ambiguous usage is accepted only if exactly one of its candidates was settled
        // elsewhere. Usages giving {7} and {7, 9} settle on 7; {7, 9} alone has none in common,
        // and {7}, {9} and {7, 9} have two, so both fail.
        for (const std::vector<int>& set : kept) {
            int common = 0;
            for (int v : set) common += int(determined.count(v));
            if (common != 1) return false;
        }
        // Marked only once the whole source variable is done: its own usages may share a
        // destination variable, but later source variables may not claim it.
        taken.insert(determined.begin(), determined.end());
        if (determined.empty()) continue;
        sourceIds.append(entry.first);
        VtDArray<int> ids;
        for (int v : determined) ids.append(v);
        destinationIds.append(ids);
    }
    return true;
}

void copyValues(VaFrame& target, const VaFrame& source, const VtDArray<int>& sourceIds,
                const VtDArray<VtDArray<int>>& destinationIds)
{
    // The two lists run in parallel: entry i of destinationIds holds the targets of source
    // variable i. Ids outside either frame are skipped, and target values without a pair stay as
    // they are.
    for (int i = 0; i < sourceIds.count(); ++i) {
        int s = sourceIds[i];
        if (s < 1 || s > source.numVariables()) continue;
        for (int k = 0; k < destinationIds[i].count(); ++k) {
            int d = destinationIds[i][k];
            if (d >= 1 && d <= target.numVariables()) target.setValue(d, source.value(s));
        }
    }
}

}  // namespace

void VaCollectVariableUsages(VaVariableUsageTable& table, const VaBody* body, VaConvertMotionMapping& mapping,
                             bool recurse, const VtArray<int>& transformCodes)
{
    if (!body) return;
    const VaUnlockedBodyMap* map = mapping.bodyMap(body->id());
    for (int i = 0; map && i < map->count(); ++i) {
        VaUnlockedTransform* t = (*map)[i];
        // Id 0 marks a locked transform, which no variable moves.
        if (!t || (t->isSimple() && t->simpleVariableId() == 0)) continue;
        int code = transformCode(*t);
        if (!listsCode(transformCodes, code)) continue;
        if (t->isSimple()) {
            if (!mapping.heldVariables.holds(t->simpleVariableId()))
                addUsage(table, t->simpleVariableId(), code, 1.0f, body->id());
            continue;  // a held simple variable acts as a constant
        }
        VaWritableTransformWrapper wrapper(t, &mapping.heldVariables);
        // The terms are read from a combination built with the held variables at hand, not from
        // the stored one. Each term becomes a usage of its own under the same code and body.
        VaSysVarComb folded(wrapper, *t->combination(), VaVarArray());
        for (int k = 0; k < folded.numTerms(); ++k)
            addUsage(table, folded.variableIds[k], code, folded.coefficients[k], body->id());
    }
    if (!recurse) return;
    for (int i = 0; i < body->numChildren(); ++i)
        VaCollectVariableUsages(table, body->childBody(i), mapping, true, transformCodes);
}

bool VaPairBodyTrees(std::map<int, int>& pairing, const VaBody* destination, const VaBody* source, bool recurse)
{
    // Keyed by source id, because quickMatch starts from a source usage and needs the destination
    // body.
    pairing.insert(std::make_pair(source->id(), destination->id()));
    if (!recurse) return true;
    // No message is pushed here, since VaChangeBodyMotion answers a failure by trying matchTrees,
    // which reports its own.
    if (destination->numChildren() != source->numChildren()) return false;
    for (int i = 0; i < destination->numChildren(); ++i)
        if (!VaPairBodyTrees(pairing, destination->childBody(i), source->childBody(i), true)) return false;
    return true;
}

bool VaCheckChildCounts(const VaBody* a, const VaBody* b, bool recurse)
{
    if (!recurse) return true;
    if (a->numChildren() != b->numChildren()) {
        std::string text = "The number of children (" + std::to_string(a->numChildren()) + ") " + "of body " +
                           a->name().c_str() + " does not match the number " + "of children (" +
                           std::to_string(b->numChildren()) + ") " + "of body " + b->name().c_str() + ".";
        VtGlobalError(VtStr(text.c_str()));
        return false;
    }
    for (int i = 0; i < a->numChildren(); ++i)
        if (!VaCheckChildCounts(a->childBody(i), b->childBody(i), true)) return false;
    return true;
}

void VaMatchBodyMapVariables(VtDArray<int>& sourceIds, VtDArray<VtDArray<int>>& destinationIds,
                             const VaBody* destination, VaConvertMotionMapping& destinationMapping,
                             const VaBody* source, const VaMapping& sourceMapping, bool recurse,
                             const VtArray<int>& transformCodes)
{
    // The result is dropped, so a caller learns of a failure only from the pushed error, and the
    // lists may then hold the pairs found so far.
    matchTrees(sourceIds, destinationIds, destination, destinationMapping, source, sourceMapping, recurse,
               transformCodes);
}

void VaChangeBodyMotion(const VaBody* destinationBody, VaConvertMotionMapping& destinationMapping,
                        VaMotion& destinationMotion, const VaBody* sourceBody, const VaMapping& sourceMapping,
                        const VaMotion& sourceMotion, int destinationStart, int destinationEnd, int sourceStart,
                        bool withDescendants, const VaMotion* referenceMotion, int mode,
                        const VtArray<int>* transformCodes)
{
    if (!destinationBody || !sourceBody) return;
    VtDArray<int> sourceIds;
    VtDArray<VtDArray<int>> destinationIds;
    bool copyPoses = transformCodes == nullptr;
    bool failed = false;
    if (copyPoses) {
        failed = !VaCheckChildCounts(sourceBody, destinationBody, withDescendants);
    } else {
        // Collecting usages needs a mapping with held variables, so the source mapping is
        // converted into a local copy.
        VaConvertMotionMapping source(sourceMapping);
        VaVariableUsageTable sourceUsages, destinationUsages;
        VaCollectVariableUsages(sourceUsages, sourceBody, source, withDescendants, *transformCodes);
        VaCollectVariableUsages(destinationUsages, destinationBody, destinationMapping, withDescendants,
                                *transformCodes);
        std::map<int, int> pairing;
        // The pairing must be complete before quickMatch reads it, so the order of these two calls
        // matters.
        bool quick = VaPairBodyTrees(pairing, destinationBody, sourceBody, withDescendants) &&
                     quickMatch(sourceIds, destinationIds, sourceUsages, destinationUsages, pairing);
        bool allSix = true;
        for (int code = 0; code < 6; ++code) allSix = allSix && listsCode(*transformCodes, code);
        // No pairs although all six codes were asked for: whole poses are copied instead. Child
        // counts need no further check, as VaPairBodyTrees has compared them. With fewer codes, an
        // empty result simply copies nothing.
        if (quick && sourceIds.count() == 0 && allSix) {
            copyPoses = true;
        } else if (!quick) {
            // quickMatch may have added pairs before giving up, and matchTrees appends, so the
            // leftovers would be copied too.
            sourceIds.clear();
            destinationIds.clear();
            failed = !matchTrees(sourceIds, destinationIds, destinationBody, destinationMapping, sourceBody,
                                 sourceMapping, withDescendants, *transformCodes);
        }
    }
    // An error on top of the message list stops the change even if the matching succeeded. No
    // frame has been touched yet.
    if (failed || vtMessages.topIsError()) {
        VtGlobalErrorF("Unable to change the motion of body '%s'%s.", destinationBody->name().c_str(),
                              withDescendants ? " and descendants" : "");
        return;
    }

    VaFrame scratch(1, destinationMotion.numVariables());
    const VaFrame* firstSource = sourceMotion.findFrame(sourceStart);
    // Both start frames must exist exactly; otherwise nothing changes and no message is pushed.
    if (!firstSource || !destinationMotion.findFrame(destinationStart)) return;
    int s = sourceMotion.lowerBoundIndex(sourceStart), d = destinationMotion.lowerBoundIndex(destinationStart);
    // Maps source ids to destination ids: with starts 10 and 100 the shift is 90, so source frame
    // 15 goes to frame 105.
    long shift = long(destinationStart) - long(sourceStart);
    // Walks both motions like a merge, which relies on ascending frame ids. The side that lags
    // moves on alone, so source frames without a partner are dropped, destination frames without
    // one keep their values, and no frame is created.
    while (s < sourceMotion.numFrames() && d < destinationMotion.numFrames()) {
        const VaFrame* from = sourceMotion.frameAt(s);
        VaFrame* to = destinationMotion.frameAt(d);
        // The end frame itself is still changed.
        if (to->id() > destinationEnd) break;
        long wanted = long(from->id()) + shift;
        if (wanted < to->id()) {
            ++s;
            continue;
        }
        if (wanted > to->id()) {
            ++d;
            continue;
        }
        // With a reference motion the copied values go to scratch first, so that the destination
        // frame is still intact when the two are composed.
        VaFrame& target = referenceMotion ? scratch : *to;
        if (copyPoses)
            VaCopyBodyTreePose(sourceBody, sourceMapping, *from, destinationBody, destinationMapping, target,
                               withDescendants);
        else
            copyValues(target, *from, sourceIds, destinationIds);
        // Here wanted equals the destination frame's id, so the reference is looked up in
        // destination time. If it lacks that frame, the destination frame stays unchanged.
        const VaFrame* reference = referenceMotion ? referenceMotion->findFrame(int(wanted)) : nullptr;
        if (reference)
            VaComposeBodyTreePose(*to, destinationBody, destinationMapping, scratch, *reference, mode,
                                  withDescendants);
        ++s;
        ++d;
    }
}
