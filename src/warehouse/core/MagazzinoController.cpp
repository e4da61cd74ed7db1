/*
 * Opens the archives a request needs, closes them when its step is done, and prepares the lookup
 * of the operator's messages. Opening stops at the first archive that is not configured and names
 * it in `mancante`, which a caller has to test before it uses the pointers.
 */
#include "warehouse/core/MagazzinoController.h"

#include <spdlog/spdlog.h>

#include "users/LumbIni22.h"

namespace quarzel::warehouse {

TArchiviDitta ApriArchiviDitta(const platform::ServerEnvironment& env, int utente, const std::string& ditta,
                               bool conDocumenti) {
    TArchiviDitta a;
    a.archivio = users::ApriArchivioUtente(env, utente, ditta);
    if (!a.archivio) {
        a.mancante = "Archivio di magazzino\rnon configurato\rper la ditta\r" + ditta;
        return a;
    }
    // `documenti` stays null here although `mancante` is empty, so such a caller works on
    // `archivio` alone.
    if (!conDocumenti) return a;
    a.documenti = users::ApriArchivioQnbUtente(env, utente, ditta);
    if (!a.documenti) a.mancante = "Archivio documenti\rnon configurato\rper la ditta\r" + ditta;
    return a;
}

void ChiudiArchivio(db::Connection& archivio) {
    try {
        archivio.Close();
    } catch (const std::exception& e) {
        if (!db::IsLostConnection(e)) throw;
        spdlog::warn("Chiusura di {}: connessione persa ({})", archivio.DatabaseName(), e.what());
    }
}

TTestiMessaggi TMagazzinoController::Testi(int utente) const {
    const auto& env = Context.env;
    // The lambda runs after this method has returned, so it refers to the environment object, not
    // to a local.
    return TTestiMessaggi(
        [&env] {
            users::TLumbIni22 ini(env, users::kIniTerminali, env.home.string());
            return ini.DatabaseOsvelUser();
        },
        utente);
}

}  // namespace quarzel::warehouse
