#pragma once
// The shape every warehouse terminal action shares: bind the request, check
// the company, open its archives, run one step, log a successful step,
// close the archives, render the answer.
#include <memory>
#include <optional>
#include <string>

#include "server/MVCController.h"
#include "server/OpenApi.h"
#include "warehouse/core/Magazzino.h"

namespace quarzel::warehouse {

// The archives of the company, or the reason they cannot be used.
struct TArchiviDitta {
    std::unique_ptr<db::Connection> archivio, documenti;
    std::string mancante;  // what is not configured, for the operator
};
// With `conDocumenti` false only the warehouse archive is opened.
TArchiviDitta ApriArchiviDitta(const platform::ServerEnvironment& env, int utente, const std::string& ditta,
                               bool conDocumenti = true);

// Closes (and so commits) an archive at the end of a request. A failed
// commit raises, so it is never answered as a success; a lost connection
// there loses only what the step has already answered for (each step
// commits its writes itself and knows which of them are in), so it is
// logged and the step's answer stands.
void ChiudiArchivio(db::Connection& archivio);

// A step's log row, written only after a successful step ("1").
template <class Risposta>
std::optional<TOperazione> SeRiuscito(const Risposta& risposta, TOperazione operazione) {
    if (risposta.Status != "1") return std::nullopt;
    return operazione;
}

class TMagazzinoController : public server::TMVCController {
public:
    TMagazzinoController(const server::ActionContext& context, TGuardieMagazzino& guardie)
        : TMVCController(context), guardie_(guardie) {}

    // A POST route of controller C that binds Richiesta and answers Risposta
    // in JSON (see Esegui); every request gets a new C sharing the server's
    // guards.
    template <class C, json::Record Richiesta, json::Record Risposta>
    static server::ActionDef Post(const std::shared_ptr<TGuardieMagazzino>& guardie, const char* name,
                                  const char* path, server::HttpAnswer (C::*action)()) {
        return server::ActionDef{.name = name,
                                 .methods = {"POST"},
                                 .path = path,
                                 .produces = "application/json",
                                 .handler = [guardie, action](const server::ActionContext& context) {
                                     C controller(context, *guardie);
                                     return (controller.*action)();
                                 },
                                 .request = server::Descrivi<Richiesta>(),
                                 .response = server::Descrivi<Risposta>(kNotaDittaMancante)};
    }
    // What every warehouse action may answer besides its record.
    static constexpr const char* kNotaDittaMancante =
        "A request without Ditta is answered with the bare text \"Ditta mancante\" (not JSON); a company "
        "without its archives with Status \"0\" and the archive that is missing in Messaggio.";

protected:
    // Both archives. `passo(const TArchiviMagazzino&, TBlocchiRichiesta&,
    // const Richiesta&)` answers; `registro(richiesta, risposta)` gives the
    // operation-log row of an answer, or none.
    template <class Richiesta, class Risposta, class Passo, class Registro>
    server::HttpAnswer Esegui(Passo passo, Registro registro);

    // The warehouse archive only: `passo(db::Connection&, const
    // TContestoMagazzino&, const Richiesta&)`; nothing is logged.
    template <class Richiesta, class Risposta, class Passo>
    server::HttpAnswer EseguiSuMagazzino(Passo passo);

    TGuardieMagazzino& guardie_;

private:
    // The operator's texts; the user database is opened only when the first
    // message is looked up.
    TTestiMessaggi Testi(int utente) const;
    template <class Risposta>
    static server::HttpAnswer ArchivioMancante(const std::string& mancante) {
        Risposta risposta;
        risposta.Status = "0";
        risposta.Messaggio = mancante;
        return Render(risposta);
    }
};

template <class Richiesta, class Risposta, class Passo, class Registro>
server::HttpAnswer TMagazzinoController::Esegui(Passo passo, Registro registro) {
    auto richiesta = BodyAs<Richiesta>();
    if (richiesta.Ditta.empty()) return RenderText("Ditta mancante");

    TBlocchiRichiesta blocchi;  // released only after the archives are closed
    TArchiviDitta ditta = ApriArchiviDitta(Context.env, richiesta.UtenteId, richiesta.Ditta);
    if (!ditta.mancante.empty()) return ArchivioMancante<Risposta>(ditta.mancante);
    TTestiMessaggi testi = Testi(richiesta.UtenteId);
    TContestoMagazzino contesto{richiesta.UtenteId, testi, Context.env.regional, &Context.env.pause};
    TArchiviMagazzino archivi{*ditta.archivio, *ditta.documenti, contesto};

    Risposta risposta = passo(archivi, blocchi, richiesta);
    std::optional<TOperazione> operazione = registro(richiesta, risposta);
    if (operazione) RegistraOperazione(archivi.documenti, contesto, *operazione);
    ChiudiArchivio(*ditta.documenti);
    ChiudiArchivio(*ditta.archivio);
    return Render(risposta);
}

template <class Richiesta, class Risposta, class Passo>
server::HttpAnswer TMagazzinoController::EseguiSuMagazzino(Passo passo) {
    auto richiesta = BodyAs<Richiesta>();
    if (richiesta.Ditta.empty()) return RenderText("Ditta mancante");

    TArchiviDitta ditta = ApriArchiviDitta(Context.env, richiesta.UtenteId, richiesta.Ditta, false);
    if (!ditta.mancante.empty()) return ArchivioMancante<Risposta>(ditta.mancante);
    TTestiMessaggi testi = Testi(richiesta.UtenteId);
    TContestoMagazzino contesto{richiesta.UtenteId, testi, Context.env.regional, &Context.env.pause};

    Risposta risposta = passo(*ditta.archivio, contesto, richiesta);
    ChiudiArchivio(*ditta.archivio);
    return Render(risposta);
}

}  // namespace quarzel::warehouse
