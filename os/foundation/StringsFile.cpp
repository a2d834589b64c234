/*
 * Parses a strings table into ordered key/value entries. parse() strips a UTF-8 byte-order mark or
 * converts UTF-16 to UTF-8, checks that the text is UTF-8, then drives a Parser through repeated
 * skip() and string() calls and records each pair through add(). Parser only moves a cursor and
 * counts lines, and it reports problems as a Failure. parse() turns any Failure into an empty
 * table with error_ and errorLine_ set, so a caller sees either the whole table or none of it.
 * load() reads a file and hands its bytes to parse().
 */
#include "os/foundation/StringsFile.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>

#include "os/foundation/Log.h"
#include "os/foundation/Utf8.h"

namespace os {

namespace {

// Writes one code point as 1 to 4 UTF-8 bytes, chosen by its size; for example 0xE9 becomes
// 0xC0|(0xE9>>6)=0xC3, then 0x80|(0xE9&0x3F)=0xA9.
void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

struct Failure {
  std::string reason;
  int line;
};

// UTF-16 (after its byte-order mark) to UTF-8.
std::optional<Failure> utf16ToUtf8(std::string_view bytes, bool bigEndian, std::string& out) {
  if (bytes.size() % 2 != 0) return Failure{"odd number of bytes in a UTF-16 file", 0};
  int line = 1;
  auto unit = [&](std::size_t i) -> uint32_t {
    auto b0 = static_cast<uint8_t>(bytes[i]);
    auto b1 = static_cast<uint8_t>(bytes[i + 1]);
    return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    uint32_t u = unit(i);
    if (isHighSurrogate(u)) {
      // A high unit needs a whole unit after it (i+3 inside the bytes) that is low; D83D DE00
      // gives 0x10000+(0x3D<<10)+0x200 = 0x1F600.
      if (i + 3 >= bytes.size() || !isLowSurrogate(unit(i + 2))) return Failure{"unpaired UTF-16 surrogate", line};
      u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (isLowSurrogate(u)) {
      return Failure{"unpaired UTF-16 surrogate", line};
    }
    // Lines are counted on decoded units, so failure lines match the lines of the converted text.
    if (u == '\n') ++line;
    appendUtf8(out, u);
  }
  return std::nullopt;
}

// The line of the first byte that does not belong to well-formed UTF-8, if any.
std::optional<int> invalidUtf8Line(std::string_view s) {
  std::optional<size_t> offset = os::invalidUtf8Offset(s);
  if (!offset) return std::nullopt;
  return 1 + static_cast<int>(std::count(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(*offset), '\n'));
}

bool isUnquotedChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Keeps a cursor and a 1-based line count over the text; callers run skip() before every token so
// that blanks, comments and newlines are counted.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // Skips blanks and comments; a comment that never ends is a failure.
  std::optional<Failure> skip() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '*') {
        int start = line_;
        pos_ += 2;
        while (true) {
          if (pos_ + 1 >= s_.size()) return Failure{"comment never ends", start};
          if (s_[pos_] == '*' && s_[pos_ + 1] == '/') {
            pos_ += 2;
            break;
          }
          if (s_[pos_] == '\n') ++line_;
          ++pos_;
        }
      } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
    return std::nullopt;
  }

  bool atEnd() const { return pos_ >= s_.size(); }
  char peek() const { return s_[pos_]; }
  void advance() { ++pos_; }
  int line() const { return line_; }

  std::optional<Failure> string(std::string& out, const char* what) {
    out.clear();
    // A token is either a quoted string or a non-empty run of unquoted characters; the first
    // character is checked, so the run is never empty.
    if (atEnd()) return Failure{std::string("missing ") + what + " at the end of the file", line_};
    char c = s_[pos_];
    if (c == '"') return quoted(out);
    if (!isUnquotedChar(c)) return Failure{std::string("expected ") + what + ", found '" + std::string(1, c) + "'", line_};
    while (pos_ < s_.size() && isUnquotedChar(s_[pos_])) out += s_[pos_++];
    return std::nullopt;
  }

