/*
 * Reads and writes shipments, their rows and the parties, and assembles a shipment with its
 * lookups in one call. The table classes take named statements from Istruzione, bind them by hand
 * or through LegaRecord with the rule tables below, and fill records from the rows read. The
 * loader classes read the main record first, because its codes are the keys of the lookups that
 * follow. Saving runs header, rows, delivery data: the header comes first since a new shipment
 * gets its id there, and the other two are stored under that id. A failure part way leaves the
 * earlier steps executed in the caller's transaction.
 */
#include "shipments/data/SpedizioniDB.h"

#include "platform/Errors.h"
#include "shipments/data/DMFerrant.h"
#include "users/KvrDBUtility.h"

namespace quarzel::shipments {

// Copies the text and writes a second apostrophe after each one found, so L'AQUILA becomes
// L''AQUILA. The input must be the plain form: a second pass would turn one apostrophe into four.
std::string RaddoppiaApici(const std::string& testo) {
    std::string out;
    out.reserve(testo.size());
    for (char c : testo) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

// Takes the current moment apart and builds the date again from year, month and day alone, which
// drops the time of day. The result of EncodeDate is dereferenced unchecked because its parts come
// from a date just decoded.
TDate DataOggi() {
    int y, m, d;
    platform::DecodeDate(platform::Now(), y, m, d);
    return *platform::EncodeDate(y, m, d);
}

// Draws the next number from one of two generators. The id is assigned only once the number is
// there, so after a failure it keeps its old value; PreparaSpedizione passes the record's own
// field, which thus stays 0.
bool NuovoIdSpedizione(PDataModuleFerrant dataModule, db::Connection& database, std::int32_t& id, std::string& errore) {
    try {
        std::int64_t nuovo;
        if (dataModule && dataModule->GetModoGenIDSpediz() == TModoGenIDSpedizione::mgsGeneratoreMalvora) {
            // Stays ahead of the use of DatabaseMalvora and inside the try: an exception here ends
            // up in errore and no number is drawn.
            dataModule->CheckDatabaseMalvora();
            nuovo = users::IncrementaGeneratore("CONTASPEDIZ", dataModule->DatabaseMalvora, 1);
        } else {
            nuovo = users::IncrementaGeneratore("SPEDIZ_IDSPEDIZIONE_COUNTER", database, 1);
        }
        id = static_cast<std::int32_t>(nuovo);
        return true;
    } catch (const std::exception& e) {
        errore = e.what();
        return false;
    }
}

// ---------------------------------------------------------------------------
// SPEDIZ

namespace {
// The names are matched against the column, not the C++ field, so they must be spelled as Colonna
// returns them; a name that matches no column is ignored without any error. An NRCOLLI of 0 is
// stored as null and one of 3 as 3, while an integer column outside the list keeps its 0. Zero
// reals become null whatever their column, and dates of 0 or -1 do too.
const TRegoleLegame kLegameSpediz{.nulloSeZero = {"ANNOCOMPETENZA", "IDSPEDIZIONE", "IDCORRISPONDENTEPARTENZA",
                                         "IDCORRISPONDENTEDIARRIVO", "IDMITTENTE", "IDDESTINATARIO",
                                         "IDVARIAZIONEDESTINAZIONE", "IDCOMMITTENTE", "NRCOLLI", "TOTALECARTONI",
                                         "TOTALECARTONIFUORIPALLET", "NUMERO_LISTA_TERM_ARR", "NUMERORIEPILOGO",
                                         "LINEADOVREL", "ORDINEDOVREL", "IDSESSIONEMASSIVA", "IDULTIMOAGGTRAVONT"},
                         .realiNulliSeZero = true,
                         .dateNulleSeMenoUno = true};
}

TSpedizDB::TSpedizDB(const TComponentDB& base)
    : TTabellaDB(base, {"SPEDIZ", "IDSPEDIZIONE", "IDSPEDIZIONE", kLegameSpediz, {}}) {}

// Completes the record in place, so the caller finds the new id in r afterwards. The generator is
// looked for on the data module's DatabaseFerrant when there is a module, otherwise on this
// component's own database.
bool TSpedizDB::PrimaDiSalvare(TSpedizRecord& r, std::string& errore) {
    return PreparaSpedizione(r, DataModule, DataModule ? DataModule->DatabaseFerrant : Database(), errore);
}

// Reports failure by throwing, unlike the neighbouring methods that return false with a text, so
// callers must be ready to catch.
void TSpedizDB::SetStatus(std::int32_t id, TSpedizStatus status) {
    try {
        auto& q = Istruzione("status", "UPDATE SPEDIZ SET\n  STATUS=:STATUS\nWHERE\n  IDSPEDIZIONE=:IDSPEDIZIONE", true);
        auto testo = TestoEnum(status);
        // Follows the rule ValoreCampo has for enumerations, repeated because this statement is
        // bound by hand: a status without a stored text becomes null.
        q.SetParam("STATUS", testo.empty() ? db::Value::Null() : db::Value::Text(std::string(testo)));
        q.SetInteger("IDSPEDIZIONE", id);
        q.ExecSQL();
    } catch (const std::exception& e) {
        throw Exception(std::string("Fallito salvataggio dati\r") + e.what());
    }
}

bool TSpedizDB::AssegnaNumeroRiepilogo(std::int32_t id, std::int32_t numero, std::string& errore) {
    return Esegui(
        [&] {
            auto& q = Istruzione("riepilogo",
                                 "UPDATE SPEDIZ SET\n  NUMERORIEPILOGO=:NUMERORIEPILOGO\nWHERE\n  IDSPEDIZIONE=:IDSPEDIZIONE",
                                 true);
            // Passing 0 takes the shipment off its number, stored as null just as a full save does
            // for NUMERORIEPILOGO.
            q.SetParam("NUMERORIEPILOGO", numero == 0 ? db::Value::Null() : db::Value::Integer(numero));
            q.SetInteger("IDSPEDIZIONE", id);
            q.ExecSQL();
        },
        errore);
}

bool TSpedizDB::AssegnaNumeroSpedizione(std::int32_t, int, std::string&) { return true; }

// Has no try of its own, so an exception from the generator reaches the caller. The database is
// chosen as in PrimaDiSalvare.
std::int64_t TSpedizDB::GenIdUltimoAggTravont() {
    return users::IncrementaGeneratore("IDULTIMOAGGTRAVONTCOUNTER", DataModule ? DataModule->DatabaseFerrant : Database(),
                                       1);
}

// ---------------------------------------------------------------------------
// RSPEDIZ

namespace {
// Row numbers and other integers outside this list keep a 0 as 0.
const TRegoleLegame kLegameRighe{.nulloSeZero = {"COLLI", "PALETTE", "RIFSHIPMENTNUMBER", "TOTALECARTONI"},
                                 .realiNulliSeZero = true};
}

// One statement serves both the single row and the whole list. With RICERCA_NRIGA=1 the column is
// compared with :NRIGA; with 0 it is compared with itself, which holds for each row of the
// shipment. IS NOT DISTINCT FROM is needed for that second case: with a plain equals sign a row
// whose NRIGA is null would drop out.
db::Query& TRSpedizDB::Lettura(std::int32_t spedizione, std::int32_t riga, bool singola) {
    auto& q = Istruzione("carica",
                         "SELECT\n  *\nFROM\n  RSPEDIZ\nWHERE\n  CODICESPEDIZ=:CODICESPEDIZ\n  AND\n"
                         "  NRIGA IS NOT DISTINCT FROM\n  IIF(\n    :RICERCA_NRIGA=1,\n    :NRIGA,\n    NRIGA\n  )\n"
                         "ORDER BY\n  NRIGA",
                         false);
    q.SetInteger("CODICESPEDIZ", spedizione).SetInteger("RICERCA_NRIGA", singola ? 1 : 0);
    // Both modes set all three parameters, so the result does not depend on what an earlier call
    // bound.
    q.SetParam("NRIGA", singola ? db::Value::Integer(riga) : db::Value::Null());
    return q;
}

bool TRSpedizDB::Carica(std::int32_t spedizione, std::int32_t riga, TRSpedizRecord& r) {
    return PrimaRiga(Lettura(spedizione, riga, true), r);
}

// False means that the shipment has no rows, not that the read failed; a database error comes out
// as an exception.
bool TRSpedizDB::Carica(std::int32_t spedizione, TRSpedizList& lista) {
    lista.Clear();
    auto& q = Lettura(spedizione, 0, false);
    // Starts from a closed statement whatever state it was left in, since an exception in the loop
    // skips the Close after it.
    q.Close();
    for (q.Open(); !q.Eof(); q.Next()) LeggiRecord(q, lista.New());
    q.Close();
    return lista.Count() > 0;
}

bool TRSpedizDB::Salva(TRSpedizRecord& r, std::int32_t spedizione, std::string& errore) {
    return Esegui(
        [&] {
            // The column list comes from the described fields of the record, so a field added
            // there needs its column in RSPEDIZ. CODICESPEDIZ is put in front by hand because the
            // shipment's id arrives as an argument. With no MATCHING clause, the table's primary
            // key decides between update and insert.
            auto& q = Istruzione("salva", SqlAggiornaOInserisci<TRSpedizRecord>("RSPEDIZ", {"CODICESPEDIZ"}), true);
            q.SetInteger("CODICESPEDIZ", spedizione);
            LegaRecord(q, r, kLegameRighe);
            // Must follow LegaRecord, which has just bound the 0 that this replaces. Only the
            // parameters change: the record keeps its 0, whereas PreparaSpedizione writes the user
            // back into a shipment.
            if (r.Op1 == 0) q.SetInteger("OP1", CodiceUtente());
            if (r.Op2 == 0) q.SetInteger("OP2", CodiceUtente());
            q.ExecSQL();
        },
        errore);
}

// Numbers already in the rows are overwritten, so rows 1, 3 and 7 are stored as 1, 2 and 3. Rows
// in the table beyond the new count are not removed here; SalvaRighe calls Azzera first for that
// reason. An empty list succeeds without writing.
bool TRSpedizDB::Salva(TRSpedizList& lista, std::int32_t spedizione, std::string& errore) {
    std::int32_t n = 0;
    for (auto& r : lista) {
        r.NRiga = ++n;
        if (!Salva(r, spedizione, errore)) return false;
    }
    return true;
}

bool TRSpedizDB::Elimina(std::int32_t spedizione, std::int32_t riga, std::string& errore) {
    return Cancella(spedizione, riga, true, errore);
}

bool TRSpedizDB::Azzera(std::int32_t spedizione, std::string& errore) { return Cancella(spedizione, 0, false, errore); }

// Uses the same switch as Lettura. The flag decides, not the number: Elimina with riga 0 touches
// only a row numbered 0, while Azzera passes the same 0 with singola false and deletes all the
// rows of the shipment.
bool TRSpedizDB::Cancella(std::int32_t spedizione, std::int32_t riga, bool singola, std::string& errore) {
    return Esegui(
        [&] {
            auto& q = Istruzione("cancella",
                                 "DELETE FROM RSPEDIZ\nWHERE\n  CODICESPEDIZ=:CODICESPEDIZ\n  AND\n"
                                 "  NRIGA IS NOT DISTINCT FROM\n  IIF(\n    :RIGA_SINGOLA=1,\n    :NRIGA,\n    NRIGA\n  )",
                                 true);
            q.SetInteger("CODICESPEDIZ", spedizione).SetInteger("RIGA_SINGOLA", singola ? 1 : 0);
            q.SetParam("NRIGA", singola ? db::Value::Integer(riga) : db::Value::Null());
            q.ExecSQL();
        },
        errore);
}

// ---------------------------------------------------------------------------
// SOGGETTI

namespace {
// OPERATORE is left out because LegaSpeciali puts the current user in place of its 0.
const TRegoleLegame kLegameSoggetti{.nulloSeZero = {"CLIENTE", "DIROTTATOSU", "OPERATORESOSP"}, .dateNulleSeMenoUno = true};
}

// The last argument lists the SPEDIZ columns that hold a party's id, with the message for a party
// found in one of them. A new party column in SPEDIZ has to be added here to count as a use. The
// same columns are in kLegameSpediz, so an unset party is saved as null and not as a reference to
// party 0.
TSoggettiDB::TSoggettiDB(const TComponentDB& base)
    : TTabellaDB(base, {"SOGGETTI", "ID", "ID", kLegameSoggetti,
                        {{"SPEDIZ",
                          {"IDCORRISPONDENTEPARTENZA", "IDCORRISPONDENTEDIARRIVO", "IDMITTENTE", "IDDESTINATARIO",
                           "IDVARIAZIONEDESTINAZIONE", "IDCOMMITTENTE"},
                          "Il soggetto \"%s\" è utilizzato in almeno una spedizione"}}}) {}

// Exactly one of the two flags is 1, and the criterion that is off compares its column with
// itself. Searching id 12 sets RICERCA_ID=1 and RICERCA_CODICE=0; the null-tolerant comparison
// then still finds party 12 if its CODICE is null.
bool TSoggettiDB::Cerca(bool perId, std::int32_t id, const std::string& codice, TSoggettiRecord& r) {
    auto& q = Istruzione("cerca",
                         "SELECT\n  *\nFROM\n  SOGGETTI\nWHERE\n  ID IS NOT DISTINCT FROM\n  IIF(\n    :RICERCA_ID=1,\n"
                         "    :ID,\n    ID\n  )\n  AND\n  CODICE IS NOT DISTINCT FROM\n  IIF(\n    :RICERCA_CODICE=1,\n"
                         "    :CODICE,\n    CODICE\n  )",
                         false);
    q.SetInteger("RICERCA_ID", perId ? 1 : 0).SetInteger("RICERCA_CODICE", perId ? 0 : 1);
    q.SetParam("ID", perId ? db::Value::Integer(id) : db::Value::Null());
    q.SetParam("CODICE", perId ? db::Value::Null() : db::Value::Text(codice));
    return PrimaRiga(q, r);
}

bool TSoggettiDB::Carica(std::int32_t id, TSoggettiRecord& r) { return Cerca(true, id, {}, r); }
bool TSoggettiDB::Carica(const std::string& codice, TSoggettiRecord& r) { return Cerca(false, 0, codice, r); }

// Existence is the outcome of a full load by code, whose record is thrown away.
bool TSoggettiDB::CheckEsistenza(const std::string& codice) {
    TSoggettiRecord r;
    return Carica(codice, r);
}

// An id of 0 marks a new party, which receives its number here and carries it back to the caller.
// Any other id is kept, so the save addresses that party.
bool TSoggettiDB::PrimaDiSalvare(TSoggettiRecord& r, std::string& errore) {
    if (r.Id == 0) {
        try {
            r.Id = static_cast<std::int32_t>(users::IncrementaGeneratore("SOGGETTI_ID_COUNTER", Database(), 1));
        } catch (const std::exception& e) {
            errore = e.what();
            return false;
        }
    }
    return true;
}

void TSoggettiDB::LegaSpeciali(db::Query& q, const TSoggettiRecord& r) {
    // Names and addresses are stored with every apostrophe doubled, the form
    // the parties' searches by name look for.
    auto raddoppiato = [&](std::string_view colonna, const std::string& testo) {
        // Keeps the empty-to-null rule of ValoreCampo. These values stand in for the plain ones
        // under the same parameters, so they hold only if bound after LegaRecord.
        q.SetParam(colonna, testo.empty() ? db::Value::Null() : db::Value::Text(RaddoppiaApici(testo)));
    };
    raddoppiato("RAGSOC", r.RagSoc);
    raddoppiato("INDIRIZZO", r.Indirizzo);
    raddoppiato("CITTA", r.Citta);
    raddoppiato("REFERENTE", r.Referente);
    raddoppiato("TELEFONO", r.Telefono);
    raddoppiato("CELLULARE", r.Cellulare);
    raddoppiato("FAX", r.Fax);
    raddoppiato("EMAIL", r.EMail);
    // Column and field differ here by more than case, so the name cannot be had by upper-casing
    // the field.
    raddoppiato("ORARIAPERTURA", r.OrarioApertura);
    // The record is const, so the user goes into the parameter alone and r.Operatore stays 0 for
    // the caller.
    q.SetInteger("OPERATORE", r.Operatore == 0 ? CodiceUtente() : r.Operatore);
}

bool TSoggettiDB::CaricaDaCliColl1(const std::string& clienteCollegato, const std::string& ragSoc,
                                   TSoggettiRecord& r) {
    auto& q = Istruzione("clicoll1",
                         "SELECT\n  *\nFROM\n  SOGGETTI\nWHERE\n  T_MITTENTE=1\n  AND\n  RAGSOC=:RAGSOC\n  AND\n"
                         "  CLIENTE_COLLEGATO=:CLIENTE_COLLEGATO",
                         false);
    // The name must be doubled to equal the stored RAGSOC; CLIENTE_COLLEGATO is not among the
    // columns LegaSpeciali doubles and is compared as given. The query has no ORDER BY, so among
    // several matches the database decides which comes first.
    q.SetString("RAGSOC", RaddoppiaApici(ragSoc)).SetString("CLIENTE_COLLEGATO", clienteCollegato);
    return PrimaRiga(q, r);
}

bool TSoggettiDB::CaricaDaCliColl2(const std::string& clienteCollegato, const std::string& codiceEsterno,
                                   TSoggettiRecord& r) {
    auto& q = Istruzione("clicoll2",
                         "SELECT\n  *\nFROM\n  SOGGETTI\nWHERE\n  T_MITTENTE=1\n  AND\n  CODICE_ESTERNO=:CODICE_ESTERNO\n"
                         "  AND\n  CLIENTE_COLLEGATO=:CLIENTE_COLLEGATO",
                         false);
    // The external code is not doubled either, since LegaSpeciali does not touch CODICE_ESTERNO.
    q.SetString("CODICE_ESTERNO", codiceEsterno).SetString("CLIENTE_COLLEGATO", clienteCollegato);
    return PrimaRiga(q, r);
}

// ---------------------------------------------------------------------------
// Loaders

void TSoggettoDatiDB::CaricaNazione(TSoggettoDati& s) {
    // Reads into a local record and copies it only on success, so a missing code or a failed
    // lookup leaves an empty country and not a partly filled one.
    TNazioniRecord n;
    if (!s.Campi.Nazione.empty() && NazioniDB().Carica(s.Campi.Nazione, n))
        s.Nazione = n;
    else
        s.Nazione.Clear();
}

bool TSoggettoDatiDB::Carica(std::int32_t id, TSoggettoDati& s) {
    s.Clear();
    bool ok = SoggettiDB().Carica(id, s.Campi);
    CaricaNazione(s);
    return ok;
}

bool TSoggettoDatiDB::Carica(const std::string& codice, TSoggettoDati& s) {
    s.Clear();
    bool ok = SoggettiDB().Carica(codice, s.Campi);
    CaricaNazione(s);
    return ok;
}

// The department, trip profile and correspondent are found through codes in t.Campi, so the
// terminal has to be read first. Their own results are dropped: a terminal with an unknown
// department still loads.
bool TTerminalDatiDB::Carica(const std::string& codice, TTerminalDati& t) {
    t.Clear();
    bool ok = TerminalDB().Carica(codice, t.Campi);
    RepartoDB().Carica(t.Campi.Reparto, t.Reparto);
    ProfiliViaggiDB().Carica(t.Campi.ProfiloViaggi, t.ProfiloViaggio);
    // The conversion to std::string selects the overload that searches by code instead of by id.
    SoggettoDatiDB().Carica(std::string(t.Campi.Corrispondente), t.Corrispondente);
    return ok;
}

void TSpedizioneDatiDB::CaricaNazione(const std::string& codice, const std::string& terminal, TNazioniRecord& nazione,
                                      std::string& codiceTerm) {
    // Cleared before anything can return, so it stays empty when the country is unknown, when no
    // terminal is given and when the terminal has no entry for that country.
    codiceTerm.clear();
    if (!NazioniDB().Carica(codice, nazione)) return;
    TNazioniTerminalRecord nt;
    if (!terminal.empty() && NazioniTerminalDB().Carica(terminal, codice, nt)) codiceTerm = nt.CodiceNazioneTerm;
}

bool TSpedizioneDatiDB::CaricaCampi(std::int32_t id, TSpedizDati& t) { return SpedizDB().Carica(id, t.Campi); }

// Campi is filled first because the lookups take their keys from it. A lookup that finds nothing
// stops neither the others nor the load, and they run even if the header was not found.
bool TSpedizioneDatiDB::CaricaSpedizDati(std::int32_t id, TSpedizDati& t) {
    t.Clear();
    bool ok = CaricaCampi(id, t);
    const auto& c = t.Campi;
    CaricaNazione(c.Dest_Nazione, c.TerminalDiArrivo, t.NazioneDest, t.NazioneDestCodiceTerm);
    // The sender's country is also coded as the arrival terminal names it, not the departure
    // terminal.
    CaricaNazione(c.Mitt_Nazione, c.TerminalDiArrivo, t.NazioneMitt, t.NazioneMittCodiceTerm);
    RepartoDB().Carica(c.Reparto, t.Reparto);
    ResaDB().Carica(c.CodiceResa, t.Resa);
    TipoImballoDB().Carica(c.CodTipoImballo, t.TipoImballo);
    TipoPalletDB().Carica(c.TipoPallet, t.TipoPallet);
    UnitaDiMisuraDB().Carica(c.TipoSecondaUDM, t.TipoSecondaUDM);
    DivisaDB().Carica(c.DivisaMerce, t.DivisaMerce);
    TipoMerceDB().Carica(c.CodTipoMerce, t.TipoMerce);
    TariffaDB().Carica(c.CodTariffa, t.Tariffa);
    DivisaDB().Carica(c.DivisaContrassegno, t.DivisaContrassegno);
    TipoIncassoDB().Carica(c.TipoIncasso, t.TipoIncasso);
    TipoNoteDB().Carica(c.TipoNote1, t.TipoNote1);
    TipoNoteDB().Carica(c.TipoNote2, t.TipoNote2);
    SoggettoDatiDB().Carica(std::string(c.VariazioneDiDestinazione), t.VariazioneDiDestinazione);
    SoggettoDatiDB().Carica(std::string(c.CodiceCommittente), t.Committente);
    // Each terminal brings its department, trip profile and correspondent with country, so these
    // two calls set off several reads each.
    TerminalDatiDB().Carica(c.TerminalDiPartenza, t.TerminalPartenza);
    TerminalDatiDB().Carica(c.TerminalDiArrivo, t.TerminalArrivo);
    LineaDovrelDB().Carica(c.LineaDovrel, t.LineaDovrel);
    return ok;
}

bool TSpedizioneDatiDB::CaricaRighe(std::int32_t id, TRSpedizList& righe) { return RSpedizDB().Carica(id, righe); }

bool TSpedizioneDatiDB::CaricaDatiDiConsegna(std::int32_t id, const std::string& terminalArrivo,
                                             TDatiDiConsegnaSpedizList& lista) {
    return DatiDiConsegnaDB().Carica(id, terminalArrivo, lista);
}

// The header goes first because the delivery data are read for its arrival terminal. Rows and
// delivery data are read even when the header is missing, so s changes also when the result is
// false.
bool TSpedizioneDatiDB::Carica(std::int32_t id, TSpedizioneDati& s) {
    bool ok = CaricaSpedizDati(id, s.Testata);
    CaricaRighe(id, s.Righe);
    CaricaDatiDiConsegna(id, s.Testata.Campi.TerminalDiArrivo, s.DatiDiConsegna);
    return ok;
}

bool TSpedizioneDatiDB::SalvaCampi(TSpedizDati& t, std::string& errore) { return SpedizDB().Salva(t.Campi, errore); }

bool TSpedizioneDatiDB::SalvaRighe(std::int32_t id, TRSpedizList& righe, std::string& errore) {
    std::string e;
    // Salva alone writes rows 1 to n, so a shipment cut from five rows to three would keep rows 4
    // and 5 without this deletion. If the insertion then fails, the old rows are already deleted
    // in the transaction, and the caller has to roll back to get them back.
    if (!RSpedizDB().Azzera(id, e)) {
        errore = "Errore durante il salvataggio delle righe (azzeramento)\r" + e;
        return false;
    }
    if (!RSpedizDB().Salva(righe, id, e)) {
        errore = "Errore durante il salvataggio delle righe (inserimento)\r" + e;
        return false;
    }
    return true;
}

bool TSpedizioneDatiDB::SalvaDatiDiConsegna(std::int32_t id, const TDatiDiConsegnaSpedizList& lista,
                                            std::string& errore) {
    std::string e;
    // Replaces the whole set in the same two steps as the rows, with the same need to roll back if
    // the second fails.
    if (!DatiDiConsegnaDB().Azzera(id, e)) {
        errore = "Errore durante il salvataggio dei dati consegna (azzeramento)\r" + e;
        return false;
    }
    if (!DatiDiConsegnaDB().Aggiungi(lista, id, e)) {
        errore = "Errore durante il salvataggio dei dati consegna (inserimento)\r" + e;
        return false;
    }
    return true;
}

bool TSpedizioneDatiDB::Salva(TSpedizioneDati& s, std::string& errore) {
    if (!SalvaCampi(s.Testata, errore)) return false;
    // Read only after SalvaCampi: for a new shipment it is 0 before that, and the rows would be
    // stored under 0.
    std::int32_t id = s.Testata.Campi.IdSpedizione;
    return SalvaRighe(id, s.Righe, errore) && SalvaDatiDiConsegna(id, s.DatiDiConsegna, errore);
}

// Changes one row, sums the column over the shipment and stores the sum in the header. With rows
// of 10 and 5, setting row 2 to 7 stores a total of 17. Names of columns cannot be parameters, so
// they are joined into the text and must be fixed names from the code, as in the two callers.
// Errors come out as exceptions.
void TSpedizioneDatiDB::AssegnaRiga(std::int32_t id, std::int32_t riga, double valore, const char* colonna,
                                    const char* totale, const char* tipo) {
    // The three statements share one query on the write transaction, so the SUM sees the value
    // just written before it is committed.
    db::Query q(TransactionScrittura(), "UPDATE RSPEDIZ SET\n  " + std::string(colonna) + "=:VALORE\nWHERE\n"
                                        "  CODICESPEDIZ=:CODICESPEDIZ\n  AND\n  NRIGA=:NRIGA");
    q.SetDouble("VALORE", valore).SetInteger("CODICESPEDIZ", id).SetInteger("NRIGA", riga);
    q.ExecSQL();
    q.SetSQL("SELECT\n  SUM(" + std::string(colonna) + ") AS SOMMA\nFROM\n  RSPEDIZ\nWHERE\n  CODICESPEDIZ=:CODICESPEDIZ");
    q.SetInteger("CODICESPEDIZ", id);
    q.Open();
    // Taken before Close, as the query is then given another text.
    double somma = q.FieldByName("SOMMA").AsDouble();
    q.Close();
    // The total and its 'Manuale' mark change in one statement, so neither is stored without the
    // other. This happens even if no row has the number riga.
    q.SetSQL("UPDATE SPEDIZ SET\n  " + std::string(totale) + "=:SOMMA,\n  " + std::string(tipo) +
             "='Manuale'\nWHERE\n  IDSPEDIZIONE=:IDSPEDIZIONE");
    q.SetDouble("SOMMA", somma).SetInteger("IDSPEDIZIONE", id);
    q.ExecSQL();
}

// The three names belong together: the row's column, the header's total of it and the column that
// marks how that total was assigned.
void TSpedizioneDatiDB::AssegnaPesoRiga(std::int32_t id, std::int32_t riga, double valore) {
    AssegnaRiga(id, riga, valore, "PESO", "PESORILEVATO", "TIPOASSPESO");
}

void TSpedizioneDatiDB::AssegnaVolumeRiga(std::int32_t id, std::int32_t riga, double valore) {
    AssegnaRiga(id, riga, valore, "VOLUME", "VOLUMERILEVATO", "TIPOASSVOLUME");
}

}  // namespace quarzel::shipments
