/*
 * Keeps a linked chain of errors and warnings, newest first, prints it and copies or frees it. The
 * error routes, formatted or not, meet in VtMessageStack::pushError and the warning routes in
 * pushWarning; push then links the new message above the old top. Printing walks from the top
 * down, and only the top decides the prefix and the answer given to the caller. The free functions
 * work on vtMessages or on a stack passed in, and the chain is copied and freed in loops, not by
 * recursion.
 */
#include "toolkit/VtMessage.h"

#include "toolkit/VtSStream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

VtMessageStack vtMessages;
// When set, pushError ends the process after storing the message; warnings are not affected.
bool vtAbortOnError = false;
// A null function means that VtCheckCancel answers false without asking anyone.
VtCancelCallback vtCancelCallback = {nullptr, nullptr};

namespace {

const int kFormatBufferSize = 1024;
const int kWrapWidth = 70;
const int kTabWidth = 8;
const char* const kErrorPrefix = "ERROR: ";
const char* const kWarningPrefix = "WARNING: ";

VtMessageStack* stackOrGlobal(VtMessageStack* stack)
{
    return stack ? stack : &vtMessages;
}

} // namespace

// --------------------------------------------------------------- VtMessage

VtMessage::VtMessage() : warningFlag(false), messageText(), nextMessage(nullptr) {}

// Takes ownership of next: the destructor deletes it with everything below it.
VtMessage::VtMessage(bool warning, const VtStr& text, VtMessage* next)
    : warningFlag(warning), messageText(text), nextMessage(next)
{
}

// Copies a chain without recursion so that long chains cannot exhaust the
// stack.
VtMessage* VtMessage::copyChain(const VtMessage* from)
{
    VtMessage* head = nullptr;
    // Holds the address of the pointer to fill next, first head and then each copy's nextMessage,
    // so the order is kept and the first element needs no special case. A null from gives a null
    // head.
    VtMessage** link = &head;
    for (; from; from = from->nextMessage) {
        *link = new VtMessage(from->warningFlag, from->messageText, nullptr);
        link = &(*link)->nextMessage;
    }
    return head;
}

VtMessage::VtMessage(const VtMessage& other)
    : warningFlag(other.warningFlag), messageText(other.messageText),
      nextMessage(copyChain(other.nextMessage))
{
}

VtMessage& VtMessage::operator=(const VtMessage& other)
{
    if (this == &other) return *this;
    VtMessage* chain = copyChain(other.nextMessage);   // other may lie in our chain
    // Flag and text are saved before deleteBelow, because that call may free other itself.
    bool warning = other.warningFlag;
    VtStr text = other.messageText;
    deleteBelow();
    warningFlag = warning;
    messageText = text;
    nextMessage = chain;
    return *this;
}

VtMessage::~VtMessage()
{
    deleteBelow();
}

// Frees all older messages and keeps this one. Pointers obtained earlier from next() are invalid
// afterwards.
void VtMessage::deleteBelow()
{
    VtMessage* m = nextMessage;
    nextMessage = nullptr;
    while (m) {
        VtMessage* below = m->nextMessage;
        m->nextMessage = nullptr;   // so that its destructor deletes nothing more
        delete m;
        m = below;
    }
}

// The line joins the text of this message, so the chain grows no longer and the error or warning
// flag stays as it was.
void VtMessage::appendLine(const VtStr& line)
{
    messageText = messageText + "\n" + line;
}

void VtMessage::prependLine(const VtStr& line)
{
    messageText = line + "\n" + messageText;
}

// Mode 0 wraps the text; every line after the first is indented to the
// column after the top message's prefix.
static VtStr preparedText(const VtStr& text, int mode, const char* indent)
{
    VtStr prepared = text.isNull() ? VtStr("") : text;
    // Wrapping comes before the indent is inserted, so the indent does not count towards the 70
    // columns. The indent itself is applied in both modes.
    if (mode == 0) prepared = prepared.wordWrap(kWrapWidth, kTabWidth);
    prepared.replaceAll("\n", indent);
    return prepared;
}

void VtMessage::printWithPrefix(std::ostream& os, const char* prefix, int mode) const
{
    // The widths match the standard prefixes: 9 blanks for "WARNING: " and 7 for "ERROR: ", so
    // continuation lines start under the first character of the text.
    const char* indent = isWarning() ? "\n         " : "\n       ";
    if (!prefix) prefix = "";
    os << '\n' << std::flush;
    os << '\n' << std::flush;
    os << prefix << preparedText(messageText, mode, indent) << '\n' << std::flush;
    const int prefixLength = int(std::strlen(prefix));
    // Older messages get blanks in place of a prefix, so the output does not show whether they
    // were errors or warnings.
    for (const VtMessage* m = nextMessage; m; m = m->nextMessage) {
        for (int i = 0; i < prefixLength; ++i) os << ' ';
        os << preparedText(m->messageText, mode, indent) << '\n' << std::flush;
    }
    os << '\n' << std::flush;
    os.flush();
}

std::ostream& VtMessage::print(std::ostream& os, int mode) const
{
    printWithPrefix(os, isWarning() ? kWarningPrefix : kErrorPrefix, mode);
    return os;
}

