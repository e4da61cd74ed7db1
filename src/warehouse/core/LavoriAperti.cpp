/*
 * Stores the unfinished work of scans in QZ_LAVORIAPERTI, addressed by flow and key, with the
 * run's values as JSON text. Looking work up prepares the table first; recording and removing it
 * do not, and they write in the caller's unit, whose commit or rollback decides whether they
 * count. The set of prepared archives is shared between requests under the mutex.
 */
#include "warehouse/core/LavoriAperti.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <spdlog/spdlog.h>

#include "db/Query.h"
#include "platform/Dates.h"
#include "users/KvrDBUtility.h"
#include "warehouse/core/LavoriApertiSchema.h"

namespace quarzel::warehouse {

namespace {
constexpr const char* kTabella = "QZ_LAVORIAPERTI";
}

void TLavoriAperti::Prepara(db::Connection& archivio) {
    std::lock_guard lock(mutex_);  // one creation at a time in this server
    // The lock is held during creation, so a second request waits and then finds the archive here.
    // If creation raises, the name is not added and the next call tries again.
    if (pronti_.count(archivio.DatabaseName())) return;
    if (users::CreaTabellaSeManca(archivio, kTabella, kSchemaLavoriAperti))
        spdlog::info("Tabella {} creata in {}", kTabella, archivio.DatabaseName());
    pronti_.insert(archivio.DatabaseName());
}

std::optional<TLavoroAperto> TLavoriAperti::Trova(db::Connection& archivio, std::string_view flusso,
                                                  std::string_view chiave) {
    Prepara(archivio);
    auto q = users::CreaQueryLettura(archivio);
    q->SetSQL("SELECT OPERATORE, DATI FROM QZ_LAVORIAPERTI WHERE FLUSSO=:FLUSSO AND CHIAVE=:CHIAVE");
    q->SetString("FLUSSO", std::string(flusso)).SetString("CHIAVE", std::string(chiave)).Open();
    if (q->Eof()) return std::nullopt;
    TLavoroAperto lavoro;
    lavoro.Flusso = flusso;
    lavoro.Chiave = chiave;
    lavoro.Operatore = q->Field(0).IsNull() ? 0 : static_cast<int>(q->Field(0).AsInt64());
    boost::system::error_code ec;
    auto dati = boost::json::parse(q->Field(1).AsString(), ec);
    // Text that is not a JSON object leaves Dati empty, yet the record is still returned: callers
    // must expect missing values.
    if (!ec && dati.is_object()) lavoro.Dati = std::move(dati.as_object());
    return lavoro;
}

void TLavoriAperti::Apri(db::Transaction& unita, const TLavoroAperto& lavoro) {
    db::Query q(unita,
                "INSERT INTO QZ_LAVORIAPERTI (FLUSSO, CHIAVE, OPERATORE, DATAORA, DATI) "
                "VALUES (:FLUSSO, :CHIAVE, :OPERATORE, :DATAORA, :DATI)");
    q.SetString("FLUSSO", lavoro.Flusso)
        .SetString("CHIAVE", lavoro.Chiave)
        .SetInteger("OPERATORE", lavoro.Operatore)
        .SetParam("DATAORA", db::Value::Timestamp(platform::Now()))
        .SetString("DATI", boost::json::serialize(lavoro.Dati));
    q.ExecSQL();
}

// Removing work that is not recorded deletes no row and raises nothing.
void TLavoriAperti::Chiudi(db::Transaction& unita, std::string_view flusso, std::string_view chiave) {
    db::Query q(unita, "DELETE FROM QZ_LAVORIAPERTI WHERE FLUSSO=:FLUSSO AND CHIAVE=:CHIAVE");
    q.SetString("FLUSSO", std::string(flusso)).SetString("CHIAVE", std::string(chiave));
    q.ExecSQL();
}

}  // namespace quarzel::warehouse
