// Hostile bodies on every route that binds a JSON record, through the real
// server on a demo installation: each string member in turn set to SQL
// injection, quotes, NUL and control characters, a very long text, a path
// out of its folder, format directives and bytes that are not UTF-8; each
// member given another JSON type; members missing or repeated; bodies that
// are no object or nested very deep. Every request must get the route's own
// answer or the framework's error answer; afterwards the server still
// serves, no table or user is gone and no file was written outside the home.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "server/AppWebModule.h"
#include "support/HttpTestClient.h"
#include "support/ServerProcess.h"
#include "support/TestDatabases.h"

namespace quarzel::test {
namespace {

namespace fs = std::filesystem;
using boost::json::object;
using boost::json::value;

struct Rotta {
    std::string metodo, percorso, tipo;
    object esempio;  // a body the route binds, with the demo's user and company
};

// The routes of the real routing table that bind a JSON record.
std::vector<Rotta> Rotte() {
    std::vector<Rotta> out;
    auto motore = server::CreaMotore({});
    for (const auto& c : motore->Controllers())
        for (const auto& a : c.actions) {
            if (!a.request.esempio) continue;
            std::string metodo;
            for (const auto& m : a.methods)
                if (m == "POST" || m == "PUT") metodo = m;
            if (metodo.empty()) continue;
            auto esempio = boost::json::parse(a.request.esempio()).as_object();
            for (auto& [k, v] : esempio) {
                if (k == "Ditta" && v.is_string()) v = "DEMO SRL";
                if ((k == "UserId" || k == "UtenteId" || k == "Utente" || k == "IdUtente") && v.is_int64()) v = 1;
                if ((k == "Utente" || k == "Operatore") && v.is_string()) v = "demo";
            }
            out.push_back({metodo, c.path + a.path, a.consumes.empty() ? "application/json" : a.consumes,
                           std::move(esempio)});
        }
    return out;
}

std::string Marcatore() { return "quarzel-ostile-" + std::to_string(::getpid()); }

// The hostile texts a string member gets in turn.
std::vector<std::pair<std::string, std::string>> TestiOstili() {
    return {
        {"sql", "' OR '1'='1' --"},
        {"sql drop", "x'; DROP TABLE UTENTI; DELETE FROM UTENTI; --"},
        {"quotes", "\"\\'`\\\\"},
        {"nul and controls", std::string("A\0B\x01\x1f\r\n\t\x7f", 10)},
        {"long", std::string(100000, 'x')},
        {"path", "../../../../../../tmp/" + Marcatore() + "/../" + Marcatore()},
        {"format", "%s%n%p%x{}{0}$(id)`id`"},
    };
}

struct Esito {
    std::map<std::string, int> conteggi;  // by answer kind
};

class Ostile : public ::testing::Test {
protected:
    Ostile() {
        const fs::path script = fs::path(QUARZEL_SOURCE_DIR) / "scripts" / "make-demo.sh";
        const fs::path build = fs::path(QUARZEL_DBINIT).parent_path();
        port_ = FreePort();
        const std::string cmd = script.string() + " " + home_.Path().string() + " " + std::to_string(port_) + " " +
                                build.string() + " >" + (home_.Path() / "demo.out").string() + " 2>&1";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make-demo.sh failed");
        server_ = std::make_unique<ServerProcess>(ServerProcess::Options{.home = home_.Path()});
        if (!server_->WaitForOutput("Press ESC to stop the server"))
            throw std::runtime_error("the server did not start:\n" + server_->Output());
        utentiPrima_ = Conta("db/utenti.fdb", "SELECT COUNT(*) FROM UTENTI");
        tabellePrima_ = Tabelle();
    }

    std::string Conta(const std::string& db, const std::string& sql) const {
        db::Connection c;
        c.Open({(home_.Path() / db).string(), "SYSDBA", TestDbPassword(), "UTF8"});
        db::Transaction t(c);
        db::RollbackOnExit fine(t);
        db::Query q(t, sql);
        q.Open();
        return q.Field(0).AsString();
    }
    std::string Tabelle() const {
        const std::string sql = "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0";
        return Conta("db/utenti.fdb", sql) + "/" + Conta("db/demo-srl/archivio.fdb", sql) + "/" +
               Conta("db/ferrant/spedizioni.fdb", sql) + "/" + Conta("db/demo-srl/dispenser.fdb", sql);
    }

