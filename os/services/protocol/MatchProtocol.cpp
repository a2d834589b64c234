/*
 * Builds, encodes and decodes the relay's messages. The shorthands fill only the fields a type
 * carries. encodeMatchMessage writes the type byte and then that type's fields through Writer, and
 * decodeMatchMessage reads them back through Reader. The decoder accepts the shorter older forms
 * by testing atEnd() before each optional tail. Decoding checks ranges as it goes, then requires
 * the reader to be unfailed and exactly at the end, and only then checks the id, name and photo
 * rules.
 */
#include "os/services/protocol/MatchProtocol.h"

#include <charconv>

#include "os/foundation/Utf8.h"
#include "os/services/protocol/MatchBytes.h"

namespace os {

using match_bytes::Reader;
using match_bytes::Writer;

// Only these three answers carry the end's time, both sides' facts and the optional starts;
// encoding and decoding both branch on this, so they stay in step.
bool matchStateCarriesFacts(MatchStateAnswer answer) {
  return answer == MatchStateAnswer::PartnerStayed || answer == MatchStateAnswer::PartnerWent ||
         answer == MatchStateAnswer::InPlay;
}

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
    case MatchMessageType::Ready: return "READY";
    case MatchMessageType::Start: return "START";
  }
  // Reached only for a value outside the named types, since every named type returns above.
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

