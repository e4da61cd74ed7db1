#pragma once
// What "GET /system/health" answers: whether the server can reach the user
// database every terminal's login goes through, and if not, why.
#include <functional>
#include <string>

namespace quarzel::server {

struct EsitoSalute {
    bool raggiungibile = false;
    std::string motivo;    // why not, for the operator; empty when reachable
    std::string database;  // the user database's name as configured (no password)
};

// The probe the application gives the engine; the system controller calls it.
using SondaSalute = std::function<EsitoSalute()>;

}  // namespace quarzel::server
