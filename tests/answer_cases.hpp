// Handshake answers written as changes to one valid answer, and the verdict the
// client must reach on each: shared by the unit test of the answer checks and
// the real binary's edge-case table, which runs every row end to end.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "handshake.hpp"

namespace answercases {

// Stands for the right Sec-WebSocket-Accept value of the request's key.
inline const std::string kRightAccept = "<the right accept value>";

class AnswerCase {
 public:
  // error: the client's error text; empty when the answer is accepted.
  AnswerCase(std::string name, std::string_view error) : name_(std::move(name)), error_(error) {}

  AnswerCase&& status(std::string line) && {
    status_ = std::move(line);
    return std::move(*this);
  }
  // Gives the first field called name (exactly) a new value.
  AnswerCase&& set(const std::string& name, std::string value) && {
    find(name)->second = std::move(value);
    return std::move(*this);
  }
  AnswerCase&& rename(const std::string& name, std::string newName) && {
    find(name)->first = std::move(newName);
    return std::move(*this);
  }
  AnswerCase&& without(const std::string& name) && {
    fields_.erase(find(name));
    return std::move(*this);
  }
  // Appends a field after the others.
  AnswerCase&& add(std::string name, std::string value) && {
    fields_.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
  }
  // Sends edit(right value) wherever the right accept value would go.
  AnswerCase&& acceptChanged(std::string (*edit)(std::string)) && {
    editAccept_ = edit;
    return std::move(*this);
  }

  const std::string& name() const { return name_; }
  const std::string& error() const { return error_; }

  // The answer's bytes for a request with this key.
  std::string text(std::string_view key) const {
    const std::string right = editAccept_(gameclient::acceptValueFor(key).value());
    std::string out = status_ + "\r\n";
    for (const auto& [n, v] : fields_) out += n + ": " + (v == kRightAccept ? right : v) + "\r\n";
    return out + "\r\n";
  }

 private:
  std::vector<std::pair<std::string, std::string>>::iterator find(const std::string& name) {
    auto it =
        std::find_if(fields_.begin(), fields_.end(), [&](auto& f) { return f.first == name; });
    if (it == fields_.end()) std::abort();  // a row that names a field the valid answer lacks
    return it;
  }

