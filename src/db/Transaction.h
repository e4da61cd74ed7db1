#pragma once
// A transaction on one connection, described by a set of option numbers.
#include <initializer_list>
#include <set>
#include <vector>

#include "db/Firebird.h"

namespace quarzel::db {

class Connection;
class Query;

// Option numbers 1 to 20, each the transaction-parameter constant of that
// number: 1 consistency, 2 concurrency, 3 shared, 4 protected, 5 exclusive,
// 6 wait, 7 nowait, 8 read, 9 write, 10 lock_read, 11 lock_write,
// 12 verb_time, 13 commit_time, 14 ignore_limbo, 15 read_committed,
// 16 autocommit, 17 rec_version, 18 no_rec_version, 19 restart_requests,
// 20 no_auto_undo. A number outside 1..20 adds nothing; the empty set gives
// the library's default (concurrency, wait, write).
using TransactionOptions = std::set<int>;

// The parameter block of an option set, as sent to the server. A lock
// time-out (seconds, 0 for none) adds isc_tpb_lock_timeout with its value:
// a wait transaction (option 6) then waits at most that long for a row
// another transaction holds, and gets Firebird's "lock time-out on wait
// transaction" instead.
std::vector<unsigned char> TransactionParameterBlock(const TransactionOptions& options, unsigned lockTimeout = 0);

class Transaction {
public:
    Transaction(Connection& connection, TransactionOptions options = {});
    ~Transaction();  // commits when still active: a transaction's end action is commit
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Start();
    // Seconds a wait transaction waits at most for another one's row (0, the
    // default: as long as it takes); used from the next Start.
    void SetLockTimeout(unsigned seconds) { lockTimeout_ = seconds; }
    bool Active() const { return handle_ != nullptr; }
    void Commit();
    void CommitRetaining();  // commits and stays active
    void Rollback();
    // Rolls back what is active and starts again.
    void Restart();

    Connection& Conn() const { return *connection_; }
    // Started with option 8 (read): it can change nothing, so nothing is lost
    // when its end fails.
    bool ReadOnly() const { return options_.count(8) != 0; }
    Firebird::ITransaction* Handle();  // raises when not active

private:
    friend class Connection;
    friend class Query;
    void EndByConnection();  // the connection closes: commit
    void End(bool commit);

    Connection* connection_;
    TransactionOptions options_;
    unsigned lockTimeout_ = 0;
    Firebird::ITransaction* handle_ = nullptr;
    std::vector<Query*> queries_;
};

// Rolls the transaction back at the end of the scope when it is still
// active (and `enabled`: a step that did not start it leaves it alone). A
// failing rollback is swallowed: the scope is already failing or done.
class RollbackOnExit {
public:
    explicit RollbackOnExit(Transaction& transaction, bool enabled = true) : t_(transaction), enabled_(enabled) {}
    ~RollbackOnExit() {
        if (!enabled_ || !t_.Active()) return;
        try {
            t_.Rollback();
        } catch (...) {
        }
    }
    RollbackOnExit(const RollbackOnExit&) = delete;
    RollbackOnExit& operator=(const RollbackOnExit&) = delete;

private:
    Transaction& t_;
    bool enabled_;
};

}  // namespace quarzel::db
