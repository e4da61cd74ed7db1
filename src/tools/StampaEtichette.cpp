// Produces the labels of one shipment as the back office's confirmation
// will: the engine of its arrival terminal's label type loads and checks
// it, stores one label per parcel in the label archive and marks the
// shipment (a shipment already labelled is refused); with --tiravon the stored labels are then sent to that print
// server's printer.
// Usage: quarzel-stampa-etichette [--home DIR] [--tiravon URL --stampante N] ID
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "labels/EtichetteSpedizione.h"
#include "labels/TiravonPrintClient.h"
#include "platform/Settings.h"
#include "shipments/data/DMFerrant.h"
#include "shipments/data/SpedizioniDB.h"
#include "tools/ConDataModule.h"
#include "users/KvrDBUtility.h"

using namespace quarzel;

namespace {

// Loads, checks, stores and marks; the engine's messages on failure.
int Etichette(shipments::TDataModuleFerrant& dm, const platform::ServerEnvironment& env, std::int32_t id,
              const std::string& tiravon, std::int64_t stampante) {
    auto t = users::CreaTransazione(dm.DatabaseFerrant, {2});
    shipments::TComponentDB base(*t, *t, &dm);
    shipments::TSpedizDB spediz(base);
    shipments::TTerminalDB terminal(base);
    shipments::TSpedizRecord s;
    shipments::TTerminalRecord arrivo;
    if (!spediz.Carica(id, s)) {
        std::printf("Spedizione ID %d non trovata\n", id);
        return 1;
    }
    if (!terminal.Carica(s.TerminalDiArrivo, arrivo)) {
        std::printf("Terminal di arrivo \"%s\" non trovato in archivio\n", s.TerminalDiArrivo.str().c_str());
        return 1;
    }
    // A shipment already labelled is not labelled again. Labels stored for
    // a shipment that is not marked labelled (its commit failed after the
    // label archive's) are made again in place: that completes the print.
    shipments::TVerificaStatusTarvel verifica(&dm);
    shipments::TStatusTarvel status{};
    if (verifica.Get(id, status) && status != shipments::TStatusTarvel::splNessunaStampa && s.Stampato_Tarvel) {
        std::printf("Questa spedizione risulta essere già presente in Tarvel\n");
        return 1;
    }
    t->Rollback();
    labels::TEtichetteSpedizione etichette(&dm);
    if (!etichette.Esegui(id, arrivo.TipoEticTarvel, arrivo.Codice.str())) {
        std::printf("%s\n", etichette.Errore.c_str());
        return 1;
    }
    const auto* engine = etichette.Engine();
    std::printf("Etichette della spedizione %d nell'archivio etichette (testata %d):\n", id, engine->ZembraT().Id);
    for (const auto& r : engine->ZembraR()) std::printf("  riga %d, cartone %s\n", r.Riga, r.CodiceCartone.str().c_str());

    if (tiravon.empty()) return 0;
    labels::TTarvelTiravonPrintClient client;
    client.ServerURL = tiravon;
    client.Operatore = dm.GetNumUser();
    client.Ditta = dm.NomeProgetto();
    client.NumeroStampante = stampante;
    client.Limiti = env.stampa;
    client.RichiediCheck();
    for (const auto& r : engine->ZembraR()) {
        client.RichiediStampa(r.Report_Etichetta);
        std::printf("  cartone %s inviato alla stampante %lld\n", r.CodiceCartone.str().c_str(),
                    static_cast<long long>(stampante));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string home, id, tiravon;
    std::int64_t stampante = 1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--home" && i + 1 < argc)
            home = argv[++i];
        else if (a == "--tiravon" && i + 1 < argc)
            tiravon = argv[++i];
        else if (a == "--stampante" && i + 1 < argc)
            stampante = std::atoll(argv[++i]);
        else
            id = a;
    }
    if (id.empty()) {
        std::fprintf(stderr, "usage: quarzel-stampa-etichette [--home DIR] [--tiravon URL --stampante N] ID\n");
        return 2;
    }
    return tools::ConDataModule(home, [&](shipments::TDataModuleFerrant& dm, const platform::ServerEnvironment& env) {
        return Etichette(dm, env, std::atoi(id.c_str()), tiravon, stampante);
    });
}
