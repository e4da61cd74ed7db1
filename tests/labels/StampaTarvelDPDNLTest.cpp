// DPD Netherlands labels: the engine against the fake DPD services (the
// order built from the shipment, the labels stored, the token kept in the
// system parameters, the copies, every refusal).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "labels/LabelHome.h"
#include "labels/StampaTarvelDPDNL.h"
#include "platform/Dates.h"
#include "support/FakeDpdNL.h"

namespace quarzel::labels {
namespace {

// Arrival terminal "DN" prints DPD Netherlands labels; copies go to "dpd/".
struct DpdNL : LabelHome {
    DpdNL() : dpd(Account()) {
        shipments.Run(
            "INSERT INTO TERMINAL (CODICE, DESCRIZIONE, TIPOETICTARVEL, ARCHIVIO_DISPENSER) VALUES ('DN', 'DPD NL', "
            "'DPD NL', '" + archivi.Path() + "');\n"
            "INSERT INTO NAZIONI (CODICE, CODICEISO2) VALUES ('NL', 'NL');\n"
            "INSERT INTO NAZIONI_TERM VALUES ('DN', 'I', 'IT');\n"
            "INSERT INTO NAZIONI_TERM VALUES ('DN', 'NL', 'NL');\n"
            "INSERT INTO TARIFFE (CODICE, TERMINALDIARRIVO) VALUES ('TD', 'DN');\n");
        std::filesystem::create_directories(dir.Path() / "dpd");
        Parametro("RestDPDNL_DelisId", dpd.delisId);
        Parametro("RestDPDNL_Password", dpd.password);
        Parametro("RestDPDNL_Ambiente", "2");
        Parametro("RestDPDNL_DirSto", (dir.Path() / "dpd").string());
        env.corrieri.dpdnlUrlStage = dpd.Indirizzo();
        env.corrieri.dpdnlUrlLive = dpd.Indirizzo();
    }
    // Each test its own account: the token and the pacing are shared per account in the process.
    static std::string Account() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string("delis-") + test->test_suite_name() + "." + test->name();
    }
    void NuovaDPD(int id, const std::string& set = "", int righe = 2) {
        Nuova(id,
              "TERMINALDIARRIVO='DN', CODTARIFFA='TD', DEST_NAZIONE='NL', DEST_RAGSOC='Winkel Bakker\r\nen Zonen', "
              "DEST_INDIRIZZO='Damrak 1', DEST_CITTA='Amsterdam\r\nCentrum', DEST_CAP='1012 LG', "
              "MITT_RAGSOC='Moda Spa\r\nDivisione Export'" +
                  (set.empty() ? "" : ", " + set),
              righe);
    }
    // A parameter that replaces any value it had.
    void Imposta(const std::string& nome, const std::string& valore) {
        shipments.Run("DELETE FROM TABX WHERE NOME='" + nome + "';\n");
        Parametro(nome, valore);
    }
    std::string Stampa(int id) { return Etichette(id, shipments::TTipoEticTarvel::tepEticDPDNL); }
    std::vector<std::filesystem::path> Copie() const {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path() / "dpd")) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string Valore(const std::string& nome) {
        return shipments.Scalar("SELECT COALESCE(MAX(TESTO), '') FROM TABX WHERE NOME='" + nome + "'");
    }
    std::vector<test::ChiamataDpdNL> Ordini() const {
        auto c = dpd.Chiamate();
        std::erase_if(c, [](const auto& x) { return x.tipo != test::ChiamataDpdNL::Tipo::Shipment; });
        return c;
    }
    test::FakeDpdNL dpd;
    // Neither the password nor a token DPD issued or was sent.
    void TearDown() override {
        std::vector<std::string> segreti{dpd.password};
        for (const auto& c : dpd.Chiamate()) segreti.push_back(c.token);
        NessunSegretoNelLog(segreti);
    }
};

