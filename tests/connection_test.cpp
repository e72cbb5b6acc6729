// The client over a real connection: a socket pair whose far end the test
// reads as the server would.
#include "socket.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "frame_decoder.hpp"
#include "login.hpp"
#include "socket_pair.hpp"

namespace {

using namespace gameclient;

// The sender's buffer is small and the reader slow, so the kernel takes the
// data in many partial sends: every byte must still arrive, once, in order.
TEST(SocketWriteAll, PartialSendsDeliverEveryByteInOrder) {
  testnet::SocketPair pair = testnet::socketPair();
  Socket& writer = pair.client;
  testnet::shrinkBuffers(pair.clientEnd, 16384);
  testnet::shrinkBuffers(pair.serverEnd, 16384);

  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>((i * 131 + i / 251) & 0xff);

  std::string got;
  std::thread slowReader([&] {
    char buf[1500];
    while (got.size() < data.size()) {
      if (!testnet::waitReadable(pair.serverEnd, std::chrono::seconds(5))) return;
      const std::ptrdiff_t n = testnet::receiveNow(pair.serverEnd, buf);
      if (n == 0) return;
      if (n < 0) continue;
      got.append(buf, static_cast<std::size_t>(n));
      if (got.size() % 64 < 8) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  Status s = writer.writeAll(data, Deadline::after(std::chrono::seconds(20)), "write test");
  slowReader.join();
  ASSERT_TRUE(s.ok()) << s.error().text;
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data) << "bytes arrived changed or out of order";
}

TEST(SocketWriteAll, AReaderThatNeverReadsEndsInATimeoutNotAHang) {
  testnet::SocketPair pair = testnet::socketPair();
  Socket& writer = pair.client;
  testnet::shrinkBuffers(pair.clientEnd, 4096);
  testnet::shrinkBuffers(pair.serverEnd, 4096);
  Deadline soon{Clock::now() + std::chrono::milliseconds(200), std::chrono::seconds(30)};
  // Windows may take one send whole, past the buffer's size (wine 10 does):
  // the writer goes on until the buffers are full and a send has to wait.
  const std::string chunk(1 << 20, 'x');
  Status s;
  for (int i = 0; i < 64 && s.ok(); ++i) s = writer.writeAll(chunk, soon, "write test");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text, "write test: timed out after 30s");
}

// Each frame of a message draws its own masking key, so no two frames share
// one (but with odds of 2^-32 per pair: the keys are random, zero included).
TEST(WebSocketWriteText, EveryFrameHasAFreshMask) {
  ConnPair pair;
  const std::string payload(5 * kBufferSize.bytes() + 17, 'q');
  ASSERT_TRUE(pair.conn->writeText(payload).ok());
  auto frames = decodeFrames(pair.received());
  ASSERT_TRUE(frames.has_value());
  ASSERT_EQ(frames->size(), 6u);
  std::string joined;
  std::vector<std::array<std::uint8_t, 4>> masks;
  for (const DecodedFrame& f : *frames) {
    joined += f.payload;
    for (const auto& earlier : masks) EXPECT_NE(f.mask, earlier) << "a mask reused";
    masks.push_back(f.mask);
  }
  EXPECT_EQ(joined, payload);
}

TEST(GameClient, SendsTheDrawnIdentityAsOneMaskedTextFrame) {
  ConnPair pair;
  GameClient client = newGameClient(*pair.conn, "Quorb");
  EXPECT_EQ(client.username, "Quorb");
  EXPECT_GE(client.clientID, 0);
  EXPECT_LT(client.clientID, std::numeric_limits<std::int64_t>::max());
  const std::int64_t drawn = client.clientID;

  ASSERT_TRUE(client.login().ok());

  const std::string wire = pair.received();
  auto frames = decodeFrames(wire);
  ASSERT_TRUE(frames.has_value());
  ASSERT_EQ(frames->size(), 1u);
  const DecodedFrame& f = (*frames)[0];
  EXPECT_EQ(clientTextFrameFaults(f), "");
  EXPECT_EQ(f.payload, "{\"clientID\":" + std::to_string(drawn) + ",\"unsername\":\"Quorb\"}\n");
  EXPECT_EQ(wire.size(), 6 + f.payload.size());
}

// Each seeding takes fresh bits from the system's source: the ids after two
// seedings differ (equal with odds of 2^-63).
TEST(GameClient, SeedingDrawsFromTheSystemSource) {
  ConnPair pair;
  ASSERT_TRUE(seedClientIDs().ok());
  const std::int64_t first = newGameClient(*pair.conn, "Quorb").clientID;
  ASSERT_TRUE(seedClientIDs().ok());
  EXPECT_NE(newGameClient(*pair.conn, "Quorb").clientID, first);
}

TEST(GameClient, IdentifiersDifferBetweenClients) {
  ConnPair pair;
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 8; ++i) ids.push_back(newGameClient(*pair.conn, "Quorb").clientID);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

// Each id takes 63 fresh bits: over 64 clients every one of them is seen both
// set and clear (a stuck bit passes with odds of 2^-63), and the sign bit never.
TEST(GameClient, IdentifiersSetAndClearEveryBitBelowTheSign) {
  ConnPair pair;
  std::uint64_t everSet = 0, everClear = 0;
  for (int i = 0; i < 64; ++i) {
    const auto id = static_cast<std::uint64_t>(newGameClient(*pair.conn, "Quorb").clientID);
    everSet |= id;
    everClear |= ~id;
  }
  EXPECT_EQ(everSet, ~std::uint64_t{0} >> 1);
  EXPECT_EQ(everClear, ~std::uint64_t{0});
}

TEST(GameClient, LoginToAClosedPeerIsAnErrorNotASignal) {
  ConnPair pair;
  pair.closePeer();
  GameClient client = newGameClient(*pair.conn, "Quorb");
  Status s = client.login();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text, "login: write message: " + testnet::closedPeerSendError());
}

}  // namespace
