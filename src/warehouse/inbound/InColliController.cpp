#include "warehouse/inbound/InColliController.h"

#include <spdlog/spdlog.h>

#include "users/LumbIni22.h"
#include "warehouse/inbound/InColliClassP.h"

namespace quarzel::warehouse {

using server::ActionDef;
using server::HttpAnswer;

namespace {

// The archives of the company, or the reason they cannot be used.
struct TArchiviDitta {
    std::unique_ptr<db::Connection> archivio, documenti;
    std::string mancante;  // what is not configured, for the operator
};

TArchiviDitta ApriArchiviDitta(const platform::ServerEnvironment& env, int utente, const std::string& ditta) {
    TArchiviDitta a;
    a.archivio = users::ApriArchivioUtente(env, utente, ditta);
    if (!a.archivio) {
        a.mancante = "Archivio di magazzino\rnon configurato\rper la ditta\r" + ditta;
        return a;
    }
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

}  // namespace

template <class Richiesta, class Risposta, class Passo, class Registro>
HttpAnswer TInColliController::Esegui(Passo passo, Registro registro) {
    auto richiesta = BodyAs<Richiesta>();
    if (richiesta.Ditta.empty()) return RenderText("Ditta mancante");

    TBlocchiRichiesta blocchi;  // released only after the archives are closed
    TArchiviDitta ditta = ApriArchiviDitta(Context.env, richiesta.UtenteId, richiesta.Ditta);
    if (!ditta.mancante.empty()) {
        Risposta risposta;
        risposta.Status = "0";
        risposta.Messaggio = ditta.mancante;
        return Render(risposta);
    }
    const auto& env = Context.env;
    TTestiMessaggi testi(
        [&env] {
            users::TLumbIni22 ini(env, users::kIniTerminali, env.home.string());
            return ini.DatabaseOsvelUser();
        },
        richiesta.UtenteId);
    TContestoMagazzino contesto{richiesta.UtenteId, testi, env.regional, &env.pause};
    TArchiviIngresso archivi{*ditta.archivio, *ditta.documenti, contesto};

    Risposta risposta = passo(archivi, blocchi, richiesta);
    if (risposta.Status == "1") RegistraOperazione(archivi.documenti, contesto, registro(richiesta, risposta));
    // A failed commit at close must not be answered as a success. A lost
    // connection there loses only what the step has already answered for:
    // each step commits its writes itself and knows which of them are in.
    ChiudiArchivio(*ditta.documenti);
    ChiudiArchivio(*ditta.archivio);
    return Render(risposta);
}

HttpAnswer TInColliController::InputDoc() {
    return Esegui<TInColliInputDocRequest, TInColliInputDocResponse>(
        [](const TArchiviIngresso& archivi, TBlocchiRichiesta&, const TInColliInputDocRequest& r) {
            return PassoDocumento(archivi, r);
        },
        [](const TInColliInputDocRequest& r, const TInColliInputDocResponse&) { return OperazioneDocumento(r); });
}

HttpAnswer TInColliController::InputPallet() {
    return Esegui<TInColliInputPalletRequest, TInColliInputPalletResponse>(
        [](const TArchiviIngresso& archivi, TBlocchiRichiesta&, const TInColliInputPalletRequest& r) {
            return PassoPallet(archivi, r);
        },
        [](const TInColliInputPalletRequest& r, const TInColliInputPalletResponse& risposta) {
            return OperazionePallet(r, risposta);
        });
}

HttpAnswer TInColliClassPController::InputCollo() {
    return Esegui<TInColliInputColliRequest, TInColliInputColliResponse>(
        [this](const TArchiviIngresso& archivi, TBlocchiRichiesta& blocchi, const TInColliInputColliRequest& r) {
            auto stampante = platform::CreaStampanteCups();
            TStampaIngresso stampa{*stampante, Context.env.database};
            return RiceviColloClassP(archivi, guardie_, blocchi, stampa, r);
        },
        [](const TInColliInputColliRequest& r, const TInColliInputColliResponse&) { return OperazioneCollo(r); });
}

server::ControllerDef TInColliClassPController::Routes(std::shared_ptr<TGuardieIngresso> guardie) {
    using C = TInColliClassPController;
    auto post = [&guardie](const char* name, const char* path, HttpAnswer (C::*action)()) {
        return ActionDef{.name = name,
                         .methods = {"POST"},
                         .path = path,
                         .produces = "application/json",
                         .handler = [guardie, action](const server::ActionContext& context) {
                             C controller(context, *guardie);
                             return (controller.*action)();
                         }};
    };
    return {"TInColliClassPController",
            "/InColli/ClassP",
            {
                post("InputDoc", "/InputDoc", &C::InputDoc),
                post("InputPallet", "/InputPallet", &C::InputPallet),
                post("InputCollo", "/InputCollo", &C::InputCollo),
            }};
}

}  // namespace quarzel::warehouse
