// A fixed set of worker threads taking jobs in submission order. With one
// thread it runs jobs strictly one after another, in order. Jobs report
// through the futures Submit returns; a job's exception reaches whoever
// waits on its future.
#ifndef VORLANT_TOOL_RUN_WORK_QUEUE_H
#define VORLANT_TOOL_RUN_WORK_QUEUE_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace vorlant {

class WorkQueue {
public:
    explicit WorkQueue(unsigned threads);
    // Runs the jobs still queued, then joins the threads.
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    template <typename Result>
    std::future<Result> Submit(std::function<Result()> job) {
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(job));
        std::future<Result> result = task->get_future();
        Post([task] { (*task)(); });
        return result;
    }

private:
    void Post(std::function<void()> job);
    void Run();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vorlant

#endif
