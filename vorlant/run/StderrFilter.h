// Keeps the program's stderr to its own lines. Some image libraries print
// their errors and warnings straight to stderr ("libpng error: ...") besides
// reporting them to OpenImageIO, which the program already turns into its one
// error line. StartStderrFilter() routes fd 2 through a small filter process
// that drops those library lines and passes everything else through, in
// order, at once. Being a separate process, it still forwards whatever the
// program wrote if the program dies (sanitizer reports included); it ignores
// SIGINT, SIGTERM and SIGHUP and ends when the last writer closes the pipe.
#ifndef VORLANT_TOOL_RUN_STDERR_FILTER_H
#define VORLANT_TOOL_RUN_STDERR_FILTER_H

namespace vorlant {

// Call once, before any thread is started. Returns false (and leaves stderr
// as it was) when the pipe or the process cannot be made.
bool StartStderrFilter();

// Returns once everything written to stderr so far has reached the
// program's own stderr (or after two seconds), so that what is printed next
// on stdout comes after it on a shared terminal. Does nothing when the
// filter is not running.
void SyncStderrFilter();

// Lets the filter pass on what it holds and end, and gives fd 2 back to the
// program's own stderr; called last, just before the program exits.
void FinishStderrFilter();

}  // namespace vorlant

#endif
