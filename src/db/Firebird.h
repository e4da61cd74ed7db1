#pragma once
// The Firebird client library as the db layer uses it: its interfaces, the
// status vector, and the error kind every database failure is raised as.
#include <firebird/Interface.h>

#include <cstdint>
#include <string>

#include "platform/Errors.h"

namespace quarzel::db {

// A failure reported by Firebird, with its own message and codes.
class EIBInterBaseError : public Exception {
public:
    EIBInterBaseError(const std::string& message, int sqlCode, std::intptr_t gdsCode, std::string sqlState,
                      bool connectionLost = false)
        : Exception(message),
          sqlCode_(sqlCode),
          gdsCode_(gdsCode),
          sqlState_(std::move(sqlState)),
          connectionLost_(connectionLost) {}
    std::string_view Kind() const noexcept override { return "EIBInterBaseError"; }
    int SQLCode() const noexcept { return sqlCode_; }
    std::intptr_t IBErrorCode() const noexcept { return gdsCode_; }  // the gds code, e.g. 335544336
    const std::string& SQLState() const noexcept { return sqlState_; }
    // The connection to the database was lost (network error, server or
    // database shut down, attachment killed): the statement may or may not
    // have reached the database, and nothing more can be done on it.
    bool ConnectionLost() const noexcept { return connectionLost_; }

private:
    int sqlCode_;
    std::intptr_t gdsCode_;
    std::string sqlState_;
    bool connectionLost_;
};

// Whether `e` says that a database connection was lost. Such a failure is
// never an answer of the database about the data (a refusal): callers that
// turn database errors into refusals let it through.
bool IsLostConnection(const std::exception& e) noexcept;

// A misuse of the db layer by its caller (a column or parameter that does
// not exist, a query without SQL).
QUARZEL_ERROR_KIND(EDatabaseError, Exception);

namespace fb {

Firebird::IMaster* Master();
Firebird::IUtil* Util();
Firebird::IProvider* Provider();

// A status vector for one call sequence; Check() raises its error.
class Status {
public:
    Status();
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    Firebird::CheckStatusWrapper* operator&() { return &wrapper_; }
    bool Failed() const;
    void Check();  // raises EIBInterBaseError when the last call failed
    void Clear() { wrapper_.init(); }

private:
    Firebird::CheckStatusWrapper wrapper_;
};

[[noreturn]] void Raise(Firebird::CheckStatusWrapper& status);

// How many errors so far said that a connection to a database was lost
// (network error, server or database shut down, attachment killed).
std::uint64_t LostConnections();

// Ends the client library's work at process end: closes what the embedded
// engine still holds open.
void Shutdown();

// The Firebird id of a connection character set name (UTF8 4, NONE 0, ...), or 0.
unsigned CharsetId(const std::string& name);

}  // namespace fb
}  // namespace quarzel::db
