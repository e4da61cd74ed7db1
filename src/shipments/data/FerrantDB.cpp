/*
 * Builds the parts of the shipment tables that the templates of the header leave open: which table
 * and key each class works on, which other tables may refer to its rows, how new ids are made, and
 * the lookups that go beyond the key. A load takes a statement kept by name, binds the values and
 * reads the rows into records; writes run inside Esegui, which gives the outcome and the error
 * text. The kept statements belong to one object, while the two transactions belong to the caller
 * and must outlive it. With separate transactions, what a write changed may stay unseen by the
 * loads until the caller commits.
 */
#include "shipments/data/FerrantDB.h"

#include "shipments/data/DMFerrant.h"
#include "users/KvrDBUtility.h"

namespace quarzel::shipments {

// Write transaction first, read transaction second: both have the same type, so swapped arguments
// compile without a warning and send the loads to the write transaction.
TComponentDB::TComponentDB(db::Transaction& scrittura, db::Transaction& lettura, PDataModuleFerrant dataModule)
    : TComponenteBase(dataModule), scrittura_(&scrittura), lettura_(&lettura) {}

// With one transaction for both roles the loads and usage checks see the writes already made
// through it, before any commit.
TComponentDB::TComponentDB(db::Transaction& transazione, PDataModuleFerrant dataModule)
    : TComponentDB(transazione, transazione, dataModule) {}

// Shares the transactions and the data module, but not the statements: the new object starts with
// an empty map and prepares its own, so the same name can mean different SQL in two table classes
// built on one base.
TComponentDB::TComponentDB(const TComponentDB& altro)
    : TComponenteBase(altro.DataModule), scrittura_(altro.scrittura_), lettura_(altro.lettura_) {}

TComponentDB::~TComponentDB() = default;

// The name alone identifies a statement. Once it is prepared, the `sql` and `scrive` of later
// calls are ignored, so within an object and its base classes each name must keep one text and one
// transaction. TTabellaDB already takes "carica" and "salva".
db::Query& TComponentDB::Istruzione(const std::string& nome, std::string_view sql, bool scrive) {
    auto& q = istruzioni_[nome];
    if (!q) q = std::make_unique<db::Query>(scrive ? *scrittura_ : *lettura_, sql);
    return *q;
}

// Expects a closed query, such as the new one CheckUtilizzo builds for each reference. No row at
// all counts as not used.
bool TComponentDB::Conta(db::Query& q) {
    q.Open();
    bool usato = !q.Eof() && q.FieldByName("TOT").AsInteger() > 0;
    q.Close();
    return usato;
}

int TComponentDB::CodiceUtente() const { return CodiceUtenteDi(DataModule); }

namespace {
// A new id from a generator of the shipment database, false and the error's text on failure.
bool NuovoId(db::Connection& database, std::string_view generatore, std::int32_t& id, std::string& errore) {
    // The id is assigned only after the generator has answered, so a failure leaves it as it was.
    // The exception stops here and becomes the false and text that PrimaDiSalvare must give to
    // refuse the save.
    try {
        id = static_cast<std::int32_t>(users::IncrementaGeneratore(generatore, database, 1));
        return true;
    } catch (const std::exception& e) {
        errore = e.what();
        return false;
    }
}

// The columns end up in one count joined by OR, so a shipment naming the key in two of them counts
// once. Names and message are kept as views and must point to text that outlives the table object,
// as literals do.
TUtilizzo SuSpedizioni(std::vector<std::string_view> colonne, std::string_view messaggio) {
    return {"SPEDIZ", std::move(colonne), messaggio};
}
}  // namespace

// Example: for the key "EUR" the check counts the shipments with DIVISAMERCE=:CHIAVE OR
// DIVISACONTRASSEGNO=:CHIAVE, and the message has "EUR" in place of %s.
TDiviseDB::TDiviseDB(const TComponentDB& base)
    : TTabellaDB(base, {"DIVISE", "CODICE", "CODICE", {},
                        {SuSpedizioni({"DIVISAMERCE", "DIVISACONTRASSEGNO"},
                                      "La divisa \"%s\" è utilizzato in almeno una spedizione")}}) {}

TRepartiDB::TRepartiDB(const TComponentDB& base)
    : TTabellaDB(base, {"REPARTI", "CODICE", "CODICE", {},
                        {SuSpedizioni({"REPARTO"}, "Il reparto \"%s\" è utilizzato in almeno una spedizione")}}) {}

TReseDB::TReseDB(const TComponentDB& base)
    : TTabellaDB(base, {"RESE", "CODICE", "CODICE", {},
                        {SuSpedizioni({"CODICERESA"}, "La resa \"%s\" è utilizzata in almeno una spedizione")}}) {}

TTipiImballoDB::TTipiImballoDB(const TComponentDB& base)
    : TTabellaDB(base, {"TIPIIMBALLO", "CODICE", "CODICE", {},
                        {SuSpedizioni({"CODTIPOIMBALLO"},
                                      "Il tipo imballo \"%s\" è utilizzato in almeno una spedizione")}}) {}

TTipiIncassoDB::TTipiIncassoDB(const TComponentDB& base)
    : TTabellaDB(base, {"TIPIINCASSO", "CODICE", "CODICE", {},
                        {SuSpedizioni({"TIPOINCASSO"}, "Il tipo incasso \"%s\" è utilizzato in almeno una spedizione")}}) {}

TTipiMerceDB::TTipiMerceDB(const TComponentDB& base)
    : TTabellaDB(base, {"TIPIMERCE", "CODICE", "CODICE", {},
                        {SuSpedizioni({"CODTIPOMERCE"}, "Il tipo merce \"%s\" è utilizzato in almeno una spedizione")}}) {}

TTipiNoteDB::TTipiNoteDB(const TComponentDB& base)
    : TTabellaDB(base, {"TIPINOTE", "CODICE", "CODICE", {},
                        {SuSpedizioni({"TIPONOTE1", "TIPONOTE2"},
                                      "Il tipo note \"%s\" è utilizzato in almeno una spedizione")}}) {}

TTipiPalletDB::TTipiPalletDB(const TComponentDB& base)
    : TTabellaDB(base, {"TIPIPALLET", "CODICE", "CODICE", {},
                        {SuSpedizioni({"TIPOPALLET"}, "Il tipo pallet \"%s\" è utilizzato in almeno una spedizione")}}) {}

TUnitaDiMisuraDB::TUnitaDiMisuraDB(const TComponentDB& base)
    : TTabellaDB(base, {"UNITADIMISURA", "CODICE", "CODICE", {},
                        {SuSpedizioni({"TIPOSECONDAUDM"}, "L'unità di misura \"%s\" è usata in almeno una spedizione")}}) {}

// Parties are checked before shipments: a country used by both gives the party message, and the
// shipment count is not run.
TNazioniDB::TNazioniDB(const TComponentDB& base)
    : TTabellaDB(base, {"NAZIONI", "CODICE", "CODICE", {},
                        {{"SOGGETTI", {"NAZIONE"}, "La nazione \"%s\" è utilizzata in almeno un soggetto"},
                         SuSpedizioni({"DEST_NAZIONE"}, "La nazione \"%s\" è utilizzata in almeno una spedizione")}}) {}

// Both halves of the union use the same parameter, set once. The second half skips rows without a
// CODICEISO2, so "ITA" finds a country by CODICEISO3 only if its two-letter code is filled in.
// UNION ALL may give the same row twice, which does no harm because PrimaRiga reads one row.
bool TNazioniDB::CaricaDaISO(const std::string& iso, TNazioniRecord& r) {
    auto& q = Istruzione("iso",
                         "SELECT\n  *\nFROM\n  NAZIONI\nWHERE\n  CODICEISO2=:CODICEISO2\n"
                         "UNION ALL\n"
                         "SELECT\n  *\nFROM\n  NAZIONI\nWHERE\n"
                         "  CODICEISO2 IS NOT NULL AND CODICEISO2<>'' AND \n"
                         "  (CODICE=:CODICEISO2 OR CODICEISO3=:CODICEISO2)",
                         false);
    q.SetString("CODICEISO2", iso);
    return PrimaRiga(q, r);
}

// The key has two columns, so this class cannot use TTabellaDB and writes its own load, save and
// delete.
bool TNazioniTerminalDB::Carica(const std::string& terminal, const std::string& nazione, TNazioniTerminalRecord& r) {
    auto& q = Istruzione("carica",
                         "SELECT\n  *\nFROM\n  NAZIONI_TERM\nWHERE\n  TERMINAL=:TERMINAL\n  AND\n"
                         "  CODICENAZIONE=:CODICENAZIONE",
                         false);
    q.SetString("TERMINAL", terminal).SetString("CODICENAZIONE", nazione);
    return PrimaRiga(q, r);
}

// There is no update branch: to change the name a terminal gives a country, call Rimuovi for the
// pair first and then save.
bool TNazioniTerminalDB::Salva(TNazioniTerminalRecord& r, std::string& errore) {
    return Esegui(
        [&] {
            auto& q = Istruzione("salva",
                                 "INSERT INTO NAZIONI_TERM(\n  TERMINAL,\n  CODICENAZIONE,\n  CODICENAZIONETERM\n)\n"
                                 "VALUES(\n  :TERMINAL,\n  :CODICENAZIONE,\n  :CODICENAZIONETERM\n)",
                                 true);
            LegaRecord(q, r);
            q.ExecSQL();
        },
        errore);
}

// The number of rows deleted is not looked at, so a pair that does not exist is no error.
bool TNazioniTerminalDB::Rimuovi(const std::string& terminal, const std::string& nazione, std::string& errore) {
    return Esegui(
        [&] {
            db::Query q(TransactionScrittura(),
                        "DELETE FROM NAZIONI_TERM\nWHERE\n  TERMINAL=:TERMINAL\n  AND\n  CODICENAZIONE=:CODICENAZIONE");
            q.SetString("TERMINAL", terminal).SetString("CODICENAZIONE", nazione);
            q.ExecSQL();
        },
        errore);
}

bool TNazioniTerminalDB::CheckEsistenza(const std::string& terminal, const std::string& nazione) {
    TNazioniTerminalRecord r;
    return Carica(terminal, nazione, r);
}

// The key is a number and goes into the message as digits, for example "7" for profile 7.
TProfiliViaggiDB::TProfiliViaggiDB(const TComponentDB& base)
    : TTabellaDB(base, {"PROFILI_VIAGGI", "ID", "ID", {},
                        {{"TERMINAL", {"PROFILOVIAGGI"}, "Il profilo viaggio \"%s\" è utilizzato in almeno un terminal"}}}) {}

// An Id of 0 means a new profile; any other value is kept and the generator is not touched. The
// new id is written into the record before the insert and stays there if the insert fails, so a
// second attempt uses the same one.
bool TProfiliViaggiDB::PrimaDiSalvare(TProfiliViaggiRecord& r, std::string& errore) {
    return r.Id != 0 || NuovoId(Database(), "ID_PROFILI_VIAGGI_COUNTER", r.Id, errore);
}

// With no references listed, the inherited CheckUtilizzo gives false for any line.
TLineeDovrelDB::TLineeDovrelDB(const TComponentDB& base) : TTabellaDB(base, {"LINEEDOVREL", "ID", "ID", {}, {}}) {}

bool TLineeDovrelDB::CaricaTutte(TLineeDovrelList& lista) {
    lista.Clear();
    auto& q = Istruzione("tutte",
                         "SELECT\n  *\nFROM\n  LINEEDOVREL\nWHERE\n  ID IS NOT DISTINCT FROM\n  IIF(\n"
                         "    :RICERCA_ID=1,\n    :ID,\n    ID\n  )\nORDER BY\n  ID",
                         false);
    // With RICERCA_ID at 0 the IIF yields the row's own ID, so the condition holds for every row.
    // With 1 it would compare with :ID and keep a single line.
    q.SetInteger("RICERCA_ID", 0).SetNull("ID");
    // The statement is kept between calls, and an exception while reading rows would leave its
    // cursor open; closing first makes the next Open start afresh.
    q.Close();
    for (q.Open(); !q.Eof(); q.Next()) LeggiRecord(q, lista.Add({}));
    q.Close();
    return lista.Count() > 0;
}

bool TLineeDovrelDB::TrovaLineaDaCommitt(const std::string& committente, TLineeDovrelRecord& r) {
    auto& q = Istruzione("committente",
                         "SELECT\n  *\nFROM\n  LINEEDOVREL\nWHERE\n  COMMITTENTI_TRAVONT CONTAINING :CODICECOMMITTENTE\n"
                         "ORDER BY\n  ID",
                         false);
    q.SetString("CODICECOMMITTENTE", committente);
    return PrimaRiga(q, r);
}

bool TLineeDovrelDB::PrimaDiSalvare(TLineeDovrelRecord& r, std::string& errore) {
    if (r.Id != 0) return true;
    return Esegui(
        [&] {
            // Runs on the write transaction so that lines inserted there but not yet committed
            // count towards the maximum. An empty table gives 0+1=1, a highest ID of 41 gives 42.
            db::Query q(TransactionScrittura(), "SELECT\n  COALESCE(MAX(ID),0)+1 AS ID\nFROM\n  LINEEDOVREL");
            q.Open();
            // No Eof check is needed: an aggregate without GROUP BY gives exactly one row.
            r.Id = q.FieldByName("ID").AsInteger();
        },
        errore);
}

TTariffeDB::TTariffeDB(const TComponentDB& base) : TTabellaDB(base, {"TARIFFE", "CODICE", "CODICE", {}, {}}) {}

// Needs a statement name of its own, because "carica" holds the inherited load by code alone in
// the same map.
bool TTariffeDB::Carica(const std::string& codice, const std::string& terminalArrivo, TTariffeRecord& r) {
    auto& q = Istruzione("codice-terminal",
                         "SELECT\n  *\nFROM\n  TARIFFE\nWHERE\n  CODICE=:CODICE\n  AND\n  TERMINALDIARRIVO=:TERMINALDIARRIVO",
                         false);
    q.SetString("CODICE", codice).SetString("TERMINALDIARRIVO", terminalArrivo);
    return PrimaRiga(q, r);
}

// No order is set: if several tariffs share the value, the database decides which comes first. The
// overload with the arrival terminal narrows the choice.
bool TTariffeDB::CaricaDaTravont(const std::string& valore, TTariffeRecord& r) {
    auto& q = Istruzione("travont", "SELECT\n  *\nFROM\n  TARIFFE\nWHERE\n  VALOREEXPORTTRAVONT=:VALOREEXPORTTRAVONT",
                         false);
    q.SetString("VALOREEXPORTTRAVONT", valore);
    return PrimaRiga(q, r);
}

bool TTariffeDB::CaricaDaTravont(const std::string& valore, const std::string& terminalArrivo, TTariffeRecord& r) {
    auto& q = Istruzione("travont-terminal",
                         "SELECT\n  *\nFROM\n  TARIFFE\nWHERE\n  VALOREEXPORTTRAVONT=:VALOREEXPORTTRAVONT\n  AND\n"
                         "  TERMINALDIARRIVO=:TERMINALDIARRIVO",
                         false);
    q.SetString("VALOREEXPORTTRAVONT", valore).SetString("TERMINALDIARRIVO", terminalArrivo);
    return PrimaRiga(q, r);
}

namespace {
// Columns for which the save is told to bind a 0 as null. Each TTerminalDB copies these rules into
// its definition, and the inherited Salva hands them to LegaRecord.
const TRegoleLegame kLegameTerminal{.nulloSeZero = {"IDCORRISPONDENTE", "PROFILOVIAGGI", "NUMEROOPZIONICONSEGNA"}};
}

TTerminalDB::TTerminalDB(const TComponentDB& base)
    : TTabellaDB(base,
                 {"TERMINAL", "CODICE", "CODICE", kLegameTerminal,
                  // A terminal used by a trip reports the trip, whether or not a shipment uses it too.
                  {{"RIEPIL", {"TERMINALDIARRIVO"}, "Il terminal \"%s\" è utilizzato in almeno un viaggio"},
                   SuSpedizioni({"TERMINALDIPARTENZA", "TERMINALDIARRIVO", "TERMINALDIARRIVOPROPOSTO"},
                                "Il terminal \"%s\" è utilizzato in almeno una spedizione")}}) {}

bool TTerminalDB::CaricaTutti(TTerminalList& lista) {
    lista.Clear();
    auto& q = Istruzione("tutti",
                         "SELECT\n  *\nFROM\n  TERMINAL\nWHERE\n  CODICE IS NOT DISTINCT FROM\n  IIF(\n"
                         "    :CODICE_SINGOLO=1,\n    :CODICE,\n    CODICE\n  )\nORDER BY\n  CODICE",
                         false);
    // Same switch as in TLineeDovrelDB::CaricaTutte: at 0 the code is compared with itself, so all
    // terminals come back.
    q.SetInteger("CODICE_SINGOLO", 0).SetNull("CODICE");
    q.Close();
    for (q.Open(); !q.Eof(); q.Next()) LeggiRecord(q, lista.Add({}));
    q.Close();
    return lista.Count() > 0;
}

bool TTerminalDB::GetList(std::vector<std::string>& codici) {
    codici.clear();
    db::Query q(TransactionLettura(), "SELECT\n  CODICE\nFROM\n  TERMINAL\nORDER BY\n  CODICE");
    for (q.Open(); !q.Eof(); q.Next()) codici.push_back(q.Field(0).AsString());
    return !codici.empty();
}

// Hides the base Elimina, which is not virtual: a call through a TTabellaDB reference would delete
// the terminal row alone. If the second delete fails, the first has already been done in the open
// transaction, so the caller must roll back to keep the terminal whole.
bool TTerminalDB::Elimina(const std::string& codice, std::string& errore) {
    std::string e;
    if (!TTabellaDB::Elimina(codice, e)) {
        // The prefix tells which of the two deletes failed. The text is collected in a local
        // string, so `errore` stays untouched on success.
        errore = "(Terminal)\r" + e;
        return false;
    }
    bool ok = Esegui(
        [&] {
            db::Query q(TransactionScrittura(),
                        "DELETE FROM DATIDICONSEGNA_TERMINAL\nWHERE\n  CODICE_TERMINAL=:CODICE_TERMINAL");
            q.SetString("CODICE_TERMINAL", codice);
            q.ExecSQL();
        },
        e);
    if (!ok) errore = "(Dati di consegna)\r" + e;
    return ok;
}

// No references are listed because this class's own CheckUtilizzo answers from the existence of
// the row.
TDatiDiConsegnaDB::TDatiDiConsegnaDB(const TComponentDB& base)
    : TTabellaDB(base, {"DATIDICONSEGNA", "ID", "ID", {}, {}}) {}

bool TDatiDiConsegnaDB::TrovaDaTravont(const std::string& valore, std::int32_t& id) {
    auto& q = Istruzione("travont",
                         "SELECT\n  ID\nFROM\n  DATIDICONSEGNA\nWHERE\n  DATOPEREXPORTTRAVONT=:DATOPEREXPORTTRAVONT",
                         false);
    q.SetString("DATOPEREXPORTTRAVONT", valore);
    q.Close();
    q.Open();
    bool trovato = !q.Eof();
    // The id is reset to 0 when nothing is found, so no earlier value survives in the caller's
    // variable.
    id = trovato ? q.Field(0).AsInteger() : 0;
    q.Close();
    return trovato;
}

// Same rule as for the trip profiles, with a different generator: 0 asks for a new id, written
// back to the record.
bool TDatiDiConsegnaDB::PrimaDiSalvare(TDatiDiConsegnaRecord& r, std::string& errore) {
    return r.Id != 0 || NuovoId(Database(), "IDDATIDICONSEGNACOUNTER", r.Id, errore);
}

// The terminal test sits in the ON clause so that options without a value for that terminal stay
// in the list. With options 3 and 5 chosen and a value for "T1" only on 3, both come back, 5 with
// a null DATO_EXPORTTERMINAL. In the WHERE clause the same test would drop 5.
bool TDatiDiConsegnaSpedizDB::Carica(std::int32_t spedizione, const std::string& terminal,
                                     TDatiDiConsegnaSpedizList& lista) {
    lista.Clear();
    auto& q = Istruzione("carica",
                         "SELECT\n  B.*,\n  A.VALORESALVATO_CONSEGNA,\n  C.DATO_EXPORTTERMINAL\nFROM\n"
                         "  DATIDICONSEGNA_SPEDIZ A\n  INNER JOIN DATIDICONSEGNA B ON\n  B.ID=A.IDDATODICONSEGNA\n"
                         "  LEFT JOIN DATIDICONSEGNA_TERMINAL C ON\n  C.ID_DATODICONSEGNA=A.IDDATODICONSEGNA\n  AND\n"
                         "  C.CODICE_TERMINAL IS NOT DISTINCT FROM :TERMINAL\nWHERE\n  A.IDSPEDIZIONE=:IDSPEDIZIONE\n"
                         "ORDER BY\n  A.IDDATODICONSEGNA",
                         false);
    // An empty terminal is bound as null, which IS NOT DISTINCT FROM matches with rows whose
    // terminal is null; a plain = would match none.
    q.SetParam("TERMINAL", terminal.empty() ? db::Value::Null() : db::Value::Text(terminal));
    q.SetInteger("IDSPEDIZIONE", spedizione);
    q.Close();
    for (q.Open(); !q.Eof(); q.Next()) {
        auto& r = lista.Add({});
        // Read field by field because the row mixes three tables: the link gives the value saved
        // for this shipment, the option its present texts, and the terminal table the export
        // value.
        LeggiCampo(q.FieldByName("ID"), r.IdDatoDiConsegna);
        LeggiCampo(q.FieldByName("TIPODATO"), r.TipoDato);
        LeggiCampo(q.FieldByName("VALOREDATOESPOSTO"), r.ValoreDatoEsposto);
        LeggiCampo(q.FieldByName("VALORESALVATO_CONSEGNA"), r.ValoreSalvatoConsegna);
        LeggiCampo(q.FieldByName("DATO_EXPORTTERMINAL"), r.DatoExportTerminal);
        LeggiCampo(q.FieldByName("DATOPEREXPORTTRAVONT"), r.DatoPerExportTravont);
    }
    q.Close();
    return lista.Count() > 0;
}

// The option's VALOREDATOSALVATO is copied into the link at this moment, so later edits of the
// option do not change what the shipment holds. If the option does not exist, the subselect gives
// null.
bool TDatiDiConsegnaSpedizDB::Aggiungi(std::int32_t spedizione, std::int32_t opzione, std::string& errore) {
    return Esegui(
        [&] {
            auto& q = Istruzione("aggiungi",
                                 "INSERT INTO DATIDICONSEGNA_SPEDIZ(\n  IDSPEDIZIONE,\n  IDDATODICONSEGNA,\n"
                                 "  VALORESALVATO_CONSEGNA\n)\nVALUES(\n  :IDSPEDIZIONE,\n  :IDDATODICONSEGNA,\n"
                                 "  (SELECT VALOREDATOSALVATO FROM DATIDICONSEGNA WHERE ID=:IDDATODICONSEGNA)\n)",
                                 true);
            q.SetInteger("IDSPEDIZIONE", spedizione).SetInteger("IDDATODICONSEGNA", opzione);
            q.ExecSQL();
        },
        errore);
}

// Only the option ids are taken from the list; the saved values are copied again from the options.
// It stops at the first failure with the earlier rows already inserted, left for the caller to
// roll back. An empty list gives true.
bool TDatiDiConsegnaSpedizDB::Aggiungi(const TDatiDiConsegnaSpedizList& lista, std::int32_t spedizione,
                                       std::string& errore) {
    for (std::size_t i = 0; i < lista.Count(); ++i)
        if (!Aggiungi(spedizione, lista[i].IdDatoDiConsegna, errore)) return false;
    return true;
}

bool TDatiDiConsegnaSpedizDB::Rimuovi(std::int32_t spedizione, std::int32_t opzione, std::string& errore) {
    return Cancella(spedizione, opzione, true, errore);
}

// The 0 is only a filler: with `singola` false, Cancella does not use the option.
bool TDatiDiConsegnaSpedizDB::Azzera(std::int32_t spedizione, std::string& errore) {
    return Cancella(spedizione, 0, false, errore);
}

// One kept statement serves both deletes. For shipment 10 and option 4 with `singola` true, the
// IIF yields 4 and one option's link goes; with false it yields the column itself and all of
// shipment 10's links go.
bool TDatiDiConsegnaSpedizDB::Cancella(std::int32_t spedizione, std::int32_t opzione, bool singola,
                                       std::string& errore) {
    return Esegui(
        [&] {
            auto& q = Istruzione("cancella",
                                 "DELETE FROM DATIDICONSEGNA_SPEDIZ\nWHERE\n  IDSPEDIZIONE=:IDSPEDIZIONE\n  AND\n"
                                 "  IDDATODICONSEGNA IS NOT DISTINCT FROM\n  IIF(\n    :DATODICONSEGNA_SINGOLO=1,\n"
                                 "    :IDDATODICONSEGNA,\n    IDDATODICONSEGNA\n  )",
                                 true);
            q.SetInteger("IDSPEDIZIONE", spedizione).SetInteger("DATODICONSEGNA_SINGOLO", singola ? 1 : 0);
            // Set on each call, also when unused, because the kept statement would otherwise still
            // carry the option of an earlier Rimuovi.
            q.SetParam("IDDATODICONSEGNA", singola ? db::Value::Integer(opzione) : db::Value::Null());
            q.ExecSQL();
        },
        errore);
}

}  // namespace quarzel::shipments
