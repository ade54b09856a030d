/*
 * Checks a stack of error and warning messages: new ones go on top, and printing writes them from
 * the top down to stderr, empties the stack and answers whether the top one was an error. The
 * tests compare the printed text byte for byte and also cover word wrapping, copies of messages
 * and stacks, formatted variants, cancelling and aborting on errors. Many of them share the global
 * stack and the cancel callback, so the fixture resets both.
 */
#include "toolkit/VtMessage.h"

#include "toolkit/VtSStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

class VtMessageTest : public testing::Test {
protected:
    void SetUp() override { vtMessages.clear(); }
    void TearDown() override
    {
        vtMessages.clear();
        // CheckCancel stores the address of a local variable in the callback, and that address
        // would dangle once the test has returned.
        vtCancelCallback = VtCancelCallback{nullptr, nullptr};
    }

    // Runs VtGlobalPrintMessages and returns what it wrote to stderr.
    static std::string printGlobal(bool* answer)
    {
        // The captured text is the return value, so the answer goes out through the pointer.
        testing::internal::CaptureStderr();
        *answer = VtGlobalPrintMessages();
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(VtMessageTest, WorkedExampleByteForByte)
{
    VtGlobalError("Expecting token.");
    VtGlobalError("Unable to read tag.");
    bool answer = false;
    std::string err = printGlobal(&answer);
    // The later message is on top and printed first. "ERROR: " has 7 characters, so the lines
    // below it are indented by 7 blanks.
    EXPECT_EQ(err, "\n\nERROR: Unable to read tag.\n       Expecting token.\n\n");
    EXPECT_TRUE(answer);
    EXPECT_FALSE(vtMessages.hasMessages());
}

TEST_F(VtMessageTest, WarningOverErrorPrintsAsWarningAndAnswersFalse)
{
    VtGlobalError("Expecting token.");
    VtGlobalWarning("Unable to read tag.");
    // Only the top message decides the severity. The error underneath neither counts as pending
    // nor makes the answer true, and "WARNING: " widens the indentation to 9.
    EXPECT_TRUE(vtMessages.topIsWarning());
    EXPECT_FALSE(VtGlobalErrorPending());
    bool answer = true;
    std::string err = printGlobal(&answer);
    EXPECT_EQ(err, "\n\nWARNING: Unable to read tag.\n         Expecting token.\n\n");
    EXPECT_FALSE(answer);

    // An error turned into a warning by its caller.
    VtGlobalError("Missing texture.");
    // Changing the message in place is enough; label and answer follow its state at printing time.
    vtMessages.top()->setWarning();
    err = printGlobal(&answer);
    EXPECT_EQ(err, "\n\nWARNING: Missing texture.\n\n");
    EXPECT_FALSE(answer);
}

TEST_F(VtMessageTest, EmptyStackPrintsNothing)
{
    bool answer = true;
    EXPECT_EQ(printGlobal(&answer), "");
    EXPECT_FALSE(answer);
    VtMessageStack own;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(VtPrintMessages(&own));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(VtMessageTest, InnerLinesFollowTheTopMessagesIndentation)
{
    VtGlobalWarning("older\nsecond line");
    VtGlobalError("top\nline two");
    vtMessages.top()->appendLine("appended");
    vtMessages.top()->prependLine("first");
    bool answer = false;
    std::string err = printGlobal(&answer);
    // The added lines belong to the top message and stay above the older one. The older warning is
    // indented by 7, not 9, because the top label is "ERROR: ".
    EXPECT_EQ(err, "\n\nERROR: first\n       top\n       line two\n       appended\n"
                   "       older\n       second line\n\n");
    EXPECT_TRUE(answer);
}

TEST_F(VtMessageTest, LongTextsWrapAtSeventyColumns)
{
    // Ten-character words: the blank after column 70 is where the line breaks.
    std::string word = "abcdefghi";
    std::string text;
    for (int i = 0; i < 10; ++i) text += (i ? " " : "") + word;   // 99 characters
    VtGlobalError(text.c_str());
    bool answer = false;
    std::string err = printGlobal(&answer);
    std::string firstLine = text.substr(0, 69);   // 7 words, 69 columns
    std::string rest = text.substr(70);
    // The label does not count towards the 70 columns: the first line has 69 columns of text after
    // the 7 of "ERROR: ". The blank at the break is dropped.
    EXPECT_EQ(err, "\n\nERROR: " + firstLine + "\n       " + rest + "\n\n");

    // With no blank to break at, the 90 characters stay on one line.
    std::string longWord(90, 'w');
    VtGlobalError(longWord.c_str());
    err = printGlobal(&answer);
    EXPECT_EQ(err, "\n\nERROR: " + longWord + "\n\n");

    // Mode 1 leaves the text as it is.
    VtMessage message(false, VtStr(text.c_str()), nullptr);
    std::ostringstream out;
    message.print(out, 1);
    EXPECT_EQ(out.str(), "\n\nERROR: " + text + "\n\n");
}

TEST(VtStrWordWrap, Table)
{
    struct Case {
        const char* text;
        int width;
        const char* expected;
    };
    // Widths 7 and 8 break the first text at the same blank: "aaa bbb" fills 7 columns and "ccc"
    // would reach column 11.
    const Case cases[] = {
        {"aaa bbb ccc", 7, "aaa bbb\nccc"},
        {"aaa bbb ccc", 8, "aaa bbb\nccc"},
        {"aaa   bbb", 3, "aaa\nbbb"},                // blanks after the break are dropped
        {"a\n   b", 70, "a\nb"},                     // a '\n' ends the line, leading blanks go
        {"abcdefghij k", 5, "abcdefghij\nk"},        // a long word is not broken
        {"short", 70, "short"},
        {"", 70, ""},
        {"\tx yy", 10, "\tx\nyy"},                   // the tab counts to column 8
        {"a\n\nb", 70, "a\nb"},                      // one '\n' after a break is skipped
    };
    // The second argument, 8, is the tab distance. In the tab case x stands in column 9 and yy
    // would reach column 12, past the width of 10, so it moves to the next line.
    for (const Case& c : cases)
        EXPECT_STREQ(VtStr(c.text).wordWrap(c.width, 8).c_str(), c.expected) << '"' << c.text << '"';
    // A null string stays null instead of turning into an empty one.
    EXPECT_TRUE(VtStr().wordWrap(70, 8).isNull());
}

TEST_F(VtMessageTest, CopyOfTheGlobalStackRestoresIt)
{
    VtGlobalError("kept error");
    VtGlobalWarning("kept warning");
    // The copy has its own messages, so the two transient errors pushed later are missing from it
    // and vanish when it is assigned back.
    VtMessageStack saved = vtMessages;
    VtGlobalError("transient");
    VtGlobalErrorF("%d transient", 2);
    vtMessages = saved;
    ASSERT_TRUE(vtMessages.top() != nullptr);
    EXPECT_STREQ(vtMessages.top()->text().c_str(), "kept warning");
    ASSERT_TRUE(vtMessages.top()->hasNext());
    EXPECT_STREQ(vtMessages.top()->next()->text().c_str(), "kept error");
    EXPECT_FALSE(vtMessages.top()->next()->hasNext());
    // The saved copy is independent.
    saved.top()->setError();
    EXPECT_TRUE(vtMessages.topIsWarning());
    // Self-assignment must not free the messages before they have been copied.
    vtMessages = vtMessages;
    EXPECT_TRUE(vtMessages.hasMessages());
}

TEST_F(VtMessageTest, MessageCopiesAndFormat)
{
    // The message on top takes over the one below, which is why it is created with new and not
    // deleted here. Copying top clones the chain, so the copy's next message has another address.
    VtMessage* below = new VtMessage(false, VtStr("below"), nullptr);
    VtMessage top(true, VtStr("top"), below);
    VtMessage copy(top);
    EXPECT_TRUE(copy.isWarning());
    ASSERT_TRUE(copy.hasNext());
    EXPECT_NE(copy.next(), below);
    EXPECT_STREQ(copy.next()->text().c_str(), "below");
    EXPECT_STREQ(top.format().c_str(), "\n\nWARNING: top\n         below\n\n");
    VtMessage assigned;
    EXPECT_TRUE(assigned.isError());
    assigned = top;
    EXPECT_STREQ(assigned.next()->text().c_str(), "below");
    // The source is part of the chain being replaced, so its contents have to be taken before that
    // chain is freed.
    assigned = *assigned.next();   // from its own chain
    EXPECT_STREQ(assigned.text().c_str(), "below");
    EXPECT_FALSE(assigned.hasNext());
    top.deleteBelow();
    EXPECT_FALSE(top.hasNext());
}

TEST_F(VtMessageTest, LongChainsAreFreedWithoutRecursion)
{
    VtMessageStack stack;
    // One nested destructor call per message could exhaust the call stack at this length, so
    // copying and freeing have to work in a loop. The copy is freed when the test ends.
    for (int i = 0; i < 300000; ++i) stack.pushWarning("w");
    VtMessageStack copy = stack;
    stack.clear();
    EXPECT_FALSE(stack.hasMessages());
    EXPECT_TRUE(copy.hasMessages());
}

TEST_F(VtMessageTest, FormattedVariants)
{
    VtMessageStack stack;
    VtErrorF(&stack, "Value %d of %s.", 3, "x");
    EXPECT_STREQ(stack.top()->text().c_str(), "Value 3 of x.");
    stack.appendLineF("line %d", 2);
    stack.prependLineF("line %d", 0);
    EXPECT_STREQ(stack.top()->text().c_str(), "line 0\nValue 3 of x.\nline 2");
    // Formatted text is cut off: 3000 characters come out as 1023.
    VtWarningF(&stack, "%s", std::string(3000, 'c').c_str());
    EXPECT_EQ(stack.top()->text().length(), 1023);
    EXPECT_TRUE(stack.topIsWarning());
    VtError(&stack, VtStr("100% done %s"));   // data text is never a format
    EXPECT_STREQ(stack.top()->text().c_str(), "100% done %s");
    VtWarning(&stack, VtStr("plain"));
    EXPECT_TRUE(stack.topIsWarning());
    VtStr none;
    // A null string is stored as empty text. The message still counts as an error, so printing the
    // stack below answers true.
    stack.pushError(none);
    EXPECT_STREQ(stack.top()->text().c_str(), "");
    // The capture only keeps the messages out of the test output; its text is discarded.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(VtPrintMessages(&stack));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(stack.hasMessages());
}

TEST_F(VtMessageTest, PrintMessagesFAddsContextOnlyOverAnError)
{
    VtGlobalError("File does not exist.");
    testing::internal::CaptureStderr();
    // An error is pending, so the formatted text is pushed above it and printed first. With a
    // warning on top, as in the second half, the text is not added.
    EXPECT_TRUE(VtGlobalPrintMessagesF("Unable to open \"%s\".", "a.mdl"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\n\nERROR: Unable to open \"a.mdl\".\n       File does not exist.\n\n");
    VtGlobalWarning("Just a warning.");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(VtGlobalPrintMessagesF("Context %d", 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n\nWARNING: Just a warning.\n\n");
}

// userData is the address of a bool, so the test can switch the answer between calls.
bool cancelWhenFlagSet(void* userData)
{
    return *static_cast<bool*>(userData);
}

TEST_F(VtMessageTest, CheckCancel)
{
    // Without a callback function there is nothing to ask, so the answer is false and no message
    // is pushed.
    EXPECT_FALSE(VtCheckCancel());
    EXPECT_FALSE(vtMessages.hasMessages());
    bool flag = false;
    vtCancelCallback = VtCancelCallback{cancelWhenFlagSet, &flag};
    EXPECT_FALSE(VtCheckCancel());
    EXPECT_FALSE(vtMessages.hasMessages());
    flag = true;
    // The callback's true is passed on and also leaves an error on the global stack; a false
    // leaves the stack alone.
    EXPECT_TRUE(VtCheckCancel());
    ASSERT_TRUE(vtMessages.topIsError());
    EXPECT_STREQ(vtMessages.top()->text().c_str(), "Canceled.");
}

TEST(VtMessageDeathTest, AbortOnErrorAbortsOnErrorPushOnly)
{
    // The pattern is anchored at the end, so the output must stop after the warning: a child that
    // got past the error push would add "after error" and fail the match.
    EXPECT_DEATH(
        {
            vtAbortOnError = true;
            VtGlobalWarning("not fatal");
            std::fputs("after warning\n", stderr);
            VtGlobalError("fatal");
            std::fputs("after error\n", stderr);
        },
        "after warning\n$");
    // The empty pattern accepts whatever is printed; what counts is that a push on a private stack
    // ends the process too.
    EXPECT_DEATH(
        {
            vtAbortOnError = true;
            VtMessageStack own;
            own.pushErrorF("fatal %d", 1);
        },
        "");
    // The flag was set only in the child processes, so it is still false here.
    EXPECT_FALSE(vtAbortOnError);
}

} // namespace
