/*
 * Prints one carton's label for a terminal: finds the carton by its own code or as the next free
 * one of a delivery note, marks it printed in the label archive, then sends its script to the
 * print server. The request is checked and completed first, then the archives are opened, since
 * the script column comes from the warehouse parameters and the carton from the label archive.
 * Choosing a carton fills shared fields (source, row key, script, printer), which the claim and
 * the sending then read. The marking is committed before the script leaves, so two terminals
 * cannot both print one carton; if sending fails, the marking is taken back.
 */
#include "labels/TarvelStampa.h"

#include <spdlog/spdlog.h>

#include <utility>
#include <vector>

#include "labels/StampaTarvelGenerica.h"
#include "labels/TiravonPrintClient.h"
#include "platform/Dates.h"
#include "platform/Text.h"
#include "shipments/data/FerrantClasses.h"
#include "users/KvrDBUtility.h"
#include "warehouse/core/Magazzino.h"

namespace quarzel::labels {

namespace {

// The label row of a carton with its header: script, carrier, print state,
// cancellation and the exit list it belongs to.
std::string SqlEtichetta(const std::string& colonnaScript, const char* statoStampa) {
    // Both column names are joined into the text because a parameter cannot stand for a column, so
    // callers must pass fixed names. If a carton code is on several rows, the lowest header wins,
    // then the lowest row: with 12/2 and 15/1, the answer is 12/2.
    return "SELECT FIRST 1\n"
           "  A.TESTATA,\n"
           "  A.RIGA,\n"
           "  A." + colonnaScript + " AS SCRIPT,\n"
           "  B.TRASPORTATORE,\n"
           "  A." + statoStampa + ",\n"
           "  B.CANCELLATO,\n"
           "  B.LINEADOVREL,\n"
           "  B.DEPOSITANTE,\n"
           "  B.CODICELISTAPRELIEVO,\n"
           "  B.CODICELISTAPRELIEVOREPLICA,\n"
           "  B.DEP_ORDER_NUMBER\n"
           "FROM\n"
           "  ZEMBRAR A\n"
           "  INNER JOIN ZEMBRAT B ON\n"
           "  A.TESTATA=B.ID\n"
           "WHERE\n"
           "  A.CODICECARTONE=:CODICECARTONE\n"
           "ORDER BY\n"
           "  A.TESTATA,\n"
           "  A.RIGA";
}

// All columns are read because each one becomes a placeholder of the special-parcel template; a
// narrower list would leave placeholders unfilled.
const char* const kSqlColloSpeciale = "SELECT * FROM COLLISPECIALI WHERE CODICECARTONE=:CODICECARTONE";

// The order decides which carton a delivery note gives next, so every terminal walks the same
// sequence.
const char* const kSqlCartoniAlbaran =
    "SELECT\n"
    "  CODICE10_KESTRO\n"
    "FROM\n"
    "  BRENNIX_COLLI\n"
    "WHERE\n"
    "  ALBARAN=:ALBARAN\n"
    "ORDER BY\n"
    "  ID_PRATICA,\n"
    "  PROGRESSIVO";

// A flag column: 1 as a number (or text holding it); NULL and anything else 0.
bool Flag(const db::Value& v) {
    if (v.IsNull()) return false;
    try {
        // Text that holds no number makes the conversion throw, which counts as not set.
        return v.AsInteger() == 1;
    } catch (const std::exception&) {
        return false;
    }
}

// After the print: a count that cannot be read is 0, never a failure of
// a print that has been made and marked.
std::int32_t Conta(db::Connection& etichette, const char* sql, std::int32_t testata) {
    // A unit of its own, so the count does not depend on the snapshot the carton was chosen in.
    // The SQL passed in must have the single parameter TESTATA.
    try {
        auto t = users::CreaTransazione(etichette, {15, 17, 8});  // read committed, read only: sees the marking
        db::Query q(*t, sql);
        q.SetInteger("TESTATA", testata).Open();
        const std::int32_t n = q.Eof() ? 0 : q.Field(0).AsInteger();
        q.Close();
        t->Rollback();
        return n;
    } catch (const std::exception& e) {
        spdlog::warn("Tarvel: etichette della testata {} non contate: {}", testata, e.what());
        return 0;
    }
}

}  // namespace

// The print claim of one carton, its own unit of work on the label
// archive, committed at once: the print marking (time, flag, operator and,
// by delivery note, the note's code) written only while the carton is
// still unprinted. Its previous values are kept so that a print the print
// server does not take puts the carton back as it was; the release only
// touches a marking that is still this claim's.
class TPrenotazioneStampa {
public:
    // The source decides which key counts: header and row for the label archive, the carton code
    // for special parcels. Chiave and Dove read them accordingly.
    struct TCarton {
        TSorgenteEtichetta sorgente = TSorgenteEtichetta::seArchivio;
        std::int32_t testata = 0, riga = 0;  // label rows
        std::string cartone;                 // special parcels
    };

