// The attachment pool against a real engine: embedded, and as "tcp:" tests
// on the test Firebird server (where an attachment can be killed).
#include <gtest/gtest.h>

#include <thread>

#include "db/Pool.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "support/TestDatabases.h"

namespace quarzel::db {
namespace {

using namespace std::chrono_literals;

struct PoolTest : ::testing::Test {
    PoolTest() : database(dir, "pool.fdb", {"tabx.sql"}) {}
    ~PoolTest() override { DrainPool(); }

    void Pool(std::size_t maxIdle = 4, std::chrono::milliseconds idle = 60s) {
        ConfigurePool({.enabled = true, .maxIdlePerDatabase = maxIdle, .idleTimeout = idle});
    }
    static std::string Id(Connection& c) {
        Transaction t(c);
        Query q(t, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
        q.Open();
        return q.Field(0).AsString();
    }
    std::string IdOfANewConnection() {
        Connection c;
        c.Open(database.Params());
        return Id(c);
    }

    test::TempDir dir;
    test::TestDatabase database;
};

TEST_F(PoolTest, AClosedConnectionsAttachmentServesTheNextOpen) {
    Pool();
    auto before = PoolStats();
    std::string first = IdOfANewConnection();
    EXPECT_EQ(IdOfANewConnection(), first);
    EXPECT_EQ(IdOfANewConnection(), first);
    auto after = PoolStats();
    EXPECT_EQ(after.attached - before.attached, 1u);
    EXPECT_EQ(after.reused - before.reused, 2u);
    EXPECT_EQ(after.idle, 1u);

    // Another user, password or character set is another attachment.
    Connection other;
    auto params = database.Params();
    params.charset = "NONE";
    other.Open(params);
    EXPECT_NE(Id(other), first);
}

TEST_F(PoolTest, TwoOpenConnectionsNeverShareAnAttachment) {
    Pool();
    Connection a, b;
    a.Open(database.Params());
    b.Open(database.Params());
    EXPECT_NE(Id(a), Id(b));
    a.Close();
    b.Close();
    EXPECT_EQ(PoolStats().idle, 2u);
}

TEST_F(PoolTest, WhatIsStillActiveIsCommittedBeforeTheAttachmentGoesBack) {
    Pool();
    {
        Connection c;
        c.Open(database.Params());
        auto t = std::make_unique<Transaction>(c);
        Query q(*t, "INSERT INTO TABX (CODICE, NOME) VALUES (1, 'lasciato aperto')");
        q.ExecSQL();
        c.Adopt(std::move(t));
    }
    EXPECT_EQ(database.Scalar("SELECT NOME FROM TABX WHERE CODICE=1"), "lasciato aperto");
    // The next user of the attachment starts with nothing of it.
    Connection c;
    c.Open(database.Params());
    Transaction t(c);
    Query q(t, "SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    q.Open();
    EXPECT_EQ(q.Field(0).AsInt64(), 1);  // its own only
}

TEST_F(PoolTest, TheMaximumAndTheIdleTime) {
    Pool(2, 300ms);
    {
        Connection a, b, c;
        for (Connection* x : {&a, &b, &c}) x->Open(database.Params());
    }
    EXPECT_EQ(PoolStats().idle, 2u);  // the third was detached
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(PoolStats().idle, 0u);
}

TEST_F(PoolTest, PoolingOff) {
    ConfigurePool({.enabled = false});
    auto before = PoolStats();
    std::string first = IdOfANewConnection();
    EXPECT_NE(IdOfANewConnection(), first);
    EXPECT_EQ(PoolStats().idle, 0u);
    EXPECT_EQ(PoolStats().reused, before.reused);
}

// An attachment the server ends (here: killed through the monitoring
// tables, as an administrator or a restart would) is never handed out
// again: the request that meets it gets the error, the next one a fresh
// attachment, and the idle attachments are dropped with it.
TEST_F(PoolTest, ALostAttachmentIsDiscarded) {
    if (test::CurrentDbMode() != test::DbMode::Tcp) GTEST_SKIP() << "needs the test Firebird server";
    Pool();
    std::string lost, sibling;
    {
        Connection a, b;
        a.Open(database.Params());
        b.Open(database.Params());
        lost = Id(a);
        sibling = Id(b);
    }
    ASSERT_EQ(PoolStats().idle, 2u);
    {
        // An administrator's connection: another character set, so not one of the pooled two.
        auto admin = database.Params();
        admin.charset = "NONE";
        Connection c;
        c.Open(admin);
        Transaction t(c);
        Query q(t, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID IN (" + lost + ", " + sibling + ")");
        q.ExecSQL();
        t.Commit();
    }

    auto before = PoolStats();
    {
        Connection c;
        c.Open(database.Params());  // the most recently returned: `sibling`
        EXPECT_THROW(Id(c), EIBInterBaseError);
    }
    auto after = PoolStats();
    EXPECT_GE(after.discarded - before.discarded, 2u);
    EXPECT_EQ(after.idle, 0u);
    std::string fresh = IdOfANewConnection();
    EXPECT_NE(fresh, lost);
    EXPECT_NE(fresh, sibling);
}

}  // namespace
}  // namespace quarzel::db
