// quarzel-dbinit: creates a Firebird database (page size 4096, dialect 3,
// character set UTF8) unless it exists, and runs SQL scripts in it.
//
//   quarzel-dbinit [--user U] [--password P] DATABASE [SCRIPT...]
//
// DATABASE is a local path (embedded engine) or host:path. Used to build the
// demo installation from db/schema and demo/.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/Script.h"

int main(int argc, char** argv) {
    using namespace quarzel;
    db::ConnectParams params{"", "SYSDBA", "quillomby", "UTF8"};
    std::vector<std::string> scripts;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--user" && i + 1 < argc)
            params.user = argv[++i];
        else if (a == "--password" && i + 1 < argc)
            params.password = argv[++i];
        else if (params.database.empty())
            params.database = a;
        else
            scripts.push_back(a);
    }
    if (params.database.empty()) {
        std::cerr << "usage: quarzel-dbinit [--user U] [--password P] DATABASE [SCRIPT...]\n";
        return 2;
    }
    try {
        db::Connection connection;
        try {
            connection.Open(params);
        } catch (const db::EIBInterBaseError&) {
            connection.Create(params);
        }
        for (const auto& file : scripts) {
            std::ifstream in(file, std::ios::binary);
            if (!in) throw std::runtime_error("cannot read " + file);
            std::stringstream text;
            text << in.rdbuf();
            db::RunScript(connection, text.str());
        }
        connection.Close();
    } catch (const std::exception& e) {
        std::cerr << "quarzel-dbinit: " << params.database << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
