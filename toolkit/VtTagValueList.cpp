// Tag and value lists.
#include "toolkit/VtTagValueList.h"

#include "toolkit/VtMessage.h"
#include "toolkit/VtTagReader.h"
#include "toolkit/VtTagWriter.h"

namespace {

// Both the pair reader and VtIsValidTagName split on this set, so a name accepted there ends at
// the same characters when it is read back.
const char* const kSeparators = " \t\n\r";

bool startsWith(const VtStr& text, char c) { return text.length() > 0 && text.c_str()[0] == c; }

}  // namespace

const char* const vtTimecodeTagPrefix = "$$tc_";

// The null test comes first so that comparePrefix runs only on a real string.
bool VtIsTimecodeTag(const VtStr& tag) { return !tag.isNull() && tag.comparePrefix(vtTimecodeTagPrefix) == 0; }

VtStr VtTimecodeTagName(const VtStr& name) { return VtStr(vtTimecodeTagPrefix) + name; }

// --- The list ---------------------------------------------------------------

VtTagValueList::VtTagValueList(const VtTagValueList& other) : VtList<VtTagValue>() { assign(other, true); }

// The base list starts empty and assign fills it, so the timecode filter is applied in one place
// for construction and assignment alike.
VtTagValueList::VtTagValueList(const VtTagValueList& other, bool includeTimecodes) : VtList<VtTagValue>()
{
    assign(other, includeTimecodes);
}

VtTagValueList& VtTagValueList::operator=(const VtTagValueList& other)
{
    assign(other, true);
    return *this;
}

void VtTagValueList::toText(VtStr& out, bool colon) const
{
    // Clearing out first makes its length tell whether a pair has been written yet, which puts the
    // two blanks only between pairs. The pairs (a, 1) and (b, x"y) give a "1"  b "x\"y" in plain
    // form. Tags go out as they are; only values are quoted and escaped.
    out = "";
    VtListReadIterator<VtTagValue> it(*this);
    while (!it.atEnd()) {
        const VtTagValue* pair = it.next();
        if (out.length() > 0) out.append("  ");
        if (colon) out.append(":");
        out.append(pair->tag.c_str());
        out.append(" ");
        out.append(VtQuotedText(pair->value.c_str()).c_str());
    }
}

VtStr VtTagValueList::toText(bool colon) const
{
    VtStr out;
    toText(out, colon);
    return out;
}

// Linear scan that answers the first match. The pointer refers to the pair inside the list, which
// keeps ownership, so it is good only until that pair is removed.
VtTagValue* VtTagValueList::findPair(const VtStr& tag) const
{
    VtListReadIterator<VtTagValue> it(*this);
    while (!it.atEnd()) {
        VtTagValue* pair = it.next();
        if (pair->tag == tag) return pair;
    }
    return nullptr;
}

VtStr VtTagValueList::valueOf(const VtStr& tag) const
{
    const VtTagValue* pair = findPair(tag);
    // A missing tag gives the null string while a stored empty value gives "", so callers can tell
    // the two apart with isNull.
    return pair ? pair->value : VtStr();
}

void VtTagValueList::set(const VtStr& tag, const VtStr& value)
{
    // A cursor is used instead of the read iterator because the matching pair may have to be
    // unlinked during the walk.
    VtDLListCursor cursor(*this);
    for (; !cursor.atEnd(); cursor.next()) {
        VtTagValue* pair = static_cast<VtTagValue*>(cursor.data());
        if (pair->tag != tag) continue;
        // remove unlinks the element and hands it back untyped; the cast is needed so that delete
        // runs the destructor of the pair and frees both strings. The cursor is not used again
        // afterwards.
        if (value.isNull()) delete static_cast<VtTagValue*>(cursor.remove());
        else pair->value = value;
        return;
    }
    if (!value.isNull()) append(VtTagValue(tag, value));
}

