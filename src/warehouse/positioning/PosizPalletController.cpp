/*
 * Answers the two steps of pallet positioning, the scan of the pallet and then that of the target
 * position. Each action hands Esegui a step and a function that derives the operation record from
 * the request and the answer; the rules and the database writes are in those steps.
 */
#include "warehouse/positioning/PosizPalletController.h"

#include "warehouse/positioning/Posizionamento.h"

namespace quarzel::warehouse {

using server::HttpAnswer;

HttpAnswer TPosizPalletController::InputPallet() {
    return Esegui<TPosizPalletPalletRequest, TPosizPalletPalletResponse>(
        [](const TArchiviMagazzino& archivi, TBlocchiRichiesta&, const TPosizPalletPalletRequest& r) { return PassoPalletPosizionamento(archivi, r); }, OperazionePalletPosizionamento);
}

HttpAnswer TPosizPalletController::InputPosiz() {
    // This step also needs the guards, because it writes: it locks the pallet and the position,
    // while InputPallet only reads.
    return Esegui<TPosizPalletPosizRequest, TPosizPalletPosizResponse>(
        [this](const TArchiviMagazzino& archivi, TBlocchiRichiesta&, const TPosizPalletPosizRequest& r) { return PassoPosizione(archivi, guardie_, r); }, OperazionePosizione);
}

server::ControllerDef TPosizPalletController::Routes(std::shared_ptr<TGuardieMagazzino> guardie) {
    using C = TPosizPalletController;
    return {"TPosizPalletController",
            "/PosizPallet",
            {
                Post<C, TPosizPalletPalletRequest, TPosizPalletPalletResponse>(
                    guardie, "InputPallet", "/InputPallet", &C::InputPallet),
                Post<C, TPosizPalletPosizRequest, TPosizPalletPosizResponse>(
                    guardie, "InputPosiz", "/InputPosiz", &C::InputPosiz),
            }};
}

}  // namespace quarzel::warehouse
