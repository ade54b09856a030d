// The program's entry point: decides from the arguments what the run does
// (usage, version, changes, the limited-DOFs mode or a conversion), runs the
// conversion's phases in order and answers the exit status.
#ifndef FENWIX_CONVERTER_RUNDRIVER_H
#define FENWIX_CONVERTER_RUNDRIVER_H

class AnimComponent;
struct ConverterSettings;
template <class T>
class VtList;

// Exit statuses of a run.
enum { kExitSuccess = 0, kExitFailure = 1 };

// The whole run, standard output flushed at the end: output that could not
// be written (a full disk, a closed pipe) makes the status 1. Each run
// starts from the converter's run-wide state as a new process has it, so a
// batch program can call this once per file.
int RunFenwix(int argc, const char* const* argv);

// The two modes, for a parsed command line (output locations and the
// namespace switch already set).
int RunLimitedDofsMode(const ConverterSettings& settings);
int RunConversion(const ConverterSettings& settings);

// Told at every boundary between the phases of a conversion, in order: the
// name of the phase that starts ("import", "triangulate", "identity bodies",
// "motion sampling", "mesh links", "final model", "skins", "scale, turn,
// link mapping", "motion conversion", "description", "save", "release"),
// then null once the release is over, with the run's components as they
// stand. A conversion that stops early goes on to "release" and null. The
// conversion benchmark times the phases with it (and the saving's files
// through SetSavedFileObserver); the program sets none.
using ConversionPhaseObserver = void (*)(const char* phase, VtList<AnimComponent>& components);
void SetConversionPhaseObserver(ConversionPhaseObserver observer);

#endif
