/*
 * Fills plain records from the warehouse customer, order and CRM shipment tables. Each lookup
 * method gets its statement from Istruzione under a short key, binds the search value and hands
 * PrimaRiga a row reader, which turns the columns into fields. The row readers start by clearing
 * the record, so nothing of an earlier lookup stays in it. Small converters sit between column and
 * field; those for flags, modes and enumerations fall back to a default when the stored value is
 * not one they know.
 */
#include "shipments/service/Dovrel.h"

#include "db/Firebird.h"
#include "platform/Text.h"
#include "shipments/data/DMFerrant.h"
#include "users/KvrDBUtility.h"
#include "users/KvrUtility.h"

namespace quarzel::shipments {

namespace {

// Firebird pads CHAR columns with blanks, so texts that select a mode are trimmed before they are
// compared; a padded "CRM   " would not equal "CRM".
std::string TestoPulito(const db::Value& v) { return std::string(text::Trim(v.AsString())); }

// Flags of the warehouse tables: only 1 switches them on (null, 0, 2... do not).
bool Flag(const db::Value& v) { return !v.IsNull() && v.AsInt64() == 1; }

// The narrowing is not checked: it relies on the column holding a number between -32768 and 32767.
std::int16_t Intero16(const db::Value& v) { return static_cast<std::int16_t>(v.AsInteger()); }

// d starts at 0, the value the records use for a missing date, and that is the result whenever
// LeggiDataCampo leaves it untouched.
TDateTime Data(const db::Value& v) {
    TDateTime d = 0;
    users::LeggiDataCampo(v, d);
    return d;
}

// A stored number into an enumeration of `conta` values; one out of range
// reads as the first value.
template <class E>
E EnumDaIntero(const db::Value& v, int conta) {
    // The number is read as 64 bits and tested at both ends before the cast. With conta 3, a
    // stored 2 gives the third value, while 3 and -1 both give the first.
    const auto n = v.AsInt64();
    return n >= 0 && n < conta ? static_cast<E>(n) : static_cast<E>(0);
}

// The match is exact after trimming: an empty text or one in different case gives siPre2020, which
// is also the default of a cleared record.
TStandardBrennix StandardBrennixDa(const db::Value& v) {
    return TestoPulito(v) == "post2020" ? TStandardBrennix::siPost2020 : TStandardBrennix::siPre2020;
}

// Case counts here: "CRM" and "Dovrel" are recognised as written, while "crm" or an empty text
// gives mnsDefault.
TModoNoteFerrant ModoNoteDa(const db::Value& v) {
    const std::string t = TestoPulito(v);
    if (t == "CRM") return TModoNoteFerrant::mnsCRM;
    if (t == "Dovrel") return TModoNoteFerrant::mnsDovrel;
    return TModoNoteFerrant::mnsDefault;
}

// Picking-list numbers are stored as text by the warehouse; one that is no
// number reads as no list.
std::int32_t InteroOZero(const db::Value& v) {
    // The conversion is tried and its failure caught, so a bad list number costs the order that
    // one field and not the whole read. Exceptions of other kinds still reach the caller.
    try {
        return v.AsInteger();
    } catch (const db::EDatabaseError&) {
        return 0;
    }
}

void LeggiClienteDep(const db::Query& q, TClientiDepDovrelRecord& r) {
    // Clearing has to come first: the two optional columns further down are assigned only when
    // present, and otherwise the defaults set here must stand.
    r.Clear();
    r.Codice = q.FieldByName("CODICE").AsString();
    r.RagSoc = q.FieldByName("RAGSOC").AsString();
    r.SiglaSegnaCartone = q.FieldByName("SIGLASEGNACARTONE").AsString();
    r.CodiceMittMalvor = q.FieldByName("CODICEMITTMALVOR").AsString();
    r.CodiceCommittenteMalvor = q.FieldByName("CODICECOMMITTENTEMALVOR").AsString();
    r.StandardBrennix = StandardBrennixDa(q.FieldByName("STANDARDBRENNIX"));
    // The count passed to EnumDaIntero must match the enumeration, 3 here and 4 for
    // Esplosione_Orvik. A value added to the enumeration without raising its count would read as
    // the first one.
    r.Abilita_Controlli_Exit = EnumDaIntero<TAbilitaControlliExit>(q.FieldByName("ABILITA_CONTROLLI_EXIT"), 3);
    r.AbilitaRequestedPairs = Flag(q.FieldByName("ABILITAREQUESTEDPAIRS"));
    r.Esplosione_Orvik = EnumDaIntero<TEsplosioneOrvik>(q.FieldByName("ESPLOSIONE_ORVIK"), 4);
    r.Peso_Vol_QColli_Da_CRM = Flag(q.FieldByName("PESO_VOL_QCOLLI_DA_CRM"));
    r.ModoAcqRifMitt = Intero16(q.FieldByName("MODOACQRIFMITT"));
    r.BrennixColSpecifica = q.FieldByName("BRENNIXCOLSPECIFICA").AsString();
    r.RifMittDaShipmNumCliCRM = Flag(q.FieldByName("RIFMITTDASHIPMNUMCLICRM"));
    // Older warehouse archives lack these two columns: their customers work the default way.
    if (q.HasField("MODONOTEFERRANT")) r.ModoNoteFerrant = ModoNoteDa(q.FieldByName("MODONOTEFERRANT"));
    // Column and field carry different names: REGOLERESAMALVORA is what switches ResaDaCRM on.
    r.ResaDaCRM = Flag(q.FieldByName("REGOLERESAMALVORA"));
    if (q.HasField("MODOGESTIONEMITTENTE")) r.ModoGestioneMittente = Intero16(q.FieldByName("MODOGESTIONEMITTENTE"));
    // Kept as the raw number, so a value outside 1 to 3 survives in the record; PrioritaAvviso
    // interprets it when asked.
    r.PrioritaMailSMSAvvisoSped = Intero16(q.FieldByName("PRIORITAMAILSMSAVVISOSPED"));
}

void LeggiOrdine(const db::Query& q, TOrdineDovrelRecord& r) {
    r.Clear();
    r.Codice = q.FieldByName("CODICE").AsInteger();
    r.Data = Data(q.FieldByName("DATA"));
    r.ListaDiPrelievo = InteroOZero(q.FieldByName("LISTADIPRELIEVO"));
    r.ClienteDepositante = q.FieldByName("CLIENTEDEPOSITANTE").AsString();
    r.NumeroOrdineDep = q.FieldByName("NUMEROORDINEDEP").AsString();
    r.DataOrdineDep = Data(q.FieldByName("DATAORDINEDEP"));
    r.Numero = q.FieldByName("NUMERO").AsInteger();
    r.ConfSpedNumeroCartoni = q.FieldByName("CONFSPEDNUMEROCARTONI").AsInteger();
    r.ConfSpedPeso = q.FieldByName("CONFSPEDPESO").AsDouble();
    r.ConfSpedVolume = q.FieldByName("CONFSPEDVOLUME").AsDouble();
    // From here on the values belong to the consignee's row of the join, except NOTE, which is the
    // order's own.
    r.Dest_RagSoc = q.FieldByName("RAGSOC").AsString();
    r.Dest_Indirizzo = q.FieldByName("INDIRIZZO").AsString();
    r.Dest_Citta = q.FieldByName("CITTA").AsString();
    r.Dest_Cap = q.FieldByName("CAP").AsString();
    r.Dest_Provincia = q.FieldByName("PROVINCIA").AsString();
    r.Dest_Nazione = q.FieldByName("NAZIONE").AsString();
    r.Dest_Telefono1 = q.FieldByName("TELEFONO1").AsString();
    r.Dest_Telefono2 = q.FieldByName("TELEFONO2").AsString();
    r.Note = q.FieldByName("NOTE").AsString();
    r.Dest_EMail = q.FieldByName("MAIL").AsString();  // the first 64 characters
}

// The CRM keeps its dates as text in the regional format; an archive whose
// column is a real date gives it as it is.
TDateTime DataCRM(const db::Value& v, const platform::RegionalSettings& regional) {
    // The type of the value picks the route: typed dates go through Data, and whatever else
    // arrives is trimmed and parsed as text with the caller's regional settings.
    switch (v.GetType()) {
        case db::Value::Type::Date:
        case db::Value::Type::Timestamp: return Data(v);
        default: return users::DataDaTesto(text::Trim(v.AsString()), regional);
    }
}

void LeggiPratica(const db::Query& q, TPraticaCRMRecord& r, const platform::RegionalSettings& regional) {
    r.Clear();
    r.Id = q.FieldByName("ID").AsInteger();
    r.Prog_Nr = q.FieldByName("PROG_NR").AsInteger();
    r.Brennix_Name = q.FieldByName("BRENNIX_NAME").AsString();
    r.Tot_Qty_Shipment = q.FieldByName("TOT_QTY_SHIPMENT").AsInteger();
    r.Tot_Weight_ShipM = q.FieldByName("TOT_WEIGHT_SHIPM").AsDouble();
    r.Tot_Vol_ShipM = q.FieldByName("TOT_VOL_SHIPM").AsDouble();
    r.Sender = q.FieldByName("SENDER").AsString();
    r.ShipmentNumberCli = q.FieldByName("SHIPMENTNUMBERCLI").AsString();
    r.TipoIncasso = q.FieldByName("TIPOINCASSO").AsString();
    r.Cod = q.FieldByName("COD").AsDouble();
    r.Instal1 = q.FieldByName("INSTAL1").AsDouble();
    r.Instal2 = q.FieldByName("INSTAL2").AsDouble();
    r.Instal3 = q.FieldByName("INSTAL3").AsDouble();
    r.Date1 = DataCRM(q.FieldByName("DATE1"), regional);
    r.Date2 = DataCRM(q.FieldByName("DATE2"), regional);
    r.Date3 = DataCRM(q.FieldByName("DATE3"), regional);
    r.Resa = q.FieldByName("RESA").AsString();
    r.Currency = q.FieldByName("CURRENCY").AsString();
    // Columns the CRM gained over time: an archive without them leaves the
    // fields empty.
    auto opzionale = [&](std::string_view colonna, auto&& leggi) {
        // The statement selects *, so the columns depend on the archive. Testing HasField first
        // keeps FieldByName from being asked for a column the result lacks; the field then keeps
        // its cleared value.
        if (q.HasField(colonna)) leggi(q.FieldByName(colonna));
    };
    opzionale("SENDER_CODE", [&](const db::Value& v) { r.Sender_Code = v.AsString(); });
    opzionale("DELIV_APPOINT", [&](const db::Value& v) { r.DelivAppoint = Intero16(v); });
    opzionale("NOTEDDT", [&](const db::Value& v) { r.NoteDDT = v.AsString(); });
    opzionale("NOTEAGG", [&](const db::Value& v) { r.NoteAgg = v.AsString(); });
    opzionale("NUMLISTAREPLICA", [&](const db::Value& v) { r.NumListaReplica = v.AsString(); });
    opzionale("SERVICE", [&](const db::Value& v) { r.Service = v.AsString(); });
    opzionale("CODVETTORE", [&](const db::Value& v) { r.CodVettore = v.AsString(); });
    opzionale("SERVICE_TARIFF", [&](const db::Value& v) { r.Service_Tariff = v.AsString(); });
}

}  // namespace

// A switch and not a cast, because the stored numbers do not follow the enumeration's order: 2
// means asCellSuMail, its third value, and 3 means asMailSuCell, its second.
TPrioritaMailSMSAvvisoSped TClientiDepDovrelRecord::PrioritaAvviso() const {
    switch (PrioritaMailSMSAvvisoSped) {
        case 1: return TPrioritaMailSMSAvvisoSped::asMailConCell;
        case 2: return TPrioritaMailSMSAvvisoSped::asCellSuMail;
        case 3: return TPrioritaMailSMSAvvisoSped::asMailSuCell;
        default: return TPrioritaMailSMSAvvisoSped::asNessuno;
    }
}

bool TClientiDepDovrelDB::Carica(const std::string& codice, TClientiDepDovrelRecord& r) {
    // RICERCA_CODICE turns the filter on. With 1, as bound here, the IIF yields :CODICE and the
    // row must match it; with another number it yields the column itself, and IS NOT DISTINCT FROM
    // would then accept each row, even one with a null code.
    auto& q = Istruzione("carica",
                         "SELECT\n  *\nFROM\n  CLIENTIDEP\nWHERE\n  CODICE IS NOT DISTINCT FROM\n  IIF(\n"
                         "    :RICERCA_CODICE=1,\n    :CODICE,\n    CODICE\n  )",
                         false);
    q.SetInteger("RICERCA_CODICE", 1).SetString("CODICE", codice);
    return PrimaRiga(q, r, LeggiClienteDep);
}

// Shares LeggiClienteDep with Carica, so both lookups fill the same fields. The statement sets no
// order: should several customers share a principal's code, which one comes first is left to the
// database.
bool TClientiDepDovrelDB::TrovaDaCodiceCommittente(const std::string& codice, TClientiDepDovrelRecord& r) {
    auto& q = Istruzione("committente",
                         "SELECT\n  *\nFROM\n  CLIENTIDEP\nWHERE\n  CODICECOMMITTENTEMALVOR=:CODICECOMMITTENTEMALVOR",
                         false);
    q.SetString("CODICECOMMITTENTEMALVOR", codice);
    return PrimaRiga(q, r, LeggiClienteDep);
}

// The columns are listed one by one because ORDINI and CLIENTIDES both have a CODICE, and the
// record needs the order's. The join matches the depositor as well as the consignee code, so the
// same consignee code under two depositors leads to two different parties.
bool TOrdineDovrelDB::Carica(std::int32_t codice, TOrdineDovrelRecord& r) {
    auto& q = Istruzione("carica",
                         "SELECT\n"
                         "  A.CODICE,\n"
                         "  A.CLIENTEDEPOSITANTE,\n"
                         "  A.NUMEROORDINEDEP,\n"
                         "  A.DATAORDINEDEP,\n"
                         "  A.CONFSPEDNUMEROCARTONI,\n"
                         "  A.CONFSPEDPESO,\n"
                         "  A.CONFSPEDVOLUME,\n"
                         "  A.DATA,\n"
                         "  A.LISTADIPRELIEVO,\n"
                         "  A.NUMERO,\n"
                         "  A.NOTE,\n"
                         "  B.RAGSOC,\n"
                         "  B.INDIRIZZO,\n"
                         "  B.CAP,\n"
                         "  B.CITTA,\n"
                         "  B.PROVINCIA,\n"
                         "  B.NAZIONE,\n"
                         "  B.TELEFONO1,\n"
                         "  B.TELEFONO2\n"
                         "  ,B.MAIL\n"
                         "FROM\n"
                         "  ORDINI A\n"
                         "  INNER JOIN CLIENTIDES B ON\n"
                         "  B.CODICEDEP=A.CLIENTEDEPOSITANTE\n"
                         "  AND\n"
                         "  B.CODICE=A.CLIENTEDESTINATARIO\n"
                         "WHERE\n"
                         "  A.CODICE=:CODICE",
                         false);
    q.SetInteger("CODICE", codice);
    return PrimaRiga(q, r, LeggiOrdine);
}

bool TPraticaCRMDB::Carica(std::int32_t progNr, TPraticaCRMRecord& r) {
    // The file is found by PROG_NR, not by ID, although the record keeps both numbers.
    auto& q = Istruzione("carica", "SELECT\n  *\nFROM\n  BRENNIX\nWHERE\n  PROG_NR=:PROG_NR", false);
    q.SetInteger("PROG_NR", progNr);
    // Needed for the dates that the CRM holds as text. Without a data module the default settings
    // decide how those texts are parsed.
    const platform::RegionalSettings regional =
        DataModule ? DataModule->Ambiente().regional : platform::RegionalSettings{};
    // The lambda fits LeggiPratica, which takes three arguments, to the two-argument reader used
    // by the other lookups, and carries the regional settings along.
    return PrimaRiga(q, r, [&](const db::Query& riga, TPraticaCRMRecord& p) { LeggiPratica(riga, p, regional); });
}

}  // namespace quarzel::shipments
