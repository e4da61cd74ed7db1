// The confirmation of a shipment ("/travont/StampaLdv") through the real
// server, with the fake shipment service and the fake print server: the
// labels, the update sent to the service, the CRM tracking references and
// the waybill; every early refusal; and a confirmation that failed after
// its labels, completed by the same request without doubling anything.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <fstream>
#include <iterator>
#include <string>

#include "labels/LabelHome.h"
#include "shipments/BackOfficeHome.h"
#include "support/FakeTiravon.h"
#include "support/FakeTravont.h"
#include "support/HttpTestClient.h"
#include "support/ServerProcess.h"

namespace quarzel::labels {
namespace {

using boost::json::object;

struct Conferma : LabelHome {
    Conferma()
        : server([this](const test::TempDir& home) { test::IniUfficio(home, users.Path()); }) {
        Parametro("RestTravont_User", travont.user);
        Parametro("RestTravont_Password", travont.password);
        Parametro("RestTravont_IP", travont.Indirizzo());
        Parametro("RestAPIStLDVTipoStampa", "1");
        Parametro("RestAPIStLDVTiravonPrintServer", tiravon.Indirizzo().substr(7));
        Parametro("RestAPIStLDVTiravonPrintStampante", "2");
        Parametro("StEticLDV_TipoEtichettaTarvel", "0");
    }
    // POST /travont/StampaLdv; "Status Messaggio".
    std::string Conferma_(int id, const char* modalita = nullptr) {
        object body{{"UtenteId", 3}, {"Ditta", "SPEDIZIONI"}, {"IdSpedizione", id}};
        if (modalita) body["Modalita"] = modalita;
        const auto r = test::HttpRequestOnce(server.port, "POST", "/travont/StampaLdv",
                                             {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                                             boost::json::serialize(body));
        if (!r || r->status != 200) return "HTTP " + (r ? std::to_string(r->status) + " " + r->body : "-");
        const auto v = boost::json::parse(r->body).as_object();
        return std::string(v.at("Status").as_string()) + " " + std::string(v.at("Messaggio").as_string());
    }
    std::size_t Aggiornamenti() const {
        std::size_t n = 0;
        for (const auto& r : travont.Ricevute()) n += r.method == "PUT";
        return n;
    }
    std::string Stato(int id) {
        return shipments.Scalar("SELECT STATUS || '|' || COALESCE(STAMPATO_TARVEL, 0) FROM SPEDIZ WHERE IDSPEDIZIONE=" +
                                std::to_string(id));
    }
    std::string Riferimenti() {
        return crm.Scalar("SELECT COALESCE(NUMEROTRACKINGFERRANT, '-') FROM BRENNIX WHERE PROG_NR=4711");
    }

    test::FakeTravont travont;
    test::FakeTiravon tiravon;
    test::RunningServer server;
};

TEST_F(Conferma, TarvelModeMakesTheLabelsUpdatesTheServiceAndTheCRM) {
    // A shipment database made before the confirmations' record gets it.
    shipments.Run("DROP TABLE QUARZEL_CONFERME;\n");
    Nuova(41);
    EXPECT_EQ(Conferma_(41, "Tarvel"), "1 ");
    EXPECT_EQ(archivi.Scalar("SELECT COUNT(*) FROM ZEMBRAR R JOIN ZEMBRAT T ON T.ID=R.TESTATA WHERE T.ID_SPEDIZIONE=41"),
              "2");
    EXPECT_EQ(Stato(41), "CONFERMATA|1");
    EXPECT_EQ(Aggiornamenti(), 1u);
    EXPECT_EQ(Riferimenti(), "41");
    EXPECT_TRUE(tiravon.Stampe().empty());  // no waybill in this mode

    // A confirmation that finished is refused as confirmed.
    EXPECT_EQ(Conferma_(41, "Tarvel"), "0 Spedizione già in status CONFERMATA");
    EXPECT_EQ(Aggiornamenti(), 1u);

    // Labels stored for a shipment they did not mark (its commit failed after
    // the label archive's): made again in place, then the rest.
    Nuova(43);  // the same order, so the same CRM practice
    crm.Run("UPDATE BRENNIX SET NUMEROTRACKINGFERRANT=NULL;\n");
    EXPECT_EQ(Conferma_(43, "Tarvel"), "1 ");
    shipments.Run("UPDATE SPEDIZ SET STATUS='RICEVUTO DA TRAVONT', STAMPATO_TARVEL=0 WHERE IDSPEDIZIONE=43;\n");
    EXPECT_EQ(Conferma_(43, "Tarvel"), "1 ");
    EXPECT_EQ(archivi.Scalar("SELECT COUNT(*) FROM ZEMBRAT WHERE ID_SPEDIZIONE=43"), "1");
    EXPECT_EQ(Stato(43), "CONFERMATA|1");
}

TEST_F(Conferma, AFailureAfterTheLabelsIsCompletedByTheSameRequest) {
    Nuova(42);
    // The service refuses the update: the labels stay, the answer says so.
    travont.Spedizioni([](const test::RichiestaRicevuta&) {
        return test::RispostaFinta{500, "Internal Server Error", R"({"apperrorcode":500,"message":"Servizio fermo"})"};
    });
    const std::string primo = Conferma_(42);
    EXPECT_TRUE(primo.starts_with("0 Aggiornamento Travont fallito ")) << primo;
    EXPECT_TRUE(primo.ends_with(" (eseguito: etichette create)")) << primo;
    EXPECT_EQ(Stato(42), "CONFERMATA|1");
    EXPECT_EQ(Riferimenti(), "-");
    EXPECT_TRUE(tiravon.Stampe().empty());

    // Then the CRM archive cannot be reached.
    travont.Spedizioni(nullptr);
    shipments.Run("UPDATE LINEEDOVREL SET ARCHIVIO_CRM='" + dir.Path().string() + "/manca/crm.fdb';\n");
    const std::string secondo = Conferma_(42);
    EXPECT_TRUE(secondo.starts_with("0 Connessione fallita archivio CRM linea ID 1 ")) << secondo;
    EXPECT_TRUE(secondo.ends_with(" (eseguito: aggiornamento Travont)")) << secondo;

    // Completed: references and waybill; the labels made and the update sent once.
    shipments.Run("UPDATE LINEEDOVREL SET ARCHIVIO_CRM='" + crm.Path() + "';\n");
    EXPECT_EQ(Conferma_(42), "1 ");
    EXPECT_EQ(archivi.Scalar("SELECT COUNT(*) FROM ZEMBRAT WHERE ID_SPEDIZIONE=42"), "1");
    EXPECT_EQ(Riferimenti(), "42");
    EXPECT_EQ(tiravon.Stampe().size(), 2u);
    EXPECT_EQ(Aggiornamenti(), 2u);  // the refused one, then the one that went through
    // Finished: a further repeat goes to the waybill, printed already.
    EXPECT_EQ(Conferma_(42), "0 Operazione non consentita: Tutte le etichette sono già state stampate");
    EXPECT_EQ(tiravon.Stampe().size(), 2u);
    EXPECT_EQ(Aggiornamenti(), 2u);

    // The metrics counted the two waybill labels; the log holds no password.
    const auto metriche = test::HttpRequestOnce(server.port, "GET", "/system/metrics");
    ASSERT_TRUE(metriche);
    EXPECT_NE(metriche->body.find("quarzel_prints_total{via=\"printserver\",result=\"sent\"} 2\n"), std::string::npos)
        << metriche->body;
    const std::string log = server.Log();
    for (const std::string& segreto : {travont.password, travont.token, test::TestDbPassword()})
        EXPECT_EQ(log.find(segreto), std::string::npos) << "secret in the log: " << segreto;
}

TEST_F(Conferma, EarlyRefusals) {
    shipments.Run("INSERT INTO TIPIINCASSO (CODICE) VALUES ('CA');\n"
                  "INSERT INTO TIPIINCASSO_TERMINAL (CODICETIPOINCASSO, CODICETERMINAL) VALUES ('CA', 'TO');\n");
    const struct {
        const char* caso;
        std::string set;
        std::string messaggio;
    } casi[] = {
        {"confirmed", "STATUS='CONFERMATA'", "Spedizione già in status CONFERMATA"},
        {"no status", "STATUS=NULL", "Spedizione senza status"},
        {"parked", "STATUS='PARKING'", "Non è ammesso il cambio status da PARKING a CONFERMATA"},
        {"cancelled", "STATUS='ANNULLATA'", "Spedizione annullata"},
        {"no terminal", "TERMINALDIARRIVO=NULL", "Terminal di arrivo non assegnato"},
        {"collection type of another terminal", "TIPOINCASSO='CA'",
         "Tipo incasso \"CA\" collegato a terminal differenti da \"MI\""},
        {"no practice", "ID_TRAVONT=NULL", "Spedizione senza Id Travont"},
        {"entering", "STATUS='ENTRANTE'", "Spedizione non in stato di ricezione"},
        {"unknown terminal", "TERMINALDIARRIVO='ZZ'", "Terminal di arrivo \"ZZ\" non trovato in archivio"},
        {"terminal without labels", "TERMINALDIARRIVO='TO'",
         "Terminal di arrivo \"TO\" non ha una tipologia di etichetta Tarvel specificata"},
    };
    int id = 60;
    for (const auto& c : casi) {
        Nuova(++id, c.set);
        EXPECT_EQ(Conferma_(id, ""), "0 " + c.messaggio) << c.caso;  // an empty mode confirms through the archive
    }
    Nuova(++id);
    shipments.Run("DELETE FROM RSPEDIZ WHERE CODICESPEDIZ=" + std::to_string(id) + ";\n");
    EXPECT_EQ(Conferma_(id), "0 Spedizione senza righe");
    EXPECT_EQ(Conferma_(999), "0 Spedizione ID 999 non trovata");
    EXPECT_EQ(archivi.Scalar("SELECT COUNT(*) FROM ZEMBRAT"), "0");
    EXPECT_EQ(Aggiornamenti(), 0u);
}

}  // namespace
}  // namespace quarzel::labels
