#pragma once
// Runs the real QuarzelSrv process for a test: a temporary home, a free port,
// its console output collected, signals and key presses sent to it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quarzel::test {

// A directory under /tmp removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    void Write(const std::filesystem::path& relative, std::string_view content) const;

private:
    std::filesystem::path path_;
};

// A TCP port nobody listens on right now.
std::uint16_t FreePort();

// The built server executable.
std::filesystem::path ServerExecutable();

class ServerProcess {
public:
    struct Options {
        std::filesystem::path home;
        std::vector<std::string> extraArgs;
        bool terminal = false;  // run on a pseudo-terminal instead of with stdin from /dev/null
        // Variables set (or, with an empty value, removed) in the server's
        // environment on top of the test's own.
        std::vector<std::pair<std::string, std::string>> environment;
        // Another executable than the built server (e.g. one unpacked from the package).
        std::filesystem::path executable;
    };
    explicit ServerProcess(Options options);
    ~ServerProcess();  // kills the process if it still runs
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Waits until the console output contains `text`.
    bool WaitForOutput(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::string Output() const;
    std::vector<std::string> OutputLines() const;

    void Signal(int signal);
    void Type(std::string_view keys);  // on the pseudo-terminal
    // The exit code, or nullopt if the process still runs after the timeout.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    bool Running();

private:
    void ReadOutput();

    pid_t pid_ = -1;
    int outFd_ = -1;  // output pipe or the pseudo-terminal's master side
    std::optional<int> exitCode_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
};

// A server started in a new temporary home whose INI file sets a free port
// (and the database password of the test databases), ready once its last
// start line is out. `prepare` fills the home before the server starts.
struct RunningServer {
    explicit RunningServer(const std::function<void(const TempDir&)>& prepare = {}, bool terminal = false);
    // Everything the server logged so far: its log file and its console.
    std::string Log() const;
    TempDir home;
    std::uint16_t port;
    ServerProcess process;
};

}  // namespace quarzel::test
