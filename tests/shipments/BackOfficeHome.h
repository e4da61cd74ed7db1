#pragma once
// A real server whose INI file names the back-office user of the shipment
// side (user 3 "ufficio", company SPEDIZIONI, whose "Archivio" is the
// shipment database), with a fake shipment service the shipment
// database's parameters point at. Each test fills the tables it needs.
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "support/FakeTravont.h"
#include "support/HttpTestClient.h"
#include "support/ServerProcess.h"
#include "support/TestDatabases.h"

namespace quarzel::test {

// The server's INI in `home` with the back-office user of the shipment side
// (user 3, company SPEDIZIONI, the user database at `utenti`).
inline void IniUfficio(const TempDir& home, const std::string& utenti) {
    std::ifstream in(home.Path() / "ParametriQuarzelFerrant.ini", std::ios::binary);
    std::string ini{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string config = "[CONFIG]\r\n";
    ini.insert(ini.find(config) + config.size(), "Utente=3\r\nDitta=SPEDIZIONI\r\nPercorsoDatabase=" + utenti + "\r\n");
    home.Write("ParametriQuarzelFerrant.ini", ini);
}

struct BackOfficeHome {
    // `altreImpostazioni`: INI text added to the server's settings (e.g. a [SERVIZI] section).
    explicit BackOfficeHome(const std::string& altreImpostazioni = {})
        : dbDir(),
          users(dbDir, "utenti.fdb", {"users.sql"}, DbMode::Embedded),
          shipments(dbDir, "spedizioni.fdb", {"tabx.sql", "ferrant.sql"}, DbMode::Embedded),
          server([this, &altreImpostazioni](const TempDir& home) {
              IniUfficio(home, users.Path());
              if (!altreImpostazioni.empty()) {
                  std::ifstream in(home.Path() / "ParametriQuarzelFerrant.ini", std::ios::binary);
                  std::string ini{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
                  home.Write("ParametriQuarzelFerrant.ini", ini + altreImpostazioni);
              }
          }) {
        // The user's settings as both the settings text and its table hold them.
        users.Run("INSERT INTO UTENTI (CODICE, NOMEUTENTE, DITTA, DEVAZID) VALUES (3, 'ufficio', 'SPEDIZIONI', "
                  "'[SPEDIZIONI]' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'Archivio=" + shipments.Path() + "');\n"
                  "INSERT INTO TABDEVAZID VALUES (3, 'SPEDIZIONI', 'Archivio', '" + shipments.Path() + "', 1);\n");
        Parametro("RestTravont_User", travont.user);
        Parametro("RestTravont_Password", travont.password);
        Parametro("RestTravont_IP", travont.Indirizzo());
    }

    // Sets a global system parameter of the shipment database (any earlier value replaced).
    void Parametro(const std::string& nome, const std::string& valore) {
        shipments.Run("DELETE FROM TABX WHERE NOME='" + nome + "';\n"
                      "INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (GEN_ID(CODICETABXCOUNTER, 1), '" + nome +
                      "', '" + valore + "');\n");
    }

    HttpReply Chiama(const std::string& method, const std::string& path, const std::string& body = {}) const {
        auto r = HttpRequestOnce(server.port, method, path,
                                 {{"Content-Type", "application/json"}, {"Accept", "application/json"}}, body);
        if (!r) throw std::runtime_error("no answer to " + path);
        return *r;
    }
    boost::json::object Json(const std::string& method, const std::string& path, const boost::json::object& body) const {
        const auto r = Chiama(method, path, boost::json::serialize(body));
        if (r.status != 200) throw std::runtime_error(path + ": HTTP " + std::to_string(r.status) + " " + r.body);
        return boost::json::parse(r.body).as_object();
    }

    TempDir dbDir;
    TestDatabase users, shipments;
    FakeTravont travont;
    RunningServer server;
};

}  // namespace quarzel::test
