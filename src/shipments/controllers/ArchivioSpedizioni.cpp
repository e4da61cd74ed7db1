/*
 * Finds the shipment database through an INI file in the server's home folder and opens it on a
 * connection the caller owns. Exceptions on the way become a logged warning and false, so callers
 * test the result instead of catching. The fixed answer of the check route and its published
 * schema are also built here, and a change to one has to be made in the other.
 */
#include "shipments/controllers/ArchivioSpedizioni.h"

#include <spdlog/spdlog.h>

#include "server/OpenApi.h"
#include "users/KvrDBUtility.h"
#include "users/KvrUtility.h"
#include "users/LumbIni22.h"
#include "users/Lumbin2.h"

namespace quarzel::shipments {

bool ApriArchivioSpedizioni(const platform::ServerEnvironment& env, db::Connection& connection) {
    try {
        const std::string ini = "ParametriQuarzelFerrant.ini";
        users::TLumbIni22 lumb(env, ini, env.home.string());
        const std::string archivio = lumb.ValoreOsvelUser((env.home / ini).string(), "Archivio");
        // An empty setting gives false without a warning; the log line below is for exceptions.
        if (archivio.empty()) return false;
        return users::ApriDatabase(connection, users::path::ExtractFilePath(archivio),
                                   users::path::ExtractFileName(archivio), "", "", env.database);
    } catch (const std::exception& e) {
        spdlog::warn("Archivio spedizioni non raggiungibile: {}", e.what());
        return false;
    }
}

std::string TestArchivioSpedizioni(const platform::ServerEnvironment& env) {
    db::Connection archivio;
    if (ApriArchivioSpedizioni(env, archivio)) archivio.Close();
    return R"({"status": "ok"})";
}

server::TCorpoDescritto DescrizioneTestArchivio() {
    return server::DescriviSchema(
        {{"type", "object"}, {"properties", {{"status", {{"const", "ok"}}}}}, {"required", {"status"}}},
        "Always {\"status\": \"ok\"}, also when the shipment database cannot be opened.");
}

std::string TestoErroreUfficio(const std::exception& e) { return users::SostituisciACapo(e.what(), " ", true); }

}  // namespace quarzel::shipments
