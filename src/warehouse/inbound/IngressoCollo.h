#pragma once
// The steps every parcel check-in shares (class P, class M, new codes):
// the inbound document of a delivery document, the unit that puts the parcel
// in (run again on an update conflict, asked again when its commit lost its
// connection), and the parcel's pallet entry, history row and "IN" journal
// row in that unit. Each variant passes what differs: the document's columns,
// its own parcel writes, its statuses and messages.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/Response.h"
#include "users/KvrDBUtility.h"
#include "warehouse/core/Magazzino.h"

namespace quarzel::warehouse {

// The inbound document of (depositor, date, number): the existing INDOC row,
// or a new one (ID from IDINDOCCOUNTER and the given columns) committed in
// `unita`, one terminal at a time per document. None after a database error
// (logged; the caller refuses); a lost connection raises.
using TColonne = std::vector<std::pair<std::string, db::Value>>;
std::optional<std::string> DocumentoIngresso(const TArchiviMagazzino& archivi, TGuardieMagazzino& guardie,
                                             users::TQueryTransazione& unita, const std::string& depositante,
                                             const db::Value& dataDoc, const std::string& numeroDoc,
                                             const TColonne& colonne);

// How many times a unit that met another terminal's update runs.
inline constexpr int kTentativiSuConflitto = 5;

// Runs the unit W that puts a parcel in: `passo` writes in W and returns
// false after a refusal (W is then restarted). Update conflicts with another
// terminal run it again on what the other committed (up to 5 times); a
// commit that lost its connection is asked on a new connection with
// `presente`: Incerto when the database cannot tell. Before W commits the
// request may be held at "ingresso-commit-collo".
enum class TEsitoCollo { Rifiutato, Entrato, Incerto };
TEsitoCollo EseguiUnitaCollo(users::TQueryTransazione& w, const TArchiviMagazzino& archivi, const std::string& barcode,
                             const std::function<bool()>& passo,
                             const std::function<bool(db::Connection&)>& presente);

// The answer W's outcome leaves: true when the parcel is in; false after a
// refusal (already in `risposta`) or an uncertain commit, answered "0"
// `kMessaggioEsitoIncerto`.
bool ColloEntrato(TEsitoCollo esito, server::TResponse& risposta);

// The parcel is in: the document's counts, or, when they cannot be read
// (the connection lost now), "Collo entrato. Conteggi non disponibili" added
// to Messaggio.
struct TConteggiIngresso {
    std::int32_t attesi = 0, letti = 0;
};
TConteggiIngresso ConteggiDopoIngresso(const TArchiviMagazzino& archivi, const std::string& indoc,
                                       const std::string& codiceDocumento, const std::string& barcode,
                                       std::string& messaggio);

// The parcel in W after its own row: pallet entry, history row (STOASSIN)
// and "IN" journal row.
struct TStoricoIngresso {
    std::string indoc, depositante, collo, barcode, prodotto, valore, destinatario;
    std::string pallet;           // the pallet's code
    std::string dataDoc, numeroDoc;  // the journal's document, date in the regional format
};
struct TEsitoStorico {
    enum class Passo { Fatto, Storico, Giornale } passo = Passo::Fatto;
    std::string messaggio;  // the journal's refusal
};
// Database errors of the history insert are answered (Storico) except a
// lost connection or a conflict with another terminal, which raise.
TEsitoStorico StoricoEGiornale(db::Transaction& w, const TContestoMagazzino& contesto, const TStoricoIngresso& s);
// The history refusal's text (the same words for every variant).
std::string TestoStoricoFallito(const std::string& barcode, const std::string& indoc);

// Inside a catch block of a step in W: what must reach EseguiUnitaCollo.
inline void RilanciaInW(const std::exception& e) {
    if (ConflittoConAltroTerminale(e) || db::IsLostConnection(e)) throw;
}

// The first check of a scanned parcel (class P and class M): a pre-loaded
// parcel not yet in, by the warehouse's or the depositor's barcode, or else
// a parcel of the warehouse still here. A refusal ("-2" 10001/29, "-3"
// 10001/30) is written into `risposta`.
bool ColloAnnunciato(const TArchiviMagazzino& archivi, const std::string& barcode, server::TResponse& risposta);

// The inbound document's columns that class P and class M fill alike from
// the pre-loaded document: `dettaglio(column)` reads its details; class M
// stores LOTTODEFAULT where class P stores FILECARICO and ORDINE.
struct TDocumentoPrecaricato {
    std::string depositante, numeroDoc, destinatario, rifDocQnb;
    db::Value dataDoc, causale, fornitore, cliente;
    bool sospeso = false;
};
TColonne ColonneDocumentoIngresso(const TDocumentoPrecaricato& documento,
                                  const std::function<db::Value(const char*)>& dettaglio, bool lottoDefault);

// Parcels of one barcode, in any check-in variant, run one at a time (the
// lock is held until the request has closed its archives).
void BloccaBarcode(const TArchiviMagazzino& archivi, TGuardieMagazzino& guardie, TBlocchiRichiesta& blocchi,
                   const std::string& barcode);

}  // namespace quarzel::warehouse
