#pragma once
// Threads for actions that block (databases, files, other servers). A job
// starts on an idle worker, or on a new one while there are fewer than
// `maxThreads` (0: no bound), else waits in the queue for the first free
// worker; workers idle for a while end by themselves.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace quarzel::server {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t maxThreads = 0, std::chrono::milliseconds idleTimeout = std::chrono::seconds(60));
    ~WorkerPool();  // waits for the jobs under way
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Submit(std::function<void()> job);
    // Waits until every job has run and every worker has ended.
    void Shutdown();

    std::size_t Threads() const;
    std::size_t Queued() const;

private:
    void Work();

    const std::size_t maxThreads_;
    const std::chrono::milliseconds idleTimeout_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::deque<std::function<void()>> jobs_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    bool spinning_ = false;               // a worker is looking out for the next job
    std::atomic<std::size_t> queued_{0};  // jobs_.size(), read without the lock
    bool stopping_ = false;
};

}  // namespace quarzel::server