void VtTagValueList::setAll(const VtTagValueList& other)
{
    // Merging a list into itself would change nothing, and set could alter the list while it is
    // being iterated.
    if (&other == this) return;
    VtListReadIterator<VtTagValue> it(other);
    while (!it.atEnd()) {
        // Each pair goes through set, so a null value in other removes the tag here instead of
        // copying the null.
        const VtTagValue* pair = it.next();
        set(pair->tag, pair->value);
    }
}

void VtTagValueList::addMissing(const VtTagValueList& other, bool includeTimecodes)
{
    if (&other == this) return;
    VtListReadIterator<VtTagValue> it(other);
    while (!it.atEnd()) {
        const VtTagValue* pair = it.next();
        if (!includeTimecodes && VtIsTimecodeTag(pair->tag)) continue;
        // The lookup runs against the growing list, so when other holds a tag twice with non-null
        // values only the first of them is taken.
        if (!findPair(pair->tag)) set(pair->tag, pair->value);
    }
}

void VtTagValueList::assign(const VtTagValueList& other, bool includeTimecodes)
{
    // Must come before deleteAll, which would otherwise empty the source before it is read.
    if (&other == this) return;
    deleteAll();
    VtListReadIterator<VtTagValue> it(other);
    while (!it.atEnd()) {
        const VtTagValue* pair = it.next();
        // Pairs are appended without a lookup, so order and repeated tags are kept exactly as in
        // other.
        if (includeTimecodes || !VtIsTimecodeTag(pair->tag)) appendCopy(*pair);
    }
}

bool VtTagValueList::operator==(const VtTagValueList& other) const
{
    // Equality depends on order: (a, 1)(b, 2) differs from (b, 2)(a, 1). Comparing the counts
    // first settles most unequal lists without touching a string.
    if (count() != other.count()) return false;
    VtListReadIterator<VtTagValue> a(*this);
    VtListReadIterator<VtTagValue> b(other);
    while (!a.atEnd() && !b.atEnd()) {
        const VtTagValue* x = a.next();
        const VtTagValue* y = b.next();
        if (x->tag != y->tag || x->value != y->value) return false;
    }
    return a.atEnd() && b.atEnd();
}

// --- Holders and list pointers ----------------------------------------------

VtTagValueHolder::VtTagValueHolder(const VtTagValueHolder& other)
    : list(other.list ? new VtTagValueList(*other.list) : nullptr)
{
}

VtTagValueHolder& VtTagValueHolder::operator=(const VtTagValueHolder& other)
{
    // The pairs are copied, never the pointer, so two holders do not end up deleting the same
    // list.
    VtAssignTagValues(list, other.list, true);
    return *this;
}

VtTagValueHolder::~VtTagValueHolder() { delete list; }

void VtTagValueHolder::setAll(VtTagValueList* const& source)
{
    // A null source adds nothing. When both pointers name the same list there is nothing to merge.
    if (!source || source == list) return;
    if (!list) list = new VtTagValueList(*source);
    else list->setAll(*source);
}

VtStr VtTagValueListToText(const VtTagValueList* list, bool colon)
{
    return list ? list->toText(colon) : VtStr("");
}

bool VtIsValidTagName(const VtStr& tag)
{
    // Refusing every "$$" name covers the "$$tc_" timecode tags as well.
    if (tag.isNull() || tag.comparePrefix("$$") == 0) return false;
    // The token reader consumes its input, so it works on a copy and tag stays whole for the final
    // comparison. For "a b" the token is "a", which differs from the tag, and the name is refused.
    VtStr text = tag;
    VtStr token;
    VtMessageStack ignored;  // the token reader's message is not wanted
    if (!VtParseToken(text, kSeparators, token, &ignored)) return false;
    return token == tag;
}

bool VtTagValueListsEqual(VtTagValueList* const& a, VtTagValueList* const& b)
{
    // Two null pointers count as equal here. After this test a null pointer equals nothing, not
    // even a list without pairs.
    if (&a == &b || a == b) return true;
    if (!a || !b) return false;
    return *a == *b;
}

