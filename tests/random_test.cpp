#include "random.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace gameclient;

// A byte left unwritten keeps its sentinel on every fill; a written byte keeps
// it on all four fills with odds of 2^-32.
TEST(FillRandom, FillsEveryByteOfBuffersOfAnySize) {
  constexpr std::uint8_t kSentinel = 0xa5;
  constexpr int kFills = 4;
  for (std::size_t size : {1u, 16u, 255u, 256u, 257u, 1000u, 4096u}) {
    SCOPED_TRACE(size);
    std::vector<int> keptSentinel(size, 0);
    for (int f = 0; f < kFills; ++f) {
      std::vector<std::uint8_t> buf(size, kSentinel);
      ASSERT_TRUE(fillRandom(buf).ok());
      for (std::size_t i = 0; i < size; ++i) keptSentinel[i] += buf[i] == kSentinel;
    }
    for (std::size_t i = 0; i < size; ++i) EXPECT_LT(keptSentinel[i], kFills) << "byte " << i;
  }
}

TEST(FillRandom, SuccessiveDrawsDiffer) {
  std::vector<std::uint8_t> a(16), b(16);
  ASSERT_TRUE(fillRandom(a).ok());
  ASSERT_TRUE(fillRandom(b).ok());
  EXPECT_NE(a, b);
}

}  // namespace
