#include "login.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "frame.hpp"
#include "frame_decoder.hpp"

namespace {

using namespace gameclient;

TEST(LoginText, ExactBytes) {
  struct Case {
    std::int64_t id;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0, "{\"clientID\":0,\"unsername\":\"Quorb\"}\n"},
      {7, "{\"clientID\":7,\"unsername\":\"Quorb\"}\n"},
      // Above 2^53: must not pass through a double.
      {9007199254740993, "{\"clientID\":9007199254740993,\"unsername\":\"Quorb\"}\n"},
      {9223372036854775806, "{\"clientID\":9223372036854775806,\"unsername\":\"Quorb\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::string text = loginJSON(Login{c.id, "Quorb"});
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(text.size(), 34 + std::to_string(c.id).size());
  }
}

TEST(LoginText, UserNameEscaping) {
  struct Case {
    std::string name;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"Quorb", "\"Quorb\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {std::string("\x00\x01\x08\x0c\x1f", 5), "\"\\u0000\\u0001\\u0008\\u000c\\u001f\""},
      {"<a>&", "\"\\u003ca\\u003e\\u0026\""},
      {"\x7f ~", "\"\x7f ~\""},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", "\"\\u2028\\u2029\""},
      {"a\xffz", "\"a\\ufffdz\""},
      {"\xe2\x82", "\"\\ufffd\\ufffd\""},                        // truncated sequence
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                        // overlong
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},             // surrogate half
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // above U+10FFFF
      {"\x80\xc3\xa9", "\"\\ufffd\xc3\xa9\""},  // a stray continuation, then a valid one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string out;
    appendJSONString(out, c.name);
    EXPECT_EQ(out, c.json);
  }
}

// Every byte of a multi-byte sequence is checked: breaking any one of them, or
// cutting the sequence short, turns each byte that then starts no valid
// sequence into U+FFFD and leaves the rest as they are.
// inner in double quotes, as the JSON writer encloses a string.
std::string inQuotes(const std::string& inner) {
  std::string r(1, '"');
  r.append(inner).push_back('"');
  return r;
}

TEST(LoginText, EveryByteOfAUTF8SequenceIsChecked) {
  const std::string bad = "\\ufffd";
  auto repeat = [&](std::size_t n) {
    std::string r;
    for (std::size_t i = 0; i < n; ++i) r += bad;
    return r;
  };
  for (std::string seq : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"}) {
    SCOPED_TRACE(testing::PrintToString(seq));
    std::string out;
    appendJSONString(out, seq);
    EXPECT_EQ(out, inQuotes(seq));
    for (std::size_t at = 1; at < seq.size(); ++at) {
      for (char breaker : {'A', '\xc0', '\xff'}) {
        std::string broken = seq;
        broken[at] = breaker;
        SCOPED_TRACE("byte " + std::to_string(at) + " broken");
        out.clear();
        appendJSONString(out, broken + "z");
        std::string middle = breaker == 'A' ? "A" : bad;
        EXPECT_EQ(out, inQuotes(repeat(at) + middle + repeat(seq.size() - at - 1) + "z"));
      }
    }
    for (std::size_t len = 1; len < seq.size(); ++len) {
      SCOPED_TRACE("cut to " + std::to_string(len));
      out.clear();
      appendJSONString(out, seq.substr(0, len) + "z");
      EXPECT_EQ(out, inQuotes(repeat(len) + "z"));
    }
    std::string leadless = seq;
    leadless[0] = '\x80';
    out.clear();
    appendJSONString(out, leadless);
    EXPECT_EQ(out, inQuotes(repeat(seq.size())));
  }
}

TEST(LoginText, UTF8RangeEdges) {
  struct Case {
    std::string in;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"\xc2\x80", true},          {"\xc1\xbf", false},  // overlong 2-byte
      {"\xdf\xbf", true},          {"\xe0\xa0\x80", true},
      {"\xe0\x9f\xbf", false},                               // overlong 3-byte
      {"\xed\x9f\xbf", true},      {"\xed\xa0\x80", false},  // surrogates start at U+D800
      {"\xef\xbf\xbf", true},      {"\xf0\x90\x80\x80", true},
      {"\xf0\x8f\xbf\xbf", false},                               // overlong 4-byte
      {"\xf4\x8f\xbf\xbf", true},  {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xf5\x80\x80\x80", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    std::string out;
    appendJSONString(out, c.in);
    if (c.valid) {
      EXPECT_EQ(out, inQuotes(c.in));
    } else {
      EXPECT_EQ(out.substr(0, 7), "\"\\ufffd");
      EXPECT_EQ(out.find(c.in), std::string::npos);
    }
  }
}

// Returns the scripted outputs in order, then fails the test if drawn again.
struct ScriptedGenerator {
  std::vector<std::uint64_t> outputs;
  std::size_t calls = 0;
  std::uint64_t operator()() { return outputs.at(calls++); }
};

TEST(ClientID, DrawUsesTop63BitsAndRedrawsAllOnes) {
  struct Case {
    std::vector<std::uint64_t> outputs;
    std::int64_t id;
  };
  const std::uint64_t allOnes = std::numeric_limits<std::uint64_t>::max();
  const std::vector<Case> cases = {
      {{0}, 0},
      {{1}, 0},
      {{6}, 3},
      {{allOnes - 2}, std::numeric_limits<std::int64_t>::max() - 1},
      {{allOnes, allOnes - 1, 6}, 3},  // both give 2^63 - 1, so both are redrawn
  };
  for (const Case& c : cases) {
    ScriptedGenerator gen{c.outputs};
    EXPECT_EQ(drawClientID(gen), c.id);
    EXPECT_EQ(gen.calls, c.outputs.size());
  }
}

}  // namespace
