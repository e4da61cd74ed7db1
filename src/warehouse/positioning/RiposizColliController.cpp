/*
 * Binds the two parcel repositioning steps to HTTP routes. Each handler gives Esegui the step to
 * run and the function that makes its operation-log row, while Routes publishes the handlers under
 * "/RiposizColli".
 */
#include "warehouse/positioning/RiposizColliController.h"

#include "warehouse/positioning/Posizionamento.h"

namespace quarzel::warehouse {

using server::HttpAnswer;

HttpAnswer TRiposizColliController::InputPallet() {
    // The lambda drops the TBlocchiRichiesta argument, because the pallet step takes neither locks
    // nor guards.
    return Esegui<TRiposizColliPalletRequest, TRiposizColliPalletResponse>(
        [](const TArchiviMagazzino& archivi, TBlocchiRichiesta&, const TRiposizColliPalletRequest& r) { return PassoPalletRiposizionamento(archivi, r); }, OperazionePalletRiposizionamento);
}

HttpAnswer TRiposizColliController::InputCollo() {
    // Captures this to reach guardie_, which the parcel step needs besides the request's own
    // locks.
    return Esegui<TRiposizColliColliRequest, TRiposizColliColliResponse>(
        [this](const TArchiviMagazzino& archivi, TBlocchiRichiesta& blocchi, const TRiposizColliColliRequest& r) { return PassoColloRiposizionamento(archivi, guardie_, blocchi, r); }, OperazioneColloRiposizionamento);
}

server::ControllerDef TRiposizColliController::Routes(std::shared_ptr<TGuardieMagazzino> guardie) {
    using C = TRiposizColliController;
    // Both routes receive the same shared guards object. The record types named here repeat those
    // of the handlers, so change them together.
    return {"TRiposizColliController",
            "/RiposizColli",
            {
                Post<C, TRiposizColliPalletRequest, TRiposizColliPalletResponse>(
                    guardie, "InputPallet", "/InputPallet", &C::InputPallet),
                Post<C, TRiposizColliColliRequest, TRiposizColliColliResponse>(
                    guardie, "InputCollo", "/InputCollo", &C::InputCollo),
            }};
}

}  // namespace quarzel::warehouse
