// vorlant: runs image sequences and video through the Vorlant effect module.
// This file is the one place that catches: every failure becomes one line on
// stderr, with control characters escaped, and the exit status of
// run/Errors.h.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "vorlant/cli/Arguments.h"
#include "vorlant/cli/Usage.h"
#include "vorlant/run/Errors.h"
#include "vorlant/run/StderrFilter.h"
#include "vorlant/commands/Commands.h"
#include "vorlant/run/Interrupt.h"

#ifndef VORLANT_VERSION
#define VORLANT_VERSION "unknown"
#endif

#if defined(__SANITIZE_ADDRESS__)
// OpenImageIO 2.4 loses the copy of an error message it makes when a file
// fails to open (ImageInput::geterror inside ImageInput::open); the leak is
// the library's, so LeakSanitizer is told to pass over it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:OpenImageIO_v2_4::ImageInput::geterror\n";
}
// And, so that the error stays one line, not to list what it passed over.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace {

// Prints an error as its one line, control characters escaped.
void Report(const char* what) {
    std::fprintf(stderr, "vorlant: %s\n", vorlant::ErrorLine(what).c_str());
}

int Run(int argc, char** argv, const vorlant::Environment& env) {
    using namespace vorlant;
    try {
        const Arguments args = ParseArguments(argc, argv);
        switch (args.verb) {
            case Verb::kHelp:
                std::fputs(kUsageText, stdout);
                return kExitOk;
            case Verb::kVersion:
                std::printf("vorlant %s\n", VORLANT_VERSION);
                return kExitOk;
            case Verb::kRender:
                RunRenderCommand(args, env);
                return kExitOk;
            case Verb::kDemo:
                RunDemoCommand(args, env);
                return kExitOk;
            case Verb::kInfo:
                RunInfoCommand(args);
                return kExitOk;
        }
        return kExitOk;
    } catch (const UsageError& e) {
        Report(e.what());
        return kExitBadInput;
    } catch (const InputError& e) {
        Report(e.what());
        return kExitBadInput;
    } catch (const Interrupted& e) {
        std::fprintf(stderr, "vorlant: interrupted by %s; %s\n",
                     SignalName(e.signal_number()).c_str(), ErrorLine(StopOutcome()).c_str());
        return kExitInterrupted + e.signal_number();
    } catch (const OutputError& e) {
        Report(e.what());
        return kExitFailure;
    } catch (const ModuleError& e) {
        Report(e.what());
        return kExitFailure;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vorlant: out of memory\n");
        return kExitFailure;
    } catch (const std::exception& e) {
        Report(e.what());
        return kExitFailure;
    }
}

}  // namespace

int main(int argc, char** argv) {
    vorlant::Environment env;
    env.stderr_is_terminal = isatty(STDERR_FILENO) != 0;
    vorlant::StartStderrFilter();
    vorlant::InstallInterruptHandlers();
    int status = Run(argc, argv, env);
    // What was printed must have reached stdout: a full disk or a closed
    // output is a failure, not a success. A reader that went away (a pipe
    // into head) is told by the status alone, as a program ended by
    // SIGPIPE would be.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        if (error != EPIPE) {
            std::fprintf(stderr, "vorlant: standard output: cannot write%s%s\n",
                         error != 0 ? ": " : "", error != 0 ? std::strerror(error) : "");
        }
        if (status == vorlant::kExitOk) status = vorlant::kExitFailure;
    }
    vorlant::FinishStderrFilter();
    return status;
}
