#pragma once
// The parcel scan of a class-P check-in: parcels a depositor announced in
// advance (pre-loaded COLLIQNB rows), each with its own barcode, article
// and size.
#include "platform/RawPrinter.h"
#include "platform/Settings.h"
#include "warehouse/inbound/InColli.h"

namespace quarzel::warehouse {

// What the check-in needs beyond the archives to print a special label.
struct TStampaIngresso {
    platform::RawPrinter& stampante;
    const platform::DatabaseSettings& database;  // user and password the CRM and Dispenser databases open with
};

// The barcode's checks against the depositor's rules, in order; the first
// refusal ends them.
TInColliInputColliResponse ValidaColloClassP(const TArchiviIngresso& archivi, const TInColliInputColliRequest& richiesta);

// The check-in of a validated parcel: inbound document, product, parcel on
// its pallet with history and journal, booking to the depositor's order,
// pre-load and arrival-file line marked, special label.
TInColliInputColliResponse IngressoColloClassP(const TArchiviIngresso& archivi, TGuardieMagazzino& guardie,
                                               TBlocchiRichiesta& blocchi, const TStampaIngresso& stampa,
                                               const TInColliInputColliRequest& richiesta);

// Finishes the check-in of the barcode that a lost connection left open
// after the parcel entered (see TLavoriAperti): the Messaggio of what the
// completion refused or still left open, or "" (also when nothing was open).
std::string RiprendiIngressoClassP(const TArchiviIngresso& archivi, TGuardieMagazzino& guardie,
                                   TBlocchiRichiesta& blocchi, const TStampaIngresso& stampa,
                                   const TInColliInputColliRequest& richiesta);

// A scan: what a lost connection left open first, then validation, then
// check-in, one scan of a barcode at a time.
TInColliInputColliResponse RiceviColloClassP(const TArchiviIngresso& archivi, TGuardieMagazzino& guardie,
                                             TBlocchiRichiesta& blocchi, const TStampaIngresso& stampa,
                                             const TInColliInputColliRequest& richiesta);

}  // namespace quarzel::warehouse
