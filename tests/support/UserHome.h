#pragma once
// A home directory with a terminal INI file, a user database and one
// company warehouse archive, filled with a few users, companies, screen
// texts and function-key rules. Databases are embedded or on the test
// Firebird server (see TestDatabases.h).
//
// Users (CODICE, NOMEUTENTE, PWDUTENTE, DITTA):
//   1 mario   segreto  MAGAZZINO SUD   languages 1 and 2; companies
//                                      MAGAZZINO SUD, VECCHIA <INATTIVA>, Società Nord
//   2 Luca    pw       MAGAZZINO SUD   } the same name in two cases,
//   3 LUCA    pw       Società Nord    } the same password
//   4 anna    anna     (none)          no languages, no companies
#include <memory>
#include <string>

#include "support/ServerProcess.h"
#include "support/TestDatabases.h"

namespace quarzel::test {

class UserHome {
public:
    // With languages: UTENTI has LINGUA1 and LINGUA2.
    explicit UserHome(const TempDir& home, bool languages = true);

    const std::filesystem::path& Home() const { return home_; }
    TestDatabase& Users() { return *users_; }
    TestDatabase& Archive() { return *archive_; }
    std::string ArchiveSetting() const;  // the "Archivio" value in the users' settings

private:
    std::filesystem::path home_;
    std::unique_ptr<TempDir> dbDir_;
    std::unique_ptr<TestDatabase> users_;
    std::unique_ptr<TestDatabase> archive_;
};

}  // namespace quarzel::test
