/*
 * Builds the fixture home used by the user tests: two schema-built databases, an INI file pointing
 * at the user database, and rows tying users to companies and archives. The archive has to exist
 * before the user rows are written, because its attach name goes into their settings text. The
 * databases live in a temporary directory of their own, apart from the home that holds the INI
 * file.
 */
#include "support/UserHome.h"

namespace quarzel::test {

UserHome::UserHome(const TempDir& home, bool languages) : home_(home.Path()), dbDir_(std::make_unique<TempDir>()) {
    std::vector<std::string> userSchema{"users.sql"};
    if (languages) userSchema.push_back("users-languages.sql");
    users_ = std::make_unique<TestDatabase>(*dbDir_, "utenti.fdb", userSchema);
    archive_ = std::make_unique<TestDatabase>(*dbDir_, "archivio.fdb", std::vector<std::string>{"tabx.sql", "warehouse.sql"});

    // Over TCP the INI file names the server and the path apart; embedded, the path alone is
    // enough.
    if (CurrentDbMode() == DbMode::Tcp)
        home.Write("ParametriQuarzelDovrel.ini",
                   "[CONFIG]\r\nNome Server=localhost\r\nPercorsoDatabase=" + users_->Path() + "\r\n");
    else
        home.Write("ParametriQuarzelDovrel.ini", "[CONFIG]\r\nPercorsoDatabase=" + users_->Path() + "\r\n");

    std::string a = ArchiveSetting();
    // Settings in INI form, one section per company. Only the first has Archivioqnb, so tests can
    // ask for a key that is missing elsewhere.
    std::string devazid = "[MAGAZZINO SUD]\nArchivio=" + a + "\nArchivioqnb=" + a +
                          "\n[VECCHIA <INATTIVA>]\nArchivio=" + a + "\n[Società Nord]\nArchivio=" + a + "\n";
    std::string lingue = languages ? ", LINGUA1, LINGUA2" : "";
    // The language columns and their values must appear together, or the INSERT would not match
    // its column list.
    auto row = [&](const char* values, const char* langs) {
        return "INSERT INTO UTENTI (CODICE, NOMEUTENTE, PWDUTENTE, DITTA, INFO2, DEVAZID" + lingue + ") VALUES (" +
               values + (languages ? std::string(", ") + langs : "") + ");\n";
    };
    users_->Run(row(("1, 'mario', 'segreto', 'MAGAZZINO SUD', 'I2', '" + devazid + "'").c_str(), "1, 2") +
                row(("2, 'Luca', 'pw', 'MAGAZZINO SUD', NULL, '" + devazid + "'").c_str(), "1, NULL") +
                row("3, 'LUCA', 'pw', 'Società Nord', NULL, NULL", "2, NULL") +
                row("4, 'anna', 'anna', NULL, NULL, NULL", "NULL, NULL") +
                "INSERT INTO LINGUECOMPONENT VALUES (1, 10, 'lblCollo', 1, 'Collo');\n"
                "INSERT INTO LINGUECOMPONENT VALUES (1, 10, 'lblCollo', 2, 'Parcel');\n"
                "INSERT INTO LINGUECOMPONENT VALUES (1, 10, 'lblNota', 1, 'Perché è già là? Più giù');\n"
                "INSERT INTO LINGUECOMPONENT VALUES (1, 11, 'lblAltro', 1, 'Altra schermata');\n"
                "INSERT INTO TABDEVAZID VALUES (1, 'MAGAZZINO SUD', 'Directory bin', 'C:\\BIN', 1);\n");
    // The semicolons inside the first value are data, not ends of statements.
    archive_->Run(
        "INSERT INTO INIQNB VALUES ('1', 'ingresso;pallet;collo');\n"
        "INSERT INTO INIQNB VALUES ('2', 'USCITA');\n");
}

std::string UserHome::ArchiveSetting() const { return archive_->Name(); }

}  // namespace quarzel::test
