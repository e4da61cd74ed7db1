// The new-code check-in through the real server.
#include <gtest/gtest.h>

namespace quarzel::test {
namespace {

TEST(Kestro, Placeholder) { SUCCEED(); }

}  // namespace
}  // namespace quarzel::test
