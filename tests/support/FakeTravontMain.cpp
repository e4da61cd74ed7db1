// The fake shipment service on a port of this machine, for trying the
// shipment side by hand: it prints every request it receives. With a
// folder, a shipment read back from the service ("spedizione_completa/<NR>")
// is the file <NR>.json of that folder (the "spedizione" object), read at
// each request, so editing it is a change on the service.
// Usage: quarzel-fake-travont PORT USER PASSWORD [FOLDER]   (stops on Ctrl-C)
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/FakeTravont.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: quarzel-fake-travont PORT USER PASSWORD [FOLDER]\n");
        return 2;
    }
    quarzel::test::FakeTravont fake(argv[2], argv[3], "token-di-prova", static_cast<std::uint16_t>(std::atoi(argv[1])));
    if (argc == 5) {
        const std::filesystem::path cartella = argv[4];
        fake.Spedizioni([&fake, cartella](const quarzel::test::RichiestaRicevuta& r) {
            const std::string prefisso = "/spedizioni/spedizione_completa/";
            if (r.method != "GET" || !r.target.starts_with(prefisso)) return fake.Servizio(r);
            const std::string pratica = r.target.substr(prefisso.size());
            std::ifstream in(cartella / (pratica + ".json"), std::ios::binary);
            if (pratica.find('/') != std::string::npos || !in)
                return quarzel::test::RispostaFinta{200, "OK", R"({"Success":false,"Err_Message":"Pratica sconosciuta"})"};
            const std::string copia{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            return quarzel::test::RispostaFinta{200, "OK", R"({"Success":true,"spedizione":)" + copia + "}"};
        });
    }
    std::printf("Travont finto su %s\n", fake.Indirizzo().c_str());
    std::fflush(stdout);
    std::size_t visti = 0;
    for (;;) {
        auto ricevute = fake.Ricevute();
        for (; visti < ricevute.size(); ++visti) {
            const auto& r = ricevute[visti];
            std::printf("%s %s\n%s\n\n", r.method.c_str(), r.target.c_str(), r.target == "/login" ? "(credenziali)" : r.body.c_str());
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}
