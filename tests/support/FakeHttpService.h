#pragma once
// A real HTTP server on a loopback port standing in for another server
// (the shipment service, the print server, a carrier): it records every
// request (method, target, headers, body) and answers from a script, which
// may delay its answer or close the connection without one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quarzel::test {

struct RichiestaRicevuta {
    std::string method, target, body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string Header(std::string_view name) const;  // "" when absent
};

struct RispostaFinta {
    int status = 200;
    std::string reason = "OK";
    std::string body;
    std::chrono::milliseconds ritardo{0};  // wait before answering
    bool chiudi = false;                    // close the connection without an answer
};

class FakeHttpService {
public:
    using Copione = std::function<RispostaFinta(const RichiestaRicevuta&)>;
    explicit FakeHttpService(Copione copione, std::uint16_t port = 0);  // 0: any free port
    ~FakeHttpService();
    FakeHttpService(const FakeHttpService&) = delete;
    FakeHttpService& operator=(const FakeHttpService&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string Indirizzo() const;  // "http://127.0.0.1:<port>/"
    std::vector<RichiestaRicevuta> Ricevute() const;
    void CambiaCopione(Copione copione);

private:
    void Servi();
    void Rispondi(int fd);

    int listen_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    Copione copione_;
    std::vector<RichiestaRicevuta> ricevute_;
    bool stop_ = false;
    std::thread thread_;
};

// A port on which nothing listens.
std::uint16_t PortaChiusa();

}  // namespace quarzel::test
