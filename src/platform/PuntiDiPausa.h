#pragma once
// Named points between two units of work where a test can hold a request:
// the tests that take a database connection away exactly between two
// commits use them. Off unless the environment variable
// QUARZEL_TEST_PAUSE_DIR names a folder when the server starts.
//
// A test arms the point NAME by creating the file NAME in that folder. The
// request that reaches it renames the file to NAME.raggiunto and waits
// (at most 60 s) until the test removes that file.
#include <filesystem>
#include <string_view>

namespace quarzel::platform {

class PuntiDiPausa {
public:
    PuntiDiPausa() = default;
    explicit PuntiDiPausa(std::filesystem::path cartella) : cartella_(std::move(cartella)) {}
    // From QUARZEL_TEST_PAUSE_DIR; off when it is unset or empty.
    static PuntiDiPausa DaAmbiente();

    bool Attivi() const { return !cartella_.empty(); }
    // Waits here when a test armed `nome`; returns at once otherwise.
    void Punto(std::string_view nome) const;

private:
    std::filesystem::path cartella_;
};

}  // namespace quarzel::platform
