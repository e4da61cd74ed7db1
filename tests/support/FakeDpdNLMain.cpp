// The fake DPD Netherlands login and shipment services on a port of this
// machine, for trying DPD NL labels by hand: it prints every request it
// receives, the password and the token masked. Set [CORRIERI]
// DPDNL_URL_STAGE and DPDNL_URL_LIVE to the address it prints.
// Usage: quarzel-fake-dpdnl PORT [DELISID PASSWORD]   (stops on Ctrl-C)
#include <pugixml.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>

#include "support/FakeDpdNL.h"

namespace {
std::string Mascherato(const std::string& corpo) {
    pugi::xml_document doc;
    if (!doc.load_buffer(corpo.data(), corpo.size(), pugi::parse_default | pugi::parse_declaration,
                         pugi::encoding_utf8))
        return "(corpo non XML, " + std::to_string(corpo.size()) + " byte)";
    // By local name, whatever the prefix: <password> of getAuth, <authToken> of the authentication header.
    for (const auto& trovato : doc.select_nodes("//*[local-name()='password' or local-name()='authToken']"))
        trovato.node().text().set("****");
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: quarzel-fake-dpdnl PORT [DELISID PASSWORD]\n");
        return 2;
    }
    using quarzel::test::FakeDpdNL;
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    auto fake = argc == 4 ? std::make_unique<FakeDpdNL>(argv[2], argv[3], port)
                          : std::make_unique<FakeDpdNL>("dpdnl-demo", "Dpd-s3gr3t0!", port);
    std::printf("DPD NL finto su %s (delisId %s; stage %s %s, live %s %s)\n", fake->Indirizzo().c_str(),
                fake->delisId.c_str(), FakeDpdNL::kLoginStage, FakeDpdNL::kShipmentStage, FakeDpdNL::kLoginLive,
                FakeDpdNL::kShipmentLive);
    std::fflush(stdout);
    std::size_t viste = 0;
    for (;;) {
        auto ricevute = fake->Ricevute();
        for (; viste < ricevute.size(); ++viste) {
            const auto& r = ricevute[viste];
            std::printf("%s %s SOAPAction: %s\n%s\n", r.method.c_str(), r.target.c_str(),
                        r.Header("SOAPAction").c_str(), Mascherato(r.body).c_str());
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}
