// The program's failures, one class per exit code. Every error is reported
// as one line on stderr (what() names the file, frame or key) and mapped to
// the process's exit status in main(), the one place that catches them.
//
// Messages carry names and text from files, paths and other programs. The
// error classes keep them with control characters escaped (see
// EscapeControls), so that what() holds the whole message, NUL included, and
// nothing in it can move the cursor, change colours or reorder the line on a
// terminal.
#ifndef VORLANT_TOOL_RUN_ERRORS_H
#define VORLANT_TOOL_RUN_ERRORS_H

#include <stdexcept>
#include <string>

#include "refhost/text/EscapeControls.h"

namespace vorlant {

// Exit status of the program.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,      // the module or an output failed
    kExitBadInput = 2,     // the command line, a comp file or an input is wrong
    kExitInterrupted = 128 // plus the signal number (129 SIGHUP, 130 SIGINT, 143 SIGTERM)
};

// text with every control character shown as an escape ("\x1b", "\u202e"),
// by the one escaper every host uses (refhost/text/EscapeControls.h).
using refhost::EscapeControls;

// The command line is wrong (unknown option, missing value, ...). Exit 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& what) : std::runtime_error(EscapeControls(what)) {}
};

// An input (image, video, comp file) is missing, unreadable or unsuitable.
// Exit 2.
class InputError : public std::runtime_error {
public:
    explicit InputError(const std::string& what) : std::runtime_error(EscapeControls(what)) {}
};

// An output cannot be written, or would replace something it must not.
// Exit 1.
class OutputError : public std::runtime_error {
public:
    explicit OutputError(const std::string& what) : std::runtime_error(EscapeControls(what)) {}
};

// The module could not be loaded or refused a command. Exit 1.
class ModuleError : public std::runtime_error {
public:
    explicit ModuleError(const std::string& what) : std::runtime_error(EscapeControls(what)) {}
};

// The render was stopped by SIGINT, SIGTERM or SIGHUP after a complete frame.
class Interrupted : public std::runtime_error {
public:
    explicit Interrupted(int signal_number)
        : std::runtime_error("interrupted"), signal_(signal_number) {}
    int signal_number() const { return signal_; }

private:
    int signal_;
};

// Text made fit for one error line: line breaks (the module's carriage
// returns included) become "; ", trailing blanks are dropped.
std::string OneLine(const std::string& text);

// An error's text as printed: one line, control characters escaped.
std::string ErrorLine(const std::string& text);

}  // namespace vorlant

#endif
