/*
 * Wraps one "<name>.lproj" resource folder: newBundleWithName finds the folder and builds the
 * bundle through initWithPath, which keeps the path and loads "Localizable.strings" only when that
 * file exists. bundleWithName hands the same result to autorelease.
 */
#include "Classes/GameData/LanguageBundle.h"

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"

LanguageBundle* LanguageBundle::bundleWithName(const std::string& name) {
  return os::autorelease(newBundleWithName(name));
}

LanguageBundle* LanguageBundle::newBundleWithName(const std::string& name) {
  std::string path = os::pathForResource(name, "lproj");
  if (path.empty() || !os::isDirectory(path)) return nullptr;
  return os::createOwned<LanguageBundle>([&](LanguageBundle* bundle) { return bundle->initWithPath(path); });
}

bool LanguageBundle::initWithPath(const std::string& path) {
  path_ = path;
  std::string table = os::appendingPathComponent(path, "Localizable.strings");
  // A missing or damaged table leaves the bundle without texts; every look-up then falls back.
  if (os::fileExists(table)) table_.load(table);
  return true;
}

std::string LanguageBundle::localizedStringForKey(const std::string& key, const std::string& value) const {
  if (const std::string* text = lookup(key)) return *text;
  // With no text found, the key "Play" gives "Start" when value is "Start", and "Play" itself when
  // value is empty.
  return value.empty() ? key : value;
}
