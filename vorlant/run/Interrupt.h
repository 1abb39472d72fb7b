// SIGINT, SIGTERM and SIGHUP stop a render between frames: the handler only
// records the signal; the render loop checks it after each frame, finishes
// writing the frames already rendered (a video's container is completed
// with them), removes temporary files and exits with 128 + the signal
// number. A second signal ends the program at once (temporary files may then
// remain, under temporary names only, for a later run to remove).
//
// SIGPIPE is ignored so that a child program that dies shows up as a failed
// write, and SIGXFSZ so that writing past the file-size limit fails with
// EFBIG and is reported, instead of killing the program without a word.
#ifndef VORLANT_TOOL_RUN_INTERRUPT_H
#define VORLANT_TOOL_RUN_INTERRUPT_H

#include <string>

namespace vorlant {

void InstallInterruptHandlers();

// The signal that asked the render to stop, or 0.
int InterruptSignal();

// Throws Interrupted when a signal has arrived.
void ThrowIfInterrupted();

// What the outputs hold after a stop, for the program's last line: set by
// the output being abandoned ("frames 0-41 are complete in out/clip.mkv",
// "nothing was kept: ..."); until then "the files written so far are
// complete". Called from the render's thread.
void ReportStopOutcome(std::string outcome);
std::string StopOutcome();

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
std::string SignalName(int number);

}  // namespace vorlant

#endif
