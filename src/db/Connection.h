#pragma once
// A connection to one Firebird database.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "db/Firebird.h"

namespace quarzel::db {

class Transaction;
class Query;

struct ConnectParams {
    std::string database;  // "host:path", "host:alias", "\\host\path" or a local path
    std::string user;
    std::string password;
    std::string charset = "UTF8";  // the connection character set (lc_ctype)
};

// How a configured database name is attached here: "\\host\path" (a Windows
// network name) becomes "host:path"; an absolute or relative local path is
// opened by the embedded engine in this process, never through a server.
struct AttachName {
    std::string name;
    bool embedded;
};
AttachName ResolveDatabaseName(const std::string& database);

class Connection {
public:
    Connection();
    ~Connection();  // closes, committing what is still active
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Attaches, or with the pool on (db/Pool.h) takes an idle attachment of
    // the same database, user, password and character set; raises
    // EIBInterBaseError.
    void Open(const ConnectParams& params);
    // Creates the database (page size 4096, dialect 3, default character set
    // UTF8) and stays attached to it; raises EIBInterBaseError.
    void Create(const ConnectParams& params, int pageSize = 4096);
    // Commits every transaction still active on it, frees its statements and
    // detaches, or gives a healthy pooled attachment back to the pool. Raises
    // when a commit fails; the connection is closed anyway (and its
    // attachment detached).
    void Close();

    // What Close does before it detaches: frees the statements and commits
    // every transaction still active; the attachment stays.
    void CommitActive();

    bool Connected() const { return attachment_ != nullptr; }
    const std::string& DatabaseName() const { return params_.database; }
    const ConnectParams& Params() const { return params_; }
    unsigned CharsetId() const { return charsetId_; }
    Firebird::IAttachment* Attachment();  // raises when not connected

    // Keeps a transaction whose owner ends before the connection does: it
    // stays as it is until Close, which commits it if still active.
    void Adopt(std::unique_ptr<Transaction> transaction);

private:
    friend class Transaction;
    friend class Query;
    void Attach(const ConnectParams& params, bool create, int pageSize);
    bool Healthy(Firebird::IAttachment* att) const;
    std::exception_ptr EndWork();

    ConnectParams params_;
    unsigned charsetId_ = 0;
    Firebird::IAttachment* attachment_ = nullptr;
    std::string poolKey_;  // set when the attachment goes back to the pool at close
    std::uint64_t lostAtOpen_ = 0;
    std::vector<Transaction*> transactions_;
    std::vector<Query*> queries_;
    std::vector<std::unique_ptr<Transaction>> adopted_;
};

}  // namespace quarzel::db
