/*
 * Runs the life of a Firebird transaction: it builds the parameter block, starts, and ends by
 * commit or rollback. The handle is the only record of being active, so it is null before a start
 * and after any end. Commit, rollback, the destructor and a closing connection all go through End,
 * which closes the cursors of the attached queries first.
 */
#include "db/Transaction.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "db/Connection.h"
#include "db/Query.h"

namespace quarzel::db {

// Options {2, 6, 9} with a time-out of 300 give 3, 2, 6, 9, 21, 4, 44, 1, 0, 0. With no options
// and no time-out the block stays empty, without even the version byte, which leaves the choice to
// the library.
std::vector<unsigned char> TransactionParameterBlock(const TransactionOptions& options, unsigned lockTimeout) {
    std::vector<unsigned char> tpb;
    for (int option : options)  // a std::set is in ascending order
        if (option >= 1 && option <= 20) tpb.push_back(static_cast<unsigned char>(option));
    if (lockTimeout > 0) {
        tpb.push_back(21);  // isc_tpb_lock_timeout, then its length and value, least significant byte first
        tpb.push_back(4);
        for (int i = 0; i < 4; ++i) tpb.push_back(static_cast<unsigned char>(lockTimeout >> (8 * i)));
    }
    if (!tpb.empty()) tpb.insert(tpb.begin(), 3);  // isc_tpb_version3
    return tpb;
}

Transaction::Transaction(Connection& connection, TransactionOptions options)
    : connection_(&connection), options_(std::move(options)) {
    connection_->transactions_.push_back(this);
}

Transaction::~Transaction() {
    // End can raise, and an exception must not leave a destructor, so a failed commit is only
    // logged.
    try {
        if (Active()) End(true);
    } catch (const std::exception& e) {
        spdlog::error("Committing a transaction at its end: {}", e.what());
    }
    // Queries may outlive the transaction; clearing their pointer keeps them from reaching a
    // destroyed object.
    for (Query* q : queries_) q->transaction_ = nullptr;
    if (connection_) std::erase(connection_->transactions_, this);
}

void Transaction::Start() {
    if (Active()) return;
    if (!connection_) throw EDatabaseError("Transaction without a connection");
    auto tpb = TransactionParameterBlock(options_, lockTimeout_);
    fb::Status st;
    handle_ = connection_->Attachment()->startTransaction(&st, static_cast<unsigned>(tpb.size()), tpb.data());
    if (st.Failed()) {
        // Keeps Active() false after a failed start.
        handle_ = nullptr;
        st.Check();
    }
}

Firebird::ITransaction* Transaction::Handle() {
    if (!handle_) throw EDatabaseError("Transaction is not active");
    return handle_;
}

void Transaction::End(bool commit) {
    if (!handle_) return;
    // Must come before the handle ends, since the cursors were opened under it.
    for (Query* q : queries_) q->CloseCursor();
    fb::Status st;
    if (commit)
        handle_->commit(&st);
    else
        handle_->rollback(&st);
    if (st.Failed()) {
        // The transaction is still ours after a failed end: a rollback
        // releases it, and the failure is reported.
        fb::Status again;
        handle_->rollback(&again);
        // A rollback that fails too has not freed the interface, so the reference is dropped by
        // hand.
        if (again.Failed()) handle_->release();
        handle_ = nullptr;
        st.Check();
    }
    handle_ = nullptr;
}

void Transaction::Commit() { End(true); }
void Transaction::Rollback() { End(false); }

// Keeps the handle and does not close the queries' cursors; raises through Handle() when nothing
// is active.
void Transaction::CommitRetaining() {
    fb::Status st;
    Handle()->commitRetaining(&st);
    st.Check();
}

// On an inactive transaction the rollback does nothing and this is a plain start. If the rollback
// raises, no new one is started.
void Transaction::Restart() {
    Rollback();
    Start();
}

void Transaction::EndByConnection() { End(true); }

}  // namespace quarzel::db
