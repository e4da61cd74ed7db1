#pragma once
// A home for the label printing routes through the real server: user 7
// ("banco") of company MAGAZZINO with its "Archivio" and "Directorybin"
// settings, the warehouse archive naming the label archive
// ("ArchivioDispenser") and the CRM archive ("ArchivioCRM"), the label
// archive with its parameter table, the report folder, and a fake print
// server with printers 1 and 2. Each test fills the tables it needs.
#include <boost/json/object.hpp>

#include <memory>
#include <string>

#include "support/FakeTiravon.h"
#include "support/HttpTestClient.h"
#include "support/ServerProcess.h"
#include "support/TestDatabases.h"

namespace quarzel::test {

class TarvelHome {
public:
    explicit TarvelHome(const TempDir& home);

    TestDatabase& Users() { return *users_; }
    TestDatabase& Warehouse() { return *warehouse_; }
    TestDatabase& Labels() { return *labels_; }  // the label (Dispenser) archive
    TestDatabase& Crm() { return *crm_; }
    FakeTiravon& Tiravon() { return *tiravon_; }

    // A file of the report folder.
    void Report(const std::string& name, const std::string& content) const;
    // Sets (or with an empty value removes) a global parameter of the
    // warehouse archive's or the label archive's parameter table.
    void Parametro(const std::string& nome, const std::string& valore);
    void ParametroEtichette(const std::string& nome, const std::string& valore);
    // Sets (or with an empty value removes) a setting of user 7 for MAGAZZINO.
    void Impostazione(const std::string& nome, const std::string& valore);

    // The print settings of a terminal on the fake print server.
    boost::json::object TiravonPrintInfo() const;

private:
    const TempDir& home_;
    std::unique_ptr<TempDir> dbDir_;
    std::unique_ptr<TestDatabase> users_, warehouse_, labels_, crm_;
    std::unique_ptr<FakeTiravon> tiravon_;
};

// A server on a TarvelHome and a POST to its label routes. Its hold points
// (support/PausePoints.h) are in `pausa`.
struct TarvelServer {
    TarvelServer();
    // POST /Tarvel<route>; the body gets UtenteId 7 and Ditta "MAGAZZINO"
    // unless it has its own.
    HttpReply Post(const std::string& route, boost::json::object body) const;
    // The same, expecting HTTP 200 with a JSON object.
    boost::json::object Json(const std::string& route, boost::json::object body) const;

    TempDir pausa;
    bool pausaAttiva;  // QUARZEL_TEST_PAUSE_DIR set before the server starts
    std::unique_ptr<TarvelHome> data;
    RunningServer server;
};

std::string Testo(const boost::json::object& o, const char* nome);

}  // namespace quarzel::test
