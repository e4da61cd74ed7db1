// Sends one local shipment to the shipment service as the back office's
// confirmation will: the data module of the home, the send components, the
// practice number stored with the shipment.
// Usage: quarzel-invia-spedizione --home DIR ID
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "db/Firebird.h"
#include "db/Pool.h"
#include "platform/Home.h"
#include "platform/Settings.h"
#include "shipments/data/DMFerrant.h"
#include "shipments/service/Componenti.h"

using namespace quarzel;

int main(int argc, char** argv) {
    std::string home, id;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--home" && i + 1 < argc)
            home = argv[++i];
        else
            id = a;
    }
    if (id.empty()) {
        std::fprintf(stderr, "usage: quarzel-invia-spedizione [--home DIR] ID\n");
        return 2;
    }
    int esito = 1;
    try {
        auto env = platform::LoadServerEnvironment(platform::ResolveHome(home.empty() ? std::nullopt : std::optional<std::filesystem::path>(home)));
        auto dm = shipments::CreaDataModuleFerrant(env);
        {
            shipments::TInviaSpedizioneTravont invio(dm.get());
            shipments::TNotifica n;
            invio.SetSpedizione(std::atoi(id.c_str()), n);
            if (n.Severita != shipments::TSeveritaNotifica::snError) invio.Verifica(n);
            std::string errore;
            if (n.Severita == shipments::TSeveritaNotifica::snError) {
                std::printf("%s\n", n.Testo.c_str());
            } else if (!invio.Esegui(errore)) {
                std::printf("%s\n", errore.c_str());
            } else {
                std::printf("Pratica %s\n", invio.DatiSpediz().Id_Travont.str().c_str());
                esito = 0;
            }
        }
        dm.reset();
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
    }
    db::DrainPool();
    db::fb::Shutdown();
    return esito;
}
