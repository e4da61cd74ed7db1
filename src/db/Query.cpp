/*
 * Runs one SQL statement with named parameters inside a Transaction and hands out its rows as
 * Value objects. SetSQL makes the text positional and SetParam collects values. Open and ExecSQL
 * both go through Execute, which prepares when needed, widens text parameters, builds the input
 * message and runs the statement. Open loads the first row at once, Next loads the following ones,
 * and eof_ tells when none is left. Each raw row arrives in outBuffer_ and is decoded into row_ by
 * the offsets in columns_.
 */
#include "db/Query.h"

#include <ibase.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "db/Connection.h"
#include "db/Transaction.h"
#include "platform/Text.h"

namespace quarzel::db {

namespace {

// Firebird counts dates from 17/11/1858, TDateTime from 30/12/1899.
constexpr int kIscDateOffset = 15018;
// 86400 seconds times 10000.
constexpr double kIscTimeUnits = 864000000.0;  // 1/10000 s in a day
constexpr std::size_t kMaxVarchar = 32000;     // bytes; longer texts go as blobs

ISC_DATE ToIscDate(TDateTime d) { return static_cast<ISC_DATE>(std::floor(d)) + kIscDateOffset; }
ISC_TIME ToIscTime(TDateTime d) {
    double frac = d - std::floor(d);
    auto t = static_cast<long long>(std::llround(frac * kIscTimeUnits));
    // Rounding just before midnight can reach 864000000, a full day, which is not a valid time; it
    // is held at 863999999.
    return static_cast<ISC_TIME>(std::min<long long>(t, static_cast<long long>(kIscTimeUnits) - 1));
}

template <class T>
T Load(const unsigned char* p) {
    T v;
    // Copied byte by byte because a field in a message buffer need not be aligned for T.
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void Store(unsigned char* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

// The transaction and the connection keep plain pointers to this object, so it must stay at its
// address until the destructor takes it off both lists.
Query::Query(Transaction& transaction, std::string_view sql)
    : connection_(transaction.connection_), transaction_(&transaction) {
    transaction_->queries_.push_back(this);
    if (connection_) connection_->queries_.push_back(this);
    if (!sql.empty()) SetSQL(sql);
}

Query::~Query() {
    // Done while the pointers are still set, so the cursor and statement are freed before the
    // query leaves the lists.
    Unprepare();
    if (transaction_) std::erase(transaction_->queries_, this);
    if (connection_) std::erase(connection_->queries_, this);
}

Transaction& Query::Tran() const {
    if (!transaction_) throw EDatabaseError("Query without a transaction");
    return *transaction_;
}

void Query::SetSQL(std::string_view sql) {
    Unprepare();
    sql_ = std::string(sql);
    positional_ = ToPositional(sql_);
    prepared_ = positional_.sql;
    // Values belong to the old text's names, so new text starts without any.
    params_.clear();
}

// One value serves every place where the name stands in the SQL. Setting it again replaces the
// value and keeps the prepared statement, so a query can be run repeatedly with different values.
Query& Query::SetParam(std::string_view name, Value value) {
    for (auto& [n, v] : params_)
        if (text::SameText(n, name)) {
            v = std::move(value);
            return *this;
        }
    bool known = false;
    for (const auto& n : positional_.names) known = known || text::SameText(n, name);
    // Refused here because BuildInput goes by the statement's own names and would silently ignore
    // a misspelt one.
    if (!known) throw EDatabaseError("Parameter '" + std::string(name) + "' not found");
    params_.emplace_back(std::string(name), std::move(value));
    return *this;
}

void Query::Prepare() {
    // Makes repeated execution cheap: the statement stays until Unprepare, which SetSQL calls.
    if (statement_) return;
    if (sql_.empty()) throw EDatabaseError("Empty query");
    if (!connection_) throw EDatabaseError("Query without a connection");
    Transaction& t = Tran();
    t.Start();
    fb::Status st;
    statement_ = connection_->Attachment()->prepare(&st, t.Handle(), 0, prepared_.c_str(), 3,
                                                     Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    if (st.Failed()) {
        // Unprepare frees whatever is not null, so a failed prepare must leave null here.
        statement_ = nullptr;
        st.Check();
    }
    inMeta_ = statement_->getInputMetadata(&st);
    st.Check();
    outMeta_ = statement_->getOutputMetadata(&st);
    st.Check();
    unsigned count = outMeta_->getCount(&st);
    columns_.clear();
    for (unsigned i = 0; i < count; ++i) {
        Column c;
        c.name = outMeta_->getAlias(&st, i);
        // The lowest bit only says that the column may be null. Clearing it turns 449 into 448,
        // SQL_VARYING, so ReadRow needs one case per type.
        c.type = outMeta_->getType(&st, i) & ~1u;
        c.subType = static_cast<unsigned>(outMeta_->getSubType(&st, i));
        c.length = outMeta_->getLength(&st, i);
        c.offset = outMeta_->getOffset(&st, i);
        c.nullOffset = outMeta_->getNullOffset(&st, i);
        c.charset = outMeta_->getCharSet(&st, i);
        c.scale = outMeta_->getScale(&st, i);
        st.Check();
        columns_.push_back(std::move(c));
    }
    // Room for a single row; each fetch overwrites the one before.
    outBuffer_.assign(outMeta_->getMessageLength(&st), 0);
    st.Check();
    // Kept the same size as columns_, since FieldByName uses one index for both.
    row_.assign(columns_.size(), Value());
}

// Works in two passes: the first describes each input by the type of its value, the second writes
// the values at the offsets that this description yields. The database then converts to the
// column's type. The metadata is handed out through the reference before the buffer is filled, so
// that Execute can release it if a later step raises.
void Query::BuildInput(Firebird::IMessageMetadata*& meta, std::vector<unsigned char>& buffer) {
    fb::Status st;
    unsigned count = inMeta_->getCount(&st);
    st.Check();
    std::vector<const Value*> values(count, nullptr);
    static const Value null;
    for (unsigned i = 0; i < count; ++i) {
        const std::string& name = i < positional_.names.size() ? positional_.names[i] : std::string();
        // A parameter that was never set is sent as null.
        values[i] = &null;
        for (const auto& [n, v] : params_)
            if (text::SameText(n, name)) values[i] = &v;
    }
    Firebird::IMetadataBuilder* b = inMeta_->getBuilder(&st);
    st.Check();
    for (unsigned i = 0; i < count && !st.Failed(); ++i) {
        const Value& v = *values[i];
        switch (v.GetType()) {
            // A null has no type of its own, so the described type is kept and only marked
            // nullable. The + 1 in the cases below sets the same bit.
            case Value::Type::Null: b->setType(&st, i, inMeta_->getType(&st, i) | 1); break;
            case Value::Type::Integer:
                b->setType(&st, i, SQL_INT64 + 1);
                b->setLength(&st, i, sizeof(ISC_INT64));
                // Firebird's scale is a negative power of ten: 12.34 held as 1234 with scale 2 is
                // sent with scale -2.
                b->setScale(&st, i, -v.Scale());
                break;
            case Value::Type::Float:
                b->setType(&st, i, SQL_DOUBLE + 1);
                b->setLength(&st, i, sizeof(double));
                b->setScale(&st, i, 0);
                break;
            case Value::Type::Text:
                if (v.RawText().size() <= kMaxVarchar) {
                    b->setType(&st, i, SQL_VARYING + 1);
                    // At least one byte, so that an empty text still gets a valid length; its real
                    // length of 0 goes into the buffer.
                    b->setLength(&st, i, static_cast<unsigned>(std::max<std::size_t>(1, v.RawText().size())));
                } else {
                    b->setType(&st, i, SQL_BLOB + 1);
                    b->setSubType(&st, i, 1);
                    b->setLength(&st, i, sizeof(ISC_QUAD));
                }
                // The bytes are in the connection's character set, which may differ from the
                // column's.
                b->setCharSet(&st, i, connection_->CharsetId());
                b->setScale(&st, i, 0);
                break;
            case Value::Type::Date:
                b->setType(&st, i, SQL_TYPE_DATE + 1);
                b->setLength(&st, i, sizeof(ISC_DATE));
                break;
            case Value::Type::Time:
                b->setType(&st, i, SQL_TYPE_TIME + 1);
                b->setLength(&st, i, sizeof(ISC_TIME));
                break;
            case Value::Type::Timestamp:
                b->setType(&st, i, SQL_TIMESTAMP + 1);
                b->setLength(&st, i, sizeof(ISC_TIMESTAMP));
                break;
            case Value::Type::Boolean:
                b->setType(&st, i, SQL_BOOLEAN + 1);
                b->setLength(&st, i, 1);
                break;
        }
    }
    if (st.Failed()) {
        // Check raises, so the builder is released before it.
        b->release();
        st.Check();
    }
    meta = b->getMetadata(&st);
    b->release();
    st.Check();
    buffer.assign(meta->getMessageLength(&st), 0);
    for (unsigned i = 0; i < count; ++i) {
        const Value& v = *values[i];
        unsigned char* p = buffer.data() + meta->getOffset(&st, i);
        // In a message -1 marks a null and 0 a value.
        Store<short>(buffer.data() + meta->getNullOffset(&st, i), v.IsNull() ? -1 : 0);
        switch (v.GetType()) {
            case Value::Type::Null: break;
            case Value::Type::Integer: Store<ISC_INT64>(p, v.RawInteger()); break;
            case Value::Type::Float: Store<double>(p, v.RawFloat()); break;
            case Value::Type::Text: {
                const std::string& s = v.RawText();
                if (s.size() <= kMaxVarchar) {
                    // A VARYING field is a two-byte length followed by the bytes, which is why the
                    // text is copied to p + 2.
                    Store<unsigned short>(p, static_cast<unsigned short>(s.size()));
                    std::memcpy(p + 2, s.data(), s.size());
                } else {
                    ISC_QUAD id{};
                    // The message carries only the blob's id. The blob is created in the
                    // transaction that runs the statement, as its id is of use only there.
                    Firebird::IBlob* blob = connection_->Attachment()->createBlob(&st, Tran().Handle(), &id, 0, nullptr);
                    st.Check();
                    // Sent in pieces: 70000 bytes go as 32768, 32768 and 4464.
                    for (std::size_t off = 0; off < s.size() && !st.Failed(); off += 32768)
                        blob->putSegment(&st, static_cast<unsigned>(std::min<std::size_t>(32768, s.size() - off)),
                                         s.data() + off);
                    if (st.Failed()) {
                        blob->cancel(&st);
                        st.Check();
                    }
                    blob->close(&st);
                    st.Check();
                    Store<ISC_QUAD>(p, id);
                }
                break;
            }
            case Value::Type::Date: Store<ISC_DATE>(p, ToIscDate(v.RawFloat())); break;
            case Value::Type::Time: Store<ISC_TIME>(p, ToIscTime(v.RawFloat())); break;
            case Value::Type::Timestamp: Store<ISC_TIMESTAMP>(p, ISC_TIMESTAMP{ToIscDate(v.RawFloat()), ToIscTime(v.RawFloat())}); break;
            case Value::Type::Boolean: *p = v.RawInteger() ? 1 : 0; break;
        }
    }
    st.Check();
}

// A text parameter is described by where it stands: compared with a
// VARCHAR(6) column it is a VARCHAR(6), and a longer value would fail with a
// truncation error where the same value written as a literal simply does not
// match. Such a parameter is given room for its value, CAST(? AS VARCHAR(n)),
// so that comparisons behave as with literals and assignments to a shorter
// column still fail as they must.
bool Query::WidenOverlongTexts() {
    fb::Status st;
    unsigned count = inMeta_->getCount(&st);
    st.Check();
    // Filled in rising order of position, which the replacement below relies on.
    std::vector<std::pair<std::size_t, std::size_t>> widen;  // position, bytes
    for (unsigned i = 0; i < count && i < positional_.names.size(); ++i) {
        unsigned type = inMeta_->getType(&st, i) & ~1u;
        if (type != SQL_TEXT && type != SQL_VARYING) continue;
        for (const auto& [n, v] : params_)
            if (text::SameText(n, positional_.names[i]) && v.GetType() == Value::Type::Text) {
                // Lengths count characters; the described length is in bytes
                // of the parameter's character set, and no VARCHAR holds more
                // than 32765 bytes.
                unsigned cs = inMeta_->getCharSet(&st, i);
                // Brings the described bytes back to characters: a VARCHAR(6) in UTF8 is described
                // as 24 bytes, and 24 / 4 is 6. Id 3, UNICODE_FSS, takes three bytes for each
                // character.
                std::size_t capacity = inMeta_->getLength(&st, i) / (cs == 4 ? 4 : cs == 3 ? 3 : 1);
                std::size_t chars = v.RawText().size();
                // Counts every byte except UTF-8 continuation bytes, whose top bits are 10, so an
                // accented letter stored in two bytes counts once.
                if (connection_->CharsetId() == 4)
                    chars = static_cast<std::size_t>(std::count_if(v.RawText().begin(), v.RawText().end(),
                                                                   [](char c) { return (c & 0xC0) != 0x80; }));
                std::size_t bytesPerChar = connection_->CharsetId() == 4 ? 4 : 1;
                // With four bytes for each character the limit allows 8191 characters. A longer
                // text keeps its plain mark.
                if (chars > capacity && chars * bytesPerChar <= 32765) widen.emplace_back(i, chars);
            }
    }
    st.Check();
    if (widen.empty()) return false;
    // With id 0 there is no character set to name, so the cast leaves the clause out.
    std::string charset = connection_->CharsetId() == 0 ? "" : " CHARACTER SET " + connection_->Params().charset;
    std::string sql = positional_.sql;
    // Goes from the last mark to the first, because each replacement lengthens the text and would
    // shift the offsets after it. A nine-character value turns ? into CAST(? AS VARCHAR(9)
    // CHARACTER SET UTF8).
    for (auto it = widen.rbegin(); it != widen.rend(); ++it)
        sql.replace(positional_.offsets[it->first], 1,
                    "CAST(? AS VARCHAR(" + std::to_string(it->second) + ")" + charset + ")");
    // The old statement must be freed first, or Prepare would return at once. params_ is
    // untouched, so the values survive the new prepare.
    Unprepare();
    prepared_ = std::move(sql);
    Prepare();
    return true;
}

// The order matters: an open cursor is closed before the statement runs again, and the input
// metadata must exist before the texts are measured against it. The input message is built last,
// since widening replaces that metadata.
void Query::Execute(bool wantRows) {
    Close();
    Prepare();
    WidenOverlongTexts();
    Transaction& t = Tran();
    t.Start();
    fb::Status st;
    Firebird::IMessageMetadata* meta = nullptr;
    std::vector<unsigned char> input;
    try {
        BuildInput(meta, input);
    } catch (...) {
        // BuildInput may raise after it has handed out the metadata, which then belongs to this
        // method.
        if (meta) meta->release();
        throw;
    }
    unsigned type = statement_->getType(&st);
    bool select = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
    if (select) {
        cursor_ = statement_->openCursor(&st, t.Handle(), meta, input.data(), outMeta_, 0);
        // Released before the status is looked at, so that an error does not leak it.
        meta->release();
        if (st.Failed()) {
            // A null cursor tells Next and CloseCursor that there is nothing open.
            cursor_ = nullptr;
            st.Check();
        }
        // Open fetches the first row here, so fields can be read straight away and an empty result
        // shows as eof_. ExecSQL on a select opens the cursor and closes it without fetching.
        if (wantRows) {
            eof_ = false;
            Next();
        } else {
            Close();
        }
        return;
    }
    // A statement that is not a select but has columns, such as INSERT with RETURNING, delivers
    // its single row directly into outBuffer_ without a cursor.
    bool returns = !columns_.empty();
    statement_->execute(&st, t.Handle(), meta, input.data(), returns ? outMeta_ : nullptr,
                        returns ? outBuffer_.data() : nullptr);
    meta->release();
    st.Check();
    // Only Open exposes the returned row; after ExecSQL eof_ stays true.
    eof_ = !(returns && wantRows);
    if (!eof_) ReadRow();
}

void Query::Open() { Execute(true); }
void Query::ExecSQL() { Execute(false); }

// Without a cursor there is no further row, so the single row of a RETURNING statement ends here
// on the first call.
void Query::Next() {
    if (!cursor_) {
        eof_ = true;
        return;
    }
    fb::Status st;
    int r = cursor_->fetchNext(&st, outBuffer_.data());
    st.Check();
    if (r == Firebird::IStatus::RESULT_OK) {
        ReadRow();
        return;
    }
    // The end of the rows closes the cursor at once. row_ still holds the last row's values, so
    // callers must go by eof_.
    Close();
}

void Query::ReadRow() {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const Column& c = columns_[i];
        const unsigned char* p = outBuffer_.data() + c.offset;
        // Tested before the type, because a null field's bytes mean nothing; even a column of an
        // unreadable type passes while it is null.
        if (Load<short>(outBuffer_.data() + c.nullOffset) != 0 || c.type == SQL_NULL) {
            row_[i] = Value::Null();
            continue;
        }
        switch (c.type) {
            case SQL_TEXT: {
                // CHAR has no length of its own and fills the whole column, so spaces that were
                // really stored at the end are lost too.
                std::string s(reinterpret_cast<const char*>(p), c.length);
                while (!s.empty() && s.back() == ' ') s.pop_back();  // CHAR is padded
                row_[i] = Value::Text(std::move(s));
                break;
            }
            case SQL_VARYING:
                row_[i] = Value::Text(std::string(reinterpret_cast<const char*>(p + 2), Load<unsigned short>(p)));
                break;
            // The sign of the scale is turned back, the reverse of BuildInput: 1234 with scale -2
            // becomes a Value with scale 2, that is 12.34.
            case SQL_SHORT: row_[i] = Value::Integer(Load<short>(p), -c.scale); break;
            case SQL_LONG: row_[i] = Value::Integer(Load<ISC_LONG>(p), -c.scale); break;
            case SQL_INT64: row_[i] = Value::Integer(Load<ISC_INT64>(p), -c.scale); break;
            case SQL_FLOAT: row_[i] = Value::Float(Load<float>(p)); break;
            case SQL_DOUBLE:
            case SQL_D_FLOAT: row_[i] = Value::Float(Load<double>(p)); break;
            // The reverse of ToIscDate: 60018 - 15018 is 45000.
            case SQL_TYPE_DATE: row_[i] = Value::Date(Load<ISC_DATE>(p) - kIscDateOffset); break;
            case SQL_TYPE_TIME: row_[i] = Value::Time(Load<ISC_TIME>(p) / kIscTimeUnits); break;
            case SQL_TIMESTAMP: {
                auto ts = Load<ISC_TIMESTAMP>(p);
                // The fraction is added to the day even before the origin, matching the floor in
                // ToIscDate: day -2 and 0.75 give -1.25.
                row_[i] = Value::Timestamp((ts.timestamp_date - kIscDateOffset) + ts.timestamp_time / kIscTimeUnits);
                break;
            }
            case SQL_BOOLEAN: row_[i] = Value::Boolean(*p != 0); break;
            // The row holds only an id, so the content is fetched now, while the transaction that
            // can open it is at hand.
            case SQL_BLOB: row_[i] = Value::Text(ReadBlob(p)); break;
            default: throw EDatabaseError("Column " + c.name + " has a type this server does not read");
        }
    }
}

std::string Query::ReadBlob(const unsigned char* id) {
    ISC_QUAD quad = Load<ISC_QUAD>(id);
    fb::Status st;
    Firebird::IBlob* blob = connection_->Attachment()->openBlob(&st, Tran().Handle(), &quad, 0, nullptr);
    st.Check();
    std::string out;
    char buf[32768];
    for (;;) {
        unsigned len = 0;
        int r = blob->getSegment(&st, sizeof buf, buf, &len);
        // RESULT_SEGMENT means that the buffer was too small for the segment and the rest comes
        // with the next call; both results carry len valid bytes. Any other result, end or error,
        // leaves the loop.
        if (r == Firebird::IStatus::RESULT_OK || r == Firebird::IStatus::RESULT_SEGMENT) {
            out.append(buf, len);
            continue;
        }
        break;
    }
    if (st.Failed()) {
        // A second status, because closing with the first would overwrite the read error that is
        // about to be raised.
        fb::Status ignore;
        blob->close(&ignore);
        if (ignore.Failed()) blob->release();
        st.Check();
    }
    blob->close(&st);
    st.Check();
    return out;
}

void Query::Close() {
    eof_ = true;
    // The statement stays prepared, so the query can be opened again without a new prepare.
    CloseCursor();
}

void Query::CloseCursor() {
    if (!cursor_) return;
    fb::Status st;
    cursor_->close(&st);
    // A successful close already gives up the interface, so release is called only when it failed.
    if (st.Failed()) cursor_->release();  // the transaction or connection is gone: drop it
    cursor_ = nullptr;
}

std::int64_t Query::RowsAffected() {
    // The number comes from the statement itself, so it must be read before Unprepare or SetSQL
    // frees it.
    if (!statement_) return 0;
    fb::Status st;
    auto n = statement_->getAffectedRecords(&st);
    st.Check();
    return static_cast<std::int64_t>(n);
}

bool Query::HasField(std::string_view name) const {
    for (const auto& c : columns_)
        if (text::SameText(c.name, name)) return true;
    return false;
}

// When two columns share a name the first one wins. The reference points into row_: the next fetch
// changes its value and Unprepare ends its life.
const Value& Query::FieldByName(std::string_view name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (text::SameText(columns_[i].name, name)) return row_[i];
    throw EDatabaseError("Field '" + std::string(name) + "' not found");
}

// Frees from the inside out: cursor, metadata, then statement. Every pointer is set to null, so it
// may be called repeatedly, as Connection::EndWork and the destructor do. The SQL text and the
// parameter values remain, which lets a later Prepare build the statement again.
void Query::Unprepare() {
    CloseCursor();
    eof_ = true;
    if (inMeta_) inMeta_->release();
    if (outMeta_) outMeta_->release();
    inMeta_ = outMeta_ = nullptr;
    if (statement_) {
        fb::Status st;
        statement_->free(&st);
        if (st.Failed()) statement_->release();
        statement_ = nullptr;
    }
    columns_.clear();
    row_.clear();
}

}  // namespace quarzel::db
