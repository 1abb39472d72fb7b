// SIGINT and SIGTERM stop a render between frames: the handler only records
// the signal; the render loop checks it after each frame, finishes writing
// the frames already rendered, removes temporary files and exits with 128 +
// the signal number. A second signal ends the program at once (temporary
// files may then remain, under temporary names only). SIGPIPE is ignored so
// that a child program that dies shows up as a failed write.
#ifndef VORLANT_TOOL_RENDER_INTERRUPT_H
#define VORLANT_TOOL_RENDER_INTERRUPT_H

namespace vorlant {

void InstallInterruptHandlers();

// The signal that asked the render to stop, or 0.
int InterruptSignal();

// Throws Interrupted when a signal has arrived.
void ThrowIfInterrupted();

}  // namespace vorlant

#endif
