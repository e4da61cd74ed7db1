#include "platform/Console.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace quarzel::platform {

namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// The terminal switched to single keys without echo for as long as we read it.
class RawTerminal {
public:
    RawTerminal() {
        if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios raw = saved_;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~RawTerminal() {
        if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

// Only a foreground process may read its terminal; a background one would be
// stopped by SIGTTIN.
bool OwnsTerminal() { return isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp(); }

bool InputWithin(int milliseconds) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, milliseconds) > 0 && (p.revents & POLLIN);
}

}  // namespace

void BlockStopSignals() {
    sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

StopReason WaitForStop() {
    sigset_t set = StopSignals();
    int sfd = signalfd(-1, &set, SFD_CLOEXEC);
    if (sfd < 0) throw std::system_error(errno, std::generic_category(), "signalfd");

    bool console = OwnsTerminal();
    std::optional<RawTerminal> raw;
    if (console) raw.emplace();
    StopReason reason = StopReason::Signal;
    for (;;) {
        pollfd fds[2] = {{sfd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        int n = poll(fds, console ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info;
            [[maybe_unused]] auto r = read(sfd, &info, sizeof info);
            reason = StopReason::Signal;
            break;
        }
        if (console && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char c;
            if (read(STDIN_FILENO, &c, 1) != 1) {
                console = false;  // terminal gone: keep serving until a signal
                continue;
            }
            if (c != 27) continue;
            // ESC alone is the key; ESC followed at once by more bytes is an
            // escape sequence (arrow and function keys), which is read and ignored.
            if (!InputWithin(30)) {
                reason = StopReason::EscapeKey;
                break;
            }
            char sink[64];
            while (InputWithin(5) && read(STDIN_FILENO, sink, sizeof sink) > 0) {
            }
        }
    }
    raw.reset();
    close(sfd);
    return reason;
}

}  // namespace quarzel::platform