    // Sends a body to the route and checks the answer is the route's or the
    // framework's; counts it by kind.
    void Invia(const Rotta& r, const std::string& caso, const std::string& corpo) {
        auto risposta = HttpRequestOnce(port_, r.metodo, r.percorso,
                                        {{"Content-Type", r.tipo}, {"Accept", "*/*"}}, corpo);
        const std::string dove = r.metodo + " " + r.percorso + " [" + caso + "]";
        ASSERT_TRUE(risposta) << dove << ": no answer";
        const auto& a = *risposta;
        std::string tipo = a.Header("Content-Type");
        if (a.status == 200) {
            // The route's own answer: a record, or one of the bare texts some
            // routes answer (e.g. "Ditta mancante").
            boost::system::error_code ec;
            (void)boost::json::parse(a.body, ec);
            ++esito_.conteggi[ec ? "200 text" : "200 JSON"];
        } else if (a.status == 500 && tipo.starts_with("application/json")) {
            // The framework's error answer: never an unnamed failure.
            boost::system::error_code ec;
            auto v = boost::json::parse(a.body, ec);
            ASSERT_FALSE(ec) << dove << ": " << a.body.substr(0, 200);
            ASSERT_TRUE(v.is_object() && v.as_object().contains("classname")) << dove << ": " << a.body.substr(0, 200);
            const std::string tipoErrore(v.as_object().at("classname").as_string());
            ++esito_.conteggi["500 " + tipoErrore];
        } else {
            ADD_FAILURE() << dove << ": HTTP " << a.status << " " << tipo << " " << a.body.substr(0, 200);
        }
    }

    void TearDown() override {
        for (const auto& [k, n] : esito_.conteggi) RecordProperty(k, n);
        // Still serving, nothing dropped or deleted, nothing written outside the home.
        auto prova = HttpRequestOnce(port_, "GET", "/connessione/TestConnessioneTiravon", {{"Accept", "*/*"}});
        ASSERT_TRUE(prova) << "the server stopped answering:\n" << server_->Output().substr(0, 4000);
        EXPECT_EQ(prova->body, "TiravonRestDemo01");
        EXPECT_TRUE(server_->Running());
        EXPECT_EQ(Conta("db/utenti.fdb", "SELECT COUNT(*) FROM UTENTI"), utentiPrima_);
        EXPECT_EQ(Tabelle(), tabellePrima_);
        for (const auto& e : fs::directory_iterator("/tmp"))
            EXPECT_EQ(e.path().filename().string().find(Marcatore()), std::string::npos) << e.path();
    }

    TempDir home_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ServerProcess> server_;
    std::string utentiPrima_, tabellePrima_;
    Esito esito_;
};

TEST_F(Ostile, EveryStringMemberGetsHostileTexts) {
    const auto rotte = Rotte();
    ASSERT_GT(rotte.size(), 40u);
    const auto testi = TestiOstili();
    for (const auto& r : rotte)
        for (const auto& [chiave, valore] : r.esempio) {
            if (!valore.is_string()) continue;
            const std::string membro(chiave);
            for (const auto& [caso, testo] : testi) {
                object corpo = r.esempio;
                corpo[membro] = testo;
                Invia(r, membro + ": " + caso, boost::json::serialize(corpo));
            }
            // Bytes that are no UTF-8 inside the member's text.
            object corpo = r.esempio;
            corpo[membro] = "@@NONUTF8@@";
            std::string testo = boost::json::serialize(corpo);
            testo.replace(testo.find("@@NONUTF8@@"), 11, "\xff\xfe\xc3(\xa0\xe2\x82");
            Invia(r, membro + ": not UTF-8", testo);
        }
}

TEST_F(Ostile, MembersOfAnotherTypeOrMissingOrRepeated) {
    const std::vector<std::pair<std::string, value>> altri{
        {"number", value(12345)}, {"fraction", value(1.5)}, {"huge", value(1e300)}, {"text", value("dodici")},
        {"null", value(nullptr)}, {"object", value(object{{"a", 1}})}, {"array", value(boost::json::array{1, "x"})},
        {"bool", value(true)}, {"negative", value(-9223372036854775807LL - 1)}};
    for (const auto& r : Rotte()) {
        for (const auto& [chiave, valore] : r.esempio) {
            const std::string membro(chiave);
            for (const auto& [caso, altro] : altri) {
                object corpo = r.esempio;
                corpo[membro] = altro;
                Invia(r, membro + ": " + caso, boost::json::serialize(corpo));
            }
            object senza = r.esempio;
            senza.erase(membro);
            Invia(r, membro + ": missing", boost::json::serialize(senza));
            // The member twice, the second time with a hostile text.
            std::string doppio = boost::json::serialize(r.esempio);
            doppio.insert(doppio.size() - 1, ",\"" + membro + "\":\"x'; DROP TABLE UTENTI; --\"");
            Invia(r, membro + ": repeated", doppio);
        }
        Invia(r, "no members", "{}");
    }
}

TEST_F(Ostile, BodiesThatAreNoObjectOrNestedDeep) {
    const std::vector<std::pair<std::string, std::string>> corpi{
        {"empty", ""},
        {"null", "null"},
        {"array", "[]"},
        {"text", "\"testo\""},
        {"number", "42"},
        {"not JSON", "{\"Ditta\": 'DEMO SRL'"},
        {"NUL bytes", std::string("{\"Ditta\":\"A\0B\"}", 16)},
        {"deep arrays", std::string(200000, '[') + std::string(200000, ']')},
        {"deep objects", [] {
             std::string s;
             for (int i = 0; i < 50000; ++i) s += "{\"a\":";
             return s + "1" + std::string(50000, '}');
         }()},
        {"trailing garbage", "{} {}"},
    };
    for (const auto& r : Rotte())
        for (const auto& [caso, corpo] : corpi) Invia(r, caso, corpo);
}

}  // namespace
}  // namespace quarzel::test
