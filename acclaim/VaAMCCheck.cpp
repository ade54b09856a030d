// Checks of an AMC document against an ASF skeleton, and the conversion of
// attribute values to the types the skeleton declares.
#include "acclaim/VaAMC.h"
#include "acclaim/VaASFTokenizer.h"
#include "toolkit/VtMessage.h"

#include <map>
#include <set>
#include <strings.h>

// Compares the samples with a skeleton and brings attribute values to the types it declares. The
// channel check builds a list of expected channels per node and holds each group against it,
// either stopping at the first mismatch or collecting bone names for warnings. The other entry
// point settles the effective units, validates the scale records against the hierarchy and then
// converts the attributes. Conversion relies on groups listing degrees of freedom before
// attributes, in the node's order. Errors are raised globally and end the work early, so changes
// made before an error stay.
typedef std::map<VtStr, VtDArray<VtStr>> VaAMCExpectedChannels;

void VaAMCAddExpectedChannels(VaAMCExpectedChannels& expected, const VaASFNode& node)
{
    // A node without a name goes under "root", and the first node to claim a key keeps it.
    VtStr key = node.name.isNull() ? VtStr("root") : node.name;
    if (expected.count(key)) return;
    VtDArray<VtStr> channels;
    // The order built here is the order demanded of the samples: degrees of freedom first, then
    // attributes. Codes without a name and null attributes add no entry.
    for (int i = 0; i < node.dofs.count(); ++i) {
        VtStr n = VaASFDofName(node.dofs.entry(i)->code);
        if (!n.isNull()) channels.append(n);
    }
    for (int i = 0; i < node.attributes.count(); ++i)
        if (node.attributes[i]) channels.append(node.attributes[i]->name);
    expected[key] = channels;
}

void VaAMC::checkChannels(const VaASF& doc, bool warnOnly)
{
    VaAMCExpectedChannels expected;
    for (int i = 0; i < doc.roots.count(); ++i) VaAMCAddExpectedChannels(expected, *doc.roots[i]);
    for (int i = 0; i < doc.bones.count(); ++i) VaAMCAddExpectedChannels(expected, *doc.bones[i]);
    std::set<VtStr> missing, more, fewer, order;
    for (int s = 0; s < samples.count(); ++s) {
        const VaAMCSample& sample = samples[s];
        for (int g = 0; g < sample.groups.count(); ++g) {
            const VaAMCDOFGroup& group = sample.groups[g];
            // The table's name for the position wins; the group's own name serves only for
            // positions beyond the table.
            VtStr name = g < boneTable.count() ? boneTable.names[g] : group.name;
            if (name.isNull()) continue;
            auto it = expected.find(name);
            if (it == expected.end()) {
                if (!warnOnly) {
                    VtGlobalErrorF("The amc specifies a root/node named \"%s\" that doesn't have channels in the "
                                   "REFERENCE-ASF.", name.c_str());
                    return;
                }
                missing.insert(name);
                // An empty entry lets the comparison go on. A bone with three values is then
                // compared with no channels and is also listed among those for which the skeleton
                // has fewer.
                it = expected.emplace(name, VtDArray<VtStr>()).first;
            }
            const VtDArray<VtStr>& want = it->second;
            int have = group.values.count();
            if (have < want.count()) {
                if (!warnOnly) {
                    VtGlobalErrorF("The ASF-REFERENCE specifies more channels for \"%s\" than exist in the amc for "
                                   "sample %d.", name.c_str(), sample.number);
                    return;
                }
                more.insert(name);
            } else if (have > want.count()) {
                if (!warnOnly) {
                    VtGlobalErrorF("The ASF-REFERENCE specifies fewer channels for \"%s\" than exist in the amc for "
                                   "sample %d.", name.c_str(), sample.number);
                    return;
                }
                fewer.insert(name);
            }
            // Only the part both sides have is compared, so a differing count does not count as an
            // order mismatch: with 3 values against 6 channels, the first 3 are checked.
            int n = have < want.count() ? have : want.count();
            for (int k = 0; k < n; ++k) {
                if (group.values[k].channel == want[k]) continue;
                if (!warnOnly) {
                    VtGlobalErrorF("The ASF-REFERENCE channel order for \"%s\" does not match sample %d of the amc.",
                                   name.c_str(), sample.number);
                    return;
                }
                order.insert(name);
                // One mismatch is enough, as the warning names the bone and not the channel.
                break;
            }
        }
    }
    // Runs in parallel with the texts below; a new kind of mismatch needs an entry in both and a
    // higher loop bound.
    const std::set<VtStr>* sets[] = {&missing, &more, &fewer, &order};
    const char* texts[] = {
        "The following bones are specified in the amc but don't have channels in the reference ASF: ",
        "The reference ASF specifies more channels for the following bones than exist in the AMC: ",
        "The reference ASF specifies fewer channels for the following bones than exist in the AMC: ",
        "The reference ASF channel order for the following bones do not match the AMC: "};
    for (int i = 0; i < 4; ++i)
        if (!sets[i]->empty()) VtGlobalWarning(VtStr(texts[i]) + VaAMCJoinNames(*sets[i]));
}

