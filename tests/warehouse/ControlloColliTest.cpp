#include <gtest/gtest.h>

namespace quarzel::test {
namespace {

TEST(Control, Placeholder) { SUCCEED(); }

}  // namespace
}  // namespace quarzel::test
