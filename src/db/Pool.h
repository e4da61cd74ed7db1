#pragma once
// Attachments kept open between requests. Callers open and close
// connections as always; with the pool on, Open takes an idle attachment of
// the same database, user, password and character set when there is one,
// and Close, after committing what is still active, gives the attachment
// back instead of detaching. An attachment that met a lost connection is
// never given back, and every idle attachment is dropped with it.
// One pool per process, set up at start.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace quarzel::db {

struct PoolSettings {
    bool enabled = false;
    std::size_t maxIdlePerDatabase = 16;               // idle attachments kept per database
    std::chrono::milliseconds idleTimeout{60000};      // an idle attachment older than this is closed
};

// Sets the pool up (or turns it off, detaching what it holds).
void ConfigurePool(const PoolSettings& settings);
// Detaches every idle attachment and stops the pool (before fb::Shutdown).
void DrainPool();

struct PoolStatistics {
    std::size_t idle = 0;          // attachments waiting now
    std::uint64_t reused = 0;      // opens served from the pool
    std::uint64_t attached = 0;    // opens that attached anew while the pool was on
    std::uint64_t discarded = 0;   // attachments dropped as broken
    std::uint64_t expired = 0;     // idle attachments closed for age or over the maximum
};
PoolStatistics PoolStats();

}  // namespace quarzel::db
