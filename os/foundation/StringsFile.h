#pragma once
// Reader of the platform's strings tables ("Localizable.strings"): lines of
//
//   /* comment */  "key" = "value";   // comment
//
// Quoted strings take the escapes \" \' \\ \a \b \f \n \r \t \v, octal \ooo and \Uxxxx / \uxxxx (UTF-16 units; a
// surrogate pair makes one character). Unquoted keys and values (letters, digits and _ $ + / : . -) are accepted,
// and `"key";` alone gives the key as its own value. The file is UTF-8 (an optional byte-order mark is skipped) or
// UTF-16 with a byte-order mark; everything is handed out as UTF-8. A later entry with the same key replaces the
// earlier value and keeps its place.
//
// Malformed input (a missing "=" or ";", an unterminated string or comment, bytes that are not valid UTF-8) makes
// parse() answer false with no entries, and logs one line naming the source and the line number.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace os {

class StringsFile {
 public:
  using Entry = std::pair<std::string, std::string>;

  // Parses a whole table. `source` names it in the log line of a failure.
  bool parse(std::string_view bytes, const std::string& source = "strings");
  // Reads and parses a file; a file that cannot be read is a failure too (line 0).
  bool load(const std::string& path);

  // Entries in the order of the file.
  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool contains(const std::string& key) const { return index_.count(key) != 0; }
  // The value of a key, or nullptr.
  const std::string* find(const std::string& key) const;
  // The value of a key, or `fallback` when the key is missing.
  std::string valueFor(const std::string& key, const std::string& fallback) const;

  // Why the last parse failed and on which line (1-based; 0 when it did not fail or the file was unreadable).
  const std::string& error() const { return error_; }
  int errorLine() const { return errorLine_; }

 private:
  void add(std::string key, std::string value, const std::string& source, int line);

  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
  std::string error_;
  int errorLine_ = 0;
};

}  // namespace os
