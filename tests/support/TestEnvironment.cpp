// Built into each test executable. Before anything opens a database, the
// embedded engine is pointed at the Classic-mode configuration of the build
// tree, so that a test and the server process it starts (which inherits the
// variable) can open the same database file at the same time.
// After the last test the client library is shut down, as the server does
// at its end.
#include <gtest/gtest.h>
#include <ibase.h>

#include <cstdlib>

namespace {

class FirebirdShutdown : public ::testing::Environment {
public:
    void TearDown() override { fb_shutdown(0, fb_shutrsn_app_stopped); }
};

const bool kEnvironment = [] {
    setenv("FIREBIRD", QUARZEL_FB_CLASSIC_DIR, 1);
    ::testing::AddGlobalTestEnvironment(new FirebirdShutdown);
    return true;
}();

}  // namespace
