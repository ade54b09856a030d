/*
 * Checks the ordered list of tag and value pairs, its two text forms and the helpers that work on
 * list pointers. Lists are built with makeList or by parsing, then compared as one string through
 * pairs, which also reveals their order. In the helpers a null pointer stands for having no list:
 * parsing and assigning create a list when it is needed, and the test then has to delete it. Tags
 * that begin with $$tc_ are left out of copies and merges unless the caller asks for them.
 */
#include "toolkit/VtTagValueList.h"

#include "toolkit/VtMessage.h"
#include "toolkit/tests/support/ToolkitTestText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using toolkit_test::str;
using toolkit_test::messages;

// The list as tag=value pairs for comparisons.
std::string pairs(const VtTagValueList* list)
{
    // Shows a missing list as different from an empty one, which gives an empty string.
    if (!list) return "<none>";
    std::string out;
    for (int i = 0; i < list->count(); ++i) {
        const VtTagValue* p = (*list)[i];
        out += str(p->tag) + "=" + str(p->value) + ";";
    }
    return out;
}

// The caller owns the result and must delete it. The pairs go through set, so a repeated tag would
// keep its first place and take the last value.
VtTagValueList* makeList(std::initializer_list<std::pair<const char*, const char*>> items)
{
    VtTagValueList* list = new VtTagValueList;
    for (const auto& item : items) list->set(VtStr(item.first), VtStr(item.second));
    return list;
}

class TagValueList : public ::testing::Test {
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override { vtMessages.clear(); }
};

TEST_F(TagValueList, TextRoundTripsQuotesAndBackslashes)
{
    // Quotes and a backslash at the very end are the hard cases: an unescaped final backslash
    // would swallow the closing quote. toText puts a backslash before each of them.
    VtTagValueList* list = makeList({{"name", "say \"hi\" \\ there\\"}, {"n", "1"}, {"empty", ""}});
    EXPECT_EQ(str(list->toText(false)), "name \"say \\\"hi\\\" \\\\ there\\\\\"  n \"1\"  empty \"\"");
    EXPECT_EQ(str(list->toText(true)), ":name \"say \\\"hi\\\" \\\\ there\\\\\"  :n \"1\"  :empty \"\"");
    for (bool colon : {false, true}) {
        SCOPED_TRACE(colon);
        // Parsing consumes its text, so each round makes a new one. The list pointer starts as
        // null and the parser creates the list.
        VtStr text = list->toText(colon);
        VtTagValueList* back = nullptr;
        VtMessageStack stack;
        VtParseTagValues(text, back, colon, &stack);
        EXPECT_FALSE(stack.hasMessages()) << messages(stack);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(*back == *list);
        EXPECT_TRUE(text.isNull() || text.length() == 0);
        delete back;
    }
    EXPECT_EQ(str(VtTagValueListToText(nullptr, true)), "");
    VtTagValueList empty;
    EXPECT_EQ(str(empty.toText(true)), "");
    delete list;
}

TEST_F(TagValueList, SetAndRemove)
{
    VtTagValueList list;
    // The rows build on each other: each one changes the list left by the row before, so their
    // order matters. A null value removes the tag, and does nothing if the tag is absent. An empty
    // value is a real value and is stored. A tag that was removed and set again goes to the end.
    struct Row {
        const char* tag;
        const char* value;  // null removes
        const char* after;
    } rows[] = {
        {"a", "1", "a=1;"},      {"b", "2", "a=1;b=2;"}, {"a", "3", "a=3;b=2;"},
        {"c", nullptr, "a=3;b=2;"}, {"a", nullptr, "b=2;"},  {"a", "", "b=2;a=;"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tag);
        list.set(VtStr(r.tag), VtStr(r.value));
        EXPECT_EQ(pairs(&list), r.after);
    }
    EXPECT_EQ(str(list.valueOf(VtStr("b"))), "2");
    EXPECT_TRUE(list.valueOf(VtStr("zz")).isNull());

    VtTagValueList* other = makeList({{"b", "20"}, {"d", "4"}});
    // Known tags get the new value in their old place, here b, and new ones are appended. Tags
    // that other lacks, such as a, are kept.
    list.setAll(*other);
    EXPECT_EQ(pairs(&list), "b=20;a=;d=4;");
    delete other;
}

