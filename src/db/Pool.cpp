/*
 * Keeps idle Firebird attachments by key and hands them out again, under one mutex in a single
 * process-wide Pool. Take removes an attachment from the newest end of its list and Give adds one
 * there, so ownership passes to the caller and back. A reaper thread detaches those idle for too
 * long, while Discard drops them all after a lost connection. Detaching may wait on the network,
 * so attachments are first moved out under the lock and detached after it is released.
 */
#include "db/Pool.h"

#include <spdlog/spdlog.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "db/PoolInternal.h"
#include "platform/Metriche.h"

namespace quarzel::db {

namespace {

using Clock = std::chrono::steady_clock;

struct Idle {
    Firebird::IAttachment* attachment;
    Clock::time_point since;
};

void Detach(Firebird::IAttachment* attachment) {
    fb::Status st;
    attachment->detach(&st);
    if (st.Failed()) attachment->release();  // gone already: just drop it
}

struct Pool {
    std::mutex mutex;
    std::condition_variable wake;
    PoolSettings settings;
    std::map<std::string, std::deque<Idle>> idle;  // newest at the back
    std::map<std::string, long> inUse;             // by database name: attachments held by connections
    PoolStatistics stats;
    std::thread reaper;
    bool stopping = false;

    // Takes out what must be detached; detaching happens outside the lock.
    std::vector<Firebird::IAttachment*> Expired(Clock::time_point now) {
        // Give appends with the current time and Take removes from the back, so each list is
        // ordered by age and the scan can stop at the first entry still young enough.
        std::vector<Firebird::IAttachment*> out;
        for (auto it = idle.begin(); it != idle.end();) {
            auto& list = it->second;
            while (!list.empty() && (!settings.enabled || now - list.front().since >= settings.idleTimeout)) {
                out.push_back(list.front().attachment);
                list.pop_front();
                ++stats.expired;
            }
            // Emptied keys are removed, otherwise every user and password once used would stay in
            // the map.
            it = list.empty() ? idle.erase(it) : std::next(it);
        }
        return out;
    }

    void Reap() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            // Half the timeout, at most one second: 60000 ms gives a step of 1000 ms, 500 ms gives
            // 251 ms. The added millisecond keeps the wait above zero for a tiny timeout.
            auto step = std::min<std::chrono::milliseconds>(settings.idleTimeout / 2 + std::chrono::milliseconds(1),
                                                            std::chrono::milliseconds(1000));
            // The wait gives up the lock while sleeping. An early wake does no harm, since Expired
            // decides by age alone.
            wake.wait_for(lock, step);
            auto old = Expired(Clock::now());
            lock.unlock();
            for (auto* a : old) Detach(a);
            lock.lock();
        }
    }

