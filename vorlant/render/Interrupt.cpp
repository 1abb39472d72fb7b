/*
 * Passes a stop request from the signal handler to ordinary code through one atomic, which keeps
 * the first signal's number and is not reset.
 */
#include "vorlant/render/Interrupt.h"

#include <signal.h>

#include <atomic>

#include "vorlant/cli/Errors.h"

namespace vorlant {
namespace {

std::atomic<int> pending_signal{0};
// A lock inside the atomic could deadlock if the handler interrupted its holder.
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int number) {
    int expected = 0;
    if (!pending_signal.compare_exchange_strong(expected, number)) {
        // Asked twice: stop now, the default way.
        signal(number, SIG_DFL);
        // The signal is blocked while its handler runs, so the default action takes effect on
        // return.
        raise(number);
    }
}

}  // namespace

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

int InterruptSignal() { return pending_signal.load(); }

void ThrowIfInterrupted() {
    if (const int number = InterruptSignal()) throw Interrupted(number);
}

}  // namespace vorlant
