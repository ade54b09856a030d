// Message stack: routines report failures and warnings by pushing a message
// and returning false; callers add context on top and the main routine prints
// and clears the stack after each phase.
#ifndef FENWIX_TOOLKIT_VTMESSAGE_H
#define FENWIX_TOOLKIT_VTMESSAGE_H

#include "toolkit/VtStr.h"

#include <cstdarg>
#include <iosfwd>

#define VT_PRINTF_FORMAT(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))

// One error or warning; owns the chain of older messages below it.
class VtMessage {
public:
    VtMessage();
    VtMessage(bool warning, const VtStr& text, VtMessage* next);
    VtMessage(const VtMessage& other);
    VtMessage& operator=(const VtMessage& other);
    ~VtMessage();

    void deleteBelow();
    bool hasNext() const { return nextMessage != nullptr; }
    VtMessage* next() const { return nextMessage; }
    bool isError() const { return !warningFlag; }
    bool isWarning() const { return warningFlag; }
    void setError() { warningFlag = false; }
    void setWarning() { warningFlag = true; }
    VtStr text() const { return messageText; }
    void appendLine(const VtStr& line);
    void prependLine(const VtStr& line);

    // Mode 0 word-wraps each text at 70 columns, mode 1 prints it unchanged.
    void printWithPrefix(std::ostream& os, const char* prefix, int mode) const;
    std::ostream& print(std::ostream& os, int mode = 0) const;
    VtStr format() const;

private:
    bool warningFlag;
    VtStr messageText;
    VtMessage* nextMessage;

    friend class VtMessageStack;
    static VtMessage* copyChain(const VtMessage* from);
};

class VtMessageStack {
public:
    // constexpr: the global stack is usable from other static initialisers.
    constexpr VtMessageStack() : topMessage(nullptr) {}
    VtMessageStack(const VtMessageStack& other);
    VtMessageStack& operator=(const VtMessageStack& other);
    ~VtMessageStack();

    void clear();
    VtMessage* top() const { return topMessage; }
    bool hasMessages() const { return topMessage != nullptr; }
    bool topIsWarning() const { return topMessage && topMessage->isWarning(); }
    bool topIsError() const { return topMessage && topMessage->isError(); }

    void pushError(const VtStr& text);
    void pushErrorF(const char* format, ...) VT_PRINTF_FORMAT(2, 3);
    void pushErrorV(const char* format, va_list args) VT_PRINTF_FORMAT(2, 0);
    void pushWarning(const VtStr& text);
    void pushWarningF(const char* format, ...) VT_PRINTF_FORMAT(2, 3);
    void pushWarningV(const char* format, va_list args) VT_PRINTF_FORMAT(2, 0);
    void appendLineF(const char* format, ...) VT_PRINTF_FORMAT(2, 3);
    void prependLineF(const char* format, ...) VT_PRINTF_FORMAT(2, 3);

    // Prints the whole stack with the top message's prefix, clears it and
    // answers true exactly when the top message was an error.
    bool printAndClear(std::ostream& os);

private:
    VtMessage* topMessage;
    void push(bool warning, const VtStr& text);
};

// Cancel hook consulted by VtCheckCancel.
struct VtCancelCallback {
    bool (*function)(void* userData);
    void* userData;
};

extern VtMessageStack vtMessages;
extern bool vtAbortOnError;
extern VtCancelCallback vtCancelCallback;

// vsnprintf into a 1024-byte buffer: at most 1023 characters.
VtStr VtFormatV(const char* format, va_list args) VT_PRINTF_FORMAT(1, 0);

// A null stack pointer reports on vtMessages.
void VtError(VtMessageStack* stack, const VtStr& text);
void VtGlobalError(const VtStr& text);
void VtErrorF(VtMessageStack* stack, const char* format, ...) VT_PRINTF_FORMAT(2, 3);
void VtGlobalErrorF(const char* format, ...) VT_PRINTF_FORMAT(1, 2);
void VtWarning(VtMessageStack* stack, const VtStr& text);
void VtGlobalWarning(const VtStr& text);
void VtWarningF(VtMessageStack* stack, const char* format, ...) VT_PRINTF_FORMAT(2, 3);
void VtGlobalWarningF(const char* format, ...) VT_PRINTF_FORMAT(1, 2);

bool VtPrintMessages(VtMessageStack* stack);
bool VtGlobalPrintMessages();
bool VtGlobalPrintMessagesF(const char* format, ...) VT_PRINTF_FORMAT(1, 2);
bool VtCheckCancel();
bool VtGlobalErrorPending();

#endif
