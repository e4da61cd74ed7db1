// Every schema file of the project builds a database.
#include <gtest/gtest.h>

#include "support/TestDatabases.h"

namespace quarzel::test {
namespace {

TEST(Schemas, EachDatabaseBuildsFromItsFiles) {
    // Each inner list is the set of files that together build one database.
    const std::vector<std::vector<std::string>> databases = {
        {"users.sql", "users-languages.sql"}, {"tabx.sql", "warehouse.sql"}, {"documents.sql"},
        {"crm.sql"},                          {"dispenser.sql"},
    };
    TempDir dir;
    int n = 0;
    for (const auto& files : databases) {
        // The counter gives each database its own file name, since they share one directory.
        TestDatabase database(dir, "db" + std::to_string(n++) + ".fdb", files, DbMode::Embedded);
        // System flag 0 selects user tables and views; a count of "0" means the scripts created
        // none.
        EXPECT_NE(database.Scalar("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0"), "0") << files[0];
    }
}

}  // namespace
}  // namespace quarzel::test
