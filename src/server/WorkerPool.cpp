#include "server/WorkerPool.h"

#include <spdlog/spdlog.h>

#include <thread>

namespace quarzel::server {

namespace {
constexpr auto kLookout = std::chrono::microseconds(200);
}

WorkerPool::WorkerPool(std::size_t maxThreads, std::chrono::milliseconds idleTimeout)
    : maxThreads_(maxThreads), idleTimeout_(idleTimeout) {}

WorkerPool::~WorkerPool() { Shutdown(); }

void WorkerPool::Submit(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    jobs_.push_back(std::move(job));
    queued_.store(jobs_.size(), std::memory_order_relaxed);
    if (spinning_ && jobs_.size() == 1) return;  // the worker looking out for it takes it
    if (idle_ >= jobs_.size()) {
        wake_.notify_one();
        return;
    }
    if (maxThreads_ != 0 && threads_ >= maxThreads_) return;  // the first worker to be free takes it
    ++threads_;
    lock.unlock();
    try {
        std::thread([this] { Work(); }).detach();
    } catch (const std::system_error& e) {
        // No new thread now: a running worker takes the job when it is free.
        spdlog::error("Cannot start a worker thread: {}", e.what());
        lock.lock();
        --threads_;
        ended_.notify_all();
    }
}

void WorkerPool::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (jobs_.empty() && !stopping_ && !spinning_) {
            // One worker that has just finished looks out for the next job
            // for a moment before sleeping: under a steady stream of requests
            // the next one then starts without waking a thread.
            spinning_ = true;
            lock.unlock();
            auto until = std::chrono::steady_clock::now() + kLookout;
            while (queued_.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            lock.lock();
            spinning_ = false;
        }
        if (jobs_.empty()) {
            if (stopping_) break;
            ++idle_;
            bool woken = wake_.wait_for(lock, idleTimeout_, [this] { return !jobs_.empty() || stopping_; });
            --idle_;
            if (!woken) break;
            continue;
        }
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        queued_.store(jobs_.size(), std::memory_order_relaxed);
        if (!jobs_.empty() && idle_ > 0) wake_.notify_one();  // a job the looking-out worker left
        lock.unlock();
        try {
            job();
        } catch (const std::exception& e) {
            spdlog::error("Unhandled error in a worker: {}", e.what());
        } catch (...) {
            spdlog::error("Unhandled error in a worker");
        }
        job = nullptr;  // what the job holds is released outside the lock
        lock.lock();
    }
    --threads_;
    ended_.notify_all();
}

void WorkerPool::Shutdown() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    ended_.wait(lock, [this] { return threads_ == 0; });
}

std::size_t WorkerPool::Queued() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

std::size_t WorkerPool::Threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

}  // namespace quarzel::server