    // An empty codiceXTI means the carton was scanned by its own code; a filled one is the
    // delivery note, which changes both the test for "unprinted" and the columns written. The
    // connection and the pause points are held by reference and must outlive the claim.
    TPrenotazioneStampa(db::Connection& etichette, TCarton carton, std::int32_t operatore, std::string codiceXTI,
                        const platform::PuntiDiPausa& pausa)
        : etichette_(etichette), carton_(std::move(carton)), operatore_(operatore), codiceXTI_(std::move(codiceXTI)),
          pausa_(pausa) {}

    enum class TEsito { Presa, GiaPresa, Incerta };

    // Presa: this request now holds the carton; GiaPresa: another terminal
    // printed or claimed it first; Incerta: the claim's commit lost its
    // connection and the database cannot tell whether it took place.
    // Database errors raise.
    TEsito Prendi() {
        // A claim committed by another terminal after this unit started is
        // an update conflict: the unit starts again and sees it.
        for (int tentativo = 1;; ++tentativo) {
            // Each attempt needs a new transaction: the old snapshot would go on showing the
            // carton as it was before the other terminal's commit.
            auto t = users::CreaTransazione(etichette_, {2, 6});  // concurrency, wait
            try {
                // No row here means the carton no longer passes the unprinted test, so there is
                // nothing to claim or restore.
                if (!LeggiPrecedente(*t)) {
                    t->Rollback();
                    return TEsito::GiaPresa;
                }
                // The pause point lies between reading the old values and the update, the stretch
                // in which another terminal can claim the same carton.
                pausa_.Punto("stampa-prenotazione");
                db::Query q(*t, SqlPrendi());
                Chiave(q);
                q.SetTimestamp("ORA", ora_).SetInteger("OPERATORE", operatore_);
                // The parameter exists in the statement only when the delivery note is given; this
                // condition must stay the same as the one in SqlPrendi.
                if (!codiceXTI_.empty()) q.SetString("CODICE_XTI", codiceXTI_);
                q.ExecSQL();
                // The update repeats the unprinted test in its WHERE, so the number of rows
                // touched, not the earlier read, decides who holds the carton.
                const bool presa = q.RowsAffected() > 0;
                q.Close();
                if (!presa) {
                    t->Rollback();
                    return TEsito::GiaPresa;
                }
                // A commit whose answer was lost is asked on a new
                // connection: the marking is this claim's or not.
                return warehouse::CommitVerificato(*t, etichette_, "Prenotazione della stampa di " + Descrizione(),
                                                   [this](db::Connection& c) { return MarcaturaNostra(c); })
                           ? TEsito::Presa
                           : TEsito::Incerta;
            } catch (const std::exception& e) {
                warehouse::AnnullaUnita(*t);
                // Only a conflict with another terminal is tried again, and at most twice:
                // conflicts on attempts 1 and 2 start over, one on attempt 3 is raised. Other
                // errors are raised at once.
                if (!warehouse::ConflittoConAltroTerminale(e) || tentativo == 3) throw;
            }
        }
    }