void VaAMC::checkAgainstAsf(const VaASF& doc)
{
    // Done even when the scale records turn out to be wrong, as their checks come later.
    header.makeEffectiveUnits(&doc);
    // The pending test ends the outer loop after an error in a group, because the break inside
    // leaves only the inner loop. An error already pending on entry skips the records altogether.
    for (int r = 0; r < header.asfScales.count() && !VtGlobalErrorPending(); ++r) {
        const VaAMCASFScale& record = header.asfScales[r];
        if (!record.name.isNull() && !doc.rootByName(record.name)) {
            VtGlobalErrorF("AMC :asf-scale refers to root \"%s\" which is not in the ASF.", record.name.c_str());
            break;
        }
        for (int g = 0; g < record.groups.count(); ++g) {
            const VtStr& n = record.groups[g].name;
            if (!doc.nodeByName(n)) {
                VtGlobalErrorF("AMC :asf-scale refers to root/bone \"%s\" which is not in the ASF.", n.c_str());
                break;
            }
            // A record without a root name may refer to any node of the skeleton, and a named root
            // may list itself.
            if (record.name.isNull() || n == record.name) continue;
            bool otherRoot = doc.rootByName(n) != nullptr;
            // Other roots are refused outright; any other node has to descend from the record's
            // root.
            if (otherRoot || !doc.hasAncestor(n, record.name)) {
                VtGlobalErrorF("AMC :asf-scale refers to root/bone \"%s\" which is not in the hierarchy of root "
                               "\"%s\".", n.c_str(), record.name.c_str());
                break;
            }
        }
    }
    if (VtGlobalErrorPending()) return;
    // The document's reference skeleton declares the types if there is one, then its other
    // skeleton, and the one passed in only as a last choice.
    convertAttributeValues(header.asfReference ? *header.asfReference : header.asf ? *header.asf : doc);
}

namespace {

// The order is relied on twice: it indexes the table of value kinds in the conversion and the
// array of reported names.
enum AttrType { kFloat, kDouble, kInt, kBoolean, kString, kUser };

AttrType attributeType(const VaASFNode& node, const VtStr& attr)
{
    // The type is a string constant on the node, named after the attribute: for "squash" it is
    // "squash.type". Without one, or when it is not a string, the attribute is a float.
    const VaASFConst* c = node.findConstant(attr + ".type");
    if (!c || !c->isString()) return kFloat;
    const VtStr& t = static_cast<const VaASFStrConst*>(c)->value;
    const char* s = t.isNull() ? "" : t.c_str();
    if (strcasecmp(s, "float") == 0) return kFloat;
    if (strcasecmp(s, "double") == 0) return kDouble;
    if (strcasecmp(s, "int") == 0) return kInt;
    if (strcasecmp(s, "boolean") == 0) return kBoolean;
    if (strcasecmp(s, "string") == 0) return kString;
    // Any other type name is taken as user-defined, not as an error.
    return kUser;
}

// Converts one attribute value; true when the change is to be reported.
bool convertValue(VaAMCChannelValue& v, AttrType type)
{
    typedef VaAMCChannelValue V;
    // An unknown value has nothing to convert; it takes the kind of the declared type, stays
    // unknown and is not reported.
    if (v.unknown) {
        static const int kinds[] = {V::Float, V::Double, V::Int, V::Bool, V::String, V::Word};
        v.kind = kinds[type];
        return false;
    }
    auto toText = [&](int kind) {
        v.kind = kind;
        // A value without text becomes an empty string with number 0, so its former number is not
        // turned into text.
        if (v.text.isNull()) {
            v.text = "";
            v.number = 0;
        }
    };
    // Each case leaves a kind that the same case accepts silently, so a second run reports
    // nothing.
    switch (type) {
    case kFloat:
        if (v.kind == V::Float || v.kind == V::Double) {
            v.kind = V::Float;
            return false;
        }
        v.kind = V::Float;
        return true;
    case kDouble:
        if (v.kind == V::Double) return false;
        v.kind = V::Double;
        return true;
    case kInt:
        // An Int stays as it is, so that a second run changes nothing.
        if (v.kind == V::Double || v.kind == V::Int) {
            // Only the kind changes; the number is not rounded here.
            v.kind = V::Int;
            return false;
        }
        v.kind = V::Int;
        return true;
    case kBoolean: {
        bool b = false;
        bool keep = true;
        if (v.kind == V::Bool) return false;  // already converted: keep its value
        // Any number but zero is true, so 2.5 gives true, and so does a NaN. A word counts if it
        // reads as a boolean; anything else becomes false and is reported.
        if (v.kind == V::Double) b = v.number != 0.0 || v.number != v.number;
        else if (v.kind == V::Word && !v.text.isNull() && v.text.toBool(&b)) {
        } else {
            b = false;
            keep = false;
        }
        v.kind = V::Bool;
        v.number = b ? 1.0 : 0.0;
        // The number alone carries the value from here on, so the text is dropped.
        v.text = VtStr();
        v.unknown = false;
        return !keep;
    }
    case kString:
        if (v.kind == V::String || v.kind == V::Word) {
            toText(V::String);
            return false;
        }
        toText(V::String);
        return true;
    case kUser:
        if (v.kind == V::Word) {
            toText(V::Word);
            return false;
        }
        toText(V::Word);
        return true;
    }
    return false;
}

} // namespace

