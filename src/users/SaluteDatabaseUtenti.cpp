#include "users/SaluteDatabaseUtenti.h"

#include <filesystem>

#include "db/Connection.h"
#include "db/Firebird.h"
#include "users/KvrDBUtility.h"
#include "users/LumbIni22.h"

namespace quarzel::users {

namespace {

constexpr std::intptr_t kBadDbFormat = 335544323;  // isc_bad_db_format: "file ... is not a valid database"
constexpr std::intptr_t kIoError = 335544344;      // isc_io_error: the file could not be opened
constexpr std::intptr_t kNetworkError = 335544721;  // isc_network_error: "Unable to complete network request to host"

server::EsitoSalute Guasto(std::string motivo, std::string database) {
    return {false, std::move(motivo), std::move(database)};
}

}  // namespace

TSaluteDatabaseUtenti::TSaluteDatabaseUtenti(const platform::ServerEnvironment& env,
                                             std::chrono::milliseconds validita)
    : env_(env), validita_(validita) {}

server::EsitoSalute TSaluteDatabaseUtenti::Verifica() {
    std::unique_lock lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (ultimo_ && now - quando_ < validita_) return *ultimo_;
    if (inCorso_) {
        // Another caller is probing: a load balancer gets the last answer
        // rather than a queue of probes against a database that hangs.
        if (ultimo_) return *ultimo_;
        finita_.wait(lock, [this] { return !inCorso_; });
        return *ultimo_;
    }
    inCorso_ = true;
    lock.unlock();
    server::EsitoSalute esito;
    try {
        esito = Sonda();
    } catch (const std::exception& e) {
        esito = Guasto(e.what(), {});
    }
    lock.lock();
    inCorso_ = false;
    ultimo_ = esito;
    quando_ = std::chrono::steady_clock::now();
    finita_.notify_all();
    return esito;
}

server::EsitoSalute TSaluteDatabaseUtenti::Sonda() const {
    TLumbIni22 ini(env_, kIniTerminali, env_.home.string());
    auto nome = ini.NomeDatabaseUtenti();
    if (!nome) return Guasto("no terminal INI file: " + ini.PercorsoIni(), {});
    if (nome->empty()) return Guasto("the terminal INI file names no user database: " + ini.PercorsoIni(), {});
    const db::AttachName target = db::ResolveDatabaseName(*nome);
    if (target.embedded && !std::filesystem::exists(target.name))
        return Guasto("user database file missing: " + target.name, *nome);
    db::ConnectParams params{*nome, env_.database.user, env_.database.password, env_.database.charset};
    // A pooled attachment may have died with a server restart: the first
    // failure drops it with the other idle ones, and a second try attaches anew.
    for (int tentativo = 0;; ++tentativo) {
        try {
            db::Connection connection;
            connection.Open(params);
            auto q = CreaQueryLettura(connection);  // read-only: ending it writes nothing
            q->SetSQL("SELECT 1 FROM RDB$DATABASE");
            q->Open();
            return {true, {}, *nome};
        } catch (const db::EIBInterBaseError& e) {
            if (e.ConnectionLost() && tentativo == 0) continue;
            if (e.IBErrorCode() == kBadDbFormat) return Guasto("not a database: " + target.name, *nome);
            if (e.IBErrorCode() == kNetworkError || e.ConnectionLost())
                return Guasto("database server unreachable: " + std::string(e.what()), *nome);
            if (e.IBErrorCode() == kIoError) return Guasto("user database file missing: " + std::string(e.what()), *nome);
            return Guasto("user database error: " + std::string(e.what()), *nome);
        }
    }
}

}  // namespace quarzel::users
