/*
 * Serves the terminal's two pallet-data requests, reading a pallet and storing one. Both go
 * through SuDispenser, which opens the Dispenser database named by the warehouse archive, runs the
 * step on it and closes it. A new controller is built for each request, so what must last between
 * requests, the guards and the carton locks, is held in shared pointers by the handlers that
 * Routes returns.
 */
#include "warehouse/palletdata/DatiPalletController.h"

#include "warehouse/palletdata/DatiPallet.h"

namespace quarzel::warehouse {

using server::HttpAnswer;

template <class Passo>
HttpAnswer TDatiPalletController::SuDispenser(Passo passo) {
    return EseguiSuMagazzino<TDatiPalletInsRequest, TDatiPalletResponse>(
        [this, &passo](db::Connection& archivio, const TContestoMagazzino& contesto, const TDatiPalletInsRequest& r) {
            TDispenser dispenser = ApriDispenser(archivio, Context.env.database);
            if (!dispenser.connessione) {
                TDatiPalletResponse risposta;
                risposta.Status = "-1";
                risposta.Messaggio = dispenser.errore;
                return risposta;
            }
            TDatiPalletResponse risposta = passo(archivio, *dispenser.connessione, contesto, r);
            // Reached only when `passo` returns; if it throws, the connection is left to the
            // unique_ptr in `dispenser`.
            ChiudiArchivio(*dispenser.connessione);
            return risposta;
        });
}

HttpAnswer TDatiPalletController::Carica() {
    return SuDispenser([](db::Connection&, db::Connection& dispenser, const TContestoMagazzino&,
                          const TDatiPalletInsRequest& r) { return CaricaDatiPallet(dispenser, r); });
}

HttpAnswer TDatiPalletController::Memorizza() {
    return SuDispenser([this](db::Connection& archivio, db::Connection& dispenser, const TContestoMagazzino& contesto,
                              const TDatiPalletInsRequest& r) {
        return MemorizzaDatiPallet(archivio, dispenser, contesto, cartoni_, r);
    });
}

server::ControllerDef TDatiPalletController::Routes(std::shared_ptr<TGuardieMagazzino> guardie) {
    using C = TDatiPalletController;
    // One set for both handlers: with a set made per request, two terminals would not wait for
    // each other over the same carton.
    auto cartoni = std::make_shared<platform::KeyedLocks>();
    // Capturing by reference is enough here because `post` is used only inside Routes; the handler
    // below copies the shared pointers, since it outlives this call.
    auto post = [&guardie, &cartoni](const char* name, const char* path, HttpAnswer (C::*action)()) {
        return server::ActionDef{.name = name,
                                 .methods = {"POST"},
                                 .path = path,
                                 .produces = "application/json",
                                 .handler = [guardie, cartoni, action](const server::ActionContext& context) {
                                     C controller(context, *guardie, *cartoni);
                                     return (controller.*action)();
                                 },
                                 .request = server::Descrivi<TDatiPalletInsRequest>(),
                                 .response = server::Descrivi<TDatiPalletResponse>(kNotaDittaMancante)};
    };
    return {"TDatiPalletController", "/DatiPallet", {post("Carica", "/Carica", &C::Carica),
                                                      post("Memorizza", "/Memorizza", &C::Memorizza)}};
}

}  // namespace quarzel::warehouse
