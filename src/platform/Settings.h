#pragma once
// Settings of the server read once at start from "ParametriQuarzelFerrant.ini"
// in the home directory, beside the port:
//
//   [FIREBIRD]  Utente (default SYSDBA), Password (default quillomby),
//               CharSet (connection character set, default UTF8)
//   [REGIONALE] FormatoData (the regional short-date format, default dd/mm/yyyy)
//   [POOL]      Attivo, MassimoPerDatabase, SecondiInattivita (see below)
//   [PDF]       TempoMassimoSecondi (see below)
//   [SERVIZI]   TimeoutConnessioneSecondi, TimeoutRichiestaSecondi, FileCA:
//               calls to other servers (platform/HttpClient.h)
//   [STAMPA]    TimeoutConnessioneSecondi (default 8), TimeoutRichiestaSecondi
//               (default 16): calls to the print server, which terminals wait
//               on while the operator stands at the bench
//   [CORRIERI]  BRT_URL: base address of BRT's shipment service (default
//               empty: BRT labels are refused until it is set);
//               GLSNL_URL: address of GLS Netherlands' label service, the
//               host part only, e.g. https://api.gls.nl (default empty: GLS
//               NL labels fail until it is set); DPDNL_URL_STAGE and
//               DPDNL_URL_LIVE: scheme, host and port of DPD Netherlands'
//               login and shipment services in each environment, the
//               services' paths are added (default empty: DPD NL labels fail
//               until the one of the chosen environment is set); calls to
//               carriers have the [SERVIZI] time limits
//   [LOG]       Livello, DimensioneMassimaMB, FileConservati (platform/Log.h)
//   [SISTEMA]   RetiAmmesse: networks besides this machine that may call
//               the "/system" routes (health, metrics, API description),
//               e.g. "10.0.0.0/8, 192.168.1.20"; default none
//
// The database user and password are the ones every configured database is
// opened with; the defaults are the pair existing installations' databases accept.
#include <filesystem>
#include <string>

#include "platform/Dates.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/PuntiDiPausa.h"

namespace quarzel::platform {

struct DatabaseSettings {
    std::string user = "SYSDBA";
    std::string password = "quillomby";
    std::string charset = "UTF8";
};

// [POOL]: attachments kept open between requests.
struct ConnectionPoolSettings {
    bool enabled = true;          // Attivo (1/0)
    int maxIdlePerDatabase = 16;  // MassimoPerDatabase; default as many as the database workers
    int idleSeconds = 60;         // SecondiInattivita
};

// [LAVORATORI]: the lanes that serve requests. Database work (every
// terminal scan) runs on at most `database` threads with a queue in front;
// actions that wait on something outside (external programs, other servers)
// on at most `esterni` of their own.
struct WorkerSettings {
    int database = 4;  // Database: default three per core, at least 4
    int esterni = 8;   // Esterni
};

// [PDF]: external PDF tools (PDFill, qpdf) still running after this many
// seconds are killed and the merge fails.
struct ExternalToolSettings {
    int timeLimitSeconds = 300;  // TempoMassimoSecondi, at least 1
};

// [CORRIERI]: the carriers' web services.
struct CarrierSettings {
    std::string brtUrl;  // BRT_URL: e.g. https://api.brt.it, without the service's own path
    std::string glsnlUrl;  // GLSNL_URL: the host, without "/Test/V1/api" or "/V1/api"
    std::string dpdnlUrlStage;  // DPDNL_URL_STAGE: e.g. https://host:port, without the services' paths
    std::string dpdnlUrlLive;   // DPDNL_URL_LIVE
};

// [SISTEMA]: who may call the "/system" routes besides this machine.
struct SystemRouteSettings {
    std::string allowedNetworks;  // RetiAmmesse: addresses and CIDR networks, comma separated
};

struct ServerEnvironment {
    std::filesystem::path home;  // where the files "beside the executable" live
    DatabaseSettings database;
    RegionalSettings regional;
    ConnectionPoolSettings pool;
    WorkerSettings workers;
    ExternalToolSettings tools;
    HttpClientSettings http;
    HttpClientSettings stampa;  // the print server; FileCA as [SERVIZI]
    CarrierSettings corrieri;
    LogSettings log;
    SystemRouteSettings sistema;
    PuntiDiPausa pause;  // test hook between units of work; off in service
};

ServerEnvironment LoadServerEnvironment(const std::filesystem::path& home);

}  // namespace quarzel::platform
