/*
 * Binds the four /ControlloColli calls to their check steps. Each handler gives Esegui two
 * functions, one that computes the response from the archives and one that makes the log row from
 * request and response. The checks themselves stay out of the controller, which just picks the
 * record types and the pair of functions.
 */
#include "warehouse/control/ControlloColliController.h"

#include "warehouse/control/ControlloColli.h"

namespace quarzel::warehouse {

using server::HttpAnswer;

// The lambda adapts the signature: its TBlocchiRichiesta argument is unnamed because the step
// makes no use of it.
HttpAnswer TControlloColliController::ControlloCollo() {
    return Esegui<TControlloColliRequest, TControlloColliResponse>(
        [](const TArchiviMagazzino& archivi, TBlocchiRichiesta&, const TControlloColliRequest& r) {
            return PassoControlloCollo(archivi, r);
        },
        OperazioneControlloCollo);
}

HttpAnswer TControlloColliController::ControlloPallet() {
    return Esegui<TControlloPalletPalletRequest, TControlloPalletPalletResponse>(
        [](const TArchiviMagazzino& archivi, TBlocchiRichiesta&, const TControlloPalletPalletRequest& r) {
            return PassoControlloPallet(archivi, r);
        },
        OperazioneControlloPallet);
}

HttpAnswer TControlloColliController::ControlloPalletCollo() {
    return Esegui<TControlloPalletColloRequest, TControlloPalletColloResponse>(
        [](const TArchiviMagazzino& archivi, TBlocchiRichiesta&, const TControlloPalletColloRequest& r) {
            return PassoControlloPalletCollo(archivi, r);
        },
        OperazioneControlloPalletCollo);
}

// The closing of a pallet check is not logged: its scans already are.
HttpAnswer TControlloColliController::ControlloPalletColloFine() {
    return Esegui<TControlloPalletColloFineRequest, TControlloPalletColloResponse>(
        [](const TArchiviMagazzino& archivi, TBlocchiRichiesta&, const TControlloPalletColloFineRequest& r) {
            return PassoControlloPalletColloFine(archivi, r);
        },
        [](const TControlloPalletColloFineRequest&, const TControlloPalletColloResponse&) -> std::optional<TOperazione> {
            // The return type is spelled out above because a bare nullopt would make the lambda
            // return std::nullopt_t instead of an optional.
            return std::nullopt;
        });
}

// The four routes receive the same guardie object. The record types given to Post must be kept
// equal to those in the handler's Esegui, as a handler pointer carries neither and the compiler
// cannot compare them.
server::ControllerDef TControlloColliController::Routes(std::shared_ptr<TGuardieMagazzino> guardie) {
    using C = TControlloColliController;
    return {"TControlloColliController",
            "/ControlloColli",
            {
                Post<C, TControlloColliRequest, TControlloColliResponse>(
                    guardie, "ControlloCollo", "/ControlloCollo", &C::ControlloCollo),
                Post<C, TControlloPalletPalletRequest, TControlloPalletPalletResponse>(
                    guardie, "ControlloPallet", "/ControlloPallet", &C::ControlloPallet),
                Post<C, TControlloPalletColloRequest, TControlloPalletColloResponse>(
                    guardie, "ControlloPalletCollo", "/ControlloPalletCollo", &C::ControlloPalletCollo),
                Post<C, TControlloPalletColloFineRequest, TControlloPalletColloResponse>(
                    guardie, "ControlloPalletColloFine", "/ControlloPalletColloFine", &C::ControlloPalletColloFine),
            }};
}

}  // namespace quarzel::warehouse
