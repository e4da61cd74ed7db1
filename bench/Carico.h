/*
 * Runs simulated terminals on one thread each and reports how long their requests took. Terminali
 * holds the threads at a barrier until their set-up is done, joins them and has Tempi print. The
 * terminals share that one Tempi, which takes samples under a mutex, while an Http object keeps
 * its own socket and receive buffer. A refusal is read from the body by Accettato; a transport
 * failure or a status other than 200 is an exception, which ends that terminal.
 */
#pragma once
// What the load generators share: timings per route, a keep-alive HTTP
// connection, and terminals started together.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quarzel::bench {

using Clock = std::chrono::steady_clock;

struct Tempi {
    std::string contata = "InputCollo";  // the route whose scans are counted
    std::mutex mutex;
    std::map<std::string, std::vector<double>> ms;
    std::atomic<int> rifiutati{0};
    void Aggiungi(const std::string& route, double v) {
        std::lock_guard g(mutex);
        ms[route].push_back(v);
    }
    // Takes no lock and sorts the samples in place, so it must run after the terminals are joined.
    void Stampa(double secondi) {
        std::size_t scansioni = 0;
        for (auto& [route, v] : ms) {
            std::sort(v.begin(), v.end());
            // The rank is p times the count, rounded down and held to the last index: with 10
            // samples q(0.5) reads index 5 and q(0.99) index 9. Aggiungi creates a route together
            // with its first sample, so v is not empty here.
            auto q = [&](double p) { return v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))]; };
            std::printf("route %s %zu %.3f %.3f\n", route.c_str(), v.size(), q(0.5), q(0.99));
            if (route == contata) scansioni = v.size();
        }
        std::printf("scans_per_s %.1f\nrefused %d\n", scansioni / secondi, rifiutati.load());
    }
};

inline double Dal(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

class Http {
public:
    explicit Http(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect failed");
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Http() { close(fd_); }
    std::string Post(const std::string& path, const std::string& body) {
        std::string req = "POST " + path +
                          " HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\nAccept: application/json\r\n"
                          "Content-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
        // send may take only part of the request, so the loop goes on from off. MSG_NOSIGNAL turns
        // a closed peer into an error here instead of a SIGPIPE that would end the process.
        for (std::size_t off = 0; off < req.size();) {
            ssize_t n = send(fd_, req.data() + off, req.size() - off, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            off += static_cast<std::size_t>(n);
        }
        std::size_t end;
        while ((end = buf_.find("\r\n\r\n")) == std::string::npos) Leggi();
        std::string head = buf_.substr(0, end);
        std::size_t len = 0;
        // p stands on the line break before a header: the name starts at p + 2 and the value at p
        // + 17, past the 15 characters compared. Without that header len stays 0.
        for (auto p = head.find("\r\n"); p != std::string::npos; p = head.find("\r\n", p + 2)) {
            if (strncasecmp(head.c_str() + p + 2, "Content-Length:", 15) == 0)
                len = std::stoul(head.substr(p + 17));
        }
        while (buf_.size() < end + 4 + len) Leggi();
        std::string out = buf_.substr(end + 4, len);
        // Bytes after this answer stay in the buffer for the next Post.
        buf_.erase(0, end + 4 + len);
        if (head.compare(0, 12, "HTTP/1.1 200") != 0) throw std::runtime_error(head.substr(0, 40) + " " + out);
        return out;
    }

private:
    void Leggi() {
        char b[16384];
        ssize_t n = recv(fd_, b, sizeof b, 0);
        if (n <= 0) throw std::runtime_error("connection closed");
        buf_.append(b, static_cast<std::size_t>(n));
    }
    int fd_;
    std::string buf_;
};

inline bool Accettato(const std::string& risposta) { return risposta.find(R"("Status":"1")") != std::string::npos; }

// Runs `terminale(t, pronto)` for every terminal at once; each calls
// `pronto()` when its set-up is done, and the wall time counts from the
// moment all are ready. Prints the figures.
inline int Terminali(int primo, int quanti, Tempi& tempi,
              const std::function<void(int, const std::function<void()>&)>& terminale) {
    Clock::time_point t0;
    // The completion step runs when all have arrived and before any is released, so t0 is set
    // ahead of the measured requests. Each terminal may call pronto once; a second call would wait
    // for another round.
    std::barrier via(quanti, [&t0]() noexcept { t0 = Clock::now(); });
    std::vector<std::thread> fili;
    std::atomic<int> errori{0};
    for (int t = primo; t < primo + quanti; ++t)
        fili.emplace_back([&, t] {
            bool arrivato = false;
            try {
                terminale(t, [&] {
                    arrivato = true;
                    via.arrive_and_wait();
                });
            } catch (const std::exception& e) {
                std::fprintf(stderr, "terminal %d: %s\n", t, e.what());
                ++errori;
                // A terminal that fails before pronto leaves the barrier, or the others would wait
                // for it without end.
                if (!arrivato) via.arrive_and_drop();
            }
        });
    for (auto& f : fili) f.join();
    tempi.Stampa(Dal(t0) / 1000.0);
    return errori ? 1 : 0;
}


}  // namespace quarzel::bench