    ~Pool() {  // at exit without DrainPool: end the thread, leave the attachments to the process's end
        {
            std::lock_guard guard(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (reaper.joinable()) reaper.join();
    }

    // Turning the pool off under the lock makes Give refuse from here on, so nothing is added
    // after the lists are emptied. The thread is joined without the lock, which it needs in order
    // to finish. A second call finds nothing left to do.
    void Stop() {
        std::vector<Firebird::IAttachment*> all;
        {
            std::lock_guard guard(mutex);
            stopping = true;
            settings.enabled = false;
            for (auto& [key, list] : idle)
                for (auto& i : list) all.push_back(i.attachment);
            idle.clear();
        }
        wake.notify_all();
        if (reaper.joinable()) reaper.join();
        for (auto* a : all) Detach(a);
    }
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

// The database's name out of a pool key (the name is its first line; the
// password further on never leaves the pool).
std::string DatabaseOfKey(const std::string& key) { return key.substr(0, key.find('\n')); }

// The first number is open attachments, in use and idle together, the second idle ones only: 2 in
// use and 3 idle give 5 and 3. Keys that differ only in user, password or character set add up
// under one database.
std::map<std::string, std::pair<long, long>> OpenAndIdle() {
    Pool& p = ThePool();
    std::lock_guard guard(p.mutex);
    std::map<std::string, std::pair<long, long>> out;
    for (const auto& [db, n] : p.inUse) out[db].first += n;
    for (const auto& [key, list] : p.idle) {
        auto& e = out[DatabaseOfKey(key)];
        e.first += static_cast<long>(list.size());
        e.second += static_cast<long>(list.size());
    }
    return out;
}

template <bool kIdle>
std::vector<std::pair<platform::metriche::Etichette, double>> AttachmentSeries() {
    std::vector<std::pair<platform::metriche::Etichette, double>> out;
    for (const auto& [db, counts] : OpenAndIdle())
        out.push_back({{db}, static_cast<double>(kIdle ? counts.second : counts.first)});
    return out;
}

platform::metriche::Rilevati attachmentsOpen("quarzel_db_attachments_open",
                                             "Database attachments open (in use and idle) per database", "gauge",
                                             {"database"}, AttachmentSeries<false>);
platform::metriche::Rilevati attachmentsIdle("quarzel_db_attachments_idle",
                                             "Database attachments idle in the pool per database", "gauge",
                                             {"database"}, AttachmentSeries<true>);

}  // namespace

// Stop must come first: assigning to a thread that is still joinable ends the process. The new
// thread waits for the mutex until the settings are in place. The statistics carry on from before.
void ConfigurePool(const PoolSettings& settings) {
    Pool& p = ThePool();
    p.Stop();
    std::lock_guard guard(p.mutex);
    p.settings = settings;
    p.stopping = false;
    if (settings.enabled) p.reaper = std::thread([&p] { p.Reap(); });
}

void DrainPool() { ThePool().Stop(); }

PoolStatistics PoolStats() {
    Pool& p = ThePool();
    std::lock_guard guard(p.mutex);
    PoolStatistics s = p.stats;
    // The idle number is not kept up to date in stats but counted here.
    s.idle = 0;
    for (auto& [key, list] : p.idle) s.idle += list.size();
    return s;
}

namespace pool {

// The answer holds only for this moment, so Give tests the setting again under its own lock.
bool Enabled() {
    Pool& p = ThePool();
    std::lock_guard guard(p.mutex);
    return p.settings.enabled;
}

Firebird::IAttachment* Take(const std::string& key) {
    Pool& p = ThePool();
    std::lock_guard guard(p.mutex);
    auto it = p.idle.find(key);
    if (it == p.idle.end() || it->second.empty()) return nullptr;
    // Taking the newest lets the surplus ones at the front grow old and be closed.
    auto* a = it->second.back().attachment;  // the most recently used one
    it->second.pop_back();
    ++p.stats.reused;
    return a;
}

// On false the attachment still belongs to the caller. The maximum applies to one key's list: with
// 16, the 17th attachment for the same key is refused and counted as expired.
bool Give(const std::string& key, Firebird::IAttachment* attachment) {
    Pool& p = ThePool();
    std::lock_guard guard(p.mutex);
    if (!p.settings.enabled) return false;
    auto& list = p.idle[key];
    if (list.size() >= p.settings.maxIdlePerDatabase) {
        ++p.stats.expired;
        return false;
    }
    list.push_back({attachment, Clock::now()});
    return true;
}

void CountAttached() {
    Pool& p = ThePool();
    std::lock_guard guard(p.mutex);
    ++p.stats.attached;
}

void InUso(const std::string& database, int delta) {
    Pool& p = ThePool();
    std::lock_guard guard(p.mutex);
    auto it = p.inUse.emplace(database, 0).first;
    it->second += delta;
    // A database with nothing in use loses its entry, so the metrics show it only while it has
    // idle attachments.
    if (it->second <= 0) p.inUse.erase(it);
}

void Discard() {
    // A lost connection mostly means a server restarted or the network
    // failed: every idle attachment may be gone with it, and attaching anew
    // costs less than a request failing on one of them.
    std::vector<Firebird::IAttachment*> dropped;
    {
        Pool& p = ThePool();
        std::lock_guard guard(p.mutex);
        // This one stands for the attachment that the caller found broken, which the caller drops
        // itself; the idle ones are added below.
        ++p.stats.discarded;
        for (auto& [k, list] : p.idle)
            for (auto& i : list) dropped.push_back(i.attachment);
        p.stats.discarded += dropped.size();
        p.idle.clear();
    }
    if (!dropped.empty()) spdlog::warn("Dropping {} idle attachment(s) after a lost connection", dropped.size());
    for (auto* a : dropped) Detach(a);
}

}  // namespace pool
}  // namespace quarzel::db