  std::string name_;
  std::string error_;
  std::string status_ = "HTTP/1.1 101 Switching Protocols";
  std::vector<std::pair<std::string, std::string>> fields_ = {
      {"Upgrade", "websocket"}, {"Connection", "Upgrade"}, {"Sec-WebSocket-Accept", kRightAccept}};
  std::string (*editAccept_)(std::string) = [](std::string v) { return v; };
};

inline std::string oneCharacterOff(std::string v) {
  v[5] = v[5] == 'A' ? 'B' : 'A';
  return v;
}

inline std::string lowerCase(std::string v) {
  for (char& c : v) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return v;
}

// Every check of the answer, accepted and refused.
inline std::vector<AnswerCase> answerChecks() {
  const std::string_view ok;
  const std::string_view bad = gameclient::kBadHandshake;
  const std::string_view compression = gameclient::kBadCompression;
  const std::string ext = "Sec-WebSocket-Extensions";
  std::vector<AnswerCase> t;
  t.push_back(AnswerCase("Valid", ok));
  t.push_back(AnswerCase("Status200", bad).status("HTTP/1.1 200 OK"));
  // The body announced is never sent: a refusal must not wait for it.
  t.push_back(AnswerCase("Status404WithoutItsBody", bad)
                  .status("HTTP/1.1 404 Not Found")
                  .add("Content-Length", "1000"));
  t.push_back(AnswerCase("Status102", bad).status("HTTP/1.1 102 x"));
  t.push_back(AnswerCase("KeepAliveAndMixedCase", ok)
                  .set("Upgrade", "WebSocket")
                  .set("Connection", "keep-alive, Upgrade"));
  // The wanted token need not be the last of its field: the scan stops at it.
  t.push_back(AnswerCase("WantedTokensFirstInTheirFields", ok)
                  .set("Upgrade", "websocket, h2c")
                  .set("Connection", "Upgrade, keep-alive"));
  // A tab is a blank inside a value and the reason phrase as at their ends.
  t.push_back(AnswerCase("TabsInsideAValueAndTheReason", ok)
                  .status("HTTP/1.1 101 Switching\tProtocols")
                  .set("Connection", "keep-alive,\tUpgrade"));
  t.push_back(AnswerCase("UpgradeLacksWebsocket", bad).set("Upgrade", "h2c"));
  t.push_back(AnswerCase("NoUpgradeField", bad).without("Upgrade"));
  t.push_back(AnswerCase("UpgradeTokenInSecondField", ok)
                  .set("Upgrade", "h2c")
                  .add("upgrade", "websocket"));
  t.push_back(AnswerCase("ConnectionLacksUpgrade", bad).set("Connection", "close"));
  t.push_back(AnswerCase("ConnectionUpgradeWithParameter", bad).set("Connection", "Upgrade;x"));
  t.push_back(AnswerCase("NoConnectionField", bad).without("Connection"));
  t.push_back(AnswerCase("NoAccept", bad).without("Sec-WebSocket-Accept"));
  t.push_back(AnswerCase("AcceptOffByOneCharacter", bad).acceptChanged(oneCharacterOff));
  t.push_back(AnswerCase("AcceptInLowerCase", bad).acceptChanged(lowerCase));
  t.push_back(AnswerCase("OnlyTheFirstAcceptCounts", bad)
                  .set("Sec-WebSocket-Accept", "x")
                  .add("Sec-WebSocket-Accept", kRightAccept));
  t.push_back(AnswerCase("FieldNamesIgnoreCase", ok)
                  .rename("Upgrade", "UPGRADE")
                  .rename("Connection", "connection")
                  .set("connection", "upgrade")
                  .rename("Sec-WebSocket-Accept", "sec-websocket-accept"));
  t.push_back(AnswerCase("SubprotocolIgnored", ok).add("Sec-WebSocket-Protocol", "chat"));
  t.push_back(AnswerCase("BodyLengthOnSuccessIsIgnored", ok).add("Content-Length", "100"));
  t.push_back(AnswerCase("CompressionNotOffered", compression).add(ext, "permessage-deflate"));
  t.push_back(AnswerCase("DeflateWithBothNoContextParams", compression)
                  .add(ext,
                       "permessage-deflate; server_no_context_takeover; "
                       "client_no_context_takeover"));
  t.push_back(AnswerCase("DeflateInCapitals", compression).add(ext, "PerMessage-DEFLATE"));
  t.push_back(AnswerCase("DeflateAfterAnotherExtension", compression)
                  .add(ext, "x-custom; a=1, permessage-deflate"));
  t.push_back(AnswerCase("DeflateInASecondField", compression)
                  .add(ext, "x-custom")
                  .add("sec-websocket-extensions", "permessage-deflate; client_max_window_bits"));
  t.push_back(AnswerCase("OtherExtension", bad).add(ext, "x-custom"));
  t.push_back(AnswerCase("EmptyExtensionField", ok).add(ext, ""));
  // Parameter values may be quoted strings, commas and escaped quotes included.
  t.push_back(AnswerCase("CommaInsideAQuotedParameter", bad)
                  .add(ext, "x-custom; a=\"1, permessage-deflate\""));
  t.push_back(AnswerCase("EscapedQuoteInsideAQuotedParameter", bad)
                  .add(ext, "x-custom; a=\"\\\", permessage-deflate\""));
  t.push_back(AnswerCase("DeflateAfterAQuotedParameter", compression)
                  .add(ext, "x-custom; a=\"1,2\", permessage-deflate"));
  t.push_back(AnswerCase("BadStatusWinsOverExtension", bad)
                  .status("HTTP/1.1 200 OK")
                  .add(ext, "permessage-deflate"));
  return t;
}

}  // namespace answercases
