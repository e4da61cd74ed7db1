// The shipment service's routes through the real server: carton codes
// (format, what is recorded, unique under many parallel requests, the
// missing mark), the test route.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BackOfficeHome.h"

namespace quarzel::shipments {
namespace {

using boost::json::object;

struct Travont : ::testing::Test, test::BackOfficeHome {
    Travont() { Parametro("StEticQYV_SiglaSegnaCartone", "ABC"); }
    object Barcode(const object& body) const { return Json("POST", "/travont/BarcodeQyv", body); }
};

TEST_F(Travont, BarcodeQyvIssuesAndRecordsACode) {
    shipments.Run("INSERT INTO SOGGETTI (ID, CODICE, RAGSOC) VALUES (1, 'DEMOSRL', 'DEMO SRL');\n"
                  "SET GENERATOR CODICEQYVCOUNTER TO 41;\n");
    EXPECT_EQ(boost::json::serialize(Barcode({{"CodiceSoggettoCollegato", "DEMOSRL"}, {"CodiceSpedizioneCollegata", 7}})),
              R"({"Status":"1","Messaggio":"","CodiceCartone":"ABC0000042"})");
    // Who asked, for which party (its name looked up) and shipment.
    EXPECT_EQ(shipments.Scalar("SELECT TIPOCREAZIONE || '|' || OPERATORECREAZIONE || '|' || CODICESOGGETTOCOLLEGATO || "
                               "'|' || CODICE_SPEDIZIONE_COLLEGATA || '|' || RAG_SOC_SOGGETTO FROM ETICHETTEQYV "
                               "WHERE CODICEQYV='ABC0000042'"),
              "TRAVONT|3|DEMOSRL|7|DEMO SRL");
    // A name given wins; a party not in the table leaves the name empty.
    Barcode({{"CodiceSoggettoCollegato", "DEMOSRL"}, {"RagSocSoggetto", "Altro nome"}});
    Barcode({{"CodiceSoggettoCollegato", "NESSUNO"}});
    EXPECT_EQ(shipments.Scalar("SELECT LIST(COALESCE(RAG_SOC_SOGGETTO, '-'), '|') FROM (SELECT RAG_SOC_SOGGETTO FROM "
                               "ETICHETTEQYV ORDER BY ID)"),
              "DEMO SRL|Altro nome|-");
    // A counter past the width is not cut.
    shipments.Run("SET GENERATOR CODICEQYVCOUNTER TO 12345677;\n");
    EXPECT_EQ(Barcode({}).at("CodiceCartone").as_string(), "ABC12345678");

    Parametro("StEticQYV_SiglaSegnaCartone", "");
    EXPECT_EQ(boost::json::serialize(Barcode({})),
              R"({"Status":"0","Messaggio":"Sigla depositante QYV non impostata","CodiceCartone":""})");
}

TEST_F(Travont, ParallelBarcodeRequestsNeverShareACode) {
    constexpr int kRichieste = 24;
    std::vector<std::string> codici(kRichieste);
    std::vector<std::thread> thread;
    for (int i = 0; i < kRichieste; ++i)
        thread.emplace_back([&, i] {
            try {
                codici[i] = std::string(Barcode({{"CodiceSpedizioneCollegata", i}}).at("CodiceCartone").as_string());
            } catch (const std::exception& e) {
                codici[i] = std::string("errore: ") + e.what();
            }
        });
    for (auto& t : thread) t.join();
    const std::set<std::string> diversi(codici.begin(), codici.end());
    EXPECT_EQ(diversi.size(), static_cast<std::size_t>(kRichieste));
    for (const auto& c : codici) EXPECT_TRUE(c.starts_with("ABC") && c.size() == 10) << c;
    EXPECT_EQ(shipments.Scalar("SELECT COUNT(DISTINCT CODICEQYV) FROM ETICHETTEQYV"), std::to_string(kRichieste));
}

// The service's copy of practice `pratica`: `spedizione` as its "spedizione".
void Copia(test::FakeTravont& travont, const std::string& pratica, const std::string& spedizione) {
    travont.Spedizioni([=](const test::RichiestaRicevuta& r) {
        if (r.method == "GET" && r.target == "/spedizioni/spedizione_completa/" + pratica)
            return test::RispostaFinta{200, "OK", R"({"Success":true,"spedizione":)" + spedizione + "}"};
        return test::RispostaFinta{200, "OK", R"({"Success":false,"Err_Message":"Pratica sconosciuta"})"};
    });
}

TEST_F(Travont, CreaSpedizioneRegistersAShipmentOfTheServiceAndReadsItBack) {
    Copia(travont, "SRL.24.41", R"({"Riferimento":"RIF-41","Peso":12.5})");
    const auto r = Json("POST", "/travont/creaSpedizione",
                        {{"UtenteId", 3}, {"Ditta", "SPEDIZIONI"}, {"IdTravont", "SRL.24.41"}, {"DataCompetenza", "31.12.2024"}});
    EXPECT_EQ(r.at("Status").as_string(), "1") << boost::json::serialize(r);
    const auto id = r.at("IdSpedizione").as_int64();
    EXPECT_GT(id, 0);
    // The year less 2000, the number after the last dot, the operator; then what the service holds.
    EXPECT_EQ(shipments.Scalar("SELECT ANNOCOMPETENZA || '|' || NUMEROSPEDIZIONE || '|' || OP1 || '|' || ID_TRAVONT || "
                               "'|' || STATUS || '|' || NUMERORIFMITTENTE || '|' || DATACOMPETENZA || '|' || "
                               "CAST(PESODICHIARATO * 10 AS INTEGER) FROM SPEDIZ WHERE IDSPEDIZIONE=" + std::to_string(id)),
              "24|41|3|SRL.24.41|RICEVUTO DA TRAVONT|RIF-41|2024-12-31|125");

    // Read again after a change on the service.
    Copia(travont, "SRL.24.41", R"({"Riferimento":"RIF-42"})");
    EXPECT_EQ(boost::json::serialize(Json("PUT", "/travont/RiceviDaTravont", {{"IDSPEDIZIONE", id}})),
              R"({"Status":"1","Messaggio":""})");
    EXPECT_EQ(shipments.Scalar("SELECT NUMERORIFMITTENTE FROM SPEDIZ WHERE IDSPEDIZIONE=" + std::to_string(id)), "RIF-42");
    // A code the shipment database does not know refuses the whole update.
    Copia(travont, "SRL.24.41", R"({"Riferimento":"RIF-43","TipoMerce":"XYZ"})");
    EXPECT_EQ(boost::json::serialize(Json("PUT", "/travont/RiceviDaTravont", {{"IDSPEDIZIONE", id}})),
              R"({"Status":"0","Messaggio":"- Tipo merce \"XYZ\" non codificato in Ferrant"})");
    EXPECT_EQ(shipments.Scalar("SELECT NUMERORIFMITTENTE FROM SPEDIZ WHERE IDSPEDIZIONE=" + std::to_string(id)), "RIF-42");
    EXPECT_EQ(Json("PUT", "/travont/RiceviDaTravont", {{"IDSPEDIZIONE", 999}}).at("Messaggio").as_string(),
              "Spedizione non trovata in archivio");
}

TEST_F(Travont, CreaSpedizioneRefusalsAndTextsAsGiven) {
    const auto crea = [&](const std::string& pratica, const std::string& data) {
        return Json("POST", "/travont/creaSpedizione", {{"UtenteId", 3}, {"IdTravont", pratica}, {"DataCompetenza", data}});
    };
    EXPECT_EQ(boost::json::serialize(crea("SRL.1", "2024-12-31")), R"({"Status":"-3","Messaggio":"DataCompetenza non valida"})");
    // A practice without dots has no number; apostrophes are stored as given.
    Copia(travont, "O'BRIEN", "{}");
    const auto r = crea("O'BRIEN", "01.02.2025");
    EXPECT_EQ(r.at("Status").as_string(), "1") << boost::json::serialize(r);
    EXPECT_EQ(shipments.Scalar("SELECT COALESCE(NUMEROSPEDIZIONE, '<null>') || '|' || ID_TRAVONT FROM SPEDIZ WHERE "
                               "IDSPEDIZIONE=" + std::to_string(r.at("IdSpedizione").as_int64())),
              "<null>|O'BRIEN");
    // The reconciliation's refusal: the row stays, the answer says why.
    const auto rifiutata = crea("SCONOSCIUTA.9", "01.02.2025");
    EXPECT_EQ(rifiutata.at("Status").as_string(), "-1");
    EXPECT_EQ(rifiutata.at("Messaggio").as_string(), "Pratica sconosciuta");
    EXPECT_EQ(shipments.Scalar("SELECT COUNT(*) FROM SPEDIZ WHERE ID_TRAVONT='SCONOSCIUTA.9'"), "1");
    // No shipment database for the back-office user.
    users.Run("UPDATE UTENTI SET DEVAZID=NULL;\n");
    EXPECT_EQ(boost::json::serialize(crea("SRL.2", "01.02.2025")),
              R"({"Status":"-2","Messaggio":"Impossibile collegarsi al db"})");
}

TEST_F(Travont, TheTestRouteAnswersWhateverTheDatabase) {
    EXPECT_EQ(Chiama("GET", "/travont/test").body, R"({"status": "ok"})");
    users.Run("UPDATE UTENTI SET DEVAZID=NULL;\n");
    EXPECT_EQ(Chiama("GET", "/travont/test").body, R"({"status": "ok"})");
}

}  // namespace
}  // namespace quarzel::shipments
