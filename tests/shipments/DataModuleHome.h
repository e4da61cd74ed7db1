/*
 * Prepares the databases, the INI file and the environment, but leaves creating the data module to
 * each test, which can first change the settings or add parameters. Ini replaces the whole
 * settings file, and Creazione turns a failed creation into its message.
 */
#pragma once
// A home with a user database and a shipment database for the shipment
// side's data module: user 3 "ufficio" of company SPEDIZIONI names the
// shipment database as its "Archivio"; system parameters go in its TABX.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/Errors.h"
#include "platform/Settings.h"
#include "shipments/data/DMFerrant.h"
#include "support/TestDatabases.h"

namespace quarzel::shipments {

struct DataModuleTest : ::testing::Test {
    DataModuleTest()
        : users(dir, "utenti.fdb", {"users.sql"}, test::DbMode::Embedded),
          shipments(dir, "spedizioni.fdb", {"tabx.sql", "ferrant.sql"}, test::DbMode::Embedded) {
        // One company is complete, one lacks its archive and one names an archive in a folder that
        // does not exist, for the creation failures.
        users.Run("INSERT INTO UTENTI (CODICE, NOMEUTENTE, DITTA) VALUES (3, 'ufficio', 'ALTRA');\n"
                  "INSERT INTO TABDEVAZID VALUES (3, 'SPEDIZIONI', 'Archivio', '" + shipments.Path() + "', 1);\n"
                  "INSERT INTO TABDEVAZID VALUES (3, 'SPEDIZIONI', 'Directory bin', 'C:\\QUARZEL\\BIN\\', 2);\n"
                  "INSERT INTO TABDEVAZID VALUES (3, 'SENZA ARCHIVIO', 'Directory bin', '/opt/quarzel/bin/', 1);\n"
                  "INSERT INTO TABDEVAZID VALUES (3, 'ARCHIVIO SBAGLIATO', 'Archivio', '" + dir.Path().string() +
                  "/nessuna/spedizioni.fdb', 1);\n");
        env.home = dir.Path();
        env.database.password = "masterkey";
        Ini("3", "SPEDIZIONI");
    }
    void Ini(const std::string& utente, const std::string& ditta) {
        dir.Write("ParametriQuarzelFerrant.ini", "[CONFIG]\r\nPorta=8080\r\nUtente=" + utente + "\r\nDitta=" + ditta +
                                                     "\r\nPercorsoDatabase=" + users.Path() + "\r\n");
    }
    // Adds a row without replacing any, so one name can have both a global value and a user's own.
    void Parametro(const std::string& nome, const std::string& testo, const char* utente = "NULL") {
        shipments.Run("INSERT INTO TABX (CODICE, NOME, TESTO, UTENTE) VALUES (GEN_ID(CODICETABXCOUNTER, 1), '" + nome +
                      "', '" + testo + "', " + utente + ");\n");
    }
    // Gives "" on success; the new module is dropped at once.
    std::string Creazione() {
        try {
            CreaDataModuleFerrant(env);
            return "";
        } catch (const Exception& e) {
            return e.what();
        }
    }

    // Declared first because the databases are created inside it, and so removed after them.
    test::TempDir dir;
    test::TestDatabase users, shipments;
    platform::ServerEnvironment env;
};

}  // namespace quarzel::shipments
