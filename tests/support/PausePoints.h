#pragma once
// Hold points of the server under test (QUARZEL_TEST_PAUSE_DIR): a file
// named after a point arms it; the request that reaches it renames it to
// "<point>.raggiunto" and waits until that file is removed.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/ServerProcess.h"

namespace quarzel::test {

inline void ArmPause(const TempDir& dir, const std::string& punto) { dir.Write(punto, ""); }

// True once a request waits at the point (within 30 s).
inline bool WaitPauseReached(const TempDir& dir, const std::string& punto) {
    const auto raggiunto = dir.Path() / (punto + ".raggiunto");
    for (int i = 0; i < 3000 && !std::filesystem::exists(raggiunto); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::filesystem::exists(raggiunto);
}

inline void ReleasePause(const TempDir& dir, const std::string& punto) {
    std::filesystem::remove(dir.Path() / (punto + ".raggiunto"));
}

}  // namespace quarzel::test
