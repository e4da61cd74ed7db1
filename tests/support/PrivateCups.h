#pragma once
// A private CUPS scheduler for tests, started without systemd from its own
// configuration in a temporary folder, and a fake network label printer: a
// TCP listener on a loopback port that keeps the bytes of every job, as a
// real label printer takes raw ZPL on port 9100.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ServerProcess.h"

namespace quarzel::test {

class FakeLabelPrinter {
public:
    FakeLabelPrinter();
    ~FakeLabelPrinter();
    FakeLabelPrinter(const FakeLabelPrinter&) = delete;
    FakeLabelPrinter& operator=(const FakeLabelPrinter&) = delete;
    std::uint16_t Port() const { return port_; }
    // The jobs received so far once there are at least `count` (each
    // connection's bytes until it closed), or what there is after the timeout.
    std::vector<std::string> WaitJobs(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    void Serve();
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> jobs_;
    bool stopping_ = false;
};

class PrivateCups {
public:
    // Starts the scheduler and points this process (and the processes it
    // starts) at it through CUPS_SERVER.
    PrivateCups();
    ~PrivateCups();  // cancels every job, stops the scheduler
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    const std::string& Socket() const { return socket_; }
    // A raw queue (no driver) whose device is socket://127.0.0.1:port.
    void AddRawQueue(const std::string& name, std::uint16_t port);
    void Disable(const std::string& name);
    void Reject(const std::string& name);

private:
    void Run(const std::string& command);
    TempDir dir_;
    std::string socket_;
    pid_t pid_ = -1;
    std::vector<std::string> queues_;
};

}  // namespace quarzel::test
