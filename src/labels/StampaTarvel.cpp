/*
 * Checks one shipment, builds its label header and rows in memory, then writes them to the label
 * archive and marks the shipment as confirmed. `CaricaDati` fills the records and gathers the
 * problems in `Segnalazioni`; `Stampa` writes what those records hold, so it belongs after a
 * `CaricaDati` that returned true. Each of the two databases has one read and one write
 * transaction, made on first use or handed in by a setter, and the table objects built on them are
 * dropped when a transaction is replaced. For a shipment that comes from a line,
 * `ApriConnessioniLinea`, `CaricaOrdineDovrel` and `CaricaPraticaCRM` add order data and depend on
 * each other in that order.
 */
#include "labels/StampaTarvel.h"

#include <cstdio>

#include "platform/Dates.h"
#include "platform/Text.h"
#include "shipments/data/DMFerrant.h"
#include "users/KvrDBUtility.h"

namespace quarzel::labels {

using shipments::TStatoConnessione;

namespace {

// Pads to at least two digits and cuts nothing: 3 gives "03", 12 gives "12".
std::string DueCifre(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}
std::string QuattroCifre(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", n);
    return buf;
}

// Delivery terms as the terminal's carrier names them.
std::string ConvertiResa(const std::string& resa) {
    // The match is exact and case-sensitive; other codes, the empty one included, pass through
    // unchanged.
    if (resa == "F" || resa == "CPT") return "DAP";
    if (resa == "A") return "EXW";
    return resa;
}

}  // namespace

TStampaTarvel::TStampaTarvel(PDataModuleFerrant dataModule) : TComponenteBase(dataModule) {}

TStampaTarvel::~TStampaTarvel() {
    // Statements first, then the units of work: what the engine did not
    // commit is rolled back, never committed by the end of its life.
    praticaDB_.reset();
    ordineDB_.reset();
    zembraRDB_.reset();
    zembraTDB_.reset();
    DimenticaSpedizioni();
    // The guard's scope ends with the if statement, so each rollback happens right here while the
    // connection still exists.
    for (auto* t : {dovrel_.get(), crm_.get()})
        if (t) db::RollbackOnExit fine(*t);
    // Only a write transaction this object owns is rolled back; one handed in through the setter
    // is left for its owner to end.
    if (tScritturaTarvel_.Posseduto()) db::RollbackOnExit fine(*tScritturaTarvel_.Ptr());
    if (tScrittura_.Posseduto()) db::RollbackOnExit fine(*tScrittura_.Ptr());
}

std::string TStampaTarvel::TestoSegnalazioni() const {
    std::string out;
    for (std::size_t i = 0; i < Segnalazioni.size(); ++i) out += (i ? "\r\n" : "") + Segnalazioni[i];
    return out;
}

// Turns an exception of a step into its message and a false result, so `CaricaDati` can go on to
// the next check. A step that returns false has to report its own reason.
bool TStampaTarvel::Passo(const std::function<bool()>& passo) {
    try {
        return passo();
    } catch (const std::exception& e) {
        Segnala(e.what());
        return false;
    }
}

// ---------------------------------------------------------------------------
// Objects made on first use.

db::Transaction& TStampaTarvel::TransactionLettura() {
    // The database is checked only when the transaction is about to be made. Read committed lets
    // later reads see what other users have committed meanwhile.
    return tLettura_.Get([&] {
        DataModule->CheckDatabaseFerrant();
        return users::CreaTransazioneReadCommitted(DataModule->DatabaseFerrant);
    });
}

// With no-wait, a row locked by another transaction gives an error at once instead of blocking the
// terminal.
db::Transaction& TStampaTarvel::TransactionScrittura() {
    return tScrittura_.Get([&] {
        DataModule->CheckDatabaseFerrant();
        return users::CreaTransazioneConcurrencyNoWait(DataModule->DatabaseFerrant);
    });
}

// Has to run before a shipment transaction is replaced or goes away, because the two kept
// statements and these table objects are built on it. They are made again at their next use.
void TStampaTarvel::DimenticaSpedizioni() {
    aggiornaRighe_.reset();
    aggiornaTestata_.reset();
    lineeDovrelDB_.Set(nullptr);
    terminalDB_.Set(nullptr);
    nazioniTerminalDB_.Set(nullptr);
    nazioniDB_.Set(nullptr);
    rspedizDB_.Set(nullptr);
    spedizDB_.Set(nullptr);
}

// Everything is dropped even though only one transaction changes, since each table object receives
// both of them from `BaseSpedizioni`.
void TStampaTarvel::SetTransactionLettura(db::Transaction* t) {
    DimenticaSpedizioni();
    tLettura_.Set(t);
}

void TStampaTarvel::SetTransactionScrittura(db::Transaction* t) {
    DimenticaSpedizioni();
    tScrittura_.Set(t);
}

// The write transaction goes first, the read one second. Asking for a table object makes both,
// even if it is only read from.
shipments::TComponentDB TStampaTarvel::BaseSpedizioni() {
    return shipments::TComponentDB(TransactionScrittura(), TransactionLettura(), DataModule);
}

shipments::TComponentDB TStampaTarvel::BaseTarvel() {
    return shipments::TComponentDB(TransactionScritturaTarvel(), TransactionLetturaTarvel(), DataModule);
}

// Defines a getter that makes its table object on the first call and keeps it. A table object
// added with this macro also needs its line in `DimenticaSpedizioni`, or it would keep using a
// replaced transaction.
#define QUARZEL_PARTE_SPEDIZIONI(Nome, Tipo, membro) \
    shipments::Tipo& TStampaTarvel::Nome() {          \
        return membro.Get([&] { return std::make_unique<shipments::Tipo>(BaseSpedizioni()); }); \
    }
QUARZEL_PARTE_SPEDIZIONI(SpedizDB, TSpedizDB, spedizDB_)
QUARZEL_PARTE_SPEDIZIONI(RSpedizDB, TRSpedizDB, rspedizDB_)
QUARZEL_PARTE_SPEDIZIONI(NazioniDB, TNazioniDB, nazioniDB_)
QUARZEL_PARTE_SPEDIZIONI(NazioniTerminalDB, TNazioniTerminalDB, nazioniTerminalDB_)
QUARZEL_PARTE_SPEDIZIONI(TerminalDB, TTerminalDB, terminalDB_)
QUARZEL_PARTE_SPEDIZIONI(LineeDovrelDB, TLineeDovrelDB, lineeDovrelDB_)
#undef QUARZEL_PARTE_SPEDIZIONI

shipments::TDispenserProxy& TStampaTarvel::DispenserProxy() {
    return dispenser_.Get([&] { return std::make_unique<shipments::TDispenserProxy>(DataModule); });
}

// Bound to the proxy's database when first made and then kept, so the proxy's connection check in
// `CaricaDati` has to come earlier.
db::Transaction& TStampaTarvel::TransactionLetturaTarvel() {
    return tLetturaTarvel_.Get([&] { return users::CreaTransazioneReadCommitted(DispenserProxy().Database); });
}

db::Transaction& TStampaTarvel::TransactionScritturaTarvel() {
    return tScritturaTarvel_.Get([&] { return users::CreaTransazioneConcurrencyNoWait(DispenserProxy().Database); });
}

// Both archive table objects go, because `BaseTarvel` gives each of them the read and the write
// transaction.
void TStampaTarvel::SetTransactionLetturaTarvel(db::Transaction* t) {
    zembraTDB_.reset();
    zembraRDB_.reset();
    tLetturaTarvel_.Set(t);
}

void TStampaTarvel::SetTransactionScritturaTarvel(db::Transaction* t) {
    zembraTDB_.reset();
    zembraRDB_.reset();
    tScritturaTarvel_.Set(t);
}

TZembraTDB& TStampaTarvel::ZembraTDB() {
    if (!zembraTDB_) zembraTDB_ = std::make_unique<TZembraTDB>(BaseTarvel());
    return *zembraTDB_;
}

TZembraRDB& TStampaTarvel::ZembraRDB() {
    if (!zembraRDB_) zembraRDB_ = std::make_unique<TZembraRDB>(BaseTarvel());
    return *zembraRDB_;
}

shipments::TConnessioniLinea& TStampaTarvel::ConnessioniLinea() {
    if (!connessioniLinea_) connessioniLinea_ = std::make_unique<shipments::TConnessioniLinea>(DataModule);
    return *connessioniLinea_;
}

// ---------------------------------------------------------------------------

bool TStampaTarvel::Inizializza() { return true; }

TStatusTarvel TStampaTarvel::DeterminaStatus(std::int32_t) { return TStatusTarvel::splNessunaStampa; }

// Covers all rows of the shipment in one statement. `AggiornaRigheSpedizione` binds CODICESPEDIZ
// by name, so the parameter must keep that name if the text changes.
std::string TStampaTarvel::SQLAggiornaRighe() const {
    return "UPDATE RSPEDIZ SET\nSTAMPATAETICHETTA=1,\nETICHETTATIPOTARVEL=1\nWHERE\n  CODICESPEDIZ=:CODICESPEDIZ";
}

// Only the fixed text of the enum is joined into the statement; the id stays a parameter, bound by
// name in `AggiornaTestataSpedizione`.
std::string TStampaTarvel::SQLAggiornaTestata() const {
    return std::string("UPDATE SPEDIZ SET\nSTAMPATO_TARVEL=1\n,STATUS='") +
           std::string(shipments::TestoEnum(shipments::TSpedizStatus::ssConfermata)) +
           "'\nWHERE\n  IDSPEDIZIONE=:IDSPEDIZIONE";
}

// Clears the data of the previous shipment but keeps transactions and table objects for reuse.
// Without it `CaricaRighe`, which appends, would add the new label rows to the old ones.
void TStampaTarvel::Pulisci() {
    spediz_.Clear();
    nazioneMitt_.Clear();
    nazioneDest_.Clear();
    nazioneMittTerm_.clear();
    nazioneDestTerm_.clear();
    terminal_.Clear();
    linea_.Clear();
    righe_.Clear();
    ordine_.Clear();
    pratica_.Clear();
    zembraT_.Clear();
    zembraR_.Clear();
    Segnalazioni.clear();
}

bool TStampaTarvel::CaricaDati(std::int32_t idSpedizione) {
    Pulisci();
    bool ok = true;

    // The label archive: a failure is reported and the checks go on, so
    // the operator sees every problem of the shipment at once.
    int modalitaSede = 0;
    try {
        auto& proxy = DispenserProxy();
        // Copied before the connection checks, so that in mode 1 `VerificaSede` still runs and
        // reports when the archive cannot be reached.
        modalitaSede = proxy.ModalitaSede;
        if (modalitaSede == 0)
            proxy.CheckDBZembra();
        else if (modalitaSede == 1)
            proxy.CheckDaSpedizione(idSpedizione);
    } catch (const std::exception& e) {
        Segnala("Connessione Tarvel non stabilita");
        Segnala(e.what());
        ok = false;
    }

    // The one step that ends the load at once: all later steps read `spediz_`, which means nothing
    // if the shipment is missing, cancelled or has a wrong tariff.
    if (!Passo([&] { return CaricaSpedizione(idSpedizione); })) return false;
    if (modalitaSede == 1 && !Passo([&] { return VerificaSede(); })) ok = false;

    // The step stands to the left of `&& ok` on purpose. The other way round, a false `ok` would
    // skip the call and the operator would not see the later problems.
    ok = Passo([&] {
             // An arrival terminal that is not found is no refusal here: its record is emptied and
             // the step still succeeds.
             if (!TerminalDB().Carica(spediz_.TerminalDiArrivo, terminal_)) terminal_.Clear();
             const std::string resa = spediz_.CodiceResa;
             // With the terminal's conversion on, "F" becomes "DAP" and "A" becomes "EXW"; with it
             // off, the shipment's own code goes on the label.
             zembraT_.Resa = terminal_.ConvertiFAInDAPEXW ? ConvertiResa(resa) : resa;
             return true;
         }) && ok;
    ok = Passo([&] { return CaricaMittente(); }) && ok;
    ok = Passo([&] { return CaricaDestinatario(); }) && ok;
    ok = Passo([&] { return CaricaRighe(); }) && ok;
    return ok;
}

bool TStampaTarvel::CaricaSpedizione(std::int32_t idSpedizione) {
    if (!SpedizDB().Carica(idSpedizione, spediz_)) {
        Segnala("Spedizione ID " + std::to_string(idSpedizione) + " non trovata in archivio");
        return false;
    }
    if (spediz_.Status == shipments::TSpedizStatus::ssAnnullata) {
        Segnala("Spedizione annullata");
        return false;
    }

    // Tariffs: a terminal with active tariffs needs one of them; a terminal
    // without any takes none.
    const std::string terminal(text::PrimiCaratteri(spediz_.TerminalDiArrivo.str(), 30));
    // Both codes are cut before use, so a tariff longer than 16 characters is looked up by its
    // first 16.
    const std::string tariffa(text::PrimiCaratteri(spediz_.CodTariffa.str(), 16));
    // Counts the arrival terminal's tariffs that are not blocked, a null BLOCCO counting as not
    // blocked; with `perCodice`, only those with the shipment's code.
    auto conta = [&](bool perCodice) {
        db::Query q(TransactionLettura(),
                    std::string("SELECT\n  COUNT(*) AS TOT\nFROM\n  TARIFFE\nWHERE\n") +
                        (perCodice ? "  CODICE=:CODICE\n  AND\n" : "") +
                        "  TERMINALDIARRIVO=:TERMINALDIARRIVO\n  AND\n  COALESCE(BLOCCO,0)=0");
        if (perCodice) q.SetString("CODICE", tariffa);
        q.SetString("TERMINALDIARRIVO", terminal).Open();
        return q.Eof() ? 0 : q.FieldByName("TOT").AsInteger();
    };
    // With three active tariffs, an empty code is "obbligatoria" and one outside the three is "non
    // riconosciuta". With none active, an empty code passes and any other is refused, even if it
    // exists but is blocked.
    if (conta(false) > 0) {
        if (tariffa.empty()) {
            Segnala("Tariffa obbligatoria");
            return false;
        }
        if (conta(true) == 0) {
            Segnala("Tariffa non riconosciuta");
            return false;
        }
    } else if (!tariffa.empty()) {
        Segnala("Tariffa non riconosciuta");
        return false;
    }

    int anno = 0, mese = 0, giorno = 0;
    platform::DecodeDate(spediz_.DataCompetenza, anno, mese, giorno);
    // The date goes to the archive as three padded texts, so month 3 is stored as "03".
    zembraT_.Anno = QuattroCifre(anno);
    zembraT_.Mese = DueCifre(mese);
    zembraT_.Giorno = DueCifre(giorno);
    // This is the key by which `ScriviDati` later finds a header the shipment already has.
    zembraT_.Id_Spedizione = spediz_.IdSpedizione;
    zembraT_.Id_Spedizione_Travont = spediz_.Id_Travont;
    zembraT_.Peso_Tot = spediz_.PesoEffettivo();
    zembraT_.Volume_Tot = spediz_.VolumeEffettivo();
    zembraT_.Terminal_Arrivo = spediz_.TerminalDiArrivo;
    return true;
}

// Checks that the shipment may use its label archive and stops at the first problem. The two
// terminals must be correlated; if the shipment comes from a line, the line must have the same
// departure terminal and name the same archive as that terminal.
bool TStampaTarvel::VerificaSede() {
    const std::string partenza = spediz_.TerminalDiPartenza;
    const std::string arrivo = spediz_.TerminalDiArrivo;
    if (partenza.empty()) {
        Segnala("Terminal di partenza non assegnato");
        return false;
    }
    if (arrivo.empty()) {
        Segnala("Terminal di arrivo non assegnato");
        return false;
    }
    shipments::TValidazioneTerminal validazione(DataModule);
    if (!validazione.HasCorrelazione(partenza, arrivo)) {
        Segnala(text::Formatta("Il terminal di partenza %s e quello di arrivo %s non sono correlati", {partenza, arrivo}));
        return false;
    }
    // Without a line there is no second archive to compare, so the correlation is enough.
    if (spediz_.LineaDovrel == 0) return true;

    db::Query linea(TransactionLettura(),
                    "SELECT\n  TITOLO,\n  TERMINALPARTENZA,\n  ARCHIVIO_DISPENSER\nFROM\n  LINEEDOVREL\nWHERE\n  ID=:ID");
    linea.SetInteger("ID", spediz_.LineaDovrel).Open();
    if (linea.Eof()) {
        Segnala(text::Formatta("La spedizione proviene dalla linea Dovrel ID %d che non è stata trovata in archivio",
                        {std::to_string(spediz_.LineaDovrel)}));
        return false;
    }
    // Copied into strings before Close, because the messages below still need the values when the
    // cursor is gone.
    const std::string titolo = linea.FieldByName("TITOLO").AsString();
    const std::string partenzaLinea = linea.FieldByName("TERMINALPARTENZA").AsString();
    const std::string archivioLinea = linea.FieldByName("ARCHIVIO_DISPENSER").AsString();
    linea.Close();
    if (partenza != partenzaLinea) {
        Segnala(text::Formatta("La spedizione ha terminal di partenza %s, che non è compatibile con il terminal di partenza "
                        "%s della linea Dovrel %s",
                        {partenza, partenzaLinea, titolo}));
        return false;
    }
    if (archivioLinea.empty()) {
        Segnala(text::Formatta("La spedizione proviene dalla linea Dovrel %s che non ha un archivio dispenser assegnato",
                        {titolo}));
        return false;
    }

    db::Query terminal(TransactionLettura(), "SELECT\n   ARCHIVIO_DISPENSER\nFROM\n  TERMINAL\nWHERE\n  CODICE=:CODICE");
    terminal.SetString("CODICE", partenza).Open();
    if (terminal.Eof()) {
        Segnala(text::Formatta("La spedizione ha il terminal di partenza %s che non è stato trovato in archivio", {partenza}));
        return false;
    }
    const std::string archivioTerminal = terminal.FieldByName("ARCHIVIO_DISPENSER").AsString();
    if (archivioTerminal.empty()) {
        Segnala(text::Formatta("La spedizione ha il terminal di partenza %s che non ha un archivio dispenser assegnato",
                        {partenza}));
        return false;
    }
    // Compared as plain text, so both tables must spell the archive in exactly the same way.
    if (archivioTerminal != archivioLinea) {
        Segnala(text::Formatta("La spedizione proviene dalla linea Dovrel %s che fa riferimento all'archivio dispenser\r%s\r"
                        "Ma il terminal di partenza %s fa riferimento all'archivio dispenser\r%s",
                        {titolo, archivioLinea, partenza, archivioTerminal}));
        return false;
    }
    return true;
}

// Finds the country and then the code the arrival terminal uses for it, so `spediz_` must be
// loaded first. On failure `motivo` holds the reason, to which the caller adds whether sender or
// recipient is meant; `codiceTerm` is set only on success.
bool TStampaTarvel::CaricaNazione(const std::string& codice, shipments::TNazioniRecord& nazione,
                                  std::string& codiceTerm, std::string& motivo) {
    if (!NazioniDB().Carica(codice, nazione)) {
        motivo = "Nazione \"" + codice + "\" non trovata";
        return false;
    }
    shipments::TNazioniTerminalRecord perTerminal;
    // A mapping that exists but has an empty code is treated like a missing one, since the label
    // would carry no country.
    if (!NazioniTerminalDB().Carica(spediz_.TerminalDiArrivo, codice, perTerminal) ||
        perTerminal.CodiceNazioneTerm.empty()) {
        motivo = "Nazione \"" + codice + "\" senza codice terminal";
        return false;
    }
    codiceTerm = perTerminal.CodiceNazioneTerm;
    return true;
}

// The label header receives the sender's data only after the country has been resolved, so a
// refusal leaves those fields empty.
bool TStampaTarvel::CaricaMittente() {
    const std::string codice = spediz_.Mitt_Nazione;
    if (codice.empty()) {
        Segnala("Nazione mittente non valorizzata");
        return false;
    }
    std::string motivo;
    if (!CaricaNazione(codice, nazioneMitt_, nazioneMittTerm_, motivo)) {
        Segnala("Nazione mittente non valida: " + motivo);
        return false;
    }
    zembraT_.Mitt_RagSoc = spediz_.Mitt_RagSoc;
    zembraT_.Mitt_Via = spediz_.Mitt_Indirizzo;
    zembraT_.Mitt_Citta = spediz_.Mitt_Citta;
    zembraT_.Mitt_Cap = spediz_.Mitt_Cap;
    // The label carries the terminal's code for the country, not the shipment's own.
    zembraT_.Mitt_Nazione = nazioneMittTerm_;
    zembraT_.Mitt_Provincia = spediz_.Mitt_Provincia;
    zembraT_.Mitt_Telefono = spediz_.Mitt_Telefono;
    zembraT_.Mitt_Operatore = spediz_.Mitt_Referente;
    zembraT_.Mitt_Spedizione = spediz_.NumeroRifMittente;
    return true;
}

// Works like `CaricaMittente` and is run even when that one failed, so wrong countries on both
// sides are reported together.
bool TStampaTarvel::CaricaDestinatario() {
    const std::string codice = spediz_.Dest_Nazione;
    if (codice.empty()) {
        Segnala("Nazione destinatario non valorizzata");
        return false;
    }
    std::string motivo;
    if (!CaricaNazione(codice, nazioneDest_, nazioneDestTerm_, motivo)) {
        Segnala("Nazione destinatario non valida: " + motivo);
        return false;
    }
    zembraT_.Dest_RagSoc = spediz_.Dest_RagSoc;
    zembraT_.Dest_Via = spediz_.Dest_Indirizzo;
    zembraT_.Dest_Citta = spediz_.Dest_Citta;
    zembraT_.Dest_Cap = spediz_.Dest_Cap;
    zembraT_.Dest_Nazione = nazioneDestTerm_;
    zembraT_.Dest_Provincia = spediz_.Dest_Provincia;
    return true;
}

bool TStampaTarvel::CaricaRighe() {
    RSpedizDB().Carica(spediz_.IdSpedizione, righe_);
    if (righe_.Count() == 0) {
        Segnala("Spedizione senza righe");
        return false;
    }
    // Every variant's labels count the cartons as the rows (the parcel
    // count equals the row count whenever labels are produced).
    zembraT_.Totale_Segna_Colli = static_cast<std::int32_t>(righe_.Count());
    bool ok = true;
    // A mismatch is an error but does not stop the loop: with 3 rows and 4 parcels the message is
    // added, the three label rows are still built and the result is false.
    if (static_cast<std::int64_t>(righe_.Count()) != spediz_.NrColli) {
        Segnala("Nr. colli diverso dal nr. righe");
        ok = false;
    }
    for (std::size_t i = 0; i < righe_.Count(); ++i) {
        auto& riga = zembraR_.New();
        // Numbered by position from 1 without gaps, unlike the shipment's own row number: rows 10
        // and 20 become 1 and 2. `ScriviDati` relies on this when it removes surplus rows by
        // count.
        riga.Riga = static_cast<std::int32_t>(i + 1);
        if (!CompilaRiga(riga, righe_[i])) return false;
    }
    return ok;
}

bool TStampaTarvel::CompilaRiga(TZembraRRecord& riga, const shipments::TRSpedizRecord& rspediz) {
    riga.Peso = rspediz.Peso;
    riga.Volume = rspediz.Volume;
    // Keeps the shipment's own row number, narrowed to 16 bits, so it has to stay within 32767.
    riga.Numero_Segna_Collo_Di = static_cast<std::int16_t>(rspediz.NRiga);
    riga.Codice_Collo = rspediz.SegnaCollo;
    riga.CodiceCartone = rspediz.CodiceCartone;
    return true;
}

// Opens the order and CRM archives of the shipment's line and leaves a running transaction in
// `dovrel_` and `crm_` for each one that is available. A shipment without a line, or whose line is
// not found, needs neither and succeeds.
bool TStampaTarvel::ApriConnessioniLinea() {
    if (spediz_.LineaDovrel == 0 || !LineeDovrelDB().Carica(spediz_.LineaDovrel, linea_)) return true;
    auto& connessioni = ConnessioniLinea();
    connessioni.AvviaConnessioni(linea_);
    const std::string linea = "Linea Dovrel \"" + linea_.Titolo + "\"";
    bool ok = true;

    // Connections are compared by address. A transaction on the same connection is restarted so
    // that it reads current data; for a different connection a new one is made.
    auto riavvia = [](std::unique_ptr<db::Transaction>& t, db::Connection& c) {
        if (!t || &t->Conn() != &c) {
            t = std::make_unique<db::Transaction>(c, db::TransactionOptions{2, 7});
            t->Start();
        } else {
            t->Restart();
        }
    };
    auto& dovrel = connessioni.ConnessioneDovrel;
    switch (dovrel.Stato) {
        case TStatoConnessione::scFileNonSpecificato:
            Segnala(linea + " senza " + "file archivio specificato");
            ok = false;
            break;
        case TStatoConnessione::scFileNonTrovato:
            Segnala(linea + " archivio Dovrel \"" + dovrel.FileArchivio + "\" non trovato");
            ok = false;
            break;
        case TStatoConnessione::scFallita:
            Segnala(linea + " connessione non riuscita ad archivio Dovrel \"" + dovrel.FileArchivio + "\"");
            ok = false;
            break;
        case TStatoConnessione::scAvviata:
            riavvia(dovrel_, dovrel.Database);
            break;
        default:
            break;
    }
    // An empty `dovrel_` is how `CaricaOrdineDovrel` learns that there is no order archive to
    // read.
    if (dovrel.Stato != TStatoConnessione::scAvviata) dovrel_.reset();

    auto& crm = connessioni.ConnessioneCRM;
    if (crm.Stato == TStatoConnessione::scFallita) {
        Segnala(linea + " connessione non riuscita ad archivio CRM \"" + crm.FileArchivio + "\"");
        ok = false;
    }
    // Only a failed CRM connection is an error. In any other state than started, `crm_` is left
    // empty and `CaricaPraticaCRM` returns false without a message.
    if (crm.Stato == TStatoConnessione::scAvviata)
        riavvia(crm_, crm.Database);
    else
        crm_.reset();
    return ok;
}

// Returns false without adding a message when there is no order, no open archive or no match, so
// the caller decides whether that matters. The line title comes from `linea_`, which
// `ApriConnessioniLinea` loads.
bool TStampaTarvel::CaricaOrdineDovrel() {
    if (spediz_.OrdineDovrel == 0 || !dovrel_) return false;
    // Kept between shipments and made again when the line's connection is another object. The same
    // transaction serves for reading and writing.
    if (!ordineDB_ || &ordineDB_->Database() != &dovrel_->Conn())
        ordineDB_ = std::make_unique<shipments::TOrdineDovrelDB>(*dovrel_, *dovrel_, DataModule);
    if (!ordineDB_->Carica(spediz_.OrdineDovrel, ordine_)) return false;
    zembraT_.LineaDovrel = linea_.Titolo;
    zembraT_.Depositante = ordine_.ClienteDepositante;
    zembraT_.CodiceOrdine = ordine_.Codice;
    zembraT_.DataOrdine = ordine_.Data;
    zembraT_.NumeroOrdineDep = ordine_.NumeroOrdineDep;
    zembraT_.CodiceListaPrelievo = ordine_.ListaDiPrelievo;
    zembraT_.NumeroOrdineFerrant = ordine_.Numero;
    return true;
}

bool TStampaTarvel::CaricaPraticaCRM() {
    if (!crm_) return false;
    // The key is the order number loaded by `CaricaOrdineDovrel`, read as a whole number: "4711"
    // gives 4711, while "AB12" gives -1 and is turned away below, as is "0".
    const std::int32_t progNr = text::StrToIntDef(ordine_.NumeroOrdineDep.str(), -1);
    if (progNr <= 0) return false;
    if (!praticaDB_ || &praticaDB_->Database() != &crm_->Conn())
        praticaDB_ = std::make_unique<shipments::TPraticaCRMDB>(*crm_, *crm_, DataModule);
    if (!praticaDB_->Carica(progNr, pratica_)) return false;
    zembraT_.Brennix_Name = pratica_.Brennix_Name;
    zembraT_.Dep_Order_Number = pratica_.ShipmentNumberCli;

    // Reads the setting that belongs to no user. Only the value "1" copies the replica list
    // number; a missing row or another value leaves the field as it was.
    db::Query tabx(*crm_, "SELECT TESTO FROM TABX WHERE NOME=:NOME AND UTENTE IS NULL");
    tabx.SetString("NOME", "TipoLavBrennix").Open();
    if (!tabx.Eof() && tabx.FieldByName("TESTO").AsString() == "1")
        zembraT_.CodiceListaPrelievoReplica = pratica_.NumListaReplica;
    return true;
}

// ---------------------------------------------------------------------------

bool TStampaTarvel::AggiornaTestataSpedizione(std::string& errore) {
    // The statement is made once and reused with a new id for later shipments. Nothing is
    // committed here; `Stampa` does that after both updates.
    return shipments::Esegui(
        [&] {
            if (!aggiornaTestata_) aggiornaTestata_ = std::make_unique<db::Query>(TransactionScrittura(), SQLAggiornaTestata());
            aggiornaTestata_->SetInteger("IDSPEDIZIONE", spediz_.IdSpedizione).ExecSQL();
        },
        errore);
}

bool TStampaTarvel::AggiornaRigheSpedizione(std::string& errore) {
    return shipments::Esegui(
        [&] {
            if (!aggiornaRighe_) aggiornaRighe_ = std::make_unique<db::Query>(TransactionScrittura(), SQLAggiornaRighe());
            aggiornaRighe_->SetInteger("CODICESPEDIZ", spediz_.IdSpedizione).ExecSQL();
        },
        errore);
}

// Writes the header, then the rows, without committing. The order is fixed because the rows are
// stored under the header's `Id`.
bool TStampaTarvel::ScriviDati() {
    std::string errore;
    bool esistente = false;
    bool ok = shipments::Esegui(
        [&] {
            // A header this shipment already has (an earlier print whose
            // shipment update did not land) is written again in place.
            if (zembraT_.Id == 0) zembraT_.Id = ZembraTDB().IdDaSpedizione(zembraT_.Id_Spedizione);
            esistente = zembraT_.Id != 0;
        },
        errore);
    if (!ok || !ZembraTDB().Salva(zembraT_, errore)) {
        Segnalazioni = {"Fallita scrittura testata Tarvel", errore};
        return false;
    }
    // Surplus rows can exist only under a header that was there before. If an earlier print stored
    // 5 rows and there are now 3, rows 1 to 3 are saved and `RimuoviOltre` is called with 3 to
    // drop 4 and 5.
    if (!ZembraRDB().Salva(zembraR_, zembraT_.Id, errore) ||
        (esistente && !ZembraRDB().RimuoviOltre(zembraT_.Id, static_cast<std::int32_t>(zembraR_.Count()), errore))) {
        Segnalazioni = {"Fallita scrittura righe Tarvel", errore};
        return false;
    }
    return true;
}

// Does all the writing first, in both databases, and commits only when every write has succeeded.
// Each failure replaces `Segnalazioni`, so the operator reads what stopped the print and not older
// messages.
bool TStampaTarvel::Stampa() {
    bool ok = Passo([&] { return ScriviDati(); });
    std::string errore;
    if (ok && !AggiornaTestataSpedizione(errore)) {
        Segnalazioni = {"Fallito aggiornamento testata spedizione", errore};
        ok = false;
    }
    if (ok && !AggiornaRigheSpedizione(errore)) {
        Segnalazioni = {"Fallito aggiornamento righe spedizione", errore};
        ok = false;
    }
    // The archive commits before the shipment because no single commit spans both. If the second
    // commit fails, the labels exist and the shipment is still unconfirmed, which another print
    // repairs; the reverse order could leave a confirmed shipment without labels.
    if (ok) {
        try {
            TransactionScritturaTarvel().CommitRetaining();
        } catch (const std::exception& e) {
            Segnalazioni = {"Fallita scrittura testata Tarvel", e.what()};
            ok = false;
        }
    }
    if (ok) {
        try {
            // The retaining form keeps the transaction open, so the table objects and statements
            // built on it can serve the next shipment.
            TransactionScrittura().CommitRetaining();
        } catch (const std::exception& e) {
            // The labels are stored; printing again completes the shipment.
            Segnalazioni = {"Fallito aggiornamento testata spedizione", e.what()};
            ok = false;
        }
    }
    if (!ok) {
        // `Ptr` is used here and not the getters, which would make a transaction just to undo it.
        // Labels already committed when the shipment's commit fails are not taken back by this.
        for (auto* t : {tScritturaTarvel_.Ptr(), tScrittura_.Ptr()}) {
            if (!t || !t->Active()) continue;
            try {
                t->Restart();
            } catch (const std::exception& e) {
                // Added after the message of the real failure, and the loop goes on, so trouble
                // with one database does not keep the other from being restarted.
                Segnala(e.what());
            }
        }
    }
    return ok;
}

// ---------------------------------------------------------------------------

bool TStampaTarvelNonGestita::Inizializza() {
    // Replaces the messages with one that names the carrier and refuses without touching a
    // database, where the base class accepts.
    Segnalazioni = {"Etichette " + corriere_ + " non gestite"};
    return false;
}

}  // namespace quarzel::labels
