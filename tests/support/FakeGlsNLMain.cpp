// The fake GLS Netherlands label service on a port of this machine, for
// trying GLS NL labels by hand: it prints every request it receives, the
// password masked. Set [CORRIERI] GLSNL_URL to the address it prints.
// Usage: quarzel-fake-glsnl PORT [APIKEY USERNAME PASSWORD]   (stops on Ctrl-C)
#include <boost/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "support/FakeGlsNL.h"

namespace {
std::string Mascherato(const std::string& corpo) {
    boost::system::error_code ec;
    auto v = boost::json::parse(corpo, ec);
    if (ec || !v.is_object()) return "(corpo non JSON, " + std::to_string(corpo.size()) + " byte)";
    if (auto* password = v.get_object().if_contains("password")) *password = "****";
    return boost::json::serialize(v);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 5) {
        std::fprintf(stderr, "usage: quarzel-fake-glsnl PORT [APIKEY USERNAME PASSWORD]\n");
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    auto fake = argc == 5 ? std::make_unique<quarzel::test::FakeGlsNL>(argv[2], argv[3], argv[4], port)
                          : std::make_unique<quarzel::test::FakeGlsNL>("f4k3-k3y-0001", "glsuser", "Gls-s3gr3t0!", port);
    std::printf("GLS NL finto su %s (utente %s; test %s, produzione %s)\n", fake->Indirizzo().c_str(),
                fake->username.c_str(), quarzel::test::FakeGlsNL::kCreaTest, quarzel::test::FakeGlsNL::kCreaProduzione);
    std::fflush(stdout);
    std::size_t viste = 0;
    for (;;) {
        auto ricevute = fake->Ricevute();
        for (; viste < ricevute.size(); ++viste) {
            const auto& r = ricevute[viste];
            std::printf("%s %s\n%s\n", r.method.c_str(), r.target.c_str(), Mascherato(r.body).c_str());
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}
