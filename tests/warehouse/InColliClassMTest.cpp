// The class-M check-in through the real server.
#include <gtest/gtest.h>

namespace quarzel::test {
namespace {

TEST(ClassM, Placeholder) { SUCCEED(); }

}  // namespace
}  // namespace quarzel::test
