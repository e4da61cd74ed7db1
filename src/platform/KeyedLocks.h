#pragma once
// One mutex per key, made when first needed and dropped when nobody holds
// or waits for it: work on one key runs one at a time, work on different
// keys runs in parallel.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quarzel::platform {

class KeyedLocks {
    struct Entry {
        std::mutex mutex;
        int users = 0;  // holders and waiters
    };

public:
    // Held until destroyed.
    class Lock {
    public:
        Lock(KeyedLocks& owner, std::string key);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        KeyedLocks& owner_;
        std::string key_;
        Entry* entry_;
    };

    [[nodiscard]] Lock Acquire(std::string key) { return Lock(*this, std::move(key)); }
    std::size_t Size();  // keys in use

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
};

}  // namespace quarzel::platform
