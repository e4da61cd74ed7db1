/*
 * Holds a request by means of files alone: a rename claims the armed point, then a loop watches
 * for the renamed file to vanish.
 */
#include "platform/PuntiDiPausa.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace quarzel::platform {

PuntiDiPausa PuntiDiPausa::DaAmbiente() {
    const char* cartella = std::getenv("QUARZEL_TEST_PAUSE_DIR");
    if (!cartella || !*cartella) return {};
    return PuntiDiPausa(cartella);
}

void PuntiDiPausa::Punto(std::string_view nome) const {
    if (cartella_.empty()) return;
    const auto armato = cartella_ / std::string(nome);
    const auto raggiunto = cartella_ / (std::string(nome) + ".raggiunto");
    std::error_code ec;
    // The rename is test and claim in one step: when several requests arrive together, one
    // succeeds and the others go on.
    std::filesystem::rename(armato, raggiunto, ec);
    if (ec) return;  // not armed (or taken by another request)
    spdlog::warn("Richiesta ferma al punto di pausa {}", nome);
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::filesystem::exists(raggiunto, ec) && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace quarzel::platform
