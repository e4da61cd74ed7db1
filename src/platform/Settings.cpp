/*
 * Builds the server's settings by laying the ini file's values over defaults, then adds the pause
 * points. The order of the reads matters in two places: the pool's size defaults to the number of
 * database workers, and the print server takes over the CA file of the other services. Numeric
 * settings are raised to a lower bound, so a zero or negative entry cannot reach the code that
 * uses them where it makes no sense.
 */
#include "platform/Settings.h"

#include <algorithm>
#include <thread>

#include "platform/Ini.h"

namespace quarzel::platform {

ServerEnvironment LoadServerEnvironment(const std::filesystem::path& home) {
    ServerEnvironment env;
    env.home = home;
    auto ini = IniFile::Load(home / "ParametriQuarzelFerrant.ini");
    env.database.user = ini.ReadString("FIREBIRD", "Utente", env.database.user);
    env.database.password = ini.ReadString("FIREBIRD", "Password", env.database.password);
    env.database.charset = ini.ReadString("FIREBIRD", "CharSet", env.database.charset);
    env.regional.shortDateFormat = ini.ReadString("REGIONALE", "FormatoData", env.regional.shortDateFormat);
    env.regional.thousandSeparator =
        ini.ReadString("REGIONALE", "SeparatoreMigliaia", env.regional.thousandSeparator);
    // Database work is mostly the engine's own CPU and commits: a few threads
    // per core keep the cores busy; more only add attachments and memory.
    int perCore = 3 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // With 8 cores the default is 24 threads; with one core, or when the count is unknown, 3 is
    // raised to 4. A configured number may go below 4, down to 1.
    env.workers.database = std::max(1, ini.ReadInteger("LAVORATORI", "Database", std::max(4, perCore)));
    env.workers.esterni = std::max(1, ini.ReadInteger("LAVORATORI", "Esterni", env.workers.esterni));
    // Only the exact text "0" turns the pool off.
    env.pool.enabled = ini.ReadString("POOL", "Attivo", "1") != "0";
    // Attachments are kept for every database worker, so a burst does not churn them.
    env.pool.maxIdlePerDatabase = std::max(0, ini.ReadInteger("POOL", "MassimoPerDatabase", env.workers.database));
    env.pool.idleSeconds = std::max(1, ini.ReadInteger("POOL", "SecondiInattivita", env.pool.idleSeconds));
    env.tools.timeLimitSeconds =
        std::max(1, ini.ReadInteger("PDF", "TempoMassimoSecondi", env.tools.timeLimitSeconds));
    env.http.connectTimeout = std::chrono::seconds(
        std::max(1, ini.ReadInteger("SERVIZI", "TimeoutConnessioneSecondi", static_cast<int>(env.http.connectTimeout.count()))));
    env.http.requestTimeout = std::chrono::seconds(
        std::max(1, ini.ReadInteger("SERVIZI", "TimeoutRichiestaSecondi", static_cast<int>(env.http.requestTimeout.count()))));
    env.http.caFile = ini.ReadString("SERVIZI", "FileCA", "");
    env.stampa.connectTimeout = std::chrono::seconds(std::max(1, ini.ReadInteger("STAMPA", "TimeoutConnessioneSecondi", 8)));
    env.stampa.requestTimeout = std::chrono::seconds(std::max(1, ini.ReadInteger("STAMPA", "TimeoutRichiestaSecondi", 16)));
    // Copied, so it must stay after the read of FileCA.
    env.stampa.caFile = env.http.caFile;
    env.corrieri.brtUrl = ini.ReadString("CORRIERI", "BRT_URL", "");
    env.corrieri.glsnlUrl = ini.ReadString("CORRIERI", "GLSNL_URL", "");
    env.corrieri.dpdnlUrlStage = ini.ReadString("CORRIERI", "DPDNL_URL_STAGE", "");
    env.corrieri.dpdnlUrlLive = ini.ReadString("CORRIERI", "DPDNL_URL_LIVE", "");
    env.log.level = LogLevelFromText(ini.ReadString("LOG", "Livello", "info"), env.log.level);
    // The cast comes before the multiplication: 2048 MB in bytes would already overflow an int.
    env.log.maxFileBytes =
        static_cast<std::size_t>(std::max(1, ini.ReadInteger("LOG", "DimensioneMassimaMB", 10))) * 1024 * 1024;
    // Zero is allowed. The bound is applied before the cast, which would turn -1 into a huge
    // count.
    env.log.keptFiles = static_cast<std::size_t>(std::max(0, ini.ReadInteger("LOG", "FileConservati", 5)));
    env.sistema.allowedNetworks = ini.ReadString("SISTEMA", "RetiAmmesse", "");
    // Taken from the process environment, not from the ini file.
    env.pause = PuntiDiPausa::DaAmbiente();
    return env;
}

}  // namespace quarzel::platform
