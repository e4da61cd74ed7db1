#include <gtest/gtest.h>

namespace quarzel::test {
namespace {

TEST(Positioning, Placeholder) { SUCCEED(); }

}  // namespace
}  // namespace quarzel::test
