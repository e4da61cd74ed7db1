// Sends one local shipment to the shipment service as the back office's
// confirmation will: the data module of the home, the send components, the
// practice number stored with the shipment.
// Usage: quarzel-invia-spedizione --home DIR ID
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "shipments/data/DMFerrant.h"
#include "shipments/service/Componenti.h"
#include "tools/ConDataModule.h"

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
    return tools::ConDataModule(home, [&](shipments::TDataModuleFerrant& dm, const platform::ServerEnvironment&) {
        shipments::TInviaSpedizioneTravont invio(&dm);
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
            return 0;
        }
        return 1;
    });
}
