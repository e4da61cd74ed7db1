/*
 * Runs a small HTTP/1.1 server on one background thread. The constructor opens the socket and
 * starts Servi, which accepts one connection at a time and gives it to Rispondi to read one
 * request, record it, run the script and send the answer. Each connection is closed after its
 * request, so a slow script or delay holds up the clients that follow. mutex_ guards the stop
 * flag, the script and the recorded requests, which other threads reach through the public
 * methods.
 */
#include "support/FakeHttpService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace quarzel::test {

namespace {
// Ignores case, as HTTP header names require. The casts matter because tolower is undefined for
// negative char values.
bool StessoTesto(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// `port` is read and written: 0 lets the kernel pick a free port, and the number actually bound is
// stored back.
int Ascolta(std::uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    int one = 1;
    // Lets a fixed port be bound again soon after a previous run, while old connections are still
    // in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        throw std::runtime_error("bind/listen");
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}
}  // namespace

std::string RichiestaRicevuta::Header(std::string_view name) const {
    // With a repeated header the first one received wins.
    for (const auto& [k, v] : headers)
        if (StessoTesto(k, name)) return v;
    return {};
}

FakeHttpService::FakeHttpService(Copione copione, std::uint16_t port) : port_(port), copione_(std::move(copione)) {
    // Listening starts before the thread does, so port_ is final and clients can already connect
    // when the constructor returns.
    listen_ = Ascolta(port_);
    thread_ = std::thread([this] { Servi(); });
}

FakeHttpService::~FakeHttpService() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // The lock must be released before the join, since Servi takes it to read stop_. The join also
    // waits for an answer in progress, its delay included.
    thread_.join();
    ::close(listen_);
}

std::string FakeHttpService::Indirizzo() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::vector<RichiestaRicevuta> FakeHttpService::Ricevute() const {
    std::lock_guard lock(mutex_);
    return ricevute_;
}

void FakeHttpService::CambiaCopione(Copione copione) {
    std::lock_guard lock(mutex_);
    copione_ = std::move(copione);
}

void FakeHttpService::Servi() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
        }
        pollfd p{listen_, POLLIN, 0};
        // The 50 ms limit bounds how long an idle server takes to notice stop_.
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        Rispondi(fd);
        ::close(fd);
    }
}

void FakeHttpService::Rispondi(int fd) {
    std::string dati;
    char buf[8192];
    std::size_t fineHeader;
    // Appends whatever has arrived to `dati`. False means five seconds of silence, a closed
    // connection or an error, and the request is then dropped unrecorded and unanswered.
    auto leggi = [&] {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        dati.append(buf, static_cast<std::size_t>(n));
        return true;
    };
    while ((fineHeader = dati.find("\r\n\r\n")) == std::string::npos)
        if (!leggi()) return;
    RichiestaRicevuta r;
    std::string_view testa(dati.data(), fineHeader);
    auto primaRiga = testa.substr(0, testa.find("\r\n"));
    // The target lies between the first and the last space of the request line, as in "POST /login
    // HTTP/1.1".
    auto s1 = primaRiga.find(' '), s2 = primaRiga.rfind(' ');
    r.method = std::string(primaRiga.substr(0, s1));
    r.target = std::string(primaRiga.substr(s1 + 1, s2 - s1 - 1));
    // Without a Content-Length header the body is taken as empty.
    std::size_t lunghezza = 0;
    for (std::size_t at = primaRiga.size() + 2; at < testa.size();) {
        auto fine = testa.find("\r\n", at);
        if (fine == std::string_view::npos) fine = testa.size();
        auto riga = testa.substr(at, fine - at);
        auto due = riga.find(':');
        if (due != std::string_view::npos) {
            std::string nome(riga.substr(0, due)), valore(riga.substr(due + 1));
            while (!valore.empty() && valore.front() == ' ') valore.erase(0, 1);
            if (StessoTesto(nome, "Content-Length")) lunghezza = std::stoul(valore);
            r.headers.emplace_back(std::move(nome), std::move(valore));
        }
        at = fine + 2;
    }
    // The 4 is the blank line's "\r\n\r\n". Part of the body may have come with the headers, so
    // only the remainder is awaited.
    while (dati.size() < fineHeader + 4 + lunghezza)
        if (!leggi()) return;
    r.body = dati.substr(fineHeader + 4, lunghezza);
    Copione copione;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the script runs, so a client that has its answer, or was cut off by
        // `chiudi`, finds its request in Ricevute.
        ricevute_.push_back(r);
        copione = copione_;
    }
    // Runs on a copy outside the lock, so a script may itself call Ricevute or CambiaCopione.
    RispostaFinta risposta = copione(r);
    if (risposta.ritardo.count() > 0) std::this_thread::sleep_for(risposta.ritardo);
    if (risposta.chiudi) return;
    std::string out = "HTTP/1.1 " + std::to_string(risposta.status) + " " + risposta.reason +
                      "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                      std::to_string(risposta.body.size()) + "\r\nConnection: close\r\n\r\n" + risposta.body;
    for (std::size_t at = 0; at < out.size();) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that
        // has gone into an error return instead of a SIGPIPE that would end the process.
        ssize_t n = ::send(fd, out.data() + at, out.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

// Takes a port chosen by the kernel and releases it at once, so the number is a real one that was
// free.
std::uint16_t PortaChiusa() {
    std::uint16_t port = 0;
    int fd = Ascolta(port);
    ::close(fd);
    return port;
}

}  // namespace quarzel::test
