// The program's entry point: decides from the arguments what the run does
// and answers the exit status.
#ifndef FENWIX_CONVERTER_RUNDRIVER_H
#define FENWIX_CONVERTER_RUNDRIVER_H

// Exit statuses of a run.
enum { kExitSuccess = 0, kExitFailure = 1 };

int RunFenwix(int argc, const char* const* argv);

#endif
