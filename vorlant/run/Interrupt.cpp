/*
 * Records the first stop signal as a number that ordinary code polls, so the exception is thrown
 * outside the handler. Nothing resets the number, so later checks keep throwing. The outcome text
 * is separate, mutex-guarded state the handler never touches.
 */
#include "vorlant/run/Interrupt.h"

#include <signal.h>

#include <atomic>
#include <mutex>

#include "vorlant/run/Errors.h"

namespace vorlant {
namespace {

std::atomic<int> pending_signal{0};
// The handler may interrupt a thread anywhere, so an atomic built on a lock could deadlock there.
static_assert(std::atomic<int>::is_always_lock_free);

std::mutex outcome_mutex;
std::string outcome = "the files written so far are complete";

void OnSignal(int number) {
    int expected = 0;
    if (!pending_signal.compare_exchange_strong(expected, number)) {
        // Asked twice: stop now, the default way.
        signal(number, SIG_DFL);
        // The signal stays blocked while its own handler runs, so the default action takes effect
        // when the handler returns.
        raise(number);
    }
}

}  // namespace

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

int InterruptSignal() { return pending_signal.load(); }

void ThrowIfInterrupted() {
    if (const int number = InterruptSignal()) throw Interrupted(number);
}

void ReportStopOutcome(std::string text) {
    std::lock_guard<std::mutex> lock(outcome_mutex);
    outcome = std::move(text);
}

std::string StopOutcome() {
    std::lock_guard<std::mutex> lock(outcome_mutex);
    return outcome;
}

std::string SignalName(int number) {
    switch (number) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "signal " + std::to_string(number);
    }
}

}  // namespace vorlant
