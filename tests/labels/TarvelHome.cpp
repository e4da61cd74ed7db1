/*
 * Sets up what the real server reads during a test: four databases, two ini files, the report
 * folder and a fake print server. The server finds them in steps: the ini names the user database,
 * whose settings for user 7 name the warehouse archive, whose TABX table names the label and CRM
 * archives. TarvelServer builds the TarvelHome inside the callback it hands to RunningServer, and
 * its Post and Json then call the routes as user 7 of MAGAZZINO unless the body says otherwise.
 */
#include "labels/TarvelHome.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quarzel::test {

TarvelHome::TarvelHome(const TempDir& home) : home_(home), dbDir_(std::make_unique<TempDir>()) {
    users_ = std::make_unique<TestDatabase>(*dbDir_, "utenti.fdb",
                                            std::vector<std::string>{"users.sql", "users-languages.sql"});
    warehouse_ = std::make_unique<TestDatabase>(*dbDir_, "archivio.fdb",
                                                std::vector<std::string>{"tabx.sql", "warehouse.sql"});
    labels_ = std::make_unique<TestDatabase>(*dbDir_, "dispenser.fdb",
                                             std::vector<std::string>{"tabx.sql", "dispenser.sql"});
    crm_ = std::make_unique<TestDatabase>(*dbDir_, "crm.fdb", std::vector<std::string>{"tabx.sql", "crm.sql"});
    tiravon_ = std::make_unique<FakeTiravon>();

    // A slow print server is given up on after 2 s, not the service's 16.
    {
        // Appends to what the file already holds, so settings written before this point survive.
        std::ifstream in(home.Path() / "ParametriQuarzelFerrant.ini");
        std::string ini{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        home.Write("ParametriQuarzelFerrant.ini",
                   ini + "[STAMPA]\r\nTimeoutConnessioneSecondi=1\r\nTimeoutRichiestaSecondi=2\r\n");
    }
    // Only TCP mode names a host; otherwise the ini carries the bare database path.
    const std::string server = CurrentDbMode() == DbMode::Tcp ? "Nome Server=localhost\r\n" : "";
    home.Write("ParametriQuarzelDovrel.ini", "[CONFIG]\r\n" + server + "PercorsoDatabase=" + users_->Path() + "\r\n");
    std::filesystem::create_directories(home.Path() / "bin" / "Report");
    users_->Run("INSERT INTO UTENTI (CODICE, NOMEUTENTE, PWDUTENTE, DITTA, LINGUA1) VALUES (7, 'banco', 'pw', "
                "'MAGAZZINO', 1);\n");
    Impostazione("Archivio", warehouse_->Name());
    Impostazione("Directorybin", (home.Path() / "bin").string());
    Parametro("ArchivioDispenser", labels_->Name());
    Parametro("ArchivioCRM", crm_->Name());
}

void TarvelHome::Report(const std::string& name, const std::string& content) const {
    home_.Write("bin/Report/" + name, content);
}

namespace {

// Makes a SQL literal, doubling inner quotes: L'Aquila becomes 'L''Aquila'.
std::string Quotato(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// Deletes before inserting, so setting a name twice leaves one row. Only rows without UTENTE are
// touched, and an empty value stops after the delete.
void ImpostaTabX(const TestDatabase& database, const std::string& nome, const std::string& valore) {
    std::string script = "DELETE FROM TABX WHERE NOME=" + Quotato(nome) + " AND UTENTE IS NULL;\n";
    if (!valore.empty())
        script += "INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (GEN_ID(CODICETABXCOUNTER, 1) + 100, " +
                  Quotato(nome) + ", " + Quotato(valore) + ");\n";
    database.Run(script);
}

}  // namespace

void TarvelHome::Parametro(const std::string& nome, const std::string& valore) {
    ImpostaTabX(*warehouse_, nome, valore);
}

void TarvelHome::ParametroEtichette(const std::string& nome, const std::string& valore) {
    ImpostaTabX(*labels_, nome, valore);
}

// Same delete-then-insert as ImpostaTabX, but in the user database and keyed on user 7 and
// MAGAZZINO.
void TarvelHome::Impostazione(const std::string& nome, const std::string& valore) {
    std::string script =
        "DELETE FROM TABDEVAZID WHERE UTENTE=7 AND INTESTAZIONE='MAGAZZINO' AND PARAMETRO=" + Quotato(nome) + ";\n";
    if (!valore.empty())
        script += "INSERT INTO TABDEVAZID (UTENTE, INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO) VALUES (7, "
                  "'MAGAZZINO', " + Quotato(nome) + ", " + Quotato(valore) + ", 1);\n";
    users_->Run(script);
}

boost::json::object TarvelHome::TiravonPrintInfo() const {
    return {{"Server", tiravon_->Indirizzo()}, {"Stampante1", 1}, {"Stampante2", 2}};
}

// Member order matters: pausa exists before its path enters the environment, and data is
// constructed before server, whose callback fills it. At teardown the server goes first, while its
// databases still exist.
TarvelServer::TarvelServer()
    : pausaAttiva(setenv("QUARZEL_TEST_PAUSE_DIR", pausa.Path().c_str(), 1) == 0),
      server([this](const TempDir& home) { data = std::make_unique<TarvelHome>(home); }) {}

// Defaults fill only absent keys, so a test can send UtenteId 0 or an empty Ditta on purpose.
HttpReply TarvelServer::Post(const std::string& route, boost::json::object body) const {
    if (!body.contains("UtenteId")) body["UtenteId"] = 7;
    if (!body.contains("Ditta")) body["Ditta"] = "MAGAZZINO";
    auto r = HttpRequestOnce(server.port, "POST", "/Tarvel" + route,
                             {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                             boost::json::serialize(body));
    if (!r) throw std::runtime_error("no answer from /Tarvel" + route);
    return *r;
}

// A status other than 200 marks the test failed but parsing goes on; a body that is not JSON, or
// not an object, throws.
boost::json::object TarvelServer::Json(const std::string& route, boost::json::object body) const {
    auto r = Post(route, std::move(body));
    EXPECT_EQ(r.status, 200) << r.body;
    auto v = boost::json::parse(r.body);
    if (!v.is_object()) throw std::runtime_error("not a JSON object: " + r.body);
    return v.as_object();
}

// A missing or non-string field gives a marker such as "<Status missing>", so a comparison fails
// readably instead of throwing.
std::string Testo(const boost::json::object& o, const char* nome) {
    const auto* v = o.if_contains(nome);
    if (!v || !v->is_string()) return "<" + std::string(nome) + " missing>";
    return std::string(v->as_string());
}

}  // namespace quarzel::test
