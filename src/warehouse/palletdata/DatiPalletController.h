#pragma once
// The terminal's pallet data (TDatiPalletController, path "/DatiPallet"):
// read the pallet of a carton or of a pallet mark, store a pallet's data.
#include <memory>

#include "platform/KeyedLocks.h"
#include "warehouse/core/MagazzinoController.h"

namespace quarzel::warehouse {

class TDatiPalletController : public TMagazzinoController {
public:
    // `cartoni`: the cartons of the new pallets being stored, one server-wide
    // set shared by the requests of this controller.
    TDatiPalletController(const server::ActionContext& context, TGuardieMagazzino& guardie,
                          platform::KeyedLocks& cartoni)
        : TMagazzinoController(context, guardie), cartoni_(cartoni) {}
    static server::ControllerDef Routes(std::shared_ptr<TGuardieMagazzino> guardie);

    server::HttpAnswer Carica();
    server::HttpAnswer Memorizza();

private:
    // The warehouse archive, then the Dispenser database it names: `passo(
    // archivio, dispenser, contesto, richiesta)` answers; a Dispenser
    // database that cannot be opened is answered "-1" with the reason.
    template <class Passo>
    server::HttpAnswer SuDispenser(Passo passo);

    platform::KeyedLocks& cartoni_;
};

}  // namespace quarzel::warehouse
