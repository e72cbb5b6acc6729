#include "random.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "random_posix.hpp"
#endif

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

#ifndef _WIN32
// The lowest free descriptor: unchanged by a fill, whatever its outcome, when
// the fill closes what it opened.
int lowestFreeDescriptor() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(fd);
  return fd;
}

// The device file behind the system call, on what may stand at its path: only
// a character device that gives every byte asked for fills the buffer.
TEST(FillFromDevice, OnlyACharacterDeviceThatGivesEveryByte) {
  char dirTemplate[] = "/tmp/random-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  const std::string regular = dir + "/bytes";
  {
    FILE* f = std::fopen(regular.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("far more than sixteen bytes of file", f);
    std::fclose(f);
  }
  struct Case {
    std::string path;
    std::string error;  // empty: filled
  };
  const std::vector<Case> cases = {
      {"/dev/urandom", ""},
      {"/dev/null", "/dev/null: end of file after 0 of 16 bytes"},
      {regular, regular + ": not a character device"},
      {dir, dir + ": not a character device"},
      {dir + "/missing", dir + "/missing: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const int freeBefore = lowestFreeDescriptor();
    std::vector<std::uint8_t> buf(16, 0), before = buf;
    Status s = fillFromDevice(c.path.c_str(), buf);
    EXPECT_EQ(lowestFreeDescriptor(), freeBefore) << "a descriptor left open";
    if (c.error.empty()) {
      EXPECT_TRUE(s.ok()) << s.error().text;
      EXPECT_NE(buf, before);
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().text, c.error);
    }
  }
  std::remove(regular.c_str());
  ::rmdir(dir.c_str());
}
#endif

}  // namespace
