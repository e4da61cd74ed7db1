#pragma once
// Stock checks with the terminal: where a single parcel is and what it
// belongs to, and a pallet checked parcel by parcel (the pallet, each
// parcel, then the closing with every barcode scanned). Nothing here
// changes warehouse data: every lookup runs in a read-only unit.
#include <optional>

#include "warehouse/control/ControlloColliRecords.h"
#include "warehouse/core/Magazzino.h"

namespace quarzel::warehouse {

// A single parcel: "COLLO SU PALLET" with where it lies and what it belongs
// to, or why it is not in stock (fixed texts, as terminals show them).
TControlloColliResponse PassoControlloCollo(const TArchiviMagazzino& archivi, const TControlloColliRequest& richiesta);

// The pallet of a check: its code, depositor and position, and how many
// parcels are still on it.
TControlloPalletPalletResponse PassoControlloPallet(const TArchiviMagazzino& archivi,
                                                    const TControlloPalletPalletRequest& richiesta);

// One parcel of the pallet under check: in stock, and on that pallet.
TControlloPalletColloResponse PassoControlloPalletCollo(const TArchiviMagazzino& archivi,
                                                        const TControlloPalletColloRequest& richiesta);

// The closing: every parcel on the pallet scanned ("1"), also barcodes
// that are not on it ("-3"), or parcels not yet scanned ("-2").
TControlloPalletColloResponse PassoControlloPalletColloFine(const TArchiviMagazzino& archivi,
                                                            const TControlloPalletColloFineRequest& richiesta);

// The operation-log rows: every scan is logged, refused or not; the
// closing writes none.
std::optional<TOperazione> OperazioneControlloCollo(const TControlloColliRequest& richiesta,
                                                    const TControlloColliResponse& risposta);
std::optional<TOperazione> OperazioneControlloPallet(const TControlloPalletPalletRequest& richiesta,
                                                     const TControlloPalletPalletResponse& risposta);
std::optional<TOperazione> OperazioneControlloPalletCollo(const TControlloPalletColloRequest& richiesta,
                                                          const TControlloPalletColloResponse& risposta);

}  // namespace quarzel::warehouse
