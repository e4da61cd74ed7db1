#pragma once
// The parameter table TABX of an archive: named text and memo values, for
// every user (no user) or for one user.
#include <memory>
#include <string>

#include "db/Connection.h"
#include "db/Query.h"
#include "db/Transaction.h"

namespace quarzel::users {

class TKvrTabX {
public:
    explicit TKvrTabX(db::Connection& database) : Database(database) {}
    ~TKvrTabX();  // ends an update still open
    TKvrTabX(const TKvrTabX&) = delete;
    TKvrTabX& operator=(const TKvrTabX&) = delete;

    // A user of 0 means no user (UTENTE null).
    std::string GetParametroTesto(const std::string& name, int user);
    std::string GetParametroMemo(const std::string& name, int user);
    // The value is stored with every apostrophe doubled, as the other
    // programs on the same TABX rows store and read it. Commits also when the statement fails (outside an update),
    // then reports the failure.
    void SetParametroTesto(const std::string& name, const std::string& value, int user);
    void SetParametroMemo(const std::string& name, const std::string& value, int user);
    // Between the two, reads and writes share one transaction, committed at the end.
    void BeginUpdate();
    void EndUpdate();

    db::Connection& Database;

private:
    db::Transaction& Transazione();
    std::string Leggi(const std::string& name, int user, const char* column);
    void Scrivi(std::unique_ptr<db::Query>& statement, const char* column, const std::string& name,
                const std::string& value, int user);

    std::unique_ptr<db::Transaction> transaction_;
    std::unique_ptr<db::Query> read_, writeText_, writeMemo_;
    bool updating_ = false;
};

}  // namespace quarzel::users
