// Built into each test executable. Before anything opens a database, the
// embedded engine is pointed at the Classic-mode configuration of the build
// tree, so that a test and the server process it starts (which inherits the
// variable) can open the same database file at the same time.
#include <cstdlib>

namespace {
const bool kEnvironment = [] {
    setenv("FIREBIRD", QUARZEL_FB_CLASSIC_DIR, 1);
    return true;
}();
}  // namespace
