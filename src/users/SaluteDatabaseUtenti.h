#pragma once
// The health probe: can the server reach the user database named by the
// terminal INI file? A load balancer asks every second or so, so the answer
// is kept for a short while, one probe runs at a time (callers meanwhile get
// the last answer), and the probe reuses a pooled attachment instead of
// attaching each time. It never creates a database, unlike the connection
// routines the terminals' logins go through.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/Settings.h"
#include "server/Salute.h"

namespace quarzel::users {

class TSaluteDatabaseUtenti {
public:
    explicit TSaluteDatabaseUtenti(const platform::ServerEnvironment& env,
                                   std::chrono::milliseconds validita = std::chrono::seconds(2));
    server::EsitoSalute Verifica();

private:
    server::EsitoSalute Sonda() const;

    const platform::ServerEnvironment& env_;
    const std::chrono::milliseconds validita_;
    std::mutex mutex_;
    std::condition_variable finita_;
    bool inCorso_ = false;
    std::optional<server::EsitoSalute> ultimo_;
    std::chrono::steady_clock::time_point quando_;
};

}  // namespace quarzel::users
