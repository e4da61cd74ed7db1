/*
 * Reads a workplace's print settings and checks a picking list's cartons, each in a worker with
 * one entry method. Both refuse an incomplete request before connecting to anything, then open the
 * user, warehouse and label archives in that order, and report what they find wrong by throwing
 * ETarvel, so a normal return means success. Leggi leaves its result in public members for the
 * caller to copy, while Verifica has no result beyond its return.
 */
#include "labels/TarvelConf.h"

#include <string>
#include <vector>

#include "db/Query.h"
#include "db/Transaction.h"
#include "platform/Text.h"

namespace quarzel::labels {

namespace {

// The parameters of one workplace in the label archive's parameter table;
// workplace 1 has no suffix, 2 and 3 end with their number.
struct TParametriPostazione {
    // These hold the names of the parameters, not their values; Leggi looks the values up.
    std::string tipo, stampante1, stampante2, url, operatore, ditta;
};

TParametriPostazione ParametriPostazione(std::int32_t localizzazione) {
    // Workplace 1 gives "StampanteBRT", workplace 2 gives "StampanteBRT2". Leggi has already
    // limited the number to 1 to 3.
    const std::string n = localizzazione == 1 ? "" : std::to_string(localizzazione);
    return {"TipoStTarvel" + n,     "StampanteBRT" + n,           "StampanteDHL" + n,
            "TiravonPrint_URL" + n, "TiravonPrint_Operatore" + n, "TiravonPrint_Ditta" + n};
}

}  // namespace

void TTarvelConf::ConnettiDispenser() {
    // The base call comes first because the parameter reader is built on the database it connects.
    // Leggi uses that reader without testing it.
    TTarvelExecuter::ConnettiDispenser();
    tabXDispenser_ = std::make_unique<users::TKvrTabX>(DBDispenser());
}

void TTarvelConf::Leggi() {
    std::string errore;
    // The first failing test gives the message. Zero counts as missing, while 4 or -1 is reported
    // as an invalid number.
    if (Utente == 0)
        errore = "\"Utente\" mancante o non valido";
    else if (Ditta.empty())
        errore = "\"Ditta\" mancante o non valorizzato";
    else if (Localizzazione == 0)
        errore = "\"Localizzazione\" mancante o non valido";
    else if (Localizzazione < 1 || Localizzazione > 3)
        errore = text::Formatta("\"Localizzazione\" %d non valido", {std::to_string(Localizzazione)});
    if (!errore.empty()) throw ETarvel("Invalid request: " + errore);

    ConnettiUtente();
    ConnettiDovrel();
    ConnettiDispenser();

    // The settings of a workplace that does not print through the print
    // server stay empty: the terminal is refused below in any case.
    const auto nomi = ParametriPostazione(Localizzazione);
    auto& tabX = *tabXDispenser_;
    // Text that is not a number reads as 0, which the checks below treat as not set.
    auto intero = [&tabX](const std::string& nome) { return text::StrToIntDef(tabX.GetParametroTesto(nome, 0), 0); };
    TipoStampa = intero(nomi.tipo);
    if (TipoStampa != 0) {
        TiravonPrintInfo.Server = tabX.GetParametroTesto(nomi.url, 0);
        TiravonPrintInfo.Stampante1 = intero(nomi.stampante1);
        TiravonPrintInfo.Stampante2 = intero(nomi.stampante2);
        TiravonPrintInfo.UtenteId = intero(nomi.operatore);
        TiravonPrintInfo.Ditta = tabX.GetParametroTesto(nomi.ditta, 0);
    }

    // The print type is tested first: with 0 nothing else was read, and a message about a missing
    // URL would mislead. The error text is still empty here, since a bad request has already
    // thrown.
    if (TipoStampa == 0)
        errore = text::Formatta("Tipo st. Tarvel non impostata su \"TiravonPrint\" per la localizzazione %d",
                                {std::to_string(Localizzazione)});
    else if (TiravonPrintInfo.Server.empty())
        errore = "URL TiravonPrint non impostato";
    else if (TiravonPrintInfo.Stampante1 == 0)
        errore = "Stampante BRT non impostata";
    else if (TiravonPrintInfo.Stampante2 == 0)
        errore = "Stampante DHL non impostata";
    else if (TiravonPrintInfo.UtenteId == 0)
        errore = "Operatore non impostato";
    else if (TiravonPrintInfo.Ditta.empty())
        errore = "Ditta non impostata";
    if (!errore.empty()) throw ETarvel("Errore di configurazione (lato server): " + errore);
}

namespace {

// The cartons of a picking list: their mark (the label's carton code) and
// their code in the warehouse.
const char* const kSqlCartoniLista =
    "SELECT DISTINCT\n"
    "  E.SEGNAPK\n"
    "  ,E.CODICE\n"
    "FROM\n"
    "  LISPREL A\n"
    "  INNER JOIN ORDINI B ON\n"
    "  A.CODICE=B.LISTADIPRELIEVO\n"
    "  INNER JOIN DETTCOLL C ON\n"
    "  B.CODICE=C.CODICEORDINEIMPEGNO\n"
    "  INNER JOIN DETTPKLIST D ON\n"
    "  C.CODICECOLLO=D.CODICECOLLO\n"
    "  INNER JOIN CARTONIPKLIST E ON\n"
    "  D.CODICECARTONE=E.CODICE\n"
    "WHERE\n"
    "  A.CODICEABARRE=:CODICEABARRE";

const char* const kSqlEtichettaCartone =
    "SELECT\n"
    "  STAMPATO\n"
    "FROM\n"
    "  ZEMBRAR\n"
    "WHERE\n"
    "  CODICECARTONE=:CODICECARTONE";

// Verifica compares the sum with the count, which works when USCITO is 1 for a parcel gone out and
// 0 or null for one still inside.
const char* const kSqlColliCartone =
    "SELECT\n"
    "  COUNT(*)      AS CONTA_COLLI,\n"
    "  SUM(B.USCITO) AS CONTA_USCITI\n"
    "FROM\n"
    "  DETTPKLIST A\n"
    "  INNER JOIN DETTCOLL B ON\n"
    "  A.CODICECOLLO=B.CODICECOLLO\n"
    "WHERE\n"
    "  A.CODICECARTONE=:CODICECARTONE";

}  // namespace

// Stops at the first carton that fails, so later ones go unreported. A barcode that matches no
// carton leaves nothing to check, and the method returns normally.
void TTarvelLisPrel::Verifica(const std::string& barcode) {
    std::string errore;
    if (Utente == 0)
        errore = Messaggio(10, "\"Utente\" mancante o non valido");
    else if (Ditta.empty())
        errore = Messaggio(11, "\"Ditta\" mancante o non valorizzato");
    else if (barcode.empty())
        errore = Messaggio(12, "\"Barcode\" mancante o non valorizzato");
    if (!errore.empty()) throw ETarvel("Invalid request: " + errore);

    ConnettiUtente();
    ConnettiDovrel();
    ConnettiDispenser();

    // Both archives are read from one moment's snapshot; nothing is written.
    db::Transaction& dovrel = TransazioneDovrel();
    // The guards end both transactions on every way out, also when a check throws; the queries are
    // declared after them and so are destroyed first.
    db::RollbackOnExit fineDovrel(dovrel);
    db::Transaction& dispenser = TransazioneDispenser();
    db::RollbackOnExit fineDispenser(dispenser);

    struct TCartone {
        std::string segnaPK;
        std::int32_t codice;
    };
    // The list is copied and its cursor closed before the queries for each carton run. A carton
    // needs two keys: segnaPK finds its label, codice its parcels.
    std::vector<TCartone> cartoni;
    db::Query lista(dovrel, kSqlCartoniLista);
    lista.SetString("CODICEABARRE", barcode).Open();
    for (; !lista.Eof(); lista.Next())
        cartoni.push_back({lista.FieldByName("SEGNAPK").AsString(), lista.FieldByName("CODICE").AsInteger()});
    lista.Close();

    db::Query etichetta(dispenser, kSqlEtichettaCartone);
    db::Query colli(dovrel, kSqlColliCartone);
    for (const auto& cartone : cartoni) {
        etichetta.Close();
        etichetta.SetString("CODICECARTONE", cartone.segnaPK).Open();
        // No label row at all is an error of its own; a row with STAMPATO other than 1 goes on to
        // be compared with the parcels.
        if (etichetta.Eof())
            throw ETarvel(Messaggio(13, "Rilevati 1 o più cartoni non stampati Tarvel (stampa virtuale)"));
        const bool stampato = etichetta.FieldByName("STAMPATO").AsInteger() == 1;

        colli.Close();
        colli.SetInteger("CODICECARTONE", cartone.codice).Open();
        if (colli.Eof()) throw ETarvel(Messaggio(14, "Cartone non trovato"));
        const std::int32_t contaColli = colli.FieldByName("CONTA_COLLI").AsInteger();
        const std::int32_t contaUsciti = colli.FieldByName("CONTA_USCITI").AsInteger();  // NULL: none out
        if (contaColli == 0) throw ETarvel(Messaggio(15, "Cartone senza colli associati"));

        // A carton whose parcels left must have been labelled, with all of
        // its parcels; one still inside must not have been labelled yet.
        if (contaUsciti > 0) {
            if (!stampato)
                throw ETarvel(Messaggio(
                    17, "Trovati cartoni usciti ma non stampati Tarvel. Errore risolvibile solo chiamando assistenza"));
            if (contaUsciti != contaColli)
                throw ETarvel(Messaggio(18, "Anomalia colli - il cartone ha %d colli ma solo %d risultano usciti",
                                        {std::to_string(contaColli), std::to_string(contaUsciti)}));
        } else if (stampato) {
            throw ETarvel(Messaggio(
                16, "Trovati cartoni non usciti ma stampati Tarvel. Errore risolvibile solo chiamando assistenza"));
        }
    }
}

}  // namespace quarzel::labels