TEST_F(TagValueList, NamedTimecodesAreSkippedUnlessIncluded)
{
    EXPECT_EQ(str(VtTimecodeTagName(VtStr("start"))), "$$tc_start");
    EXPECT_TRUE(VtIsTimecodeTag(VtStr("$$tc_x")));
    EXPECT_FALSE(VtIsTimecodeTag(VtStr("$$other")));

    VtTagValueList* source = makeList({{"$$tc_x", "01:00:00:00"}, {"k", "v"}, {"$$keep", "1"}});
    // False leaves out the $$tc_ tags only; $$keep stays although it also starts with $$.
    VtTagValueList copy(*source, false);
    EXPECT_EQ(pairs(&copy), "k=v;$$keep=1;");
    VtTagValueList full(*source);
    EXPECT_EQ(pairs(&full), "$$tc_x=01:00:00:00;k=v;$$keep=1;");

    VtTagValueList target;
    target.set(VtStr("k"), VtStr("mine"));
    target.addMissing(*source, false);
    EXPECT_EQ(pairs(&target), "k=mine;$$keep=1;");  // never overwrites
    target.addMissing(*source, true);
    EXPECT_EQ(pairs(&target), "k=mine;$$keep=1;$$tc_x=01:00:00:00;");
    // assign replaces the whole content, so the earlier value "mine" and the timecode are gone.
    target.assign(*source, false);
    EXPECT_EQ(pairs(&target), "k=v;$$keep=1;");
    // Assigning a list to itself must not empty it before it is copied.
    target.assign(target, false);
    EXPECT_EQ(pairs(&target), "k=v;$$keep=1;");
    delete source;
}

TEST_F(TagValueList, ListPointers)
{
    VtTagValueList* a = makeList({{"x", "1"}, {"$$tc_t", "00:00:00:00"}});
    VtTagValueList* b = nullptr;
    VtTagValueList* none = nullptr;
    // Two missing lists are equal, while a missing and an existing one are not.
    EXPECT_TRUE(VtTagValueListsEqual(b, none));
    EXPECT_FALSE(VtTagValueListsEqual(a, b));

    // b is null, so a list is created for it. Without the timecode it is not equal to a yet.
    VtAssignTagValues(b, a, false);
    EXPECT_EQ(pairs(b), "x=1;");
    EXPECT_FALSE(VtTagValueListsEqual(a, b));
    VtAssignTagValues(b, a, true);
    EXPECT_TRUE(VtTagValueListsEqual(a, b));
    // Equal content, but separate lists: b is a copy, which is why both are deleted at the end.
    EXPECT_NE(a, b);
    VtAssignTagValues(b, b, true);
    EXPECT_TRUE(VtTagValueListsEqual(a, b));
    // Assigning no list leaves the pointer null, whereas adding from no list below merely creates
    // nothing.
    VtAssignTagValues(b, none, true);
    EXPECT_EQ(b, nullptr);

    VtAddMissingTagValues(b, none, true);
    EXPECT_EQ(b, nullptr);
    VtAddMissingTagValues(b, a, false);
    EXPECT_EQ(pairs(b), "x=1;");
    b->set(VtStr("x"), VtStr("2"));
    VtAddMissingTagValues(b, a, true);
    EXPECT_EQ(pairs(b), "x=2;$$tc_t=00:00:00:00;");

    VtTagValueHolder holder;
    holder.setAll(none);
    EXPECT_EQ(holder.list, nullptr);
    // The holder copies the pairs, so a and b still belong to the test. The second setAll
    // overwrites x in place and keeps the rest.
    holder.setAll(a);
    EXPECT_EQ(pairs(holder.list), "x=1;$$tc_t=00:00:00:00;");
    holder.setAll(b);
    EXPECT_EQ(pairs(holder.list), "x=2;$$tc_t=00:00:00:00;");
    VtTagValueHolder copy(holder);
    EXPECT_TRUE(VtTagValueListsEqual(copy.list, holder.list));
    delete a;
    delete b;
}

TEST_F(TagValueList, TagNames)
{
    EXPECT_TRUE(VtIsValidTagName(VtStr("name")));
    // The $$ is refused only at the start of a name. A blank is refused anywhere, and a bad name
    // is reported by the result alone, without a message.
    EXPECT_TRUE(VtIsValidTagName(VtStr("a$$")));
    EXPECT_FALSE(VtIsValidTagName(VtStr("$$name")));
    EXPECT_FALSE(VtIsValidTagName(VtStr("two words")));
    EXPECT_FALSE(VtIsValidTagName(VtStr(" lead")));
    EXPECT_FALSE(VtIsValidTagName(VtStr("")));
    EXPECT_FALSE(VtIsValidTagName(VtStr()));
    EXPECT_FALSE(vtMessages.hasMessages());
}

