// The fake BRT shipment service on a port of this machine, for trying BRT
// labels by hand: it prints every request it receives, the account's
// password masked. Set [CORRIERI] BRT_URL to the address it prints.
// Usage: quarzel-fake-brt PORT [USERID PASSWORD]   (default account 1020304; stops on Ctrl-C)
#include <boost/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "support/FakeBrt.h"

namespace {
std::string Mascherato(const std::string& corpo) {
    boost::system::error_code ec;
    auto v = boost::json::parse(corpo, ec);
    if (ec || !v.is_object()) return "(corpo non JSON, " + std::to_string(corpo.size()) + " byte)";
    if (auto* account = v.get_object().if_contains("account"); account && account->is_object())
        if (auto* password = account->get_object().if_contains("password")) *password = "****";
    return boost::json::serialize(v);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: quarzel-fake-brt PORT [USERID PASSWORD]\n");
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    auto fake = argc == 4 ? std::make_unique<quarzel::test::FakeBrt>(argv[2], argv[3], port)
                          : std::make_unique<quarzel::test::FakeBrt>("1020304", "Brt-s3gr3t0!", port);
    std::printf("BRT finto su %s (utente %s)\n", fake->Indirizzo().c_str(), fake->userID.c_str());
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
