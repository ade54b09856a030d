// Free-form named values attached to objects such as motion frames: an
// ordered list of (tag, value) string pairs, written on one line as
//
//   tag "value"  other "va\"lue"        (plain form)
//   :tag "value"  :other "va\"lue"      (colon form)
//
// Owners keep a pointer that is null while they have no pairs. Tags that
// begin with "$$" are reserved for the toolkit; "$$tc_<name>" holds a named
// timecode, which the copy and merge operations skip unless asked.
#ifndef FENWIX_TOOLKIT_VTTAGVALUELIST_H
#define FENWIX_TOOLKIT_VTTAGVALUELIST_H

#include "toolkit/VtList.h"
#include "toolkit/VtStr.h"

class VtMessageStack;

struct VtTagValue {
    VtStr tag;
    VtStr value;

    VtTagValue() {}
    VtTagValue(const VtStr& t, const VtStr& v) : tag(t), value(v) {}
};

// "$$tc_": the tag prefix of named timecodes.
extern const char* const vtTimecodeTagPrefix;
// True when tag begins with "$$tc_".
bool VtIsTimecodeTag(const VtStr& tag);
// "$$tc_" + name.
VtStr VtTimecodeTagName(const VtStr& name);

class VtTagValueList : public VtList<VtTagValue> {
public:
    VtTagValueList() {}
    VtTagValueList(const VtTagValueList& other);  // every pair
    VtTagValueList(const VtTagValueList& other, bool includeTimecodes);
    VtTagValueList& operator=(const VtTagValueList& other);

    // The pairs separated by two spaces: [":"]tag, a blank and the quoted
    // value. An empty list gives "".
    VtStr toText(bool colon) const;
    void toText(VtStr& out, bool colon) const;

    // The first pair's value; the null string when there is none.
    VtStr valueOf(const VtStr& tag) const;
    // Sets the first pair with the tag, or removes it for a null value;
    // without such a pair a non-null value is appended.
    void set(const VtStr& tag, const VtStr& value);
    void setAll(const VtTagValueList& other);
    // set for every pair of other whose tag this list lacks.
    void addMissing(const VtTagValueList& other, bool includeTimecodes);
    // Replaces every pair by copies of other's.
    void assign(const VtTagValueList& other, bool includeTimecodes);

    bool operator==(const VtTagValueList& other) const;
    bool operator!=(const VtTagValueList& other) const { return !(*this == other); }

private:
    VtTagValue* findPair(const VtStr& tag) const;
};

// A record owning a list pointer that is null while there are no pairs.
struct VtTagValueHolder {
    VtTagValueList* list;

    VtTagValueHolder() : list(nullptr) {}
    VtTagValueHolder(const VtTagValueHolder& other);
    VtTagValueHolder& operator=(const VtTagValueHolder& other);
    ~VtTagValueHolder();

    void setAll(VtTagValueList* const& source);
};

VtStr VtTagValueListToText(const VtTagValueList* list, bool colon);
// Not "$$..." and exactly one token (no white space, not empty).
bool VtIsValidTagName(const VtStr& tag);
bool VtTagValueListsEqual(VtTagValueList* const& a, VtTagValueList* const& b);
// A null source deletes the target and nulls it; a null target gets a copy.
void VtAssignTagValues(VtTagValueList*& target, VtTagValueList* const& source, bool includeTimecodes);
void VtAddMissingTagValues(VtTagValueList*& target, VtTagValueList* const& source,
                           bool includeTimecodes);

// Reads pairs off the front of text into list (created on demand, deleted
// again when left empty). Text not read stays in text. Errors go on the
// stack (null: vtMessages), topped by "Unable to read tag value pair.".
void VtParseTagValues(VtStr& text, VtTagValueList*& list, bool colonForm, VtMessageStack* stack);
void VtParseColonTagValues(VtStr& text, VtTagValueList*& list, VtMessageStack* stack);
void VtParsePlainTagValues(VtStr& text, VtTagValueList*& list, VtMessageStack* stack);

#endif