TEST_F(TagValueList, ParseTable)
{
    // The plain form expects pairs up to the end of the text, while the colon form ends quietly at
    // the first thing that is not a tag with a value, leaving "tail" or ":b 1" unread. Pairs read
    // before an error are kept. Two rows differ only in blanks: taking the tag also takes one
    // blank, so "a " leaves nothing and has no value, while "a   " leaves two blanks, on which the
    // token parser then fails.
    struct Row {
        const char* name;
        const char* text;
        bool colon;
        const char* pairs;
        const char* rest;
        const char* messages;
    } rows[] = {
        {"plain", "a 1 b \"two words\"", false, "a=1;b=two words;", "", ""},
        {"plain trailing blanks", "a 1   ", false, "a=1;", "", ""},
        {"plain missing value", "a 1 b", false, "a=1;", "<null>",
         "Unable to read tag value pair. / No value exists for tag: \"b\""},
        {"plain missing value after blank", "a ", false, "<none>", "",
         "Unable to read tag value pair. / No value exists for tag: \"a\""},
        {"plain blanks after the tag", "a   ", false, "<none>", "<null>",
         "Unable to read tag value pair. / Unable to read value for tag \"a\". / Expecting token."},
        {"quoted tag", "\"a\" 1", false, "<none>", "1",
         "Unable to read tag value pair. / Invalid tag: \"\"a\"\""},
        {"unclosed value", "a \"open", false, "<none>", "open",
         "Unable to read tag value pair. / Unable to read value for tag \"a\". / No closing '\"' found."},
        {"colon", " :a 1  :b \"x y\" tail", true, "a=1;b=x y;", "tail", ""},
        {"colon next tag", ":a :b 1", true, "<none>", ":b 1", ""},
        {"colon tag at end", ":a", true, "<none>", "<null>", ""},
        {"colon empty tag", ": ", true, "<none>", "<null>",
         "Unable to read tag value pair. / Unable to read tag. / Expecting token."},
        {"empty", "", false, "<none>", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        VtStr text(r.text);
        VtTagValueList* list = nullptr;
        VtMessageStack stack;
        VtParseTagValues(text, list, r.colon, &stack);
        EXPECT_EQ(pairs(list), r.pairs);
        EXPECT_EQ(str(text), r.rest);
        EXPECT_EQ(messages(stack), r.messages);
        // In rows that read no pair the pointer is still null, and deleting null does nothing.
        delete list;
    }
    VtStr text("a 1");
    VtTagValueList* list = nullptr;
    VtParsePlainTagValues(text, list, nullptr);
    EXPECT_EQ(pairs(list), "a=1;");
    text = ":b 2";
    // The list from the call above is passed in again, so the new pair is added to it instead of
    // starting a new list.
    VtParseColonTagValues(text, list, nullptr);
    EXPECT_EQ(pairs(list), "a=1;b=2;");
    EXPECT_FALSE(vtMessages.hasMessages());
    delete list;
}

TEST_F(TagValueList, SummaryOnlyForErrorsOfThisCall)
{
    VtMessageStack stack;
    stack.pushError(VtStr("Earlier failure."));
    VtStr text("a 1");
    VtTagValueList* list = nullptr;
    // The stack already holds a message, so having messages cannot by itself mean that this call
    // failed. The summary line may appear only if the call added an error of its own.
    VtParseTagValues(text, list, false, &stack);
    EXPECT_EQ(messages(stack), "Earlier failure.");
    text = "b";
    VtParseTagValues(text, list, false, &stack);
    EXPECT_EQ(messages(stack),
              "Unable to read tag value pair. / No value exists for tag: \"b\" / Earlier failure.");
    delete list;
}

TEST_F(TagValueList, RepeatedTagKeepsTheLastValue)
{
    VtStr text("a 1 a 2");
    VtTagValueList* list = nullptr;
    VtParseTagValues(text, list, false, nullptr);
    // The second a replaces the value of the first, so the list holds a single pair.
    EXPECT_EQ(pairs(list), "a=2;");
    delete list;
}

}  // namespace