MatchMessage matchHelloMessage(std::string id, std::string name, std::vector<uint8_t> photo, uint64_t hostToken) {
  MatchMessage m = matchMessage(MatchMessageType::Hello, std::move(id));
  m.name = std::move(name);
  m.photo = std::move(photo);
  m.hostToken = hostToken;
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

MatchMessage matchReadyMessage(uint64_t match) {
  MatchMessage m = matchAskMessage(match);
  m.type = MatchMessageType::Ready;
  return m;
}

MatchMessage matchStartMessage(uint64_t match, uint32_t startMs) {
  MatchMessage m = matchAskMessage(match);
  m.type = MatchMessageType::Start;
  m.startMs = startMs;
  return m;
}

std::vector<uint8_t> encodeMatchMessage(const MatchMessage& m) {
  Writer w;
  w.u8(static_cast<uint8_t>(m.type));
  switch (m.type) {
    case MatchMessageType::Hello:
      w.str8(m.id);
      w.str8(m.name);
      w.blob32(m.photo);
      // A zero token is left out, giving the short form a player sends; the decoder refuses an
      // explicit zero, so zero and absence mean the same.
      if (m.hostToken) w.u64(m.hostToken);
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
      // Each optional tail goes out only when it is set: no match id means neither id nor flags,
      // and zero flags are dropped, since a reader takes the shorter form as 0.
      if (!m.match) break;
      w.u64(m.match);
      if (m.matchedFlags) w.u8(m.matchedFlags);
      break;
    case MatchMessageType::PeerLeft:
      // Without facts, PEER_LEFT is the bare type byte, which is the older form.
      if (!m.hasFacts) break;
      w.u64(m.match);
      w.facts(m.facts);
      break;
    case MatchMessageType::AskMatch:
    case MatchMessageType::Ready: w.u64(m.match); break;
    case MatchMessageType::Start:
      w.u64(m.match);
      w.u32(m.startMs);
      break;
    case MatchMessageType::MatchState:
      w.u64(m.match);
      w.u8(static_cast<uint8_t>(m.answer));
      if (!matchStateCarriesFacts(m.answer)) break;
      w.u32(m.endedMs);
      w.facts(m.facts);
      w.facts(m.partnerFacts);
      if (!m.starts) break;
      w.u32(m.starts->mineMs);
      w.u32(m.starts->partnerMs);
      // The two told flags pack into bits 0 and 1; for example, only partnerTold gives 2.
      w.u8(static_cast<uint8_t>((m.starts->mineTold ? 1 : 0) | (m.starts->partnerTold ? 2 : 0)));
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
  // Stores the reason when the caller asked for one and answers nothing; every refusal goes
  // through here.
  auto fail = [&](const char* why) -> std::optional<MatchMessage> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (!bytes || size == 0) return fail("empty message");
  Reader r(bytes, size);
  MatchMessage m;
  uint8_t type = r.u8();
  // Type 0 and anything past Start are refused before the cast, so the switch sees only named
  // types.
  if (type < 1 || type > static_cast<uint8_t>(MatchMessageType::Start)) return fail("unknown message type");
  m.type = static_cast<MatchMessageType>(type);
  bool checkId = false, checkName = false, checkPhoto = false;
  switch (m.type) {
    case MatchMessageType::Hello:
      m.id = r.str8();
      m.name = r.str8();
      // The u32 length is read first; a length larger than what remains fails inside bytes()
      // before any allocation and marks the reader failed.
      m.photo = r.bytes(r.u32());
      if (r.ok() && !r.atEnd()) {  // a HELLO without the host's token ends here
        m.hostToken = r.u64();
        // The r.ok() guard keeps the zero that a failed read answers from being reported as a zero
        // token; the cut is reported after the switch instead.
        if (r.ok() && m.hostToken == 0) return fail("host token 0");
      }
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
      if (r.ok() && !r.atEnd()) {  // an older relay's MATCHED ends here
        m.match = r.u64();
        if (r.ok() && m.match == 0) return fail("match id 0");
      }
      if (r.ok() && !r.atEnd()) {  // a relay of the last release ends here
        m.matchedFlags = r.u8();
        // Unknown bits are refused, and so are bits 0 and 1 together; for example, flags 3 or 8
        // fail and 5 passes.
        const uint8_t hosts = kMatchedYouHost | kMatchedPartnerHosts;
        if (r.ok() && ((m.matchedFlags & ~kMatchedKnownFlags) != 0 || (m.matchedFlags & hosts) == hosts))
          return fail("flags out of range");
      }
      checkId = checkName = checkPhoto = true;
      break;
    case MatchMessageType::Data:
    case MatchMessageType::PeerData: {
      m.data = r.bytes(r.u16());
      // blob16 can carry up to 65535 bytes, so the range of 1 to kMaxMatchDataBytes is checked
      // here; a 1025-byte payload fails.
      if (r.ok() && (m.data.empty() || m.data.size() > kMaxMatchDataBytes)) return fail("game data empty or too long");
      break;
    }
    case MatchMessageType::Error: m.reason = r.str8(); break;
    case MatchMessageType::PeerLeft:
      if (r.atEnd()) break;  // an older relay's PEER_LEFT: the facts unknown
      m.hasFacts = true;
      m.match = r.u64();
      // facts() answers false only for out-of-range values; a cut inside the facts is caught by
      // the ok() check after the switch.
      if (!r.facts(m.facts)) return fail("facts out of range");
      break;
    case MatchMessageType::AskMatch:
    case MatchMessageType::Ready: m.match = r.u64(); break;
    case MatchMessageType::Start:
      m.match = r.u64();
      m.startMs = r.u32();
      if (r.ok() && (m.match == 0 || m.startMs == 0)) return fail("match or start 0");
      break;
    case MatchMessageType::MatchState: {
      m.match = r.u64();
      uint8_t answer = r.u8();
      // The answer is checked as a byte before the cast, so no value past RelayEnded becomes an
      // answer.
      if (r.ok() && answer > static_cast<uint8_t>(MatchStateAnswer::RelayEnded)) return fail("answer out of range");
      m.answer = static_cast<MatchStateAnswer>(answer);
      if (!matchStateCarriesFacts(m.answer)) break;
      m.endedMs = r.u32();
      if (!r.facts(m.facts) || !r.facts(m.partnerFacts)) return fail("facts out of range");
      if (!r.ok() || r.atEnd()) break;  // a relay of the last release ends here
      MatchStarts starts;
      starts.mineMs = r.u32();
      starts.partnerMs = r.u32();
      const uint8_t told = r.u8();
      // Only bits 0 and 1 are defined, so any told value above 3 is refused.
      if (r.ok() && told > 3) return fail("told bits out of range");
      starts.mineTold = (told & 1) != 0;
      starts.partnerTold = (told & 2) != 0;
      m.starts = starts;
      break;
    }
    case MatchMessageType::Welcome:
    case MatchMessageType::Cancel:
    case MatchMessageType::Leave: break;
  }
  // A cut is reported before leftover bytes, and both are reported before the identity rules, so a
  // truncated message never shows up as a bad id.
  if (!r.ok()) return fail("message cut short");
  if (!r.atEnd()) return fail("bytes after the message");
  if (checkId && !PlayerIdentity::isValidId(m.id)) return fail("bad player id");
  if (checkName && !PlayerIdentity::isValidName(m.name)) return fail("bad player name");
  // An empty photo is allowed, so only a photo that is present is checked against the photo rules.
  if (checkPhoto && !m.photo.empty() && !PlayerIdentity::isAcceptablePhoto(m.photo))
    return fail("bad player photo");
  return m;
}

bool parseHostPort(const std::string& text, const std::string& defaultHost, bool allowPortZero, std::string& host,
                   uint16_t& port) {
  std::string portText = text;
  std::string hostText = defaultHost;
  // rfind splits at the last colon, so "a:b:9" gives host "a:b" and port 9; text without a colon
  // is all port, with defaultHost as the host.
  size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    hostText = text.substr(0, colon);
    portText = text.substr(colon + 1);
    if (hostText.empty()) return false;
  }
  // Allowing at most five digits keeps from_chars from overflowing, so 65535 is the only bound
  // left to check; trailing characters fail the end check.
  if (portText.empty() || portText.size() > 5) return false;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
  if (ec != std::errc() || end != portText.data() + portText.size() || value > 65535) return false;
  if (value == 0 && !allowPortZero) return false;
  // host and port are written only on success, so a failed parse leaves the caller's values as
  // they were.
  host = hostText;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace os