    // Puts the carton back as it was before the claim.
    void Rilascia() {
        // To be called only after Prendi has given Presa, since the old values and the claim's
        // time come from there. If the marking has changed meanwhile, the update matches no row
        // and this still ends without an error.
        auto t = users::CreaTransazione(etichette_, {});
        try {
            db::Query q(*t, SqlRilascia());
            Chiave(q);
            q.SetTimestamp("ORA", ora_).SetInteger("OPERATORE", operatore_);
            // The old values go back as they were read, NULL included: a carton scanned by its
            // code had no print time, so it gets NULL again and passes the unprinted test at the
            // next scan.
            q.SetParam("STAMPATO_PRIMA", stampato_).SetParam("DATAORASTAMPA_PRIMA", dataOra_);
            q.SetParam("OPERATORE_PRIMA", op_).SetParam("CODICE_XTI_PRIMA", xti_);
            q.ExecSQL();
            q.Close();
            t->Commit();
        } catch (...) {
            warehouse::AnnullaUnita(*t);
            throw;
        }
    }

private:
    bool Speciale() const { return carton_.sorgente == TSorgenteEtichetta::seColliSpeciali; }
    std::string Descrizione() const {
        return Speciale() ? carton_.cartone
                          : std::to_string(carton_.testata) + "/" + std::to_string(carton_.riga);
    }

    // Recognises the claim by print time and operator together, on the connection it is given,
    // because the claim's own may be the one that was lost. ora_ must therefore still hold the
    // time that was written.
    bool MarcaturaNostra(db::Connection& c) const {
        auto t = users::CreaTransazione(c, {15, 17, 8});
        db::Query q(*t, std::string("SELECT COUNT(*) FROM ") + Tabella() + " WHERE " + Dove() +
                            " AND DATAORASTAMPA=:ORA AND " + ColonnaOperatore() + "=:OPERATORE");
        Chiave(q);
        q.SetTimestamp("ORA", ora_).SetInteger("OPERATORE", operatore_).Open();
        const bool nostra = q.Field(0).AsInteger() > 0;
        q.Close();
        t->Rollback();
        return nostra;
    }

    // Binds exactly the parameters Dove names for the same source; the two must be changed
    // together.
    void Chiave(db::Query& q) const {
        if (Speciale())
            q.SetString("CODICECARTONE", carton_.cartone);
        else
            q.SetInteger("TESTATA", carton_.testata).SetInteger("RIGA", carton_.riga);
    }

    const char* Tabella() const { return Speciale() ? "COLLISPECIALI" : "ZEMBRAR"; }
    const char* Dove() const { return Speciale() ? "CODICECARTONE=:CODICECARTONE" : "TESTATA=:TESTATA AND RIGA=:RIGA"; }
    const char* ColonnaOperatore() const { return Speciale() ? "OPERATORESTAMPA" : "OP_STAMPA"; }
    // Unprinted: no print time for a carton scanned by its code, the flag
    // not set for one chosen by delivery note or a special parcel.
    const char* NonStampato() const {
        // IS DISTINCT FROM also accepts NULL, so a flag that was never set counts as unprinted; a
        // plain <> 1 would skip those rows. The tests match the columns Carica and Scegli look at,
        // otherwise a carton chosen there could be refused by the claim.
        return !Speciale() && codiceXTI_.empty() ? "DATAORASTAMPA IS NULL" : "STAMPATO IS DISTINCT FROM 1";
    }

    // Reads the values a release will need, in the same transaction as the update, and returns
    // false when the carton is no longer unprinted.
    bool LeggiPrecedente(db::Transaction& t) {
        db::Query q(t, std::string("SELECT FIRST 1 STAMPATO, DATAORASTAMPA, ") + ColonnaOperatore() +
                           ", CODICE_XTI FROM " + Tabella() + " WHERE " + Dove() + " AND " + NonStampato());
        Chiave(q);
        q.Open();
        if (q.Eof()) return false;
        stampato_ = q.Field(0);
        dataOra_ = q.Field(1);
        op_ = q.Field(2);
        xti_ = q.Field(3);
        q.Close();
        // Taken anew at each attempt. This one value is written as the print time and later looked
        // up by MarcaturaNostra and Rilascia, so it must not be refreshed after the update.
        ora_ = platform::Now();
        return true;
    }

    // CODICE_XTI is set only for a delivery note; a scan by carton code leaves the column as it
    // was.
    std::string SqlPrendi() const {
        return std::string("UPDATE ") + Tabella() + " SET\n" + (codiceXTI_.empty() ? "" : "  CODICE_XTI=:CODICE_XTI,\n") +
               "  DATAORASTAMPA=:ORA,\n  STAMPATO=1,\n  " + ColonnaOperatore() + "=:OPERATORE\nWHERE\n  " + Dove() +
               "\n  AND " + NonStampato();
    }

