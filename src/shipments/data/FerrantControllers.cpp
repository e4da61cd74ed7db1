/*
 * Builds and runs the SQL by which the controllers read and write shipments, their rows, delivery
 * options, labels and lookup tables. Generic statements are composed from a table's field list,
 * while special ones are written out in the methods. Both kinds end up in one map of prepared
 * queries per controller, found by name and reused with new parameter values. A Transaction must
 * be set before a query is first built. As queries are shared between calls, the reading loops
 * close them before opening and again once the rows are copied.
 */
#include "shipments/data/FerrantControllers.h"

#include "platform/Errors.h"
#include "shipments/data/DMFerrant.h"
#include "shipments/data/SpedizioniDB.h"

namespace quarzel::shipments {

const TRegoleLegame kLegameControllori{.realiNulliSeZero = true, .interiNulliSeZero = true, .dateNulleSeMenoUno = true};

namespace {
// Lines joined with line breaks, `separatore` lines between the items.
std::string Righe(const std::vector<std::string>& voci, const std::string& separatore) {
    std::string out;
    for (std::size_t i = 0; i < voci.size(); ++i) {
        if (i) out += "\n" + separatore + "\n";
        out += voci[i];
    }
    return out;
}

// An empty string from f means "leave this field out", which is how key and non-key columns are
// filtered. The order of the fields is kept, so two lists made from the same fields match position
// by position.
template <class F>
std::vector<std::string> Ogni(const users::TCampoSQLList& campi, F&& f) {
    std::vector<std::string> out;
    for (const auto& c : campi)
        if (auto s = f(c); !s.empty()) out.push_back(std::move(s));
    return out;
}

std::vector<std::string> Chiavi(const users::TCampoSQLList& campi) {
    return Ogni(campi, [](const auto& c) { return c.Chiave ? "  " + c.Nome + "=:" + c.Nome : std::string(); });
}
}  // namespace

// For a table T with the single key ID the condition reads ID=:ID; further keys are joined by AND.
// Without keys the result is empty, since no single record could be picked.
std::string InitSQLLoad(std::string_view tabella, const users::TCampoSQLList& campi) {
    auto chiavi = Chiavi(campi);
    if (chiavi.empty()) return {};
    return "SELECT\n  *\nFROM\n  " + std::string(tabella) + "\nWHERE\n" + Righe(chiavi, "  AND");
}

// Names and parameters come from the same list in the same order, so each value lands in its own
// column: ID and NOME give ID , NOME and then :ID , :NOME.
std::string InitSQLInsert(std::string_view tabella, const users::TCampoSQLList& campi) {
    if (campi.empty()) return {};
    return "INSERT INTO " + std::string(tabella) + "(\n" + Righe(Ogni(campi, [](const auto& c) { return c.Nome; }), ",") +
           "\n)\nVALUES(\n" + Righe(Ogni(campi, [](const auto& c) { return ":" + c.Nome; }), ",") + "\n)";
}

// A field NOME becomes NOME=COALESCE(:NOME,NOME), so a parameter bound as null keeps the stored
// value. This statement therefore cannot set a column to null. Key columns appear only in the
// condition and are never changed.
std::string InitSQLUpdate(std::string_view tabella, const users::TCampoSQLList& campi) {
    if (campi.empty()) return {};
    auto valori = Ogni(campi, [](const auto& c) {
        return c.Chiave ? std::string() : c.Nome + "=COALESCE(:" + c.Nome + "," + c.Nome + ")";
    });
    return "UPDATE " + std::string(tabella) + " SET\n" + Righe(valori, ",") + "\nWHERE\n" + Righe(Chiavi(campi), "  AND");
}

// Without a MATCHING clause Firebird looks for the existing row by the table's primary key. Unlike
// InitSQLUpdate there is no COALESCE, so a null parameter overwrites the stored value.
std::string InitSQLSave(std::string_view tabella, const users::TCampoSQLList& campi) {
    if (campi.empty()) return {};
    return "UPDATE OR INSERT INTO " + std::string(tabella) + "(\n" +
           Righe(Ogni(campi, [](const auto& c) { return c.Nome; }), ",") + "\n)\nVALUES(\n" +
           Righe(Ogni(campi, [](const auto& c) { return ":" + c.Nome; }), ",") + "\n)";
}

// With a data module the field list comes from its cache; otherwise the controller reads it once
// into its own copy. The flag is set only after the read, so a read that throws is tried again at
// the next call. Without a Database the list comes back as it stands, empty if never read.
const users::TCampoSQLList& TControllerTabellaBase::Campi() {
    if (DataModule && Database) return DataModule->CampiTabellaInCache(*Database, tabella_);
    if (!campiLetti_ && Database) {
        users::CampiTabella(tabella_, *Database, campi_);
        campiLetti_ = true;
    }
    return campi_;
}

// The text in sql counts only the first time a name is used; afterwards the stored query is
// returned whatever text is passed. Within one controller a name must therefore stand for one
// statement. The map owns the query, and callers only borrow the reference.
db::Query& TControllerTabellaBase::Istruzione(const std::string& nome, const std::string& sql) {
    if (!Transaction) throw Exception("Transazione del controller " + tabella_ + " non impostata");
    auto& q = istruzioni_[nome];
    if (!q) q = std::make_unique<db::Query>(*Transaction, sql);
    return *q;
}

// The map is looked at first, so the field list and the SQL are worked out only once per name. Any
// name other than load, insert and update gives the save statement. These names share the map with
// the handwritten statements, which must not reuse them.
db::Query& TControllerTabellaBase::Generata(const std::string& nome) {
    if (auto it = istruzioni_.find(nome); it != istruzioni_.end()) return *it->second;
    const auto& campi = Campi();
    std::string sql = nome == "load"     ? InitSQLLoad(tabella_, campi)
                      : nome == "insert" ? InitSQLInsert(tabella_, campi)
                      : nome == "update" ? InitSQLUpdate(tabella_, campi)
                                         : InitSQLSave(tabella_, campi);
    return Istruzione(nome, sql);
}

int TControllerTabellaBase::CodiceUtente() const { return CodiceUtenteDi(DataModule); }

// ---------------------------------------------------------------------------

db::Query& TControllerSpediz::CaricaDettaglioViaggio(std::int32_t numeroRiepilogo) {
    auto& q = Istruzione("viaggio",
                         "SELECT\n  *\nFROM\n  SPEDIZ\nWHERE\n  NUMERORIEPILOGO=:NUMERORIEPILOGO\nORDER BY\n  IDSPEDIZIONE");
    // The query may still be open from an earlier call, as it is handed out open below. The caller
    // walks the rows from the returned reference, and the next call ends that walk.
    q.Close();
    q.SetInteger("NUMERORIEPILOGO", numeroRiepilogo);
    q.Open();
    return q;
}

// Touches SPEDIZ alone; the rows and the delivery option links have their own EliminaSpediz in
// their controllers.
void TControllerSpediz::Elimina(std::int32_t id) {
    auto& q = Istruzione("elimina", "DELETE FROM SPEDIZ WHERE IDSPEDIZIONE=:IDSPEDIZIONE");
    q.SetInteger("IDSPEDIZIONE", id);
    q.ExecSQL();
}

// The shipment stays in the table with its other columns unchanged; only its status text becomes
// that of a cancelled one.
void TControllerSpediz::Annulla(std::int32_t id) {
    auto& q = Istruzione("annulla", "UPDATE SPEDIZ SET\n  STATUS=:STATUS\nWHERE\n  IDSPEDIZIONE=:IDSPEDIZIONE");
    q.SetString("STATUS", std::string(TestoEnum(TSpedizStatus::ssAnnullata))).SetInteger("IDSPEDIZIONE", id);
    q.ExecSQL();
}

// Without a data module the controller's own Database is dereferenced, so one of the two must be
// set before writing.
bool TControllerSpediz::PrimaDiScrivere(TDatiSpediz& r, std::string& errore) {
    return PreparaSpedizione(r, DataModule, DataModule ? DataModule->DatabaseFerrant : *Database, errore);
}

bool TControllerRSpediz::CaricaRighe(std::int32_t spedizione, std::vector<TDatiRSpediz>& righe) {
    auto& q = Istruzione("righe", "SELECT\n  *\nFROM\n  RSPEDIZ\nWHERE\n  CODICESPEDIZ=:CODICESPEDIZ\nORDER BY\n  NRIGA");
    q.SetInteger("CODICESPEDIZ", spedizione);
    return Tutte(q, righe);
}

// The search covers the rows of all shipments, not just one. The record read is thrown away; only
// whether a row came back matters.
bool TControllerRSpediz::IsAssegnato(const std::string& codiceCartone) {
    auto& q = Istruzione("assegnato", "SELECT\n  *\nFROM\n  RSPEDIZ\nWHERE\n  CODICECARTONE=:CODICECARTONE");
    q.SetString("CODICECARTONE", codiceCartone);
    TDatiRSpediz r;
    return Prima(q, r);
}

// Both conditions are needed: with the shipment alone, the same carton code would be written on
// all its rows.
void TControllerRSpediz::AssegnaCodiceCartone(std::int32_t spedizione, std::int32_t riga, const std::string& codice) {
    auto& q = Istruzione("cartone",
                         "UPDATE RSPEDIZ SET\n  CODICECARTONE=:CODICECARTONE\nWHERE\n  CODICESPEDIZ=:CODICESPEDIZ\n  AND\n"
                         "  NRIGA=:NRIGA");
    q.SetString("CODICECARTONE", codice).SetInteger("CODICESPEDIZ", spedizione).SetInteger("NRIGA", riga);
    q.ExecSQL();
}

void TControllerRSpediz::Elimina(std::int32_t spedizione, std::int32_t riga) {
    auto& q = Istruzione("elimina", "DELETE FROM RSPEDIZ\nWHERE\n  CODICESPEDIZ=:CODICESPEDIZ\n  AND\n  NRIGA=:NRIGA");
    q.SetInteger("CODICESPEDIZ", spedizione).SetInteger("NRIGA", riga);
    q.ExecSQL();
}

void TControllerRSpediz::EliminaSpediz(std::int32_t spedizione) {
    auto& q = Istruzione("elimina-spediz", "DELETE FROM RSPEDIZ\nWHERE\n  CODICESPEDIZ=:CODICESPEDIZ");
    q.SetInteger("CODICESPEDIZ", spedizione);
    q.ExecSQL();
}

bool TControllerSoggetti::Carica(const std::string& codice, TDatiSoggetti& r) {
    auto& q = Istruzione("codice", "SELECT * FROM SOGGETTI WHERE CODICE=:CODICE");
    q.SetString("CODICE", codice);
    return Prima(q, r);
}

// Thanks to the LEFT JOIN a known terminal without a correspondent still yields a row, with the
// party's columns all null, while an unknown terminal yields none. Collegata is given the ID
// column to look at, and its answer is passed on.
int TControllerSoggetti::CaricaCorrispondenteTerminal(const std::string& terminal, TDatiSoggetti& r) {
    auto& q = Istruzione("corrispondente",
                         "SELECT\n  B.*\nFROM\n  TERMINAL A\n  LEFT JOIN SOGGETTI B ON\n"
                         "  A.CORRISPONDENTE=B.CODICE\nWHERE\n  A.CODICE=:CODICE");
    q.SetString("CODICE", terminal);
    return Collegata(q, "ID", r);
}

// An unknown country empties iso2, so no code from an earlier call remains. The result tells only
// whether the country was found, so a true answer can still come with an empty code.
bool TControllerNazioni::GetCodiceISO2(const std::string& nazione, std::string& iso2) {
    TDatiNazioni r;
    bool trovata = Carica(nazione, r);
    iso2 = trovata ? r.CodiceISO2.str() : std::string();
    return trovata;
}

// As with the terminal's correspondent, a shipment without a line gives a row of nulls and a
// missing shipment gives no row.
int TControllerLineeDovrel::CaricaDaSpedizione(std::int32_t spedizione, TDatiLineeDovrel& r) {
    auto& q = Istruzione("spedizione",
                         "SELECT\n  B.*\nFROM\n  SPEDIZ A\n"
                         "  LEFT JOIN LINEEDOVREL B ON\n  A.LINEADOVREL=B.ID\nWHERE\n  A.IDSPEDIZIONE=:IDSPEDIZIONE");
    q.SetInteger("IDSPEDIZIONE", spedizione);
    return Collegata(q, "ID", r);
}

// The INNER JOIN leaves out links whose option no longer exists in DATIDICONSEGNA. The options
// come in order of their id.
bool TControllerDatiDiConsegna::CaricaOpzioniSpedizione(std::int32_t spedizione, std::vector<TDatiDiConsegna>& lista) {
    auto& q = Istruzione("opzioni",
                         "SELECT\n  B.*\nFROM\n  DATIDICONSEGNA_SPEDIZ A\n  INNER JOIN DATIDICONSEGNA B ON\n"
                         "  A.IDDATODICONSEGNA=B.ID\nWHERE\n  A.IDSPEDIZIONE=:IDSPEDIZIONE\nORDER BY\n  A.IDDATODICONSEGNA");
    q.SetInteger("IDSPEDIZIONE", spedizione);
    return Tutte(q, lista);
}

bool TControllerDatiDiConsegna::CaricaLegamiSpedizione(std::int32_t spedizione,
                                                       std::vector<TDatiDiConsegnaSpediz>& lista) {
    auto& q = Istruzione("legami", "SELECT\n  *\nFROM\n  DATIDICONSEGNA_SPEDIZ\nWHERE\n  IDSPEDIZIONE=:IDSPEDIZIONE");
    q.SetInteger("IDSPEDIZIONE", spedizione);
    // The list is emptied before reading, so the result is false exactly when no link was found.
    // Each record is created in the list and filled in place.
    lista.clear();
    q.Close();
    for (q.Open(); !q.Eof(); q.Next()) LeggiRecord(q, lista.emplace_back());
    q.Close();
    return !lista.empty();
}

// Returns the values of one option for every terminal that has one; CaricaValoriSpedizioneTerminal
// narrows by shipment and terminal instead.
bool TControllerDatiDiConsegna::CaricaValoriTerminal(std::int32_t opzione, std::vector<TDatiDiConsegnaTerminal>& lista) {
    auto& q = Istruzione("valori-opzione",
                         "SELECT\n  *\nFROM\n  DATIDICONSEGNA_TERMINAL\nWHERE\n  ID_DATODICONSEGNA=:ID_DATODICONSEGNA");
    q.SetInteger("ID_DATODICONSEGNA", opzione);
    lista.clear();
    q.Close();
    for (q.Open(); !q.Eof(); q.Next()) LeggiRecord(q, lista.emplace_back());
    q.Close();
    return !lista.empty();
}

// Options for which the terminal has no value drop out of the join: if a shipment has options 1, 2
// and 3 and the terminal has one value each for 1 and 3, two records come back.
bool TControllerDatiDiConsegna::CaricaValoriSpedizioneTerminal(std::int32_t spedizione, const std::string& terminal,
                                                               std::vector<TDatiDiConsegnaTerminal>& lista) {
    auto& q = Istruzione("valori-spedizione",
                         "SELECT\n  B.*\nFROM\n  DATIDICONSEGNA_SPEDIZ A\n  INNER JOIN DATIDICONSEGNA_TERMINAL B ON\n"
                         "  B.ID_DATODICONSEGNA=A.IDDATODICONSEGNA\n  AND\n  B.CODICE_TERMINAL=:CODICE_TERMINAL\nWHERE\n"
                         "  IDSPEDIZIONE=:IDSPEDIZIONE");
    q.SetString("CODICE_TERMINAL", terminal).SetInteger("IDSPEDIZIONE", spedizione);
    lista.clear();
    q.Close();
    for (q.Open(); !q.Eof(); q.Next()) LeggiRecord(q, lista.emplace_back());
    q.Close();
    return !lista.empty();
}

bool TControllerDatiDiConsegna::GetDatoPerExportTerminal(const std::string& terminal, std::int32_t opzione,
                                                         std::string& valore) {
    auto& q = Istruzione("export-terminal",
                         "SELECT\n  DATO_EXPORTTERMINAL\nFROM\n  DATIDICONSEGNA_TERMINAL\nWHERE\n"
                         "  CODICE_TERMINAL=:CODICE_TERMINAL\n  AND\n  ID_DATODICONSEGNA=:ID_DATODICONSEGNA");
    q.SetString("CODICE_TERMINAL", terminal).SetInteger("ID_DATODICONSEGNA", opzione);
    q.Close();
    q.Open();
    bool trovato = !q.Eof();
    // The field is read before the query closes. When no row matches, valore is emptied, and the
    // returned bool tells that case from a row whose text is empty.
    valore = trovato ? q.Field(0).AsString() : std::string();
    q.Close();
    return trovato;
}

// Removes only the links of the shipment; the options themselves stay in DATIDICONSEGNA for other
// shipments.
void TControllerDatiDiConsegna::EliminaSpediz(std::int32_t spedizione) {
    auto& q = Istruzione("elimina-spediz", "DELETE FROM DATIDICONSEGNA_SPEDIZ\nWHERE\n  IDSPEDIZIONE=:IDSPEDIZIONE");
    q.SetInteger("IDSPEDIZIONE", spedizione);
    q.ExecSQL();
}

bool TControllerEtichetteQYV::CaricaDaCodice(const std::string& codiceQYV, TDatiEtichetteQYV& r) {
    auto& q = Istruzione("codice", "SELECT * FROM ETICHETTEQYV WHERE CODICEQYV=:CODICEQYV");
    q.SetString("CODICEQYV", codiceQYV);
    return Prima(q, r);
}

// The condition tests the label's id alone, so a link to another shipment is overwritten without
// notice.
void TControllerEtichetteQYV::AssegnaSpedizione(std::int32_t id, std::int32_t spedizione) {
    auto& q = Istruzione("spedizione",
                         "UPDATE ETICHETTEQYV SET\n  CODICE_SPEDIZIONE_COLLEGATA=:CODICE_SPEDIZIONE_COLLEGATA\nWHERE\n"
                         "  ID=:ID");
    q.SetInteger("CODICE_SPEDIZIONE_COLLEGATA", spedizione).SetInteger("ID", id);
    q.ExecSQL();
}

// Only a label with id 0 draws a number from the generator; one that already has an id keeps it. A
// failure comes back as text and leaves the id at 0.
bool TControllerEtichetteQYV::PrimaDiScrivere(TDatiEtichetteQYV& r, std::string& errore) {
    if (r.Id != 0) return true;
    try {
        r.Id = static_cast<std::int32_t>(users::IncrementaGeneratore(
            "ETICHETTEQYV_ID_COUNTER", DataModule ? DataModule->DatabaseFerrant : *Database, 1));
        return true;
    } catch (const std::exception& e) {
        errore = e.what();
        return false;
    }
}

void TControllerEtichetteQYV::LegaSpeciali(db::Query& q, const TDatiEtichetteQYV& r) {
    // The party's name is stored with apostrophes doubled, as the parties' names are.
    const std::string& nome = r.Rag_Soc_Soggetto;
    // The value travels as a parameter, so the doubling is part of the stored text: D'Angelo is
    // kept as D''Angelo. An empty name is stored as null.
    q.SetParam("RAG_SOC_SOGGETTO", nome.empty() ? db::Value::Null() : db::Value::Text(RaddoppiaApici(nome)));
}

}  // namespace quarzel::shipments
