#pragma once
// One language bundle of the application's resources ("<name>.lproj") with its default strings table
// ("Localizable.strings"), loaded when the bundle is made.

#include <memory>
#include <string>

#include "os/foundation/Object.h"
#include "os/foundation/StringsFile.h"

class LanguageBundle : public os::Object {
 public:
  // The bundle of the resource folder "<name>.lproj", autoreleased; nullptr when there is no such folder.
  static LanguageBundle* bundleWithName(const std::string& name);
  // The same, owned by the caller.
  static LanguageBundle* newBundleWithName(const std::string& name);
  bool initWithPath(const std::string& path);

  const std::string& bundlePath() const { return path_; }
  // The text of the key in the default table, or nullptr when the table has none (a table that is missing or
  // cannot be read is empty).
  const std::string* lookup(const std::string& key) const { return table_.find(key); }
  // The platform's lookup: the text of the key; `value` when there is none and it is not empty, else the key.
  std::string localizedStringForKey(const std::string& key, const std::string& value = "") const;

 private:
  std::string path_;
  os::StringsFile table_;
};
