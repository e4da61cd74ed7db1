/*
 * Counts the users of each key under one map mutex, so an entry lives exactly as long as someone
 * needs it.
 */
#include "platform/KeyedLocks.h"

namespace quarzel::platform {

KeyedLocks::Lock::Lock(KeyedLocks& owner, std::string key) : owner_(owner), key_(std::move(key)) {
    {
        std::lock_guard guard(owner_.mutex_);
        auto& entry = owner_.entries_[key_];
        if (!entry) entry = std::make_unique<Entry>();
        ++entry->users;
        entry_ = entry.get();
    }
    // Waits outside the map mutex, so a busy key does not hold up the others; the count keeps the
    // entry alive.
    entry_->mutex.lock();
}

KeyedLocks::Lock::~Lock() {
    entry_->mutex.unlock();
    std::lock_guard guard(owner_.mutex_);
    if (--entry_->users == 0) owner_.entries_.erase(key_);
}

std::size_t KeyedLocks::Size() {
    std::lock_guard guard(mutex_);
    return entries_.size();
}

}  // namespace quarzel::platform
