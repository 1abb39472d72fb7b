/*
 * Jobs pass from Post to the worker threads through one deque guarded by mutex_, with ready_
 * waking sleepers for new work or shutdown.
 */
#include "vorlant/run/WorkQueue.h"

#include <signal.h>

namespace vorlant {

WorkQueue::WorkQueue(unsigned threads) {
    // Workers leave SIGINT and SIGTERM to the main thread, which stops the
    // render between frames.
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    // New threads inherit the creator's signal mask, so this must precede the loop.
    pthread_sigmask(SIG_BLOCK, &block, &previous);
    for (unsigned i = 0; i < (threads == 0 ? 1 : threads); ++i) {
        threads_.emplace_back([this] { Run(); });
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

WorkQueue::~WorkQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, or a worker about to sleep could miss the wakeup.
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkQueue::Post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
}

void WorkQueue::Run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Empty here implies stopping_, so queued jobs drain first.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs unlocked, so other workers can take jobs meanwhile.
        job();
    }
}

}  // namespace vorlant
