#pragma once
// The web module: the engine settings and the routing table.
#include <memory>

#include "server/MVCEngine.h"

namespace quarzel::server {

// Engine settings over the framework's defaults.
EngineConfig ConfigurazioneMotore();

// A new engine with the settings, the system controller and every
// controller of the server in its registration order.
std::unique_ptr<TMVCEngine> CreaMotore(ServerEnvironment env);

}  // namespace quarzel::server