    // Print time and operator in the WHERE tie the release to this claim; without them it could
    // wipe out a marking made later by another terminal.
    std::string SqlRilascia() const {
        return std::string("UPDATE ") + Tabella() +
               " SET\n  STAMPATO=:STAMPATO_PRIMA,\n  DATAORASTAMPA=:DATAORASTAMPA_PRIMA,\n  " + ColonnaOperatore() +
               "=:OPERATORE_PRIMA,\n  CODICE_XTI=:CODICE_XTI_PRIMA\nWHERE\n  " + Dove() +
               "\n  AND DATAORASTAMPA=:ORA\n  AND " + ColonnaOperatore() + "=:OPERATORE";
    }

    db::Connection& etichette_;
    TCarton carton_;
    std::int32_t operatore_;
    std::string codiceXTI_;
    const platform::PuntiDiPausa& pausa_;
    platform::TDateTime ora_ = 0;
    // Columns as they were before the claim, filled by LeggiPrecedente and kept as database values
    // so that NULL survives the round trip.
    db::Value stampato_, dataOra_, op_, xti_;
};

// Returns the first fault found, or "" for a good request. The settings are tested for presence
// first because the last branch dereferences them; that branch also fills in their missing
// operator and company, so a successful check changes the request.
std::string TTarvelStampa::ErroreRichiesta(bool conBarcode) {
    std::string errore;
    if (!TiravonPrintInfo)
        errore = "\"TiravonPrintInfo\" mancante";
    else if (Utente == 0)
        errore = "\"Utente\" mancante o non valido";
    else if (Ditta.empty())
        errore = "\"Ditta\" mancante o non valorizzato";
    else if (conBarcode && Barcode.empty())
        errore = "\"Barcode\" mancante o non valorizzato";
    else
        errore = CompletaTiravonPrintInfo(*TiravonPrintInfo, Utente, Ditta);
    return errore.empty() ? errore : "Invalid request: " + errore;
}

// Has to run before anything else in the job: the later steps dereference TiravonPrintInfo without
// testing it again.
void TTarvelStampa::ValidaRichiesta() {
    if (auto errore = ErroreRichiesta(true); !errore.empty()) throw ETarvel(errore);
}

// Needs no barcode, as no label is involved. The printers are tried in order and the first failure
// ends the check, so when printer 1 fails, printer 2 is not tried.
void TTarvelStampa::CheckPrintServer() {
    if (auto errore = ErroreRichiesta(false); !errore.empty()) throw ETarvel(errore);
    const std::pair<std::int64_t, const char*> stampanti[] = {{TiravonPrintInfo->Stampante1, "1"},
                                                              {TiravonPrintInfo->Stampante2, "2"}};
    for (const auto& [stampante, nome] : stampanti) {
        try {
            CheckTiravon(*TiravonPrintInfo, stampante);
        } catch (const std::exception& e) {
            throw ETarvel(std::string("TiravonPrint non attivo o non correttamente configurato (stampante ") + nome +
                          "): " + e.what());
        }
    }
}

// Picks the column holding the label script from a warehouse parameter, so ConnettiDovrel must
// have run. 0 gives the standard script and is also the fallback for text that is not a number, 1
// gives the custom one; a value such as 2 is refused with its text.
std::string TTarvelStampa::ColonnaScript() {
    const std::string valore = KvrTabX().GetParametroTesto("TipoEtichettaTarvel", 0);
    switch (text::StrToIntDef(valore, 0)) {
        case 0: return "REPORT_ETICHETTA";
        case 1: return "REPORT_CUSTOM";
        default: throw ETarvel("Parametro \"TipoEtichettaTarvel\" non valido (\"" + valore + "\")");
    }
}

// The carrier code must match exactly, capitals included. An unknown one raises before the carton
// is marked, and the message uses cartone_, which callers must have set by then.
std::int64_t TTarvelStampa::StampanteDaTrasportatore(const std::string& trasportatore) {
    if (trasportatore == "BRT") return TiravonPrintInfo->Stampante1;
    // The Dutch carriers' labels share the second printer with DHL's.
    if (trasportatore == "DHL" || trasportatore == "LGLS" || trasportatore == "DPDNL") return TiravonPrintInfo->Stampante2;
    throw ETarvel(text::Formatta("Trasportatore non riconosciuto (etichetta \"%s\")", {cartone_}));
}

// Turns each column of the current row into a pair of placeholder and value, such as
// "<CODICECARTONE>" and the carton code. A filled PLT_CLI takes the place of QUALIFICACARTONE:
// with "P7" and "A", both "<PLT_CLI>" and "<QUALIFICACARTONE>" carry "P7".
TTarvelStampa::TValoriEtichetta TTarvelStampa::ValoriColloSpeciale(const db::Query& riga) {
    const std::string pltCli = riga.HasField("PLT_CLI") ? riga.FieldByName("PLT_CLI").AsString() : std::string();
    TValoriEtichetta valori;
    for (std::size_t i = 0; i < riga.FieldCount(); ++i) {
        const std::string& nome = riga.FieldName(i);
        std::string valore = riga.Field(i).AsString();
        if (nome == "QUALIFICACARTONE" && !pltCli.empty()) valore = pltCli;
        valori.emplace_back("<" + nome + ">", DatoEtichetta(std::move(valore)));
    }
    return valori;
}

// Fills the special-parcel template from the report folder. The file is loaded for each label, and
// a failed load raises while the carton is still unmarked.
std::string TTarvelStampa::ScriptColloSpeciale(const TValoriEtichetta& valori) {
    const std::string percorso = DirectoryReport() + "ColliSpeciali.txt";
    shipments::TReportTXT modello;
    std::string errore;
    if (!modello.Carica(users::path::LocalPath(percorso), errore))
        throw ETarvel(text::Formatta("Report colli speciali \"%s\" non trovato", {percorso}));
    modello.Clear();
    modello.SetVariabili(valori);
    return modello.GetStr();
}

// Claims the chosen carton, then prints it. False means just that another terminal has it, and the
// caller decides whether that is an error or a reason to take the next one; every other failure
// raises. Carica or Scegli must have set source, key, script and printer.
bool TTarvelStampa::StampaPrenotata(const std::string& codiceXTI) {
    TPrenotazioneStampa::TCarton carton{sorgente_, testata_, riga_, cartone_};
    TPrenotazioneStampa prenotazione(DBDispenser(), carton, Utente, codiceXTI, env_.pause);
    TPrenotazioneStampa::TEsito esito;
    try {
        esito = prenotazione.Prendi();
    } catch (const std::exception& e) {
        // The database's own error goes to the log, while the terminal reads only that nothing was
        // printed.
        spdlog::warn("Tarvel: marcatura dell'etichetta {} non riuscita: {}", cartone_, e.what());
        throw ETarvel(text::Formatta("Impossibile salvare le modifiche all'etichetta \"%s\": etichetta non stampata",
                                     {Barcode}));
    }
    if (esito == TPrenotazioneStampa::TEsito::GiaPresa) return false;
    // Nothing is sent and nothing released here: with the claim's fate unknown, the carton may be
    // left marked, which is why the operator is told to ask for help.
    if (esito == TPrenotazioneStampa::TEsito::Incerta)
        throw ETarvel(text::Formatta("Etichetta \"%s\" non stampata: connessione al database persa, esito della "
                                     "marcatura incerto. Chiamare assistenza",
                                     {cartone_}));
    try {
        InviaAlTiravon(*TiravonPrintInfo, Stampante, script_);
    } catch (const std::exception& e) {
        std::string messaggio = std::string("Inoltro stampa TiravonPrint fallito: ") + e.what();
        try {
            // The release comes before the error is raised, so the operator can scan the same
            // carton again. If it fails too, the print error stays first in the message and the
            // warning about the leftover marking follows it.
            prenotazione.Rilascia();
        } catch (const std::exception& r) {
            spdlog::warn("Tarvel: etichetta {} non stampata e non rilasciata: {}", cartone_, r.what());
            messaggio += "\r" + text::Formatta("Etichetta \"%s\" rimasta segnata come stampata: chiamare assistenza",
                                               {cartone_});
        }
        throw ETarvel(messaggio);
    }
    return true;
}

// Special parcels have no header row to count under, so they give 0, as does a job that has not
// chosen a label yet.
std::int32_t TTarvelStampa::EtichetteTotali() {
    if (sorgente_ != TSorgenteEtichetta::seArchivio || testata_ == 0) return 0;
    return Conta(DBDispenser(), "SELECT COUNT(*) FROM ZEMBRAR WHERE TESTATA=:TESTATA", testata_);
}

// When called after the print, the count includes the label just marked, because the claim is
// already committed.
std::int32_t TTarvelStampa::EtichetteStampate() {
    if (sorgente_ != TSorgenteEtichetta::seArchivio || testata_ == 0) return 0;
    return Conta(DBDispenser(), "SELECT COUNT(*) FROM ZEMBRAR WHERE TESTATA=:TESTATA AND STAMPATO=1", testata_);
}

namespace {

// The labels of an exit list that are neither cancelled nor printed.
std::int32_t DaStampare(db::Transaction& t, const TTarvelListaUscita& lista) {
    // The replica number, when there is one, identifies the list instead of its code, the same
    // preference as in IsEqual: list 120 with replica "R5" is counted by "R5", without a replica
    // by 120.
    const bool replica = !lista.ListaPrelievoReplica.empty();
    db::Query q(t, std::string("SELECT\n  COUNT(*)\nFROM\n  ZEMBRAR A\n  INNER JOIN ZEMBRAT B ON\n  A.TESTATA=B.ID\n"
                               "WHERE\n  B.LINEADOVREL=:LINEA\n  AND B.DEPOSITANTE=:DEPOSITANTE\n  AND ") +
                       (replica ? "B.CODICELISTAPRELIEVOREPLICA=:LISTA" : "B.CODICELISTAPRELIEVO=:LISTA") +
                       "\n  AND COALESCE(B.CANCELLATO, 0)=0\n  AND A.DATAORASTAMPA IS NULL");
    q.SetString("LINEA", lista.Linea).SetString("DEPOSITANTE", lista.Depositante);
    if (replica)
        q.SetString("LISTA", lista.ListaPrelievoReplica);
    else
        q.SetInteger("LISTA", lista.ListaPrelievo);
    q.Open();
    // COUNT gives one row even when nothing matches, so the field can be read without testing for
    // the end.
    const std::int32_t n = q.Field(0).AsInteger();
    q.Close();
    return n;
}

}  // namespace

// Looks for the scanned code among the label rows first and among the special parcels only if it
// is not there. It writes nothing to the database: each refusal below comes before the claim.
void TTarvelStandard::Carica() {
    cartone_ = Barcode;
    db::Transaction& t = TransazioneDispenser();
    // Declared before the queries so that it is destroyed after them. It ends the shared read unit
    // on each way out, exceptions included, and so before StampaPrenotata opens its own.
    db::RollbackOnExit fine(t);
    db::Query etichetta(t, SqlEtichetta(ColonnaScript(), "DATAORASTAMPA"));
    etichetta.SetString("CODICECARTONE", Barcode).Open();
    if (!etichetta.Eof()) {
        if (Flag(etichetta.FieldByName("CANCELLATO")))
            throw ETarvel(text::Formatta("Etichetta \"%s\" cancellata", {Barcode}));
        if (!etichetta.FieldByName("DATAORASTAMPA").IsNull())
            throw ETarvel(text::Formatta("Etichetta \"%s\" già stampata", {Barcode}));
        script_ = etichetta.FieldByName("SCRIPT").AsString();
        // A row can exist before its script does; an empty script is refused here, as it would
        // otherwise be marked and sent as a blank label.
        if (script_.empty()) throw ETarvel(text::Formatta("Etichetta \"%s\" non processata", {Barcode}));
        Spedizione = etichetta.FieldByName("TRASPORTATORE").AsString();
        Stampante = StampanteDaTrasportatore(Spedizione);
        testata_ = etichetta.FieldByName("TESTATA").AsInteger();
        riga_ = etichetta.FieldByName("RIGA").AsInteger();
        TTarvelListaUscita lista;
        lista.ListaPrelievo = etichetta.FieldByName("CODICELISTAPRELIEVO").AsInteger();
        lista.Depositante = etichetta.FieldByName("DEPOSITANTE").AsString();
        lista.Linea = etichetta.FieldByName("LINEADOVREL").AsString();
        lista.ListaPrelievoReplica = etichetta.FieldByName("CODICELISTAPRELIEVOREPLICA").AsString();
        OrderNumber = etichetta.FieldByName("DEP_ORDER_NUMBER").AsString();
        CrtNumber = Barcode;
        etichetta.Close();
        if (ControlloListaUscita) {
            ListaUscitaOut = lista;
            // A carton of another list is refused only while the terminal's own list has labels
            // left. On list 120 with 3 still to print, a carton of list 121 is refused; with 0
            // left it is accepted, and ListaUscitaOut carries list 121 as the new one. A terminal
            // without a list takes any carton.
            if (ListaUscitaIn.HasData() && DaStampare(t, ListaUscitaIn) > 0 && !ListaUscitaIn.IsEqual(ListaUscitaOut))
                throw ETarvel("Collo appartanente ad una lista di uscita differente");
        }
        // The replica number is shown when there is one: code 120 with replica "R5" gives "R5",
        // without it "120".
        PickingListNumber =
            lista.ListaPrelievoReplica.empty() ? std::to_string(lista.ListaPrelievo) : lista.ListaPrelievoReplica;
        sorgente_ = TSorgenteEtichetta::seArchivio;
        return;
    }
    etichetta.Close();

    db::Query speciale(t, kSqlColloSpeciale);
    speciale.SetString("CODICECARTONE", Barcode).Open();
    if (speciale.Eof()) throw ETarvel(text::Formatta("Cartone \"%s\" non trovato in Tarvel", {Barcode}));
    if (speciale.HasField("STAMPATO") && Flag(speciale.FieldByName("STAMPATO")))
        throw ETarvel(text::Formatta("Etichetta \"%s\" già stampata", {Barcode}));
    // The script is built before the claim, so a missing template leaves the parcel unmarked.
    script_ = ScriptColloSpeciale(ValoriColloSpeciale(speciale));
    Spedizione = "COLLI SPECIALI";
    Stampante = TiravonPrintInfo->Stampante1;
    sorgente_ = TSorgenteEtichetta::seColliSpeciali;
}

// Bad requests are refused before any archive is opened. The empty code passed to StampaPrenotata
// marks this as a scan by carton, so the claim tests the print time and leaves CODICE_XTI alone.
void TTarvelStandard::Elabora() {
    ValidaRichiesta();
    ConnettiUtente();
    ConnettiDovrel();
    ConnettiDispenser();
    Carica();
    if (!StampaPrenotata(""))
        // Another terminal printed the carton since it was read.
        throw ETarvel(text::Formatta("Etichetta \"%s\" già stampata", {Barcode}));
}

// The general checks come first, so a missing barcode is reported as missing. A note of 30
// characters still passes, one of 31 is refused.
void TTarvelAlbaran::ValidaRichiesta() {
    TTarvelStampa::ValidaRichiesta();
    if (text::Caratteri(Barcode) > 30)
        throw ETarvel("Invalid request: " + text::Formatta("Albaran \"%s\" non valido", {Barcode}));
}

// Chooses the note's first carton that is neither printed nor cancelled and prepares its script
// and printer. It claims nothing, so the carton can still be lost to another terminal before
// StampaPrenotata.
void TTarvelAlbaran::Scegli() {
    // The delivery note's cartons, in the order the shipment lists them.
    std::vector<std::string> cartoni;
    {
        db::Transaction& crm = TransazioneCRM();
        db::RollbackOnExit fine(crm);
        db::Query q(crm, kSqlCartoniAlbaran);
        q.SetString("ALBARAN", Barcode).Open();
        for (; !q.Eof(); q.Next()) cartoni.push_back(q.Field(0).AsString());
    }
    if (cartoni.empty())
        throw ETarvel(text::Formatta(
            "Il valore Albaran \"%s\" ricavato dal barcode non corrisponde a nessuno dei valori caricati con BRENNIX",
            {Barcode}));

    db::Transaction& t = TransazioneDispenser();
    // Ending the snapshot after each pass lets the next call see claims committed meanwhile; with
    // the old snapshot the same lost carton would be chosen again and again.
    db::RollbackOnExit fine(t);
    db::Query etichetta(t, SqlEtichetta(ColonnaScript(), "STAMPATO"));
    db::Query speciale(t, kSqlColloSpeciale);
    // standard and speciali record which kinds were met, printed cartons included; scelto says
    // that a usable one was found.
    bool standard = false, speciali = false, scelto = false;
    TValoriEtichetta valoriSpeciale;
    for (const std::string& codice : cartoni) {
        etichetta.SetString("CODICECARTONE", codice).Open();
        if (!etichetta.Eof()) {
            standard = true;
            // A printed or cancelled label is passed over without an error, unlike in a scan by
            // carton code, because the note may have others left.
            if (!Flag(etichetta.FieldByName("STAMPATO")) && !Flag(etichetta.FieldByName("CANCELLATO"))) {
                scelto = true;
                sorgente_ = TSorgenteEtichetta::seArchivio;
                CodiceQYV = cartone_ = codice;
                script_ = etichetta.FieldByName("SCRIPT").AsString();
                Spedizione = etichetta.FieldByName("TRASPORTATORE").AsString();
                testata_ = etichetta.FieldByName("TESTATA").AsInteger();
                riga_ = etichetta.FieldByName("RIGA").AsInteger();
                const std::string replica = etichetta.FieldByName("CODICELISTAPRELIEVOREPLICA").AsString();
                PickingListNumber = replica.empty()
                                        ? std::to_string(etichetta.FieldByName("CODICELISTAPRELIEVO").AsInteger())
                                        : replica;
                OrderNumber = etichetta.FieldByName("DEP_ORDER_NUMBER").AsString();
                CrtNumber = Barcode;
            }
            etichetta.Close();
        } else {
            etichetta.Close();
            speciale.SetString("CODICECARTONE", codice).Open();
            if (!speciale.Eof()) {
                speciali = true;
                if (!(speciale.HasField("STAMPATO") && Flag(speciale.FieldByName("STAMPATO")))) {
                    scelto = true;
                    sorgente_ = TSorgenteEtichetta::seColliSpeciali;
                    CodiceQYV = cartone_ = codice;
                    // The values are copied out because the row is closed below; the template is
                    // filled only once the mixed-kinds test has passed.
                    valoriSpeciale = ValoriColloSpeciale(speciale);
                    Spedizione = "COLLISPECIALI";
                }
            }
            speciale.Close();
        }
        // Stopping here keeps the fields of the first usable carton from being overwritten by a
        // later one.
        if (scelto) break;
    }
    if (!scelto) throw ETarvel(text::Formatta("Esauriti codici QYV disponibili per Albaran \"%s\"", {Barcode}));
    // Covers the cartons looked at up to the chosen one: if the first is a printed standard label
    // and the second a free special parcel, both kinds have been seen and the note is refused.
    if (standard && speciali)
        throw ETarvel(
            text::Formatta("Per Albaran \"%s\" sono state trovate etichette sia standard, sia speciali", {Barcode}));
    if (sorgente_ == TSorgenteEtichetta::seArchivio) {
        // A chosen label without a script stops the job; the search does not go on to the next
        // carton.
        if (script_.empty()) throw ETarvel(text::Formatta("Etichetta \"%s\" non processata", {CodiceQYV}));
        Stampante = StampanteDaTrasportatore(Spedizione);
    } else {
        script_ = ScriptColloSpeciale(valoriSpeciale);
        Stampante = TiravonPrintInfo->Stampante1;
    }
}

void TTarvelAlbaran::Elabora() {
    // The CRM archive is opened as well, since the note's carton list is read from there.
    ValidaRichiesta();
    ConnettiUtente();
    ConnettiDovrel();
    ConnettiDispenser();
    ConnettiCRM();
    // Terminals on the same delivery note at once each take the next
    // carton: a carton another terminal claimed first is passed over (each
    // pass means one carton fewer to choose from).
    for (int passo = 0; passo < 1000; ++passo) {
        Scegli();
        // The note's code goes into the claim, which stores it in CODICE_XTI and tests the print
        // flag, the same column Scegli chose by. Errors of either call leave the loop at once.
        if (StampaPrenotata(Barcode)) return;
    }
    // Reached only after 1000 cartons in a row were lost to other terminals; normally Scegli
    // itself raises this message when no carton is left.
    throw ETarvel(text::Formatta("Esauriti codici QYV disponibili per Albaran \"%s\"", {Barcode}));
}

}  // namespace quarzel::labels
