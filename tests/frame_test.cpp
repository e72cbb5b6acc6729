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
  EXPECT_EQ(encodeMessage(kOpText, "Hello", masks, 1024),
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

// A message is cut into frames of at most maxPayload bytes: the first carries
// the opcode, the rest are continuations, only the last has FIN, and each frame
// has the next key from the mask source. An empty message is one empty frame.
TEST(FrameWriter, MessageSplitsIntoFramesOfAtMostMaxPayload) {
  struct Case {
    std::size_t payload;
    BufferSize maxPayload;
    std::vector<std::size_t> frames;  // payload bytes of each frame, in order
  };
  const std::vector<Case> cases = {
      {0, 1024, {0}},                   // still one frame, with FIN
      {1, 1024, {1}},                   // the smallest message
      {1023, 1024, {1023}},             // one byte short of a buffer
      {1024, 1024, {1024}},             // one buffer: no empty continuation after it
      {1025, 1024, {1024, 1}},          // one byte over
      {2500, 1024, {1024, 1024, 452}},  // several continuations
      {3, 1, {1, 1, 1}},                // the smallest buffer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.payload << " bytes, at most " << c.maxPayload.bytes());
    std::string payload;
    for (std::size_t i = 0; i < c.payload; ++i) payload.push_back(static_cast<char>('a' + i % 26));
    ScriptedMasks masks;
    for (std::size_t i = 0; i < c.frames.size() + 1; ++i) {
      auto b = static_cast<std::uint8_t>(4 * i + 1);
      masks.keys.push_back({b, static_cast<std::uint8_t>(b + 1), static_cast<std::uint8_t>(b + 2),
                            static_cast<std::uint8_t>(b + 3)});
    }
    const std::string out = encodeMessage(kOpText, payload, masks, c.maxPayload);
    EXPECT_EQ(masks.calls, c.frames.size()) << "one mask per frame";

    auto frames = decodeFrames(out);
    ASSERT_TRUE(frames.has_value()) << "not whole frames";
    ASSERT_EQ(frames->size(), c.frames.size());
    std::string joined;
    for (std::size_t i = 0; i < frames->size(); ++i) {
      SCOPED_TRACE(testing::Message() << "frame " << i);
      const DecodedFrame& f = (*frames)[i];
      EXPECT_EQ(f.fin, i + 1 == frames->size());
      EXPECT_EQ(f.rsv, 0);
      EXPECT_EQ(f.opcode, i == 0 ? kOpText : kOpContinuation);
      EXPECT_TRUE(f.masked);
      EXPECT_EQ(f.mask, masks.keys[i]) << "the keys in the order drawn";
      EXPECT_EQ(f.payload.size(), c.frames[i]);
      joined += f.payload;
    }
    EXPECT_EQ(joined, payload);
  }
}

}  // namespace