 private:
  std::optional<Failure> quoted(std::string& out) {
    int start = line_;
    ++pos_;  // opening quote
    // Holds a high surrogate until the next escape; flushHigh writes U+FFFD for it when anything
    // other than a low \U follows.
    uint32_t pendingHigh = 0;  // a \U high surrogate waiting for its low half
    auto flushHigh = [&] {
      if (pendingHigh) appendUtf8(out, 0xFFFD);
      pendingHigh = 0;
    };
    while (true) {
      if (pos_ >= s_.size()) return Failure{"string never ends", start};
      char c = s_[pos_++];
      if (c == '"') break;
      if (c != '\\') {
        flushHigh();
        if (c == '\n') ++line_;
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) return Failure{"string never ends", start};
      char e = s_[pos_++];
      if (e == 'U' || e == 'u') {
        uint32_t u = 0;
        int digits = 0;
        // Takes one to four hex digits, so "\U41" already gives 'A'.
        while (digits < 4 && pos_ < s_.size() && hexValue(s_[pos_]) >= 0) {
          u = u << 4 | static_cast<uint32_t>(hexValue(s_[pos_++]));
          ++digits;
        }
        if (digits == 0) return Failure{"\\U without hexadecimal digits", line_};
        // A low unit joins the waiting high one into a single character, computed the same way as
        // in utf16ToUtf8.
        if (isLowSurrogate(u) && pendingHigh) {
          appendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (u - 0xDC00));
          pendingHigh = 0;
        } else if (isHighSurrogate(u)) {
          flushHigh();
          pendingHigh = u;
        } else {
          flushHigh();
          // A low surrogate with no high one before it becomes U+FFFD.
          appendUtf8(out, isLowSurrogate(u) ? 0xFFFD : u);
        }
        continue;
      }
      flushHigh();
      // Reads one to three octal digits as a code point, so \101 gives 'A' and \377 gives the two
      // bytes C3 BF.
      if (e >= '0' && e <= '7') {
        uint32_t v = static_cast<uint32_t>(e - '0');
        for (int k = 0; k < 2 && pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '7'; ++k)
          v = v * 8 + static_cast<uint32_t>(s_[pos_++] - '0');
        appendUtf8(out, v);
        continue;
      }
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        // A backslash before a newline keeps the newline and counts the line.
        case '\n': ++line_; out += '\n'; break;
        default: out += e; break;  // \" \' \\ and any other character stand for themselves
      }
    }
    // A high surrogate still waiting at the closing quote becomes U+FFFD.
    flushHigh();
    return std::nullopt;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

// The pointer refers into entries_ and stays valid until the next parse or load clears or grows
// that vector.
const std::string* StringsFile::find(const std::string& key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

std::string StringsFile::valueFor(const std::string& key, const std::string& fallback) const {
  const std::string* v = find(key);
  return v ? *v : fallback;
}

// index_ maps each key to its position in entries_, so a duplicate key replaces the earlier value
// in its first position.
void StringsFile::add(std::string key, std::string value, const std::string& source, int line) {
  auto it = index_.find(key);
  if (it != index_.end()) {
    log("%s:%d: duplicate key \"%s\"; the later value is kept", source.c_str(), line, key.c_str());
    entries_[it->second].second = std::move(value);
    return;
  }
  index_.emplace(key, entries_.size());
  entries_.emplace_back(std::move(key), std::move(value));
}

// Everything is reset first, so nothing from an earlier table survives either a success or a
// failure.
bool StringsFile::parse(std::string_view bytes, const std::string& source) {
  entries_.clear();
  index_.clear();
  error_.clear();
  errorLine_ = 0;

  auto fail = [&](const Failure& f) {
    entries_.clear();
    index_.clear();
    error_ = f.reason;
    errorLine_ = f.line;
    log("%s:%d: %s", source.c_str(), f.line, f.reason.c_str());
    return false;
  };

  std::string converted;
  std::string_view text = bytes;
  auto startsWith = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
  // FF FE marks little-endian UTF-16 and FE FF big-endian, which is why the first byte being 0xFE
  // selects big-endian.
  if (startsWith("\xEF\xBB\xBF")) {
    text = bytes.substr(3);
  } else if (startsWith("\xFF\xFE") || startsWith("\xFE\xFF")) {
    if (auto f = utf16ToUtf8(bytes.substr(2), bytes[0] == '\xFE', converted)) return fail(*f);
    text = converted;
  }
  if (auto line = invalidUtf8Line(text)) return fail({"bytes that are not UTF-8", *line});

  Parser p(text);
  std::string key, value;
  while (true) {
    if (auto f = p.skip()) return fail(*f);
    if (p.atEnd()) break;
    // The key's starting line is kept so that a duplicate-key log points at the entry.
    int keyLine = p.line();
    if (auto f = p.string(key, "a key")) return fail(*f);
    // Taken before skip(), so a missing '=' is reported on the line where the key ended rather
    // than where the next token lies.
    int endLine = p.line();
    if (auto f = p.skip()) return fail(*f);
    // "key;" on its own stores the key as its own value.
    if (!p.atEnd() && p.peek() == ';') {
      p.advance();
      add(key, key, source, keyLine);
      continue;
    }
    if (p.atEnd() || p.peek() != '=') return fail({"missing '=' after the key \"" + key + "\"", endLine});
    p.advance();
    if (auto f = p.skip()) return fail(*f);
    if (auto f = p.string(value, "a value")) return fail(*f);
    endLine = p.line();
    if (auto f = p.skip()) return fail(*f);
    if (p.atEnd() || p.peek() != ';') return fail({"missing ';' after the value of \"" + key + "\"", endLine});
    p.advance();
    add(key, value, source, keyLine);
  }
  return true;
}

// An unreadable file clears the table like a failed parse, but with errorLine_ 0 and nothing
// parsed.
bool StringsFile::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    entries_.clear();
    index_.clear();
    error_ = "cannot be read";
    errorLine_ = 0;
    log("%s: cannot be read", path.c_str());
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse(bytes, path);
}

}  // namespace os
