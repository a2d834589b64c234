/*
 * Reads the "{x, y}" and "{{x, y}, {w, h}}" texts with a small cursor, Reader, that skips blanks
 * between tokens. Any mismatch makes the caller answer the zero point, size or rectangle. Text
 * after the final closing brace is not checked, so "{1,2}x" still reads as (1, 2).
 */
#include "os/foundation/GeometryText.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : t_(text) {}

  bool expect(char c) {
    skipBlanks();
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  // The sign is read apart and the value parsed from body onward, so a leading '+' is taken as
  // well. digits counts both sides of the point: ".5" and "5." pass, while a lone "." rewinds to
  // start and fails. An exponent is consumed only when digits follow it, so "1e" reads 1 and
  // leaves the 'e' in place.
  bool number(double& out) {
    skipBlanks();
    size_t start = i_;
    bool negative = false;
    if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) negative = t_[i_++] == '-';
    size_t body = i_;
    size_t digits = 0;
    while (i_ < t_.size() && isDigit(t_[i_])) ++i_, ++digits;
    if (i_ < t_.size() && t_[i_] == '.') {
      ++i_;
      while (i_ < t_.size() && isDigit(t_[i_])) ++i_, ++digits;
    }
    if (digits == 0) {
      i_ = start;
      return false;
    }
    if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      size_t j = i_ + 1;
      if (j < t_.size() && (t_[j] == '+' || t_[j] == '-')) ++j;
      if (j < t_.size() && isDigit(t_[j])) {
        while (j < t_.size() && isDigit(t_[j])) ++j;
        i_ = j;
      }
    }
    double value = 0;
    auto result = std::from_chars(t_.data() + body, t_.data() + i_, value, std::chars_format::general);
    // When from_chars reports out of range, strtod supplies the value instead; for example "1e400"
    // becomes infinity rather than leaving out at 0.
    if (result.ec == std::errc::result_out_of_range) {
      value = std::strtod(std::string(t_.substr(body, i_ - body)).c_str(), nullptr);
    }
    out = negative ? -value : value;
    return true;
  }

  // "{a,b}"
  bool pair(double& a, double& b) { return expect('{') && number(a) && expect(',') && number(b) && expect('}'); }

 private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  void skipBlanks() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }
  std::string_view t_;
  size_t i_ = 0;
};

}  // namespace

CGPoint CGPointFromString(std::string_view text) {
  double x = 0, y = 0;
  if (!Reader(text).pair(x, y)) return CGPointZero;
  return CGPointMake(x, y);
}

CGSize CGSizeFromString(std::string_view text) {
  double w = 0, h = 0;
  if (!Reader(text).pair(w, h)) return CGSizeZero;
  return CGSizeMake(w, h);
}

CGRect CGRectFromString(std::string_view text) {
  double x = 0, y = 0, w = 0, h = 0;
  Reader r(text);
  // The outer braces wrap two pairs, each checked by pair, with the comma between them checked
  // here.
  if (!(r.expect('{') && r.pair(x, y) && r.expect(',') && r.pair(w, h) && r.expect('}'))) return CGRectZero;
  return CGRectMake(x, y, w, h);
}