// Gives the same text as print in mode 0, with prefix, blank lines and all older messages.
VtStr VtMessage::format() const
{
    VtOSStream out;
    print(out, 0);
    return out.toStr();
}

// ---------------------------------------------------------- VtMessageStack

VtMessageStack::VtMessageStack(const VtMessageStack& other)
    : topMessage(VtMessage::copyChain(other.topMessage))
{
}

VtMessageStack& VtMessageStack::operator=(const VtMessageStack& other)
{
    if (this == &other) return *this;
    VtMessage* copy = VtMessage::copyChain(other.topMessage);
    clear();
    topMessage = copy;
    return *this;
}

VtMessageStack::~VtMessageStack()
{
    clear();
}

// Pointers taken from top() are invalid after this.
void VtMessageStack::clear()
{
    delete topMessage;   // the destructor frees the chain iteratively
    topMessage = nullptr;
}

// The new message takes over the old top as its next; a null text is stored as an empty one.
void VtMessageStack::push(bool warning, const VtStr& text)
{
    topMessage = new VtMessage(warning, text.isNull() ? VtStr("") : text, topMessage);
}

void VtMessageStack::pushError(const VtStr& text)
{
    push(false, text);
    // The message is already on the stack here, but nothing has printed it.
    if (vtAbortOnError) std::abort();
}

void VtMessageStack::pushErrorF(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    pushErrorV(format, args);
    va_end(args);
}

void VtMessageStack::pushErrorV(const char* format, va_list args)
{
    pushError(VtFormatV(format, args));
}

void VtMessageStack::pushWarning(const VtStr& text)
{
    push(true, text);
}

void VtMessageStack::pushWarningF(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    pushWarningV(format, args);
    va_end(args);
}

void VtMessageStack::pushWarningV(const char* format, va_list args)
{
    pushWarning(VtFormatV(format, args));
}

// Extends only the top message. vtAbortOnError can therefore act here only when the stack was
// empty.
void VtMessageStack::appendLineF(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VtStr line = VtFormatV(format, args);
    va_end(args);
    // Without a message to extend, the line becomes an error of its own
    // rather than being lost.
    if (topMessage) topMessage->appendLine(line);
    else pushError(line);
}

void VtMessageStack::prependLineF(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VtStr line = VtFormatV(format, args);
    va_end(args);
    if (topMessage) topMessage->prependLine(line);
    else pushError(line);
}

// Answers false for an empty stack and also for a warning on top, even when errors lie below it.
bool VtMessageStack::printAndClear(std::ostream& os)
{
    if (!topMessage) return false;
    // Must be read before clear(), which deletes the message.
    bool wasError = topMessage->isError();
    topMessage->print(os, 0);
    clear();
    return wasError;
}

// ----------------------------------------------------------- free functions

VtStr VtFormatV(const char* format, va_list args)
{
    char text[kFormatBufferSize];
    int n = std::vsnprintf(text, sizeof text, format ? format : "", args);
    // After a failed conversion the buffer contents cannot be relied on, so the result becomes
    // empty text.
    if (n < 0) text[0] = '\0';
    return VtStr(text);
}

void VtError(VtMessageStack* stack, const VtStr& text)
{
    stackOrGlobal(stack)->pushError(text);
}

void VtGlobalError(const VtStr& text)
{
    vtMessages.pushError(text);
}

void VtErrorF(VtMessageStack* stack, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    stackOrGlobal(stack)->pushErrorV(format, args);
    va_end(args);
}

void VtGlobalErrorF(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vtMessages.pushErrorV(format, args);
    va_end(args);
}

void VtWarning(VtMessageStack* stack, const VtStr& text)
{
    stackOrGlobal(stack)->pushWarning(text);
}

void VtGlobalWarning(const VtStr& text)
{
    vtMessages.pushWarning(text);
}

void VtWarningF(VtMessageStack* stack, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    stackOrGlobal(stack)->pushWarningV(format, args);
    va_end(args);
}

void VtGlobalWarningF(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vtMessages.pushWarningV(format, args);
    va_end(args);
}

bool VtPrintMessages(VtMessageStack* stack)
{
    return stackOrGlobal(stack)->printAndClear(std::cerr);
}

bool VtGlobalPrintMessages()
{
    return vtMessages.printAndClear(std::cerr);
}

// The formatted text is added as context only when an error is on top, and is then printed first,
// behind the error prefix. With a warning on top or no message the arguments go unused, and the
// answer is false.
bool VtGlobalPrintMessagesF(const char* format, ...)
{
    if (vtMessages.topIsError()) {
        va_list args;
        va_start(args, format);
        vtMessages.pushErrorV(format, args);
        va_end(args);
    }
    return VtGlobalPrintMessages();
}

// Calls the hook once per call. On cancellation it leaves an error on vtMessages, so the caller
// can return failure as for any other error.
bool VtCheckCancel()
{
    if (!vtCancelCallback.function) return false;
    if (!vtCancelCallback.function(vtCancelCallback.userData)) return false;
    vtMessages.pushError("Canceled.");
    return true;
}

// Looks at the top only: an error followed by a warning gives false.
bool VtGlobalErrorPending()
{
    return vtMessages.topIsError();
}
