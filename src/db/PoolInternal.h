#pragma once
// The pool as Connection uses it.
#include <string>

#include "db/Firebird.h"

namespace quarzel::db::pool {

bool Enabled();
// An idle attachment for the key, or null.
Firebird::IAttachment* Take(const std::string& key);
// Keeps the attachment for the key; false when the pool does not want it
// (off, or full), and the caller detaches it.
bool Give(const std::string& key, Firebird::IAttachment* attachment);
void CountAttached();
// An attachment met a lost connection: drops every idle one.
void Discard();
// A connection took (+1) or let go of (-1) an attachment to the database
// (its resolved name): what the metrics show as open besides the idle ones.
void InUso(const std::string& database, int delta);

}  // namespace quarzel::db::pool