std::string Leggi(const std::filesystem::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(DpdNL, AShipmentIsOrderedAndGetsOneDPDLabelPerParcel) {
    NuovaDPD(41);
    shipments.Run("UPDATE RSPEDIZ SET PESO=1.234 WHERE CODICESPEDIZ=41 AND NRIGA=2;\n");
    ASSERT_EQ(Stampa(41), "");

    // No token yet: one login, then the order, both on the stage services (environment 2).
    const auto chiamate = dpd.Chiamate();
    ASSERT_EQ(chiamate.size(), 2u);
    EXPECT_EQ(chiamate[0].tipo, test::ChiamataDpdNL::Tipo::LogIn);
    EXPECT_EQ(chiamate[1].tipo, test::ChiamataDpdNL::Tipo::Shipment);
    EXPECT_FALSE(chiamate[0].live);
    EXPECT_FALSE(chiamate[1].live);
    EXPECT_EQ(chiamate[0].password, dpd.password);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(chiamate[1].body.c_str()));
    const auto ordine = doc.select_node("//*[local-name()='storeOrders']/order").node();
    const auto generale = ordine.child("generalShipmentData");
    // The depot known when the order was built: none yet, before this print's login.
    EXPECT_STREQ(generale.child_value("sendingDepot"), "");
    EXPECT_STREQ(generale.child_value("product"), "B2B");
    const auto mittente = generale.child("sender");
    EXPECT_STREQ(mittente.child_value("name1"), "Moda Spa Divisione Export");
    EXPECT_STREQ(mittente.child_value("street"), "Via Roma 1");
    EXPECT_STREQ(mittente.child_value("country"), "IT");
    EXPECT_STREQ(mittente.child_value("zipCode"), "10100");
    EXPECT_STREQ(mittente.child_value("city"), "Torino");
    const auto destinatario = generale.child("recipient");
    EXPECT_STREQ(destinatario.child_value("name1"), "Winkel Bakker en Zonen");
    EXPECT_STREQ(destinatario.child_value("country"), "NL");
    EXPECT_STREQ(destinatario.child_value("zipCode"), "1012 LG");
    // The city keeps its line break (XML reads CR LF as LF).
    EXPECT_STREQ(destinatario.child_value("city"), "Amsterdam\nCentrum");
    std::vector<std::string> pesi;
    for (auto p : ordine.children("parcels")) pesi.push_back(p.child_value("weight"));
    EXPECT_EQ(pesi, (std::vector<std::string>{"550", "123"}));
    EXPECT_STREQ(ordine.child("productAndServiceData").child_value("orderType"), "consignment");

    // Each row: DPD's label as both scripts; the header names the carrier.
    const auto etichetta = archivi.Scalar("SELECT REPORT_ETICHETTA FROM ZEMBRAR WHERE CODICECARTONE='QYV412'");
    EXPECT_TRUE(etichetta.starts_with("^XA") && etichetta.ends_with("^XZ")) << etichetta;
    EXPECT_EQ(archivi.Scalar("SELECT REPORT_CUSTOM FROM ZEMBRAR WHERE CODICECARTONE='QYV412'"), etichetta);
    EXPECT_NE(etichetta, archivi.Scalar("SELECT REPORT_ETICHETTA FROM ZEMBRAR WHERE CODICECARTONE='QYV411'"));
    EXPECT_EQ(archivi.Scalar("SELECT TRASPORTATORE FROM ZEMBRAT WHERE ID_SPEDIZIONE=41"), "DPDNL");
    EXPECT_EQ(shipments.Scalar("SELECT STAMPATO_TARVEL FROM SPEDIZ WHERE IDSPEDIZIONE=41"), "1");

    // The login's token, expiry and depot are now system parameters.
    EXPECT_EQ(Valore("RestDPDNL_AuthToken"), chiamate[1].token);
    EXPECT_EQ(Valore("RestDPDNL_Depot"), "0522");
    EXPECT_FALSE(Valore("RestDPDNL_AuthTokenExpiring").empty());

    // Four copies under one time stamp; password and token masked; the server's user only.
    const auto copie = Copie();
    ASSERT_EQ(copie.size(), 4u);
    std::vector<std::string> nomi;
    for (const auto& c : copie) {
        const std::string nome = c.filename().string();
        EXPECT_TRUE(nome.starts_with("00000041_")) << nome;
        EXPECT_EQ(nome.substr(0, 27), copie[0].filename().string().substr(0, 27));
        nomi.push_back(nome.substr(27));
        const std::string testo = Leggi(c);
        EXPECT_EQ(testo.find(dpd.password), std::string::npos) << nome;
        EXPECT_EQ(testo.find(chiamate[1].token), std::string::npos) << nome;
        struct stat st {};
        ASSERT_EQ(::stat(c.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << nome;
    }
    std::sort(nomi.begin(), nomi.end());
    EXPECT_EQ(nomi, (std::vector<std::string>{"LogInRequest.xml", "LogInResponse.xml", "ShipmentRequest.xml",
                                              "ShipmentResponse.xml"}));
    EXPECT_NE(Leggi(copie[0]).find("<password>****</password>"), std::string::npos);

    // The next print reuses the stored token, sends the stored depot and logs in no more.
    NuovaDPD(42);
    ASSERT_EQ(Stampa(42), "");
    EXPECT_EQ(dpd.LogIn(), 1u);
    const auto ordini = Ordini();
    ASSERT_EQ(ordini.size(), 2u);
    EXPECT_EQ(ordini[1].token, chiamate[1].token);
    ASSERT_TRUE(doc.load_string(ordini[1].body.c_str()));
    EXPECT_STREQ(doc.select_node("//sendingDepot").node().child_value(), "0522");
}

TEST_F(DpdNL, TheEnvironmentChoosesTheServices) {
    Imposta("RestDPDNL_Ambiente", "1");
    env.corrieri.dpdnlUrlStage = "http://127.0.0.1:1";  // never reached
    NuovaDPD(43);
    ASSERT_EQ(Stampa(43), "");
    for (const auto& c : dpd.Chiamate()) EXPECT_TRUE(c.live);

    env.corrieri.dpdnlUrlLive = "";
    NuovaDPD(44);
    EXPECT_EQ(Stampa(44), "Stampa fallita: DPD NL Rest API - Comunicazione fallita con servizio web\r\n"
                          "DPD NL - indirizzo del servizio non impostato ([CORRIERI] DPDNL_URL_LIVE)");
}

TEST_F(DpdNL, ATokenRefusedIsRenewedOncePerPrint) {
    // Refused once: one more login and one more order, and the new token stored.
    dpd.RifiutaOrdini(1, "ERR_DELICOM_TOKEN_EXPIRED", "The token has expired.");
    NuovaDPD(46);
    ASSERT_EQ(Stampa(46), "");
    EXPECT_EQ(dpd.LogIn(), 2u);
    ASSERT_EQ(Ordini().size(), 2u);
    EXPECT_EQ(Valore("RestDPDNL_AuthToken"), Ordini().back().token);
    EXPECT_NE(Ordini()[0].token, Ordini()[1].token);

    // Refused twice: the print fails with the fault's text.
    dpd.RifiutaOrdini(2, "DELICOM_ERR_AUTHENTICATION", "Authentication failed.");
    NuovaDPD(47);
    EXPECT_EQ(Stampa(47), "Stampa fallita: DPD NL Rest API - Comunicazione fallita con servizio web\r\n"
                          "Error Code: DELICOM_ERR_AUTHENTICATION\rError Message: Authentication failed.");
    EXPECT_EQ(dpd.LogIn(), 3u);
    EXPECT_EQ(Ordini().size(), 4u);
    EXPECT_EQ(archivi.Scalar("SELECT COUNT(*) FROM ZEMBRAT WHERE ID_SPEDIZIONE=47"), "0");
    EXPECT_EQ(shipments.Scalar("SELECT COALESCE(STAMPATO_TARVEL, 0) FROM SPEDIZ WHERE IDSPEDIZIONE=47"), "0");

    // Any other fault fails at once, without a login.
    dpd.RifiutaOrdini(1, "ERR_OTHER", "Something else.");
    EXPECT_EQ(Stampa(47), "Stampa fallita: DPD NL Rest API - Comunicazione fallita con servizio web\r\n"
                          "Error Code: ERR_OTHER\rError Message: Something else.");
    EXPECT_EQ(dpd.LogIn(), 3u);
}

TEST_F(DpdNL, StoredTokenExpiryDecidesTheLogin) {
    NuovaDPD(50);
    ASSERT_EQ(Stampa(50), "");  // a token to work with
    const double secondo = 1.0 / 86400;
    const struct {
        const char* caso;
        bool token;       // the token DPD gave last, or none
        double scadenza;  // seconds from now; 0: no expiry stored
        bool login;
    } casi[] = {
        // (A token 2 s past its expiry is still used: tested on the client, where
        // the clock is exact; the parameter keeps whole seconds.)
        {"valid", true, 3600, false},
        {"expired 4 s ago", true, -4, true},
        {"empty token", false, 3600, true},
        {"no expiry", true, 0, true},
    };
    int id = 50;
    for (const auto& c : casi) {
        std::string errore;
        auto dm = shipments::CreaDataModuleFerrant(env);
        dm->SetRestDPDNL_AuthToken(c.token ? Valore("RestDPDNL_AuthToken") : "", errore);
        dm->SetRestDPDNL_AuthTokenExpiring(c.scadenza == 0 ? 0 : platform::Now() + c.scadenza * secondo, errore);
        const auto prima = dpd.LogIn();
        NuovaDPD(++id);
        ASSERT_EQ(Stampa(id), "") << c.caso;
        EXPECT_EQ(dpd.LogIn() - prima, c.login ? 1u : 0u) << c.caso;
    }
}

TEST_F(DpdNL, Refusals) {
    NuovaDPD(61);
    // Faults per shipment response, one line each.
    dpd.Esito({.faults = {{}, {{"COMMON_7", "Zip code invalid"}, {"COMMON_9", "Weight too high"}}}, .risposte = 2});
    EXPECT_EQ(Stampa(61), "Stampa fallita: DPD NL Rest API - Risposta negativa dal servizio web\r\nParcel 2:\r\n"
                          "\tError Code: COMMON_7 - Error Message: Zip code invalid\r\n"
                          "\tError Code: COMMON_9 - Error Message: Weight too high");
    dpd.Esito({.etichette = 3});
    EXPECT_EQ(Stampa(61), "Stampa fallita: DPD NL Rest API - Il servizio web ha risposto con 3 etichette a "
                          "fronte di 2 colli spedizione");
    dpd.Esito({});
    // A login refused: the fault's code and message.
    Imposta("RestDPDNL_Password", "sbagliata");
    Imposta("RestDPDNL_AuthToken", "");
    EXPECT_EQ(Stampa(61), "Stampa fallita: DPD NL Rest API - Comunicazione fallita con servizio web\r\n"
                          "Error Code: LOGIN_5\rError Message: The given DELIS-ID and password do not match.");
    EXPECT_EQ(Ordini().size(), 2u);
    EXPECT_EQ(archivi.Scalar("SELECT COUNT(*) FROM ZEMBRAT WHERE ID_SPEDIZIONE=61"), "0");

    // A storage folder that cannot be written: nothing is sent.
    const auto prima = dpd.Chiamate().size();
    Imposta("RestDPDNL_DirSto", "/proc");
    EXPECT_TRUE(Stampa(61).starts_with("Stampa fallita: DPD NL Rest API - Comunicazione fallita con servizio web\r\n"
                                       "Richiesta a DPD NL non inviata"));
    EXPECT_EQ(dpd.Chiamate().size(), prima);
}

TEST_F(DpdNL, MissingSettings) {
    shipments.Run("DELETE FROM TABX WHERE NOME LIKE 'RestDPDNL%';\n");
    NuovaDPD(71);
    EXPECT_EQ(Stampa(71), "DPD NL Rest API - DelisIs non impostato\r\nDPD NL Rest API - Password non impostata\r\n"
                          "DPD NL Rest API - Directory sto. files non impostata\r\n"
                          "DPD NL Rest API - Directory sto. files \"\" non trovata");
    Parametro("RestDPDNL_DelisId", "x");
    Parametro("RestDPDNL_Password", "y");
    Parametro("RestDPDNL_DirSto", (dir.Path() / "manca").string());
    EXPECT_EQ(Stampa(71), "DPD NL Rest API - Directory sto. files \"" + (dir.Path() / "manca").string() +
                              "\" non trovata");
}

}  // namespace
}  // namespace quarzel::labels