void VtAssignTagValues(VtTagValueList*& target, VtTagValueList* const& source, bool includeTimecodes)
{
    // Without this test a target that already points at the source's list would be deleted or
    // refilled from itself.
    if (&target == &source || target == source) return;
    if (!source) {
        delete target;
        target = nullptr;
    } else if (!target) {
        target = new VtTagValueList(*source, includeTimecodes);
    } else {
        target->assign(*source, includeTimecodes);
    }
}

void VtAddMissingTagValues(VtTagValueList*& target, VtTagValueList* const& source, bool includeTimecodes)
{
    if (!source || target == source) return;
    // A new list is built with the same timecode filter that addMissing applies to an existing
    // one.
    if (!target) target = new VtTagValueList(*source, includeTimecodes);
    else target->addMissing(*source, includeTimecodes);
}

// --- Parsing ----------------------------------------------------------------

namespace {

// Sets one pair, creating the list on demand and dropping it again when it
// is left empty.
void storePair(VtTagValueList*& list, const VtStr& tag, const VtStr& value)
{
    if (!list) list = new VtTagValueList;
    // set replaces an earlier value, so reading a 1 a 2 leaves the single pair (a, 2).
    list->set(tag, value);
    if (list->isEmpty()) {
        delete list;
        list = nullptr;
    }
}

// Reads pairs until the text ends or a pair fails.
void readPairs(VtStr& text, VtTagValueList*& list, bool colonForm, VtMessageStack* stack)
{
    for (;;) {
        if (text.isNull()) return;
        text.trimLeft();
        // Trailing white space ends the text in both forms.
        if (text.length() == 0) return;
        if (colonForm) {
            // Text that does not begin with ':' is no error: it is left in place for the caller to
            // read.
            if (!startsWith(text, ':')) return;
            text = text.dropLeft(1);
        }
        VtStr tag;
        if (!VtParseToken(text, kSeparators, tag, stack)) {
            VtErrorF(stack, "Unable to read tag.");
            return;
        }
        // A leading quote means that a value stands where a tag belongs, as in "x" a.
        if (startsWith(tag, '"')) {
            VtErrorF(stack, "Invalid tag: \"%s\"", tag.c_str());
            return;
        }
        if (text.isNull() || text.length() == 0) {
            if (!colonForm) VtErrorF(stack, "No value exists for tag: \"%s\"", tag.c_str());
            return;
        }
        text.trimLeft();
        // In colon form a ':' right after a tag is the next pair.
        if (colonForm && startsWith(text, ':')) return;
        VtStr value;
        // Quotes let a value hold white space: name "two words" gives two words, while an unquoted
        // value ends at the first separator.
        bool ok = startsWith(text, '"') ? VtParseQuotedString(text, value, stack)
                                        : VtParseToken(text, kSeparators, value, stack);
        if (!ok) {
            VtErrorF(stack, "Unable to read value for tag \"%s\".", tag.c_str());
            return;
        }
        storePair(list, tag, value);
    }
}

}  // namespace

void VtParseTagValues(VtStr& text, VtTagValueList*& list, bool colonForm, VtMessageStack* stack)
{
    VtMessageStack* s = stack ? stack : &vtMessages;
    // The top message is remembered because the stack may already hold an error from earlier work,
    // which must not be taken for a failure here.
    const VtMessage* before = s->top();
    // Pairs stored before a failure stay in the list; nothing is rolled back.
    readPairs(text, list, colonForm, s);
    // Only an error that this call pushed gets the summary line.
    if (s->top() != before && s->topIsError()) s->pushError(VtStr("Unable to read tag value pair."));
}

void VtParseColonTagValues(VtStr& text, VtTagValueList*& list, VtMessageStack* stack)
{
    VtParseTagValues(text, list, true, stack);
}

void VtParsePlainTagValues(VtStr& text, VtTagValueList*& list, VtMessageStack* stack)
{
    VtParseTagValues(text, list, false, stack);
}
