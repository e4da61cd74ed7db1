#pragma once
// Database names, connections, transactions and queries as every request
// opens them, and the SQL helpers on a given connection.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/Connection.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "platform/Ini.h"
#include "platform/Settings.h"

namespace quarzel::users {

using platform::DatabaseSettings;
using platform::TDateTime;

struct TDBConnectionInfo {
    std::string FileName;
    std::string NomeServer;
    std::string LetteraDiscoServer;
    std::string PercorsoDatabase;
    std::string Alias;
};

// Keys "Nome Server", "PercorsoDatabase", "Lettera Disco Server", "Alias" of
// the section; FileName is the caller's.
void LeggiConnessioneIni(const platform::IniFile& ini, std::string_view section, TDBConnectionInfo& info);

// The database name of a connection info (server and alias; server and a
// path on one of its drives; or a local or network path). Raises when a
// server is named without disk letter and without path.
std::string StringaConnessione(const TDBConnectionInfo& info);

// Opens the connection with the configured user and password; errors propagate.
void ApriDatabaseDaInfo(db::Connection& connection, const TDBConnectionInfo& info, const DatabaseSettings& settings);
// The same from the path of a database file, with "dati.ini" beside it when present.
void ApriDatabaseDaPercorso(db::Connection& connection, const std::string& path, const DatabaseSettings& settings);

// A new, started transaction with the option set (see db::TransactionOptions).
std::unique_ptr<db::Transaction> CreaTransazione(db::Connection& connection, db::TransactionOptions options);
std::unique_ptr<db::Transaction> CreaTransazioneConcurrencyNoWait(db::Connection& connection);  // 2, 7
std::unique_ptr<db::Transaction> CreaTransazioneReadCommitted(db::Connection& connection);     // 15, 17

// A query with a unit of work of its own (a transaction with no options,
// already started). Riavvia ("restart") rolls the unit back and starts a new
// one. A unit the query leaves active stays so until its connection closes,
// which commits it: what a step does not end survives the step.
class TQueryTransazione : private std::unique_ptr<db::Transaction>, public db::Query {
public:
    explicit TQueryTransazione(db::Connection& connection, db::TransactionOptions options = {});
    ~TQueryTransazione();
    db::Transaction& Transazione() { return **this; }
    void Riavvia() { Transazione().Restart(); }
    void Commit() { Transazione().Commit(); }

private:
    db::Connection& connection_;
};
std::unique_ptr<TQueryTransazione> CreaQuery(db::Connection& connection);
// A unit that only reads: read-only, read committed. It sees what others
// have committed, as a new unit would, and ending it writes nothing (a
// read-write unit's commit costs a forced write of the database even when
// nothing changed).
std::unique_ptr<TQueryTransazione> CreaQueryLettura(db::Connection& connection);

// GEN_ID(generator, step) in a transaction of its own, committed at once.
std::int64_t IncrementaGeneratore(std::string_view generator, db::Connection& connection, std::int64_t step);
// The generator's value after adding 1, as decimal text.
std::string ValoreGeneratoreDb(db::Connection& connection, std::string_view generator);
// TESTO of the TABX parameter for the user (no user when 0 or less), or "".
std::string ValoreTabXDb(db::Connection& connection, std::string_view name, int user);
bool EsisteTabella(db::Connection& connection, std::string_view table);
// Creates one of this system's own tables with `script` (its DDL, one or more
// statements) when the database lacks it; true when this call made it.
// Another server making it at the same moment is no failure: a creation that
// fails while the table is there afterwards counts as done. A lost
// connection, or a failure that leaves the table missing, raises.
bool CreaTabellaSeManca(db::Connection& connection, std::string_view table, std::string_view script);

enum class TTipoDatoSQL {
    tqlSconosciuto, tqlInteger, tqlBigInt, tqlSmallint, tqlFloat, tqlDate, tqlTime,
    tqlDecimal, tqlTimeStamp, tqlVarChar, tqlChar, tqlDoublePrecision, tqlBlob
};
TTipoDatoSQL TipoDatoSQLDaTipoCampo(int fieldType, int subType);

struct TCampoSQL {
    std::string Nome;  // at most 31 characters
    TTipoDatoSQL TipoDatoSQL = TTipoDatoSQL::tqlSconosciuto;
    std::int16_t Dimensione = 0;
    std::uint8_t Precisione = 0;
    std::uint8_t Scala = 0;
    bool Chiave = false;
};
using TCampoSQLList = std::vector<TCampoSQL>;

// Every column of the table in its order; false for an empty name or a
// table without columns.
bool CampiTabella(std::string_view table, db::Connection& connection, TCampoSQLList& list);
// The primary-key columns only.
bool CampiChiaveTabella(std::string_view table, db::Connection& connection, TCampoSQLList& list);

// True and the date (0 for null); false and -1 when it cannot be read as a date.
bool LeggiDataCampo(const db::Value& field, TDateTime& date);

// Windows-style path pieces, accepting "\" and "/" as separators.
namespace path {
bool IsSeparator(char c);
std::string ExtractFileDrive(std::string_view p);  // "D:", "\\host\share", or ""
std::string ExtractFilePath(std::string_view p);   // up to and with the last separator
std::string ExtractFileName(std::string_view p);
// The path on this machine: backslashes become slashes.
std::string LocalPath(std::string_view p);
// The report folder inside a bin directory, with a trailing separator:
// "report", or "Report" when that is how the installation named it (file
// names have case here). A Windows-style directory is joined with
// backslashes, one written with slashes with slashes.
std::string CartellaReport(std::string bin);
}  // namespace path

}  // namespace quarzel::users
