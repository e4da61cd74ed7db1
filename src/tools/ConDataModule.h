#pragma once
// What the shipment-side tools share: the data module of a home, the
// error's text printed when the work raises, and the database layer closed
// at the end.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "db/Firebird.h"
#include "db/Pool.h"
#include "platform/Home.h"
#include "platform/Settings.h"
#include "shipments/data/DMFerrant.h"

namespace quarzel::tools {

// `lavoro(dm, env)` gives the exit code; 1 when it raises.
template <class F>
int ConDataModule(const std::string& home, F&& lavoro) {
    int esito = 1;
    try {
        auto env = platform::LoadServerEnvironment(
            platform::ResolveHome(home.empty() ? std::nullopt : std::optional<std::filesystem::path>(home)));
        auto dm = shipments::CreaDataModuleFerrant(env);
        esito = lavoro(*dm, env);
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
    }
    db::DrainPool();
    db::fb::Shutdown();
    return esito;
}

}  // namespace quarzel::tools
