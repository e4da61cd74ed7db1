/*
 * Reads and writes named values in TABX through one transaction and three statements, created on
 * first use and kept for later calls. Outside an update a read starts the transaction and rolls it
 * back, and a write starts and commits it. Between BeginUpdate and EndUpdate the updating_ flag
 * makes both leave the transaction open, so the group is committed together.
 */
#include "users/KvrTabX.h"

#include <spdlog/spdlog.h>

#include "users/KvrUtility.h"

namespace quarzel::users {

namespace {
// User 0 is bound as null, which the statements can match because they compare with IS NOT
// DISTINCT FROM; a plain = is never true for null.
void SetUtente(db::Query& q, int user) {
    if (user == 0)
        q.SetNull("UTENTE");
    else
        q.SetInteger("UTENTE", user);
}
}  // namespace

TKvrTabX::~TKvrTabX() {
    // An exception leaving a destructor would end the program, so a failed commit is only logged.
    try {
        if (updating_) EndUpdate();
    } catch (const std::exception& e) {
        spdlog::error("TABX: ending the update: {}", e.what());
    }
}

db::Transaction& TKvrTabX::Transazione() {
    if (!transaction_) transaction_ = std::make_unique<db::Transaction>(Database);
    return *transaction_;
}

std::string TKvrTabX::Leggi(const std::string& name, int user, const char* column) {
    db::Transaction& t = Transazione();
    if (!updating_) t.Start();
    if (!read_)
        read_ = std::make_unique<db::Query>(t,
                                            "SELECT\n  TESTO,\n  MEMO\nFROM\n  TABX\nWHERE\n  NOME=:NOME\n  AND\n"
                                            "  UTENTE IS NOT DISTINCT FROM :UTENTE");
    read_->SetString("NOME", name);
    SetUtente(*read_, user);
    read_->Open();
    std::string value = read_->Eof() ? std::string() : read_->FieldByName(column).AsString();
    read_->Close();
    if (!updating_) t.Rollback();
    return value;
}

std::string TKvrTabX::GetParametroTesto(const std::string& name, int user) { return Leggi(name, user, "TESTO"); }
std::string TKvrTabX::GetParametroMemo(const std::string& name, int user) { return Leggi(name, user, "MEMO"); }

void TKvrTabX::Scrivi(std::unique_ptr<db::Query>& statement, const char* column, const std::string& name,
                      const std::string& value, int user) {
    db::Transaction& t = Transazione();
    if (!updating_) t.Start();
    // The column name is part of the SQL text, so a cached statement serves one column only, and
    // callers must pair the same member with the same column.
    if (!statement)
        statement = std::make_unique<db::Query>(
            t, std::string("MERGE INTO TABX A\nUSING(\n  SELECT\n    CAST(:NOME AS VARCHAR(64)) AS NOME\n  FROM\n"
                           "    RDB$DATABASE\n) B ON\nA.NOME=B.NOME\nAND\nA.UTENTE IS NOT DISTINCT FROM :UTENTE\n"
                           "WHEN MATCHED THEN UPDATE SET\nA.") +
                   column + "=:VALORE\nWHEN NOT MATCHED THEN INSERT(\nCODICE,\nNOME,\n" + column +
                   ",\nUTENTE\n)\nVALUES(\nGEN_ID(CODICETABXCOUNTER,1),\n:NOME,\n:VALORE,\n:UTENTE\n)");
    // The value is bound as a parameter, so the doubling reaches the column: l'uva is stored as
    // l''uva, and Leggi returns it that way.
    statement->SetString("NOME", name).SetString("VALORE", SostituisciApice(value, "''"));
    SetUtente(*statement, user);
    try {
        statement->ExecSQL();
    } catch (...) {
        if (!updating_) t.Commit();
        throw;
    }
    if (!updating_) t.Commit();
}

void TKvrTabX::SetParametroTesto(const std::string& name, const std::string& value, int user) {
    Scrivi(writeText_, "TESTO", name, value, user);
}

void TKvrTabX::SetParametroMemo(const std::string& name, const std::string& value, int user) {
    Scrivi(writeMemo_, "MEMO", name, value, user);
}

void TKvrTabX::BeginUpdate() {
    Transazione().Start();
    updating_ = true;
}

void TKvrTabX::EndUpdate() {
    // Cleared before the commit, so that if Commit throws the destructor does not end the update a
    // second time.
    updating_ = false;
    Transazione().Commit();
}

}  // namespace quarzel::users
