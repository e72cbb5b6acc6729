#include "frame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_decoder.hpp"

namespace {

using namespace gameclient;

std::string bytes(std::initializer_list<unsigned> list) {
  std::string s;
  for (unsigned b : list) s.push_back(static_cast<char>(b));
  return s;
}

// Hands out the given masks in order and counts the calls.
struct ScriptedMasks {
  std::vector<MaskKey> keys;
  std::size_t calls = 0;
  MaskKey operator()() { return keys.at(calls++); }
};

TEST(FrameWriter, MaskedHelloMatchesRfcExample) {
  // RFC 6455 §5.7: a single-frame masked text message containing "Hello".
  ScriptedMasks masks{{{0x37, 0xfa, 0x21, 0x3d}}};
  EXPECT_EQ(encodeMessage(kOpText, "Hello", masks),
            bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}));
  EXPECT_EQ(masks.calls, 1u);
}

TEST(FrameWriter, LengthEncodingAtEachBoundary) {
  struct Case {
    std::size_t size;
    std::string header;  // first byte, length bytes, mask
  };
  const MaskKey mask{0x01, 0x02, 0x03, 0x04};
  const std::string m = bytes({0x01, 0x02, 0x03, 0x04});
  const std::vector<Case> cases = {
      {0, bytes({0x81, 0x80}) + m},
      {125, bytes({0x81, 0xfd}) + m},
      {126, bytes({0x81, 0xfe, 0x00, 0x7e}) + m},
      {65535, bytes({0x81, 0xfe, 0xff, 0xff}) + m},
      {65536, bytes({0x81, 0xff, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00}) + m},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string payload(c.size, 'x');
    std::string out;
    appendFrame(out, true, kOpText, payload, mask);
    ASSERT_EQ(out.size(), c.header.size() + c.size);
    EXPECT_EQ(out.substr(0, c.header.size()), c.header);
    auto frames = decodeFrames(out);
    ASSERT_TRUE(frames.has_value());
    ASSERT_EQ(frames->size(), 1u);
    EXPECT_EQ((*frames)[0].payload, payload);
  }
}

TEST(FrameWriter, LongMessageSplitsIntoContinuationFrames) {
  std::string payload;
  for (int i = 0; i < 2500; ++i) payload.push_back(static_cast<char>('a' + i % 26));
  ScriptedMasks masks{{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}};
  std::string out = encodeMessage(kOpText, payload, masks, kBufferSize);
  EXPECT_EQ(masks.calls, 3u);

  auto frames = decodeFrames(out);
  ASSERT_TRUE(frames.has_value());
  ASSERT_EQ(frames->size(), 3u);
  const std::size_t sizes[] = {1024, 1024, 452};
  const std::uint8_t opcodes[] = {kOpText, kOpContinuation, kOpContinuation};
  std::string joined;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const DecodedFrame& f = (*frames)[i];
    EXPECT_EQ(f.fin, i == 2);
    EXPECT_EQ(f.rsv, 0);
    EXPECT_EQ(f.opcode, opcodes[i]);
    EXPECT_TRUE(f.masked);
    EXPECT_EQ(f.payload.size(), sizes[i]);
    joined += f.payload;
  }
  EXPECT_EQ(joined, payload);
  // Each frame carries its own key, in the order drawn.
  EXPECT_EQ(out.substr(4, 4), bytes({1, 2, 3, 4}));
  EXPECT_EQ(out.substr(8 + 1024 + 4, 4), bytes({5, 6, 7, 8}));
}

TEST(FrameWriter, MessageOfExactlyOneBufferIsOneFrame) {
  ScriptedMasks masks{{{0, 0, 0, 0}, {0, 0, 0, 0}}};
  auto frames = decodeFrames(encodeMessage(kOpText, std::string(1024, 'q'), masks));
  ASSERT_TRUE(frames.has_value());
  ASSERT_EQ(frames->size(), 1u);
  EXPECT_TRUE((*frames)[0].fin);
  EXPECT_EQ(masks.calls, 1u);
}

}  // namespace
