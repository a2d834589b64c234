/*
 * Encodes and decodes the relay's little-endian fields: Writer appends each field to a byte vector
 * that take() hands over, and Reader walks a borrowed buffer from the front. A Reader failure is
 * sticky: once a read runs past the end, each later read answers zero or empty and ok() stays
 * false, so a decoder can read every field and check ok() once. Writer and Reader share the layout
 * of a side's facts.
 */
#pragma once
// The fields of the relay's messages (MatchProtocol.cpp) and of its record (MatchServerRecord.cpp), little-endian:
// one writer and one reader of each field, so that a side's facts are written and checked alike in both.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os/services/protocol/MatchProtocol.h"

namespace os::match_bytes {

class Writer {
 public:
  void u8(uint8_t v) { out_.push_back(v); }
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
  void facts(const MatchSideFacts& f) {
    u8(static_cast<uint8_t>(f.way));
    u32(f.heardMs);
    u32(f.heardAtMs);
    u32(f.taken);
    u32(f.handed);
    u32(f.acknowledged);
    str8(f.reason);
  }
  void str8(const std::string& s) {
    // Strings longer than 255 bytes are cut to their first 255, so the one-byte length always
    // matches the bytes that follow.
    size_t n = std::min<size_t>(s.size(), 255);
    u8(static_cast<uint8_t>(n));
    out_.insert(out_.end(), s.begin(), s.begin() + static_cast<ptrdiff_t>(n));
  }
  void blob32(const std::vector<uint8_t>& b) {
    u32(static_cast<uint32_t>(b.size()));
    out_.insert(out_.end(), b.begin(), b.end());
  }
  void blob16(const std::vector<uint8_t>& b) {
    // Likewise cut to 65535 bytes so the u16 length fits.
    size_t n = std::min<size_t>(b.size(), 0xFFFF);
    u16(static_cast<uint16_t>(n));
    out_.insert(out_.end(), b.begin(), b.begin() + static_cast<ptrdiff_t>(n));
  }
  std::vector<uint8_t> take() { return std::move(out_); }
  std::vector<uint8_t>& bytes() { return out_; }

 private:
  std::vector<uint8_t> out_;
};

// Reads fields one by one; any read past the end marks the reader failed and answers zeros.
class Reader {
 public:
  Reader(const uint8_t* bytes, size_t size) : p_(bytes), n_(size) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return pos_ == n_; }
  size_t position() const { return pos_; }
  uint8_t u8() {
    if (!need(1)) return 0;
    return p_[pos_++];
  }
  uint16_t u16() {
    if (!need(2)) return 0;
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
    // The low word is read in its own statement so that it always comes before the high one;
    // inside one expression the order of the two u32() calls would be unspecified.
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
    // After a read past the end this answers true and leaves the failure to ok(). Otherwise it
    // answers false for a way above Cut, for more acknowledged than handed, or for heardAtMs +
    // heardMs past UINT32_MAX, which is tested as a subtraction so it cannot wrap.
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
  std::vector<uint8_t> bytes(uint64_t len) {
    if (!need(len)) return {};
    std::vector<uint8_t> b(p_ + pos_, p_ + pos_ + len);
    pos_ += static_cast<size_t>(len);
    return b;
  }

 private:
  bool need(uint64_t len) {
    // Comparing with n_ - pos_ instead of pos_ + len cannot overflow, because pos_ never exceeds
    // n_; for example, with n_ 10 and pos_ 8, a len of 2 passes and 3 fails.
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


}  // namespace os::match_bytes
