// A drawing area for the tests: it records the context operations the
// layer calls on it.
#ifndef FENWIX_DRAWING_TESTS_RECORDINGAREA_H
#define FENWIX_DRAWING_TESTS_RECORDINGAREA_H

#include "drawing/VgDrawingArea.h"

#include <string>

namespace drawing_test {

// Logs "label.operation " for the overridden calls below, except createContext, which just
// succeeds, so a test can compare the text with the calls it expects. Areas given the same
// sharedLog append to one string, which shows the order of calls across areas; that string must
// outlive them. Without it an area writes to its own ownLog.
class RecordingArea : public VgDrawingArea {
public:
    RecordingArea(const char* label, int w, int h, std::string* sharedLog = nullptr)
        : label(label), log(sharedLog ? sharedLog : &ownLog)
    {
        width = w;
        height = h;
        rgbaMode = true;
        depthBits = 24;
    }

    bool createContext() override { return true; }
    bool needsFinish() override
    {
        *log += label + ".needsFinish ";
        return true;
    }
    void prepareContext() override { *log += label + ".prepare "; }
    void makeCurrent() override { *log += label + ".makeCurrent "; }
    void beforeRelease() override { *log += label + ".beforeRelease "; }
    int finish() override
    {
        *log += label + ".finish ";
        return 42;
    }

    std::string label;
    std::string ownLog;
    std::string* log;
};

} // namespace drawing_test

#endif
