#pragma once
// One SQL statement with named parameters, run in a transaction, its rows
// read one at a time with columns by name.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/Firebird.h"
#include "db/NamedParams.h"
#include "db/Value.h"

namespace quarzel::db {

class Connection;
class Transaction;

class Query {
public:
    explicit Query(Transaction& transaction, std::string_view sql = {});
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // New SQL text: closes and unprepares, and forgets the parameter values.
    void SetSQL(std::string_view sql);
    const std::string& SQL() const { return sql_; }

    // Parameter values by name (without regard to case); a name used twice
    // in the text takes the value at both places.
    Query& SetParam(std::string_view name, Value value);
    Query& SetString(std::string_view name, std::string value) { return SetParam(name, Value::Text(std::move(value))); }
    Query& SetInteger(std::string_view name, std::int64_t value) { return SetParam(name, Value::Integer(value)); }
    Query& SetDouble(std::string_view name, double value) { return SetParam(name, Value::Float(value)); }
    Query& SetDate(std::string_view name, TDateTime value) { return SetParam(name, Value::Date(value)); }
    Query& SetTimestamp(std::string_view name, TDateTime value) { return SetParam(name, Value::Timestamp(value)); }
    Query& SetNull(std::string_view name) { return SetParam(name, Value::Null()); }

    void Prepare();
    // Runs the statement and stands on its first row (Eof when none). A
    // statement that is no SELECT runs once; its returned values, if any,
    // are the one row. Starts the transaction when it is not active.
    void Open();
    bool Eof() const { return eof_; }
    void Next();
    void Close();  // closes the cursor; the statement stays prepared
    // Runs a statement that returns no rows.
    void ExecSQL();
    std::int64_t RowsAffected();

    std::size_t FieldCount() const { return columns_.size(); }
    const std::string& FieldName(std::size_t i) const { return columns_.at(i).name; }
    const Value& Field(std::size_t i) const { return row_.at(i); }
    bool HasField(std::string_view name) const;
    // Raises EDatabaseError for a column the statement does not return.
    const Value& FieldByName(std::string_view name) const;

    Transaction& Tran() const;

private:
    friend class Connection;
    friend class Transaction;
    struct Column {
        std::string name;
        unsigned type, subType, length, offset, nullOffset, charset;
        int scale;
    };
    void Unprepare();    // the connection closes
    void CloseCursor();  // the transaction ends
    void Execute(bool wantRows);
    bool WidenOverlongTexts();
    void BuildInput(Firebird::IMessageMetadata*& meta, std::vector<unsigned char>& buffer);
    void ReadRow();
    std::string ReadBlob(const unsigned char* id);

    Connection* connection_;
    Transaction* transaction_;
    std::string sql_;
    PositionalSql positional_;
    std::string prepared_;  // the text prepared: positional_.sql, or a widened form of it
    std::vector<std::pair<std::string, Value>> params_;
    Firebird::IStatement* statement_ = nullptr;
    Firebird::IMessageMetadata* inMeta_ = nullptr;
    Firebird::IMessageMetadata* outMeta_ = nullptr;
    Firebird::IResultSet* cursor_ = nullptr;
    std::vector<Column> columns_;
    std::vector<unsigned char> outBuffer_;
    std::vector<Value> row_;
    bool eof_ = true;
};

}  // namespace quarzel::db
