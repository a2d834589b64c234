/*
 * Turns match messages into bytes and back: a type byte, then that type's fields, little-endian.
 * Writer appends fields to a buffer. Reader consumes them, and a read past the end fails it for
 * good and yields zeros, so decodeMatchMessage reads every field first and checks ok() once. It
 * then requires that no bytes are left over, and only then applies the player id, name and photo
 * rules. MATCHED's match id and PEER_LEFT's facts are optional trailing fields, found by whether
 * bytes remain. parseHostPort splits an address text into host and port.
 */
#include "os/services/MatchProtocol.h"

#include <charconv>

#include "os/foundation/Utf8.h"

namespace os {

namespace {

// Builds one message's bytes; take() moves the buffer out, so it is called once at the end.
class Writer {
 public:
  void u8(uint8_t v) { out_.push_back(v); }
  // Low byte first, and the wider writers build on halves: 0x0102 becomes 02 01, and u32
  // 0x01020304 becomes 04 03 02 01.
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
  // The order here is the one Reader::facts reads: way byte, heardMs, heardAtMs, taken, handed,
  // acknowledged, then the reason.
  void facts(const MatchSideFacts& f) {
    u8(static_cast<uint8_t>(f.way));
    u32(f.heardMs);
    u32(f.heardAtMs);
    u32(f.taken);
    u32(f.handed);
    u32(f.acknowledged);
    str8(f.reason);
  }
  // A string longer than 255 bytes is cut to its first 255, so its length fits the one length
  // byte.
  void str8(const std::string& s) {
    size_t n = std::min<size_t>(s.size(), 255);
    u8(static_cast<uint8_t>(n));
    out_.insert(out_.end(), s.begin(), s.begin() + static_cast<ptrdiff_t>(n));
  }
  // The photo's length is written whole; it is the decoder that bounds photos, through
  // isAcceptablePhoto.
  void blob32(const std::vector<uint8_t>& b) {
    u32(static_cast<uint32_t>(b.size()));
    out_.insert(out_.end(), b.begin(), b.end());
  }
  // Capped at 0xFFFF bytes to fit the 16-bit length; the decoder also rejects data longer than
  // kMaxMatchDataBytes.
  void blob16(const std::vector<uint8_t>& b) {
    size_t n = std::min<size_t>(b.size(), 0xFFFF);
    u16(static_cast<uint16_t>(n));
    out_.insert(out_.end(), b.begin(), b.begin() + static_cast<ptrdiff_t>(n));
  }
  std::vector<uint8_t> take() { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
};

// Reads fields one by one; any read past the end marks the reader failed and answers zeros.
class Reader {
 public:
  Reader(const uint8_t* bytes, size_t size) : p_(bytes), n_(size) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return pos_ == n_; }
  uint8_t u8() {
    if (!need(1)) return 0;
    return p_[pos_++];
  }
  uint16_t u16() {
    if (!need(2)) return 0;
    // The bytes promote to int before the shift, so the high byte is not lost before the cast.
    uint16_t v = static_cast<uint16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint32_t u32() {
    if (!need(4)) return 0;
    uint32_t v = static_cast<uint32_t>(p_[pos_]) | (static_cast<uint32_t>(p_[pos_ + 1]) << 8) |
                 (static_cast<uint32_t>(p_[pos_ + 2]) << 16) | (static_cast<uint32_t>(p_[pos_ + 3]) << 24);
    pos_ += 4;
    return v;
  }
  uint64_t u64() {
    // The low half is read in its own statement, so the two reads happen in wire order whatever
    // order the operands of the expression below are evaluated in.
    uint64_t low = u32();
    return low | (uint64_t{u32()} << 32);
  }
  // The facts of one side; false when they are out of range.
  bool facts(MatchSideFacts& f) {
    uint8_t way = u8();
    f.way = static_cast<MatchDepartureWay>(way);
    f.heardMs = u32();
    f.heardAtMs = u32();
    f.taken = u32();
    f.handed = u32();
    f.acknowledged = u32();
    f.reason = str8();
    // On a failed read this answers true, so the caller reports "message cut short" rather than
    // "facts out of range". heardAtMs + heardMs must fit in 32 bits: with heardMs 10, a heardAtMs
    // of UINT32_MAX - 5 is rejected.
    return !ok_ || (way <= static_cast<uint8_t>(MatchDepartureWay::Cut) && f.acknowledged <= f.handed &&
                    f.heardAtMs <= UINT32_MAX - f.heardMs);
  }
  std::string str8() {
    size_t len = u8();
    if (!need(len)) return {};
    std::string s(reinterpret_cast<const char*>(p_ + pos_), len);
    pos_ += len;
    return s;
  }
  // The length is 64-bit, so a u32 length from the wire is compared with the remaining bytes
  // without truncation.
  std::vector<uint8_t> bytes(uint64_t len) {
    if (!need(len)) return {};
    std::vector<uint8_t> b(p_ + pos_, p_ + pos_ + len);
    pos_ += static_cast<size_t>(len);
    return b;
  }

 private:
  bool need(uint64_t len) {
    // Comparing with n_ - pos_ (pos_ never exceeds n_) avoids overflowing pos_ + len. Once failed,
    // every later read fails too.
    if (!ok_ || len > n_ - pos_) {
      ok_ = false;
      return false;
    }
    return true;
  }
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace

// A value outside the listed types, such as a byte cast without a check, falls through to "?".
const char* matchMessageTypeName(MatchMessageType type) {
  switch (type) {
    case MatchMessageType::Hello: return "HELLO";
    case MatchMessageType::Welcome: return "WELCOME";
    case MatchMessageType::Find: return "FIND";
    case MatchMessageType::Cancel: return "CANCEL";
    case MatchMessageType::Invite: return "INVITE";
    case MatchMessageType::Invited: return "INVITED";
    case MatchMessageType::Accept: return "ACCEPT";
    case MatchMessageType::Decline: return "DECLINE";
    case MatchMessageType::Matched: return "MATCHED";
    case MatchMessageType::Data: return "DATA";
    case MatchMessageType::PeerData: return "PEER_DATA";
    case MatchMessageType::Leave: return "LEAVE";
    case MatchMessageType::PeerLeft: return "PEER_LEFT";
    case MatchMessageType::Error: return "ERROR";
    case MatchMessageType::AskMatch: return "ASK_MATCH";
    case MatchMessageType::MatchState: return "MATCH_STATE";
  }
  return "?";
}

MatchMessage matchMessage(MatchMessageType type, std::string id, uint32_t group) {
  MatchMessage m;
  m.type = type;
  m.id = std::move(id);
  m.group = group;
  return m;
}

MatchMessage matchGroupMessage(MatchMessageType type, uint32_t group) { return matchMessage(type, {}, group); }

MatchMessage matchDataMessage(MatchMessageType type, std::vector<uint8_t> data) {
  MatchMessage m;
  m.type = type;
  m.data = std::move(data);
  return m;
}

MatchMessage matchHelloMessage(std::string id, std::string name, std::vector<uint8_t> photo) {
  MatchMessage m = matchMessage(MatchMessageType::Hello, std::move(id));
  m.name = std::move(name);
  m.photo = std::move(photo);
  return m;
}

MatchMessage matchPeerLeftMessage(uint64_t match, MatchSideFacts facts) {
  MatchMessage m;
  m.type = MatchMessageType::PeerLeft;
  m.match = match;
  m.hasFacts = true;
  m.facts = std::move(facts);
  return m;
}

MatchMessage matchAskMessage(uint64_t match) {
  MatchMessage m;
  m.type = MatchMessageType::AskMatch;
  m.match = match;
  return m;
}

// Welcome, Cancel and Leave, and a PEER_LEFT without facts, are the type byte alone.
std::vector<uint8_t> encodeMatchMessage(const MatchMessage& m) {
  Writer w;
  w.u8(static_cast<uint8_t>(m.type));
  switch (m.type) {
    case MatchMessageType::Hello:
      w.str8(m.id);
      w.str8(m.name);
      w.blob32(m.photo);
      break;
    case MatchMessageType::Find: w.u32(m.group); break;
    case MatchMessageType::Invite:
      w.str8(m.id);
      w.u32(m.group);
      break;
    case MatchMessageType::Invited:
      w.str8(m.id);
      w.str8(m.name);
      w.u32(m.group);
      break;
    case MatchMessageType::Accept:
    case MatchMessageType::Decline: w.str8(m.id); break;
    case MatchMessageType::Matched:
      w.str8(m.id);
      w.str8(m.name);
      w.blob32(m.photo);
      w.u32(m.group);
      // Match id 0 stands for none and is left out, giving the shorter MATCHED form; the decoder
      // rejects an explicit 0, so the two forms never overlap.
      if (m.match) w.u64(m.match);
      break;
    case MatchMessageType::PeerLeft:
      if (!m.hasFacts) break;
      w.u64(m.match);
      w.facts(m.facts);
      break;
    case MatchMessageType::AskMatch: w.u64(m.match); break;
    case MatchMessageType::MatchState:
      w.u64(m.match);
      w.u8(static_cast<uint8_t>(m.answer));
      // Unknown and Forgotten carry only the match id and the answer; the other answers add the
      // end time and both sides' facts.
      if (m.answer == MatchStateAnswer::Unknown || m.answer == MatchStateAnswer::Forgotten) break;
      w.u32(m.endedMs);
      w.facts(m.facts);
      w.facts(m.partnerFacts);
      break;
    case MatchMessageType::Data:
    case MatchMessageType::PeerData: w.blob16(m.data); break;
    case MatchMessageType::Error: w.str8(m.reason); break;
    case MatchMessageType::Welcome:
    case MatchMessageType::Cancel:
    case MatchMessageType::Leave: break;
  }
  return w.take();
}

std::optional<MatchMessage> decodeMatchMessage(const uint8_t* bytes, size_t size, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<MatchMessage> {
    if (error) *error = why;
    return std::nullopt;
  };
  // A null or empty buffer is rejected before any read, so "empty message" is told apart from one
  // cut short.
  if (!bytes || size == 0) return fail("empty message");
  Reader r(bytes, size);
  MatchMessage m;
  uint8_t type = r.u8();
  // A byte of 0, or one above MatchState's value, is no type.
  if (type < 1 || type > static_cast<uint8_t>(MatchMessageType::MatchState)) return fail("unknown message type");
  m.type = static_cast<MatchMessageType>(type);
  bool checkId = false, checkName = false, checkPhoto = false;
  switch (m.type) {
    case MatchMessageType::Hello:
      m.id = r.str8();
      m.name = r.str8();
      // The photo's length is read first; a length past the remaining bytes fails the reader, and
      // the photo comes back empty.
      m.photo = r.bytes(r.u32());
      checkId = checkName = checkPhoto = true;
      break;
    case MatchMessageType::Find: m.group = r.u32(); break;
    case MatchMessageType::Invite:
      m.id = r.str8();
      m.group = r.u32();
      checkId = true;
      break;
    case MatchMessageType::Invited:
      m.id = r.str8();
      m.name = r.str8();
      m.group = r.u32();
      checkId = checkName = true;
      break;
    case MatchMessageType::Accept:
    case MatchMessageType::Decline:
      m.id = r.str8();
      checkId = true;
      break;
    case MatchMessageType::Matched:
      m.id = r.str8();
      m.name = r.str8();
      m.photo = r.bytes(r.u32());
      m.group = r.u32();
      // Optional field: bytes left after the group can only be the match id.
      if (r.ok() && !r.atEnd()) {  // an older relay's MATCHED ends here
        m.match = r.u64();
        // The r.ok() guard keeps a cut-short read, which yields 0, reported as cut short rather
        // than as "match id 0".
        if (r.ok() && m.match == 0) return fail("match id 0");
      }
      checkId = checkName = checkPhoto = true;
      break;
    case MatchMessageType::Data:
    case MatchMessageType::PeerData: {
      m.data = r.bytes(r.u16());
      // Checked only when the read succeeded, for the same reason; a zero-length blob is rejected
      // here.
      if (r.ok() && (m.data.empty() || m.data.size() > kMaxMatchDataBytes)) return fail("game data empty or too long");
      break;
    }
    case MatchMessageType::Error: m.reason = r.str8(); break;
    case MatchMessageType::PeerLeft:
      // Checked before any read: a PEER_LEFT that is the type byte alone carries no facts, and
      // hasFacts stays false.
      if (r.atEnd()) break;  // an older relay's PEER_LEFT: the facts unknown
      m.hasFacts = true;
      m.match = r.u64();
      if (!r.facts(m.facts)) return fail("facts out of range");
      break;
    case MatchMessageType::AskMatch: m.match = r.u64(); break;
    case MatchMessageType::MatchState: {
      m.match = r.u64();
      uint8_t answer = r.u8();
      // The answer is range-checked only after a successful read, so a cut-short message is not
      // reported as a bad answer.
      if (r.ok() && answer > static_cast<uint8_t>(MatchStateAnswer::Forgotten)) return fail("answer out of range");
      m.answer = static_cast<MatchStateAnswer>(answer);
      if (m.answer == MatchStateAnswer::Unknown || m.answer == MatchStateAnswer::Forgotten) break;
      m.endedMs = r.u32();
      if (!r.facts(m.facts) || !r.facts(m.partnerFacts)) return fail("facts out of range");
      break;
    }
    case MatchMessageType::Welcome:
    case MatchMessageType::Cancel:
    case MatchMessageType::Leave: break;
  }
  // A cut-short read takes precedence over leftover bytes; the content rules below run only on a
  // message whose layout is exact.
  if (!r.ok()) return fail("message cut short");
  if (!r.atEnd()) return fail("bytes after the message");
  if (checkId && !GameService::isValidPlayerId(m.id)) return fail("bad player id");
  if (checkName && !GameService::isValidPlayerName(m.name)) return fail("bad player name");
  // An empty photo is allowed; only a non-empty one must pass isAcceptablePhoto.
  if (checkPhoto && !m.photo.empty() && !GameService::isAcceptablePhoto(m.photo))
    return fail("bad player photo");
  return m;
}

bool parseHostPort(const std::string& text, const std::string& defaultHost, bool allowPortZero, std::string& host,
                   uint16_t& port) {
  std::string portText = text;
  std::string hostText = defaultHost;
  size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    hostText = text.substr(0, colon);
    portText = text.substr(colon + 1);
    // A text such as ":7790" has a colon but no host, and is rejected.
    if (hostText.empty()) return false;
  }
  // More than five characters cannot be a port up to 65535. from_chars must then consume every
  // character, so signs, spaces and trailing text fail.
  if (portText.empty() || portText.size() > 5) return false;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
  if (ec != std::errc() || end != portText.data() + portText.size() || value > 65535) return false;
  if (value == 0 && !allowPortZero) return false;
  // `host` and `port` are written only on success; on false they keep what they held.
  host = hostText;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace os
