/*
 * Runs the server as a child process on a pipe or a pseudo-terminal and collects what it prints. A
 * reader thread appends to output_ under mutex_ and notifies changed_, on which WaitForOutput
 * sleeps, while the test's thread sends signals or keys and reaps the child. RunningServer joins
 * the pieces: temporary home, free port, INI file, start, then a wait for the start-up line.
 */
#include "support/ServerProcess.h"
#include "support/TestDatabases.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace quarzel::test {

TempDir::TempDir() {
    // mkdtemp replaces the X characters in place, so afterwards pattern holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "quarzel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The overload with an error code is used because an exception must not leave a destructor.
    std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::filesystem::path& relative, std::string_view content) const {
    auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << content;
}

std::uint16_t FreePort() {
    int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    int off = 0;
    // With IPV6_V6ONLY off the socket covers IPv4 as well, so the chosen port suits a server
    // listening on either.
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_any;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin6_port);
}

std::filesystem::path ServerExecutable() { return QUARZEL_SERVER_EXECUTABLE; }

ServerProcess::ServerProcess(Options options) {
    std::filesystem::path executable = options.executable.empty() ? ServerExecutable() : options.executable;
    std::vector<std::string> args{executable.string(), "--home", options.home.string()};
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
    // argv and envp point into the strings of args and environment, so neither vector may change
    // until the child has started.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        // The comparison includes the "=": an override of HOME drops "HOME=/root" but keeps
        // "HOMEPAGE=x". Overridden entries are left out here and added again below only if their
        // value is not empty, which is how a variable gets removed.
        for (const auto& [name, value] : options.environment) replaced = replaced || entry.starts_with(name + "=");
        if (!replaced) environment.emplace_back(entry);
    }
    for (const auto& [name, value] : options.environment)
        if (!value.empty()) environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    if (options.terminal) {
        int master = -1;
        pid_ = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "forkpty");
        if (pid_ == 0) {
            execve(argv[0], argv.data(), envp.data());
            // Reached only when execve fails. _exit skips the exit handlers and stream buffers
            // that the fork copied from the test; WaitExit then reports 127.
            _exit(127);
        }
        outFd_ = master;
    } else {
        int out[2];
        // The copies made by dup2 lose the close-on-exec flag, so the child keeps only those. The
        // parent closes its own write end after the spawn, since otherwise ReadOutput would never
        // see the end of the output.
        if (pipe2(out, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none;
        sigemptyset(&none);
        // A child inherits the signal mask; with an empty one the server receives signals even if
        // the test's thread blocks them.
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
        int rc = posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            throw std::system_error(rc, std::generic_category(), "posix_spawn");
        }
        outFd_ = out[0];
    }
    reader_ = std::thread([this] { ReadOutput(); });
}

ServerProcess::~ServerProcess() {
    if (Running()) {
        ::kill(pid_, SIGKILL);
        WaitExit(std::chrono::seconds(10));
    }
    // The reader ends once the child's side of the pipe or terminal is closed, so the child is
    // killed first, and the descriptor is closed only when no thread reads it any more.
    if (reader_.joinable()) reader_.join();
    if (outFd_ >= 0) ::close(outFd_);
}

void ServerProcess::ReadOutput() {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(outFd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // On Linux a pseudo-terminal reports an error rather than end of file once its other side
        // is closed, so both count as the end.
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        output_.append(buf, static_cast<std::size_t>(n));
        changed_.notify_all();
    }
}

// Searches everything printed since the start, so text that is already there, even from before an
// earlier wait, returns true immediately.
bool ServerProcess::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return output_.find(text) != std::string::npos; });
}

std::string ServerProcess::Output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

std::vector<std::string> ServerProcess::OutputLines() const {
    std::vector<std::string> lines;
    std::istringstream in(Output());
    for (std::string line; std::getline(in, line);) {
        // A terminal turns each "\n" into "\r\n"; dropping the "\r" gives the same lines in both
        // modes.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

void ServerProcess::Signal(int signal) { ::kill(pid_, signal); }

void ServerProcess::Type(std::string_view keys) {
    [[maybe_unused]] auto n = ::write(outFd_, keys.data(), keys.size());
}

std::optional<int> ServerProcess::WaitExit(std::chrono::milliseconds timeout) {
    // A reaped process cannot be waited for again, so the first result is kept.
    if (exitCode_) return exitCode_;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // Death by signal is reported as the shell does: SIGKILL, 9, gives 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        // Checked after waitpid, so a timeout of 0 still looks once; Running depends on that.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool ServerProcess::Running() { return !exitCode_ && !WaitExit(std::chrono::milliseconds(0)); }

namespace {
ServerProcess::Options Prepared(const TempDir& home, std::uint16_t port,
                                const std::function<void(const TempDir&)>& prepare, bool terminal) {
    home.Write("ParametriQuarzelFerrant.ini", "[CONFIG]\r\nPorta=" + std::to_string(port) +
                                                  "\r\n[FIREBIRD]\r\nPassword=" + TestDbPassword() + "\r\n");
    // Runs after the INI file is written, so prepare can replace it.
    if (prepare) prepare(home);
    return {.home = home.Path(), .terminal = terminal};
}
}  // namespace

// Members are built in the order home, port, process, so Prepared receives a finished folder and
// port. Destruction runs the other way: the server is gone before its home is deleted.
RunningServer::RunningServer(const std::function<void(const TempDir&)>& prepare, bool terminal)
    : port(FreePort()), process(Prepared(home, port, prepare, terminal)) {
    if (!process.WaitForOutput("Press ESC to stop the server"))
        throw std::runtime_error("the server did not start:\n" + process.Output());
}

std::string RunningServer::Log() const {
    std::ifstream in(home.Path() / "logs" / "QuarzelSrv.log", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf() << process.Output();
    return text.str();
}

}  // namespace quarzel::test
