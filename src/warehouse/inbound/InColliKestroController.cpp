/*
 * Serves the five check-in scans over HTTP, each handler giving `Esegui` two callables: one runs
 * the step on the archives, the other turns request and answer into an operation-log row. Results
 * of one scan reach the next through the fields of the terminal's next request, as the handlers
 * store nothing themselves. `InputCollo` alone hands its step the shared `guardie_` and the
 * request's locks.
 */
#include "warehouse/inbound/InColliKestroController.h"

#include "warehouse/inbound/InColliKestro.h"

namespace quarzel::warehouse {

using server::HttpAnswer;

HttpAnswer TInColliKestroController::InputDoc() {
    return Esegui<TInColliInputDocRequest, TInColliKestroDocEntrataResponse>(
        [](const TArchiviIngresso& archivi, TBlocchiRichiesta&, const TInColliInputDocRequest& r) {
            return PassoDocumentoKestro(archivi, r);
        },
        [this](const TInColliInputDocRequest& r, const TInColliKestroDocEntrataResponse& risposta) {
            // The row is an argument, so it is built before `SeRiuscito` runs: the `Operazione...`
            // functions must also cope with a refused answer whose fields are still empty.
            return SeRiuscito(risposta, OperazioneDocumentoKestro(r, risposta, Context.env.regional));
        });
}

HttpAnswer TInColliKestroController::InputPallet() {
    return Esegui<TInColliInputPalletRequest, TInColliKestroPalletResponse>(
        [](const TArchiviIngresso& archivi, TBlocchiRichiesta&, const TInColliInputPalletRequest& r) {
            return PassoPalletKestro(archivi, r);
        },
        [](const TInColliInputPalletRequest& r, const TInColliKestroPalletResponse& risposta) {
            return SeRiuscito(risposta, OperazionePalletKestro(r, risposta));
        });
}

HttpAnswer TInColliKestroController::InputOrdine() {
    return Esegui<TInColliInputOrdineRequest, TInColliKestroOrdineResponse>(
        [](const TArchiviIngresso& archivi, TBlocchiRichiesta&, const TInColliInputOrdineRequest& r) {
            return PassoOrdineKestro(archivi, r);
        },
        [](const TInColliInputOrdineRequest& r, const TInColliKestroOrdineResponse& risposta) {
            // Built from the request alone: the `Codice` found by the step does not go into this
            // log row.
            return SeRiuscito(risposta, OperazioneOrdineKestro(r));
        });
}

HttpAnswer TInColliKestroController::InputProdCollo() {
    return Esegui<TInColliInputProdColRequest, TInColliKestroProdColResponse>(
        [](const TArchiviIngresso& archivi, TBlocchiRichiesta&, const TInColliInputProdColRequest& r) {
            return PassoProdottoKestro(archivi, r);
        },
        [](const TInColliInputProdColRequest& r, const TInColliKestroProdColResponse& risposta) {
            return SeRiuscito(risposta, OperazioneProdottoKestro(r, risposta));
        });
}

HttpAnswer TInColliKestroController::InputCollo() {
    return Esegui<TInColliInputColliRequest, TInColliKestroColliResponse>(
        [this](const TArchiviIngresso& archivi, TBlocchiRichiesta& blocchi, const TInColliInputColliRequest& r) {
            // `blocchi` belongs to the request, so a barcode lock placed in it outlasts the step
            // itself.
            return RiceviColloKestro(archivi, guardie_, blocchi, r);
        },
        [this](const TInColliInputColliRequest& r, const TInColliKestroColliResponse& risposta) {
            return SeRiuscito(risposta, OperazioneColloKestro(r, risposta, Context.env.regional));
        });
}

server::ControllerDef TInColliKestroController::Routes(std::shared_ptr<TGuardieMagazzino> guardie) {
    using C = TInColliKestroController;
    // Every route receives the same `guardie`, without which two scans of one barcode could not
    // exclude each other. The handlers take no parameters, so the compiler cannot match the record
    // types named here with those in the handler's `Esegui`: change both together.
    return {"TInColliKestroController",
            "/InColli/Kestro",
            {
                Post<C, TInColliInputDocRequest, TInColliKestroDocEntrataResponse>(
                    guardie, "InputDoc", "/InputDoc", &C::InputDoc),
                Post<C, TInColliInputPalletRequest, TInColliKestroPalletResponse>(
                    guardie, "InputPallet", "/InputPallet", &C::InputPallet),
                Post<C, TInColliInputOrdineRequest, TInColliKestroOrdineResponse>(
                    guardie, "InputOrdine", "/InputOrdine", &C::InputOrdine),
                Post<C, TInColliInputProdColRequest, TInColliKestroProdColResponse>(
                    guardie, "InputProdCollo", "/InputProdCollo", &C::InputProdCollo),
                Post<C, TInColliInputColliRequest, TInColliKestroColliResponse>(
                    guardie, "InputCollo", "/InputCollo", &C::InputCollo),
            }};
}

}  // namespace quarzel::warehouse
