// The parties' routes through the real server: a party created in the
// shipment database (widths, flags, refusals, hostile texts stored as
// given, answers that stay valid JSON), a party coded by the shipment
// service (the document it receives, its refusals), the test route.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <string>

#include "BackOfficeHome.h"

namespace quarzel::shipments {
namespace {

using boost::json::object;

struct Anagrafiche : ::testing::Test, test::BackOfficeHome {
    // POST /anagrafiche/insert: HTTP status and body.
    std::pair<int, std::string> Insert(const std::string& body) const {
        const auto r = Chiama("POST", "/anagrafiche/insert", body);
        return {r.status, r.body};
    }
    std::string Riga(const std::string& codice, const std::string& colonne) {
        return shipments.Scalar("SELECT " + colonne + " FROM SOGGETTI WHERE CODICE='" + codice + "'");
    }
};

TEST_F(Anagrafiche, InsertStoresThePartyAsGivenAndAnswersInItsShape) {
    const object party{{"Codice", "CLIENTE0001XY"}, {"RagSoc", "Rossi & Figli \"Srl\""}, {"Provincia", "MI"},
                       {"Indirizzo", "Via Roma 1"},   {"Cap", "20121"},  {"Localita", "Milano"},
                       {"Nazione", "IT"},             {"CodiceEsterno", "EXT-1"}, {"CodiceCommittente", "MODA"},
                       {"FlagMittente", 1}};
    EXPECT_EQ(Insert(boost::json::serialize(party)), std::make_pair(200, std::string(R"({"status": 1, "messaggio": ""})")));
    // The code keeps its first 10 characters; the town comes from "Localita"; a sender.
    EXPECT_EQ(Riga("CLIENTE000", "TIPOCODICE || '|' || RAGSOC || '|' || CITTA || '|' || CODICE_ESTERNO || '|' || "
                                 "CLIENTE_COLLEGATO || '|' || T_MITTENTE"),
              "TRAVONT|Rossi & Figli \"Srl\"|Milano|EXT-1|MODA|1");

    // Flag 2 is not a sender; hostile texts change nothing but their own row,
    // stored in the parties' form (apostrophes doubled, as the searches by name expect).
    object altro{{"Codice", "C2"}, {"RagSoc", "x'); DELETE FROM SOGGETTI; --"}, {"FlagMittente", 2}};
    EXPECT_EQ(Insert(boost::json::serialize(altro)).second, R"({"status": 1, "messaggio": ""})");
    EXPECT_EQ(Riga("C2", "RAGSOC || '|' || T_MITTENTE"), "x''); DELETE FROM SOGGETTI; --|0");
    EXPECT_EQ(shipments.Scalar("SELECT COUNT(*) FROM SOGGETTI"), "2");

    // A code already in use; a code holding a double quote still gives valid JSON.
    EXPECT_EQ(Insert(boost::json::serialize(altro)).second, R"({"status": -1, "messaggio": "Il codice C2 è già utilizzato"})");
    object virgolette{{"Codice", "A\"B\\C"}};
    ASSERT_EQ(Insert(boost::json::serialize(virgolette)).second, R"({"status": 1, "messaggio": ""})");
    const auto [status, corpo] = Insert(boost::json::serialize(virgolette));
    EXPECT_EQ(status, 200);
    const auto letto = boost::json::parse(corpo).as_object();
    EXPECT_EQ(letto.at("status").as_int64(), -1);
    EXPECT_EQ(letto.at("messaggio").as_string(), "Il codice A\"B\\C è già utilizzato");
}

TEST_F(Anagrafiche, InsertAnswersABodyItCannotReadInItsOwnShape) {
    for (const char* corpo : {"non è JSON", "[1,2]", R"({"Codice": 5})"}) {
        const auto [status, risposta] = Insert(corpo);
        EXPECT_EQ(status, 200) << corpo;
        boost::system::error_code ec;
        const auto v = boost::json::parse(risposta, ec);
        ASSERT_FALSE(ec) << risposta;
        EXPECT_EQ(v.at("status").as_int64(), -1) << corpo;
        EXPECT_FALSE(v.at("messaggio").as_string().empty()) << corpo;
    }
    EXPECT_EQ(shipments.Scalar("SELECT COUNT(*) FROM SOGGETTI"), "0");
}

TEST_F(Anagrafiche, CodificaSoggettoSendsThePartyToTheService) {
    const object party{{"Codice", "NONINVIATO"}, {"RagSoc", "Winkel BV"}, {"Provincia", ""},
                       {"Indirizzo", "Damrak 1"},  {"Cap", "1012 LG"},   {"Localita", "Amsterdam"},
                       {"Nazione", "NL"},          {"CodiceEsterno", "E9"}, {"CodiceCommittente", "MODA"},
                       {"FlagMittente", 0}};
    EXPECT_EQ(boost::json::serialize(Json("POST", "/anagrafiche/codificasoggetto", party)),
              R"({"Status":"1","Messaggio":"","Codice":"TRVS0042"})");
    const auto ricevute = travont.Ricevute();
    ASSERT_FALSE(ricevute.empty());
    EXPECT_EQ(ricevute.back().target, "/anagrafiche/creasoggettodoppio");
    // Members in the service's order; the local code is not sent.
    EXPECT_EQ(ricevute.back().body,
              R"({"RagSoc":"Winkel BV","Provincia":"","Indirizzo":"Damrak 1","Cap":"1012 LG","Localita":"Amsterdam",)"
              R"("Nazione":"NL","CodiceEsterno":"E9","CodiceCommittente":"MODA","FlagMittente":0})");

    const struct {
        const char* caso;
        std::string risposta;
        std::string messaggio;
    } rifiuti[] = {
        {"refused without a message", R"({"Success":false})", "Errore sconosciuto"},
        {"refused", R"({"Success":false,"Err_Message":"Soggetto \"doppio\"\r\ngià presente\r\n"})",
         "Soggetto \"doppio\" già presente"},
    };
    for (const auto& r : rifiuti) {
        travont.Spedizioni([&](const test::RichiestaRicevuta&) { return test::RispostaFinta{200, "OK", r.risposta}; });
        EXPECT_EQ(boost::json::serialize(Json("POST", "/anagrafiche/codificasoggetto", party)),
                  boost::json::serialize(object{{"Status", "-1"}, {"Messaggio", r.messaggio}, {"Codice", ""}}))
            << r.caso;
    }
    Parametro("RestTravont_User", "");
    EXPECT_EQ(Json("POST", "/anagrafiche/codificasoggetto", party).at("Messaggio").as_string(),
              "Parametri incompleti (User mancante)");
}

TEST_F(Anagrafiche, TheTestRouteAnswersWhateverTheDatabase) {
    EXPECT_EQ(Chiama("GET", "/anagrafiche/test").body, R"({"status": "ok"})");
    users.Run("UPDATE UTENTI SET DEVAZID=NULL;\n");
    const auto r = Chiama("GET", "/anagrafiche/test");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"status": "ok"})");
    EXPECT_EQ(r.Header("Content-Type").substr(0, 16), "application/json");
}

}  // namespace
}  // namespace quarzel::shipments
