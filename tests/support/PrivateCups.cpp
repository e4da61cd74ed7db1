/*
 * Provides both ends of a print job: a cupsd process working in its own folder and a listener
 * thread that plays the printer. AddRawQueue ties a queue to a listener's port; jobs printed there
 * reach Serve, which gathers the bytes of a connection, and WaitJobs hands them to the test. The
 * command line tools find the scheduler through CUPS_SERVER, which is set for the whole process,
 * so only one PrivateCups can be in use at a time.
 */
#include "support/PrivateCups.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace quarzel::test {

FakeLabelPrinter::FakeLabelPrinter() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0)
        throw std::runtime_error("fake printer: cannot listen");
    // The bind asked for port 0, so the number the kernel chose has to be read back. Listening
    // starts before the thread does, so clients can connect as soon as the constructor returns.
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

FakeLabelPrinter::~FakeLabelPrinter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The lock is released before the join because Serve takes the same mutex to see the flag;
    // holding it here would deadlock.
    thread_.join();
    ::close(fd_);
}

void FakeLabelPrinter::Serve() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        pollfd p{fd_, POLLIN, 0};
        // Waking every 50 ms lets the loop notice stopping_ even when nobody connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        std::string job;
        char buf[4096];
        for (;;) {
            pollfd q{c, POLLIN, 0};
            // A sender that stays silent for 10 seconds ends its job with what has arrived.
            // Connections are served one after another, and a job becomes visible only when its
            // connection is finished.
            if (::poll(&q, 1, 10000) <= 0) break;
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            job.append(buf, static_cast<std::size_t>(n));
        }
        ::close(c);
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        changed_.notify_all();
    }
}

std::vector<std::string> FakeLabelPrinter::WaitJobs(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The count covers all jobs since construction, not new ones: after two jobs, waiting for one
    // more means asking for 3. The result is a copy of the whole list.
    changed_.wait_for(lock, timeout, [&] { return jobs_.size() >= count; });
    return jobs_;
}

PrivateCups::PrivateCups() {
    auto d = dir_.Path().string();
    for (const char* sub : {"root", "spool", "tmp", "cache", "state", "log"})
        std::filesystem::create_directories(dir_.Path() / sub);
    // The backends run as user lp and must reach the folder.
    for (auto& entry : std::filesystem::recursive_directory_iterator(dir_.Path()))
        std::filesystem::permissions(entry.path(), std::filesystem::perms(0755));
    // The iterator above visits only what lies inside the folder, and mkdtemp created the folder
    // itself open to its owner alone.
    std::filesystem::permissions(dir_.Path(), std::filesystem::perms(0755));
    socket_ = d + "/cups.sock";
    dir_.Write("cupsd.conf", "Listen " + socket_ +
                                 "\nBrowsing No\nWebInterface No\nPreserveJobFiles No\nPreserveJobHistory No\n"
                                 "LogLevel warn\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n");
    dir_.Write("cups-files.conf", "ServerRoot " + d + "/root\nRequestRoot " + d + "/spool\nTempDir " + d +
                                      "/tmp\nCacheDir " + d + "/cache\nStateDir " + d + "/state\nErrorLog " + d +
                                      "/log/error_log\nAccessLog " + d + "/log/access_log\nPageLog " + d +
                                      "/log/page_log\n");
    std::string conf = d + "/cupsd.conf", files = d + "/cups-files.conf";
    // -f keeps cupsd in the foreground, so pid_ remains the process that the destructor stops and
    // waits for.
    std::array<char*, 7> argv{const_cast<char*>("/usr/sbin/cupsd"), const_cast<char*>("-f"), const_cast<char*>("-c"),
                              conf.data(), const_cast<char*>("-s"), files.data(), nullptr};
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start cupsd");
    setenv("CUPS_SERVER", socket_.c_str(), 1);
    // The scheduler needs time to open its socket, so lpstat is asked up to 200 times with 25 ms
    // pauses, at least 5 seconds in all, before giving up.
    for (int i = 0; i < 200; ++i) {
        FILE* p = popen("lpstat -r 2>/dev/null", "r");
        char line[128] = {};
        bool running = p && fgets(line, sizeof line, p) && std::string(line).find("scheduler is running") == 0;
        if (p) pclose(p);
        if (running) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    throw std::runtime_error("the private CUPS scheduler did not start");
}

PrivateCups::~PrivateCups() {
    // Jobs are cancelled while the scheduler still runs and CUPS_SERVER still points at it. A
    // failing cancel is ignored, as the shutdown must go on.
    for (const auto& q : queues_) std::system(("cancel -a -x " + q + " >/dev/null 2>&1").c_str());
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status;
        ::waitpid(pid_, &status, 0);
    }
    unsetenv("CUPS_SERVER");
}

// Throws when the shell reports anything but exit status 0, so a queue command that fails stops
// the test at once.
void PrivateCups::Run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

void PrivateCups::AddRawQueue(const std::string& name, std::uint16_t port) {
    Run("lpadmin -p " + name + " -v socket://127.0.0.1:" + std::to_string(port));
    Run("cupsenable " + name);
    Run("cupsaccept " + name);
    queues_.push_back(name);
}

// A disabled queue still accepts jobs but holds them; a rejecting queue refuses new ones.
void PrivateCups::Disable(const std::string& name) { Run("cupsdisable " + name); }
void PrivateCups::Reject(const std::string& name) { Run("cupsreject " + name); }

}  // namespace quarzel::test
