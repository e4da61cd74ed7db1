#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace quarzel::platform {

namespace {

// Owns what posix_spawn needs and frees it on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// A descriptor that becomes readable when the child ends, or -1 where the
// kernel has none (the wait then polls).
int PidDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Whether the child ended before the deadline; reaps it when it did.
bool WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    int pidfd = PidDescriptor(pid);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            if (pidfd >= 0) ::close(pidfd);
            return true;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            if (pidfd >= 0) ::close(pidfd);
            return false;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 20)));
        }
    }
}

}  // namespace

ProcessOutcome RunProcess(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    if (argv.empty() || argv[0].empty()) return {ProcessOutcome::Kind::NotStarted, "nessun programma"};
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    SpawnSetup setup;
    // No terminal: the standard descriptors on /dev/null, a new session.
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    // Our sockets and files stay ours.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    // The server blocks its stop signals and ignores SIGPIPE; the program
    // starts with none blocked and every one at its default.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ);
    if (rc != 0) return {ProcessOutcome::Kind::NotStarted, std::strerror(rc)};

    if (WaitUntil(pid, std::chrono::steady_clock::now() + limit)) return {};
    // The program leads its own session and process group: kill all of it.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return {ProcessOutcome::Kind::TimedOut, {}};
}

}  // namespace quarzel::platform
