#pragma once
// Threads for actions that block (databases, files, other servers). A job
// starts at once on an idle worker or on a new one, so a slow action never
// delays another; workers idle for a while end by themselves.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace quarzel::server {

class WorkerPool {
public:
    explicit WorkerPool(std::chrono::milliseconds idleTimeout = std::chrono::seconds(60));
    ~WorkerPool();  // waits for the jobs under way
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Submit(std::function<void()> job);
    // Waits until every job has run and every worker has ended.
    void Shutdown();

    std::size_t Threads() const;

private:
    void Work();

    const std::chrono::milliseconds idleTimeout_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::deque<std::function<void()>> jobs_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace quarzel::server
