#include <gtest/gtest.h>

namespace quarzel::test {
namespace {

TEST(PalletData, Placeholder) { SUCCEED(); }

}  // namespace
}  // namespace quarzel::test
