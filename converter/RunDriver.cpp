#include "converter/RunDriver.h"

#include "converter/CommandLine.h"
#include "toolkit/VtMessage.h"

#include <cstring>

namespace {

bool isSingleArgument(int argc, const char* const* argv, const char* text)
{
    return argc == 2 && std::strcmp(argv[1], text) == 0;
}

// Prints and clears the message stack; true when the newest record was an
// error, which ends the run.
bool checkFailed()
{
    return VtGlobalPrintMessages();
}

} // namespace

int RunFenwix(int argc, const char* const* argv)
{
    if (argc <= 1) {
        PrintUsage();
        return kExitSuccess;
    }
    if (isSingleArgument(argc, argv, "-v")) {
        PrintVersion();
        PrintNotice();
        return kExitSuccess;
    }
    if (isSingleArgument(argc, argv, "-changes")) {
        PrintChanges();
        return kExitSuccess;
    }

    ConverterSettings settings;
    ParseCommandLine(argc, argv, settings);
    if (checkFailed()) return kExitFailure;

    VtGlobalError("The conversion is not built in this version.");
    checkFailed();
    return kExitFailure;
}
