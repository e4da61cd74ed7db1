// The documents exchanged with the shipment service: the outgoing shipment
// built from a local one, the replies read back, the mandatory data.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cstdlib>
#include <ctime>

#include "shipments/service/Travont.h"

namespace quarzel::shipments {
namespace {

// Central European time without depending on the zone database.
struct FusoOrario {
    // In a POSIX zone text the sign is reversed, so "CET-1" is one hour ahead of UTC; summer time
    // runs from the last Sunday of March to the last Sunday of October. tzset makes the C library
    // take the new value. The setting belongs to the process, so it does not end with the object.
    FusoOrario() {
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
};

// The result of EncodeDate is dereferenced unchecked: pass only dates that exist.
TDateTime Giorno(int y, int m, int d) { return *platform::EncodeDate(y, m, d); }

// A consistent shipment with every source the document is built from. It passes
// VerificaDatiTravont as it stands, so each test alters only what it looks at.
struct Spedizione {
    Spedizione() {
        s.IdSpedizione = 77;
        s.Reparto = "NAZ";
        s.CodiceResa = "F";
        s.CodiceCommittente = "MODA";
        s.Mitt_RagSoc = "DEMO SRL";
        s.Mitt_Indirizzo = "Via Roma 1";
        s.Mitt_Citta = "Milano";
        s.Mitt_Nazione = "I";
        s.NumeroRifMittente = "ORD-1";
        s.Dest_RagSoc = "Winkel BV";
        s.Dest_Indirizzo = "Coolsingel 40";
        s.Dest_Citta = "Rotterdam";
        s.Dest_Nazione = "OL";
        // Both numbers are filled so that the document shows which one wins; the two weights below
        // serve the same purpose, 26 being expected over 25.5.
        s.Dest_TelUff = "0101234567";
        s.Dest_TelCell = "0612345678";
        s.NrColli = 2;
        s.PesoDichiarato = 25.5;
        s.PesoRilevato = 26;
        s.TotalePallet = 1.5;
        s.OrdineDovrel = 501;
        s.TerminalDiArrivo = "BRT01";
        // The number of rows must equal NrColli, or the check of mandatory data reports an error.
        righe.resize(2);
        for (int i = 0; i < 2; ++i) {
            righe[i].NRiga = i + 1;
            righe[i].CodiceCartone = "QYV000000" + std::to_string(i + 1);
            righe[i].Palette = 1;
            righe[i].TipoPaletta = "EPAL";
        }
        // Only the second row has a DP number. It becomes that parcel's MittenteRif1 and adds a
        // thirteenth entry, "CDPD", to the twelve fixed references.
        righe[1].NumeroColloDP = "DP9";
        nazioneMitt.CodiceISO2 = "IT";
        nazioneDest.CodiceISO2 = "";  // no ISO code: the shipment's own code goes
        tariffa.ValoreExportTravont = "BRT-STD";
        // The second option has no export value and must leave no trace: the document is expected
        // to hold one indicator, not two.
        opzioni.resize(2);
        opzioni[0].DatoPerExportTravont = "EXPRESS";
        // Filled by position, so a change in the order of the fields of TDatiRefUnivoco would
        // shift these values.
        ref = {"QYV", "DOC1", Giorno(2025, 3, 4), "B", "", "", "", "", "", true, "S9"};
        link = {"https://x.it", "MODA", 12, "5", "ROSSI"};
    }
    // Hands out addresses of this object's members, so the object must outlive their use. Without
    // rows the pointer is null, which is not the same as an empty list.
    TSorgenteTravont Sorgente(bool conRighe = true) {
        return {&s, &nazioneMitt, &nazioneDest, conRighe ? &righe : nullptr, &opzioni, &ref, &tariffa, &link};
    }
    TDatiSpediz s;
    std::vector<TDatiRSpediz> righe;
    TDatiNazioni nazioneMitt, nazioneDest;
    TDatiTariffe tariffa;
    std::vector<TDatiDiConsegna> opzioni;
    TDatiRefUnivoco ref;
    TDatiLinkPkList link;
};

// Boost.JSON keeps members in the order of insertion, so comparing this list checks the order of a
// document as well as its names.
std::vector<std::string> Chiavi(const boost::json::object& o) {
    std::vector<std::string> out;
    for (const auto& kv : o) out.emplace_back(kv.key());
    return out;
}

TEST(Travont, DatesAreWrittenInUtcAndReadBackInLocalTime) {
    FusoOrario cet;
    // Midnight in Milan is 23:00 UTC of the previous day in winter. In July the difference is two
    // hours, so 12:00 becomes 10:00. Milliseconds are written without padding when zero: ".0",
    // against ".250".
    EXPECT_EQ(DataTravont(Giorno(2025, 1, 15)), "2025-01-14T23:00:00.0Z");
    EXPECT_EQ(DataTravont(Giorno(2025, 7, 1) + platform::EncodeTime(12, 0, 0, 250)), "2025-07-01T10:00:00.250Z");
    auto letta = DataDaTravont("2025-01-14T23:00:00.0Z");
    ASSERT_TRUE(letta);
    EXPECT_NEAR(*letta, Giorno(2025, 1, 15), 1e-9);
    // An explicit offset is accepted too: 12:00 at +02:00 is 10:00 UTC, which is 12:00 again in
    // local summer time.
    EXPECT_NEAR(*DataDaTravont("2025-07-01T12:00:00+02:00"), Giorno(2025, 7, 1) + platform::EncodeTime(12, 0, 0, 0),
                1e-9);
    // Rejected in turn: no text, a word, a month 13, an hour 25, and an unknown letter in place of
    // the zone.
    for (const char* no : {"", "oggi", "2025-13-01T00:00:00Z", "2025-01-15T25:00:00Z", "2025-01-15T10:00:00X"})
        EXPECT_FALSE(DataDaTravont(no)) << no;
}

TEST(Travont, TheDocumentOfAShipmentWithRows) {
    FusoOrario cet;
    Spedizione f;
    f.s.DataRifMittente = Giorno(2025, 1, 10);
    TTravont_Spedizione t;
    // Two steps: CompilaTravont gathers the sources into t, then DocumentoTravont turns t into
    // JSON. Changes to the fixture must come before the first.
    CompilaTravont(f.Sorgente(), t);
    auto doc = DocumentoTravont(t);
    // The names are compared exactly, "spedcolli" in lower case included.
    EXPECT_EQ(Chiavi(doc),
              (std::vector<std::string>{
                  "PerDavvero", "Reparto", "Resa", "CommCodice", "FTipoDocumento", "MarcheNumeri", "Contrassegno",
                  "ContrassegnoValuta", "TipoIncasso", "Servizio", "TermArr", "TermPar", "NoteLinkEsterni",
                  "MittCodice", "MittRagSoc", "MittIndirizzo", "MittNazione", "MittCAP", "MittLocalita",
                  "MittProvincia", "MittTelefono", "MittPersona", "Riferimento", "DataRiferimento", "DestCodice",
                  "DestRagSoc", "DestIndirizzo", "DestNazione", "DestCAP", "DestLocalita", "DestProvincia",
                  "DestTelefono", "DestPersona", "DestEmail", "RiferimCorrisp", "Colli", "Palette", "TipoPaletta",
                  "Peso", "Volume", "ValMerce", "ValMerceValuta", "TipoMerce", "UmQta", "UmTipo", "TipoImballo",
                  "TipoNote1", "Note1", "TipoNote2", "Note2", "spedcolli", "SpedMerce", "SpedRif", "SpedIndicatori"}));
    EXPECT_EQ(doc["PerDavvero"], "s");
    EXPECT_EQ(doc["FTipoDocumento"], "FA");
    EXPECT_EQ(doc["Servizio"], "BRT-STD");
    EXPECT_EQ(doc["MittNazione"], "IT");     // the nation's ISO code
    EXPECT_EQ(doc["DestNazione"], "OL");     // none: the shipment's own code
    EXPECT_EQ(doc["DestTelefono"], "0612345678");  // the mobile first
    EXPECT_EQ(doc["RiferimCorrisp"], "77");  // no correspondent reference: the shipment's id
    EXPECT_EQ(doc["DataRiferimento"], "2025-01-09T23:00:00.0Z");
    EXPECT_EQ(doc["Peso"].as_double(), 26);  // the weight found, over the declared one
    // The pallets of the whole shipment may be fractional (1.5 here) and go as a decimal number,
    // while those of a goods row, checked further down, go as an integer.
    EXPECT_TRUE(doc["Palette"].is_double());
    EXPECT_TRUE(doc["Colli"].is_int64());
    EXPECT_EQ(doc["NoteLinkEsterni"],
              "ORD-1\n501\nhttps://x.it/downloadPDFPackingMail.php?depositante=MODA&id=12&data=5&destinatario=ROSSI\n");
    // Comparing the serialized text also fixes the order of the members, and shows that a missing
    // DP number is sent as an empty text rather than left out.
    EXPECT_EQ(boost::json::serialize(doc["spedcolli"]),
              R"([{"PrgColli":1,"Segnacollo":"QYV0000001","MittenteRif1":""},)"
              R"({"PrgColli":2,"Segnacollo":"QYV0000002","MittenteRif1":"DP9"}])");
    const auto& merce = doc["SpedMerce"].as_array()[0].as_object();
    EXPECT_EQ(Chiavi(merce), (std::vector<std::string>{"PrgMerce", "Peso", "Volume", "MarcheNumeri", "Lunghezza",
                                                       "Larghezza", "Altezza", "Palette", "Colli",
                                                       "TipoPalettaCliente", "MLineari", "ValMerce",
                                                       "Sovrapponibile"}));
    EXPECT_EQ(merce.at("MarcheNumeri"), "QYV0000001");  // the carton code
    EXPECT_TRUE(merce.at("Palette").is_int64());
    const auto& rif = doc["SpedRif"].as_array();
    // Twelve fixed references plus the one for "DP9". Their positions matter below: 3 is the
    // reference's date, written day first, and 12 the added entry.
    ASSERT_EQ(rif.size(), 13u);
    EXPECT_EQ(boost::json::serialize(rif[0]), R"({"TipoRiferimento":"MALVO","NumRif":"77"})");
    EXPECT_EQ(rif[3].at("NumRif"), "04/03/2025");
    EXPECT_EQ(rif[10].at("NumRif"), "MIX");
    EXPECT_EQ(boost::json::serialize(rif[12]), R"({"TipoRiferimento":"CDPD","NumRif":"DP9"})");
    EXPECT_EQ(boost::json::serialize(doc["SpedIndicatori"]), R"([{"Indicatore":"EXPRESS","MitDes":""}])");
}

TEST(Travont, TheDocumentOfAShipmentWithoutRows) {
    Spedizione f;
    f.s.NumeroRifCorrispondente = "CORR-1";
    // A date of -1 counts as no date, so the member is left out instead of being written.
    f.s.DataRifMittente = -1;
    f.ref = {};
    TTravont_Spedizione t;
    // With a null rows pointer the two arrays disappear from the document altogether; they are not
    // sent empty.
    CompilaTravont(f.Sorgente(false), t);
    auto doc = DocumentoTravont(t);
    EXPECT_FALSE(doc.contains("spedcolli"));
    EXPECT_FALSE(doc.contains("SpedMerce"));
    EXPECT_FALSE(doc.contains("DataRiferimento"));
    // The correspondent's reference, when there is one, takes the place of the shipment's id 77.
    EXPECT_EQ(doc["RiferimCorrisp"], "CORR-1");
    ASSERT_EQ(doc["SpedRif"].as_array().size(), 12u);  // all twelve, empty values included
    EXPECT_EQ(doc["SpedRif"].as_array()[3].at("NumRif"), "");
}

TEST(Travont, LinkNotes) {
    TTravont_DatiSpedizione t;
    // Empty parts add neither text nor a line break; each part that is present ends with its own
    // "\n".
    EXPECT_EQ(NoteLinkEsterni(t), "");
    t.Riferimento = "R";
    t.LinkPkList = "L";
    EXPECT_EQ(NoteLinkEsterni(t), "R\nL\n");  // warehouse order 0 left out
}

TEST(Travont, MandatoryData) {
    struct Caso {
        const char* nome;
        // Each case starts from the complete shipment and spoils it through this function. The
        // last one breaks three rules together and expects all three texts in order, so the check
        // must not stop at the first error.
        std::function<void(Spedizione&)> cambia;
        std::vector<std::string> errori;
    } casi[] = {
        {"complete", [](Spedizione&) {}, {}},
        {"sender town", [](Spedizione& f) { f.s.Mitt_Citta = ""; }, {"Dati mittente incompleti"}},
        {"consignee country", [](Spedizione& f) { f.s.Dest_Nazione = ""; }, {"Dati destinatario incompleti"}},
        {"rows vs parcels", [](Spedizione& f) { f.s.NrColli = 3; },
         {"Nr. colli spedizione diverso dal nr. righe di dettaglio"}},
        {"all at once",
         [](Spedizione& f) {
             f.s.Mitt_RagSoc = "";
             f.s.Dest_Indirizzo = "";
             f.s.NrColli = 1;
         },
         {"Dati mittente incompleti", "Dati destinatario incompleti",
          "Nr. colli spedizione diverso dal nr. righe di dettaglio"}},
    };
    for (auto& c : casi) {
        Spedizione f;
        c.cambia(f);
        TNotifiche n;
        // The result is true exactly when no error is expected; the texts are then read from the
        // notifications of error severity alone.
        EXPECT_EQ(VerificaDatiTravont(f.s, &f.righe, n), c.errori.empty()) << c.nome;
        std::vector<std::string> errori;
        n.GetLines(TSeveritaNotifica::snError, errori);
        EXPECT_EQ(errori, c.errori) << c.nome;
    }
    Spedizione senzaRighe;
    senzaRighe.s.NrColli = 5;
    TNotifiche n;
    EXPECT_TRUE(VerificaDatiTravont(senzaRighe.s, nullptr, n));  // no rows: the count is not compared
}

TEST(Travont, TheCompleteShipmentReadBack) {
    FusoOrario cet;
    TSpedizTravont s(boost::json::parse(R"({
        "DestRagSoc": "Una ragione sociale molto lunga che supera i sessantaquattro caratteri ammessi",
        "DestProvincia": "MIX", "DestEmail": "a@b.nl", "Colli": "tre", "Peso": 12.5,
        "ValMerceValuta": 978, "DataCompetenza": "2025-01-14T23:00:00.000Z", "DataRiferimCorrisp": "ieri",
        "Palette": 2})").as_object());
    // The getters tell two cases apart: a member that is there but unreadable gives -1, one that
    // is absent gives 0. The same holds for dates: "ieri" gives -1, the missing DataRiferimento 0.
    EXPECT_EQ(s.Colli(), -1);  // present but no number
    EXPECT_EQ(s.Peso(), 12.5);
    EXPECT_EQ(s.Volume(), 0);  // absent
    // A code sent as a number is still read as text.
    EXPECT_EQ(s.ValMerceValuta(), "978");
    EXPECT_NEAR(s.DataCompetenza(), Giorno(2025, 1, 15), 1e-9);
    EXPECT_EQ(s.DataRiferimento(), 0);
    EXPECT_EQ(s.DataRiferimCorrisp(), -1);
    EXPECT_EQ(s.Palette(), 2);
    EXPECT_EQ(s.MittRagSoc(), "");
    TSoggettiRecord d;
    s.GetDestinatario(d);
    // Texts are cut to the size of the record's fields: the name of 78 characters keeps 64, and
    // the province "MIX" becomes "MI".
    EXPECT_EQ(d.RagSoc.str().size(), 64u);
    EXPECT_EQ(d.Provincia, "MI");
    EXPECT_EQ(d.EMail, "a@b.nl");

    TSpedIndicatoriArrayTravont indicatori;
    indicatori.SetJsonArray(boost::json::parse(R"([{"Indicatore":"AP"},{"Indicatore":"TL"}])").as_array());
    // Positions start from zero, so 1 is the second entry; 2 is past the end and gives a null
    // pointer, not an exception.
    ASSERT_NE(indicatori.Get_Item(1), nullptr);
    EXPECT_EQ(indicatori.Get_Item(1)->Indicatore(), "TL");
    EXPECT_EQ(indicatori.Get_Item(2), nullptr);
}

}  // namespace
}  // namespace quarzel::shipments
