/*
 * Attaches to a Firebird database, or takes an idle attachment from the pool, and ends that work
 * in a fixed order. Open and Create both attach through Attach. Close ends statements and
 * transactions through EndWork, then gives the attachment back or detaches it. A non-empty
 * poolKey_ marks an attachment that may return to the pool; Create leaves it empty, so its
 * attachment is detached at close. Queries and transactions are held as plain pointers that the
 * destructor unlinks.
 */
#include "db/Connection.h"

#include <ibase.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "db/PoolInternal.h"
#include "db/Query.h"
#include "db/Transaction.h"

namespace quarzel::db {

// For \\srv\data\a.fdb the backslash after the host is at index 5, so substr(2, 3) gives srv and
// the result is srv:data\a.fdb. The leading slash is tested before the colon, so an absolute path
// may itself contain a colon.
AttachName ResolveDatabaseName(const std::string& database) {
    if (database.starts_with("\\\\")) {
        auto slash = database.find('\\', 2);
        if (slash != std::string::npos)
            return {database.substr(2, slash - 2) + ":" + database.substr(slash + 1), false};
    }
    if (database.starts_with("/") || database.find(':') == std::string::npos) return {database, true};
    return {database, false};
}

Connection::Connection() = default;

Connection::~Connection() {
    try {
        // Close raises when a commit fails, and an exception must not leave a destructor, so it
        // ends up in the log.
        Close();
    } catch (const std::exception& e) {
        spdlog::error("Closing the connection to {}: {}", params_.database, e.what());
    }
    for (Transaction* t : transactions_) t->connection_ = nullptr;
    // A Query may outlive the connection; its destructor tests this pointer before it touches
    // queries_.
    for (Query* q : queries_) q->connection_ = nullptr;
    adopted_.clear();
}

namespace {
// Everything that tells one attachment from another.
std::string PoolKey(const ConnectParams& p) {
    // The database name must stay first: the pool reads it back as the text before the first
    // newline.
    return ResolveDatabaseName(p.database).name + '\n' + p.user + '\n' + p.password + '\n' + p.charset;
}
}  // namespace

void Connection::Open(const ConnectParams& params) {
    Close();
    if (pool::Enabled()) {
        std::string key = PoolKey(params);
        if (auto* att = pool::Take(key)) {
            attachment_ = att;
            params_ = params;
            charsetId_ = fb::CharsetId(params.charset);
            pool::InUso(ResolveDatabaseName(params.database).name, +1);
        } else {
            // When attaching raises, poolKey_ stays empty and nothing is counted.
            Attach(params, false, 0);
            pool::CountAttached();
        }
        poolKey_ = std::move(key);
        // Healthy compares this count with the current one at close.
        lostAtOpen_ = fb::LostConnections();
        return;
    }
    Attach(params, false, 0);
}

void Connection::Create(const ConnectParams& params, int pageSize) { Attach(params, true, pageSize); }

void Connection::Attach(const ConnectParams& params, bool create, int pageSize) {
    Close();
    fb::Status st;
    Firebird::IXpbBuilder* dpb = fb::Util()->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0);
    st.Check();
    AttachName target = ResolveDatabaseName(params.database);
    dpb->insertString(&st, isc_dpb_user_name, params.user.c_str());
    dpb->insertString(&st, isc_dpb_password, params.password.c_str());
    dpb->insertString(&st, isc_dpb_lc_ctype, params.charset.c_str());
    if (target.embedded) dpb->insertString(&st, isc_dpb_config, "Providers=Engine12");
    if (create) {
        dpb->insertInt(&st, isc_dpb_page_size, pageSize);
        dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
        dpb->insertString(&st, isc_dpb_set_db_charset, "UTF8");
    }
    // Check raises, so the parameter block is disposed of before it; the attach call below follows
    // the same order.
    if (st.Failed()) {
        dpb->dispose();
        st.Check();
    }
    auto* provider = fb::Provider();
    Firebird::IAttachment* att =
        create ? provider->createDatabase(&st, target.name.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st))
               : provider->attachDatabase(&st, target.name.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    dpb->dispose();
    st.Check();
    attachment_ = att;
    params_ = params;
    charsetId_ = fb::CharsetId(params.charset);
    // Counted only after success. Close takes it back under the same resolved name, which keeps
    // the count balanced.
    pool::InUso(target.name, +1);
}

Firebird::IAttachment* Connection::Attachment() {
    if (!attachment_) throw EDatabaseError("Database not connected: " + params_.database);
    return attachment_;
}

std::exception_ptr Connection::EndWork() {
    // Statements go first, so that no cursor is still open when its transaction ends.
    for (Query* q : std::vector<Query*>(queries_)) q->Unprepare();
    std::exception_ptr failure;
    // A transaction still active when its connection closes is committed.
    // A read-only one that cannot end (the connection was lost) loses
    // nothing: that is no failure of the work.
    for (Transaction* t : std::vector<Transaction*>(transactions_)) {
        const bool readOnly = t->ReadOnly();
        try {
            t->EndByConnection();
        } catch (...) {
            // Only the first failure is kept and the loop goes on, so one failed commit does not
            // leave the other transactions open.
            if (!failure && !readOnly) failure = std::current_exception();
        }
    }
    adopted_.clear();
    return failure;
}

void Connection::CommitActive() {
    if (!attachment_) return;
    if (auto failure = EndWork()) std::rethrow_exception(failure);
}

void Connection::Close() {
    if (!attachment_) return;
    std::exception_ptr failure = EndWork();
    // Emptied before anything below can raise, so a second Close, such as the destructor's,
    // returns at once.
    Firebird::IAttachment* att = std::exchange(attachment_, nullptr);
    pool::InUso(ResolveDatabaseName(params_.database).name, -1);
    std::string key = std::exchange(poolKey_, {});
    if (!key.empty()) {
        bool healthy = Healthy(att);
        // An attachment whose work failed is detached even when it is healthy. Give also refuses
        // when the pool is off or full, and then the detach below applies.
        if (!failure && healthy && pool::Give(key, att)) return;
        if (!healthy) pool::Discard();  // the idle ones are most likely lost too
    }
    fb::Status st;
    att->detach(&st);
    if (st.Failed()) {
        st.Clear();
        att->release();  // the attachment is gone (server down): drop it
    }
    if (failure) std::rethrow_exception(failure);
}

// The count is process-wide, so a loss on any other connection also leads to a ping here. A failed
// ping is only reported as false, not raised.
bool Connection::Healthy(Firebird::IAttachment* att) const {
    // Only when some connection was lost since this one was opened is it
    // asked whether it is still alive.
    if (fb::LostConnections() == lostAtOpen_) return true;
    fb::Status st;
    att->ping(&st);
    return !st.Failed();
}

void Connection::Adopt(std::unique_ptr<Transaction> transaction) {
    // A transaction that is not kept is destroyed on return, because the parameter owns it.
    if (transaction && transaction->Active() && Connected()) adopted_.push_back(std::move(transaction));
}

}  // namespace quarzel::db
