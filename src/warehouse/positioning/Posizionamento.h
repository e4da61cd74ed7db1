#pragma once
// Moving goods inside the warehouse: a received pallet put into a storage
// position (scan the pallet, then the position), and single parcels moved
// from the pallet they lie on to another (scan the target pallet, then each
// parcel). Both keep the position and pallet rules and journal every move.
#include <optional>

#include "warehouse/core/Magazzino.h"
#include "warehouse/positioning/PosizionamentoRecords.h"

namespace quarzel::warehouse {

// Positioning: the pallet scan.
TPosizPalletPalletResponse PassoPalletPosizionamento(const TArchiviMagazzino& archivi,
                                                     const TPosizPalletPalletRequest& richiesta);
// Positioning: the position scan, validated and, when it may, the move.
// Moves of one pallet, and pallets taking places of one position, run one
// at a time.
TPosizPalletPosizResponse PassoPosizione(const TArchiviMagazzino& archivi, TGuardieMagazzino& guardie,
                                         const TPosizPalletPosizRequest& richiesta);

// Repositioning: the target pallet scan.
TRiposizColliPalletResponse PassoPalletRiposizionamento(const TArchiviMagazzino& archivi,
                                                        const TRiposizColliPalletRequest& richiesta);
// Repositioning: the parcel scan, validated and, when it may, the move.
TRiposizColliColliResponse PassoColloRiposizionamento(const TArchiviMagazzino& archivi, TGuardieMagazzino& guardie,
                                                      TBlocchiRichiesta& blocchi,
                                                      const TRiposizColliColliRequest& richiesta);

// The operation-log rows of the successful steps.
std::optional<TOperazione> OperazionePalletPosizionamento(const TPosizPalletPalletRequest& richiesta,
                                                          const TPosizPalletPalletResponse& risposta);
std::optional<TOperazione> OperazionePosizione(const TPosizPalletPosizRequest& richiesta,
                                               const TPosizPalletPosizResponse& risposta);
std::optional<TOperazione> OperazionePalletRiposizionamento(const TRiposizColliPalletRequest& richiesta,
                                                            const TRiposizColliPalletResponse& risposta);
std::optional<TOperazione> OperazioneColloRiposizionamento(const TRiposizColliColliRequest& richiesta,
                                                           const TRiposizColliColliResponse& risposta);

}  // namespace quarzel::warehouse
