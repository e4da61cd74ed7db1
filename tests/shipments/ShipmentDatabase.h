#pragma once
// A shipment database of the project's schema, one connection to it and a
// unit of work on that connection, as a request of the shipment side has.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/Connection.h"
#include "db/Transaction.h"
#include "support/TestDatabases.h"

namespace quarzel::test {

struct ShipmentDatabaseTest : ::testing::Test {
    ShipmentDatabaseTest() : db(dir, "spedizioni.fdb", {"tabx.sql", "ferrant.sql"}) {
        connection.Open(db.Params());
        t = std::make_unique<db::Transaction>(connection);
    }
    // Another program's committed change, seen from a new unit of work.
    void Run(const std::string& sql) {
        t->Commit();
        db.Run(sql);
        t->Start();
    }
    // What the unit of work has written, as others see it once committed.
    std::string Scalar(const std::string& sql) {
        t->Commit();
        t->Start();
        return db.Scalar(sql);
    }

    TempDir dir;
    TestDatabase db;
    db::Connection connection;
    std::unique_ptr<db::Transaction> t;
};

}  // namespace quarzel::test
