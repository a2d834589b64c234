#pragma once
// What every label of the engine offers: its text, read and replaced.

#include <string>

class CCLabelProtocol {
 public:
  virtual ~CCLabelProtocol() = default;
  // Replaces the text and updates what the label shows.
  virtual void setString(const std::string& string) = 0;
  virtual std::string string() const = 0;
  // Optional: the same from a NUL-terminated UTF-8 byte string. Labels without it ignore it;
  // respondsToSetCString() tells them apart.
  virtual void setCString(const char* string) { (void)string; }
  virtual bool respondsToSetCString() const { return false; }
};