void VaAMC::convertAttributeValues(const VaASF& doc)
{
    // Below 2.1 the treatment of roots depends on the skeleton's version, so conversion cannot go
    // on without one.
    if (header.version < 2.1f && doc.versionCode == 0) {
        VtGlobalError("The ASF skeleton has no version: its attribute values cannot be checked.");
        return;
    }
    bool mapRootsAsRoot = header.version < 2.1f && (doc.versionCode == 2 || doc.versionCode == 3);
    bool rootMapped = false;
    std::set<VtStr> reported[6];
    VtList<VaASFNode*> nodes;
    doc.allNodes(nodes);
    VtListReadIterator<VaASFNode*> it(nodes);
    while (!it.atEnd()) {
        const VaASFNode& node = **it.next();
        // Comes before the root mapping, so a root without channels does not use it up.
        if (node.dofs.count() == 0 && node.attributes.count() == 0) continue;
        VtStr lookup = node.name.isNull() ? VtStr("root") : node.name;
        // For older documents a root is looked up as "root" whatever its own name. The mapping
        // ends once it has served a root with a different name; later roots go by their own names.
        if (mapRootsAsRoot && node.isRoot() && !rootMapped) {
            lookup = "root";
            if (node.name != "root") rootMapped = true;
        }
        for (int s = 0; s < samples.count(); ++s) {
            VaAMCDOFGroup* group = samples[s].findGroup(lookup.c_str());
            if (!group) continue;
            int d = node.dofs.count(), v = group->values.count();
            for (int i = 0; i < d && i < v; ++i) {
                VaAMCChannelValue& value = group->values[i];
                // Degrees of freedom must be numeric. A text or other kind ends the conversion,
                // and the samples handled so far stay converted.
                if (value.kind != VaAMCChannelValue::Float && value.kind != VaAMCChannelValue::Double) {
                    VtGlobalErrorF("Invalid value of %s for %s dof.", value.shown().c_str(), lookup.c_str());
                    return;
                }
                value.kind = VaAMCChannelValue::Float;
            }
            // Attributes start after the degrees of freedom: with 3 of those, attribute 0 is value
            // 3. The bound on the group's length lets a short group pass.
            for (int i = 0; i < node.attributes.count() && d + i < v; ++i) {
                // A null attribute is passed over but still takes up its position among the
                // values.
                if (!node.attributes[i]) continue;
                AttrType type = attributeType(node, node.attributes[i]->name);
                // The sets hold node names, so a bone is reported once per type however many
                // samples or attributes changed.
                if (convertValue(group->values[d + i], type)) reported[type].insert(lookup);
            }
        }
    }
    // Reported in the order double, float, bool, int, string, user-defined.
    const AttrType orderOf[] = {kDouble, kFloat, kBoolean, kInt, kString, kUser};
    // Matches the order of the array above, not the order of the enum.
    const char* words[] = {"double", "float", "bool", "int", "string", "user-defined"};
    bool any = false;
    for (int i = 0; i < 6; ++i) {
        if (reported[orderOf[i]].empty()) continue;
        VaAMCWarnMissingAttributes(words[i], reported[orderOf[i]]);
        any = true;
    }
    if (any) VtGlobalWarning("Converted amc attr values to expected types.");
}
