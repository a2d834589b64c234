#pragma once
// Turns a file name as the game gives it (a bare name or a relative path) into a path inside the application bundle.

#include <string>

#include "os/foundation/Object.h"

class CDUtilities : public os::Object {
 public:
  // An absolute path comes back unchanged; otherwise the last component is looked up in the folder the others name
  // inside the bundle, and a name the bundle does not hold comes back unchanged.
  static std::string fullPathFromRelativePath(const std::string& relPath);
};
