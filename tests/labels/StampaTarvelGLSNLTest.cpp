// GLS Netherlands labels: the name split for GLS's address lines, the
// shipment reference, the custom variant of GLS's label, and the engine
// against the fake GLS service (request, both scripts, unit numbers, the
// copies, the refusals).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "labels/LabelHome.h"
#include "labels/StampaTarvelGLSNL.h"
#include "support/FakeGlsNL.h"

namespace quarzel::labels {
namespace {

// A half holds at most 30 characters and the cut falls at the last break that fits. "Abbigliamento
// Rossi e Figli" is 27 characters and " Srl" would make 31, so "Srl" opens the second half.
// Characters count, not bytes: five times "Forlì" with blanks is 29 characters but 34 bytes in
// UTF-8 and still fits. A word without a break is cut hard at 30, and a hyphen stays inside a half
// but is dropped where the cut falls on it.
TEST(GlsNLNomi, SplitsNamesForTwoAddressLines) {
    struct Caso {
        std::string nome, primo, secondo;
    } casi[] = {
        {"Negozio Bianchi", "Negozio Bianchi", ""},
        {"Negozio Bianchi\r\nsrl", "Negozio Bianchi srl", ""},
        {"Abbigliamento Rossi e Figli Srl Unipersonale", "Abbigliamento Rossi e Figli", "Srl Unipersonale"},
        {std::string(45, 'A'), std::string(30, 'A'), std::string(15, 'A')},
        {"Ditta-Bianchi.Verdi-Rossi-Gialli-Neri", "Ditta-Bianchi.Verdi-Rossi", "Gialli-Neri"},
        // Quoted text is not broken; the second text may hold the next line
        // break, which the address line turns into a space.
        {"Negozio \"Il Sole di Forlì e Cesena\" snc", "Negozio", "\"Il Sole di Forlì e Cesena\" \r\n"},
        {"Forlì Forlì Forlì Forlì Forlì Forlì", "Forlì Forlì Forlì Forlì Forlì", "Forlì"},
        {"", "", ""},
    };
    // The name is added to both checks because the loop shares them among the cases; without it a
    // failure would not say which name was split wrongly.
    for (const auto& c : casi) {
        const auto [primo, secondo] = Nomi30(c.nome);
        EXPECT_EQ(primo, c.primo) << c.nome;
        EXPECT_EQ(secondo, c.secondo) << c.nome;
    }
}

// "TRV.24.41" has two dots and gives "41", where a cut at the first dot would give "24.41".
// Without a dot the whole id is the reference, and an empty id stays empty. NuovaGLS builds ids of
// this shape, so the request test can expect the bare shipment number.
TEST(GlsNLRiferimento, IsTheServicesIdAfterItsLastDot) {
    EXPECT_EQ(RiferimentoGLS("SRL25.1"), "1");
    EXPECT_EQ(RiferimentoGLS("TRV.24.41"), "41");
    EXPECT_EQ(RiferimentoGLS("SENZAPUNTO"), "SENZAPUNTO");
    EXPECT_EQ(RiferimentoGLS(""), "");
}

// The added fields must stand before ^XZ, since the printer ends the label there and would not
// print them on it. Whatever follows ^XZ, here a line break, is kept after it.
TEST(GlsNLEtichettaCustom, AddsTheCartonAndTheListBeforeTheEnd) {
    const std::string gls = "^XA^FO50,50^FDGLS 1^FS^XZ\r\n";
    // With an empty list number only the carton code is added; the box and its "List" caption are
    // left out as well.
    EXPECT_EQ(EtichettaCustomGLSNL(gls, "QYV1", ""), "^XA^FO50,50^FDGLS 1^FS^FO050,1200^ACN,90,50^FDQYV1^FS\r\n^XZ\r\n");
    // "000123" prints as 123: a numeric list loses its leading zeros. Both texts are centred in a
    // block 133 dots wide starting at x 650, the same place and width as the box, so moving one
    // means moving the others.
    EXPECT_EQ(EtichettaCustomGLSNL(gls, "QYV1", "000123"),
              "^XA^FO50,50^FDGLS 1^FS^FO050,1200^ACN,90,50^FDQYV1^FS\r\n"
              "^FO650,1170^GB133,100,1^FS\r\n^FO650,1180^FB133,1,0,C,0^A0N,26,33^FDList^FS\r\n"
              "^FO650,1220^FB133,1,0,C,0^A0N,40,40^FD123^FS^XZ\r\n");
    // "R-7" is not a number, so it is printed as it stands.
    EXPECT_NE(EtichettaCustomGLSNL(gls, "QYV1", "R-7").find("^FDR-7^FS^XZ\r\n"), std::string::npos);
    EXPECT_EQ(EtichettaCustomGLSNL("^XZ", "QYV1", ""), "^XZ");  // nothing before the end: unchanged
    // Without a ^XZ there is no place to insert anything, and the text comes back as it was.
    EXPECT_EQ(EtichettaCustomGLSNL("senza", "QYV1", ""), "senza");
}

// Arrival terminal "GN" prints GLS Netherlands labels; copies go to "gls/".
struct GlsNL : LabelHome {
    // The base and the gls member are built before this body runs, so the databases, the folder
    // and the fake's address can be used here. The settings take the fake's own credentials, so a
    // print succeeds unless a test changes something. The nation row turns the internal code "I"
    // into the "IT" that the request must carry.
    GlsNL() {
        shipments.Run(
            "INSERT INTO TERMINAL (CODICE, DESCRIZIONE, TIPOETICTARVEL, ARCHIVIO_DISPENSER) VALUES ('GN', 'GLS NL', "
            "'GLS NL', '" + archivi.Path() + "');\n"
            "INSERT INTO NAZIONI_TERM VALUES ('GN', 'I', 'IT');\n"
            "INSERT INTO TARIFFE (CODICE, TERMINALDIARRIVO) VALUES ('TG', 'GN');\n");
        std::filesystem::create_directories(dir.Path() / "gls");
        Parametro("RestGLSNL_MyGLSUsername", gls.username);
        Parametro("RestGLSNL_MyGLSPassword", gls.password);
        Parametro("RestGLSNL_MyGLSCustomerNo", "12345678");
        Parametro("RestGLSNL_APIKey", gls.apiKey);
        Parametro("RestGLSNL_DirSto", (dir.Path() / "gls").string());
        env.corrieri.glsnlUrl = gls.Indirizzo();
    }
    // The note is 49 characters, more than one information line takes: "Consegna su appuntamento,"
    // is 25 and the next word would make 34, so the rest goes to the second line. Extra
    // assignments in set follow the defaults.
    void NuovaGLS(int id, const std::string& set = "", int righe = 2) {
        Nuova(id, "TERMINALDIARRIVO='GN', CODTARIFFA='TG', ID_TRAVONT='TRV.24." + std::to_string(id) +
                      "', NOTE1='Consegna su appuntamento, chiamare prima del giro'" +
                      (set.empty() ? "" : ", " + set),
              righe);
    }
    // An empty result means the print succeeded; otherwise the text holds the refusal messages.
    std::string Stampa(int id) { return Etichette(id, shipments::TTipoEticTarvel::tepEticGLSNL); }
    // A directory is listed in no defined order, hence the sort. With equal time stamps the
    // request comes before the response, because "Req" sorts before "Res", and the test relies on
    // that when it indexes the list.
    std::vector<std::filesystem::path> Copie() const {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path() / "gls")) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    test::FakeGlsNL gls;
    // Runs after each test of this fixture, so the refused prints are also checked for the
    // password and the API key in the log.
    void TearDown() override { NessunSegretoNelLog({gls.password, gls.apiKey}); }
};

// A field that is missing or not a string comes back as its name in angle brackets, for example
// "<reference>", so the comparison fails with a readable message instead of an exception.
std::string Testo(const boost::json::object& o, const char* nome) {
    const auto* v = o.if_contains(nome);
    return v && v->is_string() ? std::string(v->as_string()) : "<" + std::string(nome) + ">";
}

TEST_F(GlsNL, AShipmentGetsOneGLSLabelPerParcel) {
    NuovaGLS(41);
    // Both rows get a weight because a shipment with only some rows weighed is refused. Only row 1
    // gets measures, so the two units cover both forms of "dimensions".
    shipments.Run("UPDATE RSPEDIZ SET PESO=4.5, LARGHEZZA=40, LUNGHEZZA=60.5, ALTEZZA=30 WHERE CODICESPEDIZ=41 AND "
                  "NRIGA=1;\nUPDATE RSPEDIZ SET PESO=3 WHERE CODICESPEDIZ=41 AND NRIGA=2;\n");
    ASSERT_EQ(Stampa(41), "");

    // Kept in a variable because r and the references taken from it below point into this list.
    const auto creazioni = gls.Creazioni();
    ASSERT_EQ(creazioni.size(), 1u);
    EXPECT_FALSE(creazioni[0].produzione);  // API version 0: the test environment
    const auto& r = creazioni[0].richiesta;
    EXPECT_EQ(Testo(r, "username"), gls.username);
    EXPECT_EQ(Testo(r, "shiptype"), "p");
    EXPECT_EQ(Testo(r, "customerNo"), "12345678");
    EXPECT_EQ(Testo(r, "trackingLinkType"), "s");
    EXPECT_EQ(Testo(r, "labelType"), "zpl");
    EXPECT_EQ(Testo(r, "reference"), "41");
    const auto& d = r.at("addresses").as_object().at("deliveryAddress").as_object();
    EXPECT_EQ(Testo(d, "name1"), "Negozio Bianchi");
    // An empty second half leaves the field out altogether; it is not sent as an empty string.
    EXPECT_FALSE(d.contains("name2"));
    EXPECT_EQ(Testo(d, "city"), "Forlì");
    EXPECT_EQ(Testo(d, "countryCode"), "IT");
    const auto& unita = r.at("units").as_array();
    ASSERT_EQ(unita.size(), 2u);
    const auto& u1 = unita[0].as_object();
    EXPECT_EQ(Testo(u1, "unitId"), "QYV411");
    EXPECT_DOUBLE_EQ(u1.at("weight").to_number<double>(), 4.5);
    EXPECT_EQ(Testo(u1, "additionalInfo1"), "Consegna su appuntamento,");
    EXPECT_EQ(Testo(u1, "additionalInfo2"), "chiamare prima del giro");
    const auto& dim = u1.at("dimensions").as_object();
    // as_int64 accepts only a value held as a signed integer, so a measure sent as 40.0 would fail
    // here.
    EXPECT_EQ(dim.at("width").as_int64(), 40);
    EXPECT_EQ(dim.at("length").as_int64(), 60);  // 60.5 to the even
    EXPECT_EQ(dim.at("height").as_int64(), 30);
    // The key must be present with a null value: at() would throw if it were left out.
    EXPECT_TRUE(unita[1].as_object().at("dimensions").is_null());

    // Each row: GLS's label, its variant with the carton code, GLS's unit number.
    const std::string numero = archivi.Scalar("SELECT NUMERO_SEGNA_COLLO FROM ZEMBRAR WHERE CODICECARTONE='QYV411'");
    EXPECT_EQ(numero.size(), 14u) << numero;
    EXPECT_EQ(archivi.Scalar("SELECT REPORT_ETICHETTA FROM ZEMBRAR WHERE CODICECARTONE='QYV411'"),
              test::FakeGlsNL::ScriptEtichetta(numero));
    EXPECT_EQ(archivi.Scalar("SELECT REPORT_CUSTOM FROM ZEMBRAR WHERE CODICECARTONE='QYV411'"),
              EtichettaCustomGLSNL(test::FakeGlsNL::ScriptEtichetta(numero), "QYV411", "000123"));  // the replica list
    EXPECT_EQ(archivi.Scalar("SELECT TRASPORTATORE FROM ZEMBRAT WHERE ID_SPEDIZIONE=41"), "LGLS");
    // The number stored with the label also goes back to the shipment's own row, so the two
    // databases agree on it.
    EXPECT_EQ(shipments.Scalar("SELECT NUMEROCOLLODP FROM RSPEDIZ WHERE CODICESPEDIZ=41 AND NRIGA=1"), numero);
    EXPECT_EQ(shipments.Scalar("SELECT STAMPATO_TARVEL FROM SPEDIZ WHERE IDSPEDIZIONE=41"), "1");

    // The two copies share a time stamp; the password is masked; the server's user only.
    const auto copie = Copie();
    ASSERT_EQ(copie.size(), 2u);
    EXPECT_TRUE(copie[0].filename().string().starts_with("00000041_"));
    EXPECT_TRUE(copie[0].filename().string().ends_with("_CreateLabelRequest.json"));
    EXPECT_TRUE(copie[1].filename().string().ends_with("_CreateLabelResponse.json"));
    // Nine of these 27 characters are the shipment number padded to eight digits and its
    // underscore; the rest carry the time stamp.
    EXPECT_EQ(copie[0].filename().string().substr(0, 27), copie[1].filename().string().substr(0, 27));
    for (const auto& c : copie) {
        std::ifstream in(c);
        const std::string testo{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(testo.find(gls.password), std::string::npos) << c;
        struct stat st {};
        ASSERT_EQ(::stat(c.c_str(), &st), 0);
        // The mask drops the file type bits and leaves only the permissions.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << c;
    }
}

// Shipment 51 is printed again and again: a refused print leaves it unmarked, so each step starts
// from the same state.
TEST_F(GlsNL, Refusals) {
    NuovaGLS(51);
    shipments.Run("UPDATE RSPEDIZ SET PESO=2 WHERE CODICESPEDIZ=51;\n");
    NuovaGLS(52);  // row 1 weighs 5.5, row 2 nothing
    EXPECT_EQ(Stampa(52), "GLS NL - Dati non validi\r\nAlcune righe hanno il peso, altre no");

    gls.Esito({.unita = 1});
    EXPECT_EQ(Stampa(51), "Stampa fallita: GLS NL - Il servizio ha risposto con 1 etichette a fronte di 2 richieste");
    // Each faulty field takes one line: its name in quotes, then its messages, quoted and
    // separated by commas.
    gls.Esito({.errore = true, .message = "Invalid request", .errors = {{"units[0].weight", {"too heavy", "max 40"}}}});
    EXPECT_EQ(Stampa(51), "Stampa fallita: GLS NL - Risposta negativa dal servizio web\r\nInvalid request\r\n"
                          "\"units[0].weight\": \"too heavy\",\"max 40\"");
    // Back to normal answers, so that the next refusal can come only from the wrong key.
    gls.Esito({});
    Parametro("RestGLSNL_APIKey", "sbagliata");
    // Parametro adds a row and does not replace the old one, so the earlier value is deleted and
    // only the wrong key is left.
    shipments.Run("DELETE FROM TABX WHERE NOME='RestGLSNL_APIKey' AND TESTO<>'sbagliata';\n");
    EXPECT_EQ(Stampa(51), "Stampa fallita: GLS NL - Risposta negativa dal servizio web\r\n" +
                              std::string(test::FakeGlsNL::kAccessoNegato));
    EXPECT_EQ(shipments.Scalar("SELECT COALESCE(STAMPATO_TARVEL, 0) FROM SPEDIZ WHERE IDSPEDIZIONE=51"), "0");

    // A storage folder that cannot be written: nothing is sent.
    const auto prima = gls.Ricevute().size();
    // /proc exists, so it passes the check that the folder is there, but no file can be created in
    // it. The print therefore fails while storing the request's copy, which has to happen before
    // sending.
    Parametro("RestGLSNL_DirSto", "/proc");
    shipments.Run("DELETE FROM TABX WHERE NOME='RestGLSNL_DirSto' AND TESTO<>'/proc';\n");
    EXPECT_TRUE(Stampa(51).starts_with("Stampa fallita: GLS NL - Comunicazione fallita con servizio web\r\n"));
    EXPECT_EQ(gls.Ricevute().size(), prima);
}

// The customer number is deleted too, yet no message names it: it is not a required setting. A
// missing folder gives two messages, one for the empty setting and one for the path "" that is not
// found.
TEST_F(GlsNL, MissingSettings) {
    shipments.Run("DELETE FROM TABX WHERE NOME LIKE 'RestGLSNL%';\n");
    NuovaGLS(61);
    EXPECT_EQ(Stampa(61), "GLS NL - MyGLS Username non impostato\r\nGLS NL - MyGLS Password non impostata\r\n"
                          "GLS NL - API Key non impostata\r\nGLS NL - Directory sto. files non impostata\r\n"
                          "GLS NL - Directory sto. files \"\" non trovata");
}

}  // namespace
}  // namespace quarzel::labels
