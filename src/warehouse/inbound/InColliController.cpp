/*
 * Binds the HTTP steps of the inbound parcel check-in to the functions that carry them out. Each
 * handler gives Esegui two callbacks: the first runs the step on the archives and yields the typed
 * response, the second pairs that response with an operation description through SeRiuscito. The
 * document and pallet steps are written once and appear in the route tables of both class P and
 * class M; the parcel step differs by class, and class M adds a product step. The guards passed to
 * Routes go to every route of that table, and the parcel steps hand guardie_ on to the scan
 * functions.
 */
#include "warehouse/inbound/InColliController.h"

#include "warehouse/inbound/InColliClassM.h"
#include "warehouse/inbound/InColliClassP.h"

namespace quarzel::warehouse {

using server::HttpAnswer;

HttpAnswer TInColliController::InputDoc() {
    return Esegui<TInColliInputDocRequest, TInColliInputDocResponse>(
        [](const TArchiviIngresso& archivi, TBlocchiRichiesta&, const TInColliInputDocRequest& r) {
            return PassoDocumento(archivi, r);
        },
        [](const TInColliInputDocRequest& r, const TInColliInputDocResponse& risposta) {
            return SeRiuscito(risposta, OperazioneDocumento(r));
        });
}

// Unlike the other steps, the operation here is built from the response as well as the request, so
// a change to what PassoPallet returns can also change what OperazionePallet describes.
HttpAnswer TInColliController::InputPallet() {
    return Esegui<TInColliInputPalletRequest, TInColliInputPalletResponse>(
        [](const TArchiviIngresso& archivi, TBlocchiRichiesta&, const TInColliInputPalletRequest& r) {
            return PassoPallet(archivi, r);
        },
        [](const TInColliInputPalletRequest& r, const TInColliInputPalletResponse& risposta) {
            return SeRiuscito(risposta, OperazionePallet(r, risposta));
        });
}

HttpAnswer TInColliClassPController::InputCollo() {
    return Esegui<TInColliInputColliRequest, TInColliInputColliResponse>(
        [this](const TArchiviIngresso& archivi, TBlocchiRichiesta& blocchi, const TInColliInputColliRequest& r) {
            // The printer is created anew for each scan and owned by this local. TStampaIngresso
            // holds only references, so stampante must be declared before stampa and outlive the
            // call to RiceviColloClassP.
            auto stampante = platform::CreaStampanteCups();
            TStampaIngresso stampa{*stampante, Context.env.database};
            return RiceviColloClassP(archivi, guardie_, blocchi, stampa, r);
        },
        [](const TInColliInputColliRequest& r, const TInColliInputColliResponse& risposta) {
            return SeRiuscito(risposta, OperazioneCollo(r));
        });
}

// The second string is the prefix and each entry adds its own path, so the parcel scan is
// /InColli/ClassP/InputCollo. The request and response types given to Post repeat those the
// handler gives to Esegui; change both together.
server::ControllerDef TInColliClassPController::Routes(std::shared_ptr<TGuardieMagazzino> guardie) {
    using C = TInColliClassPController;
    return {"TInColliClassPController",
            "/InColli/ClassP",
            {
                Post<C, TInColliInputDocRequest, TInColliInputDocResponse>(
                    guardie, "InputDoc", "/InputDoc", &C::InputDoc),
                Post<C, TInColliInputPalletRequest, TInColliInputPalletResponse>(
                    guardie, "InputPallet", "/InputPallet", &C::InputPallet),
                Post<C, TInColliInputColliRequest, TInColliInputColliResponse>(
                    guardie, "InputCollo", "/InputCollo", &C::InputCollo),
            }};
}

HttpAnswer TInColliClassMController::InputProdCollo() {
    return Esegui<TInColliInputProdColRequest, TInColliInputProdColResponse>(
        [](const TArchiviIngresso& archivi, TBlocchiRichiesta&, const TInColliInputProdColRequest& r) {
            return PassoProdottoClassM(archivi, r);
        },
        [](const TInColliInputProdColRequest& r, const TInColliInputProdColResponse& risposta) {
            return SeRiuscito(risposta, OperazioneProdottoClassM(r));
        });
}

HttpAnswer TInColliClassMController::InputCollo() {
    return Esegui<TInColliInputColliRequest, TInColliInputColliResponse>(
        [this](const TArchiviIngresso& archivi, TBlocchiRichiesta& blocchi, const TInColliInputColliRequest& r) {
            // No TStampaIngresso is built here: the class M scan takes neither a printer nor the
            // database settings.
            return RiceviColloClassM(archivi, guardie_, blocchi, r);
        },
        [](const TInColliInputColliRequest& r, const TInColliInputColliResponse& risposta) {
            return SeRiuscito(risposta, OperazioneCollo(r));
        });
}

// guardie is passed by name to each entry, not moved, because the entries after it still need the
// pointer.
server::ControllerDef TInColliClassMController::Routes(std::shared_ptr<TGuardieMagazzino> guardie) {
    using C = TInColliClassMController;
    return {"TInColliClassMController",
            "/InColli/ClassM",
            {
                Post<C, TInColliInputDocRequest, TInColliInputDocResponse>(
                    guardie, "InputDoc", "/InputDoc", &C::InputDoc),
                Post<C, TInColliInputPalletRequest, TInColliInputPalletResponse>(
                    guardie, "InputPallet", "/InputPallet", &C::InputPallet),
                Post<C, TInColliInputProdColRequest, TInColliInputProdColResponse>(
                    guardie, "InputProdCollo", "/InputProdCollo", &C::InputProdCollo),
                Post<C, TInColliInputColliRequest, TInColliInputColliResponse>(
                    guardie, "InputCollo", "/InputCollo", &C::InputCollo),
            }};
}

}  // namespace quarzel::warehouse
