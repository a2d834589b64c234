/*
 * Maps a game file name to a bundle path; an absolute name skips the lookup.
 */
#include "audio/CDUtilities.h"

#include "os/foundation/Paths.h"

std::string CDUtilities::fullPathFromRelativePath(const std::string& relPath) {
  if (!relPath.empty() && relPath[0] == '/') return relPath;
  std::string name = os::lastPathComponent(relPath);
  std::string folder = os::deletingLastPathComponent(relPath);
  std::string found = os::pathForResource(name, "", folder);
  // A failed lookup falls back to the name as given.
  return found.empty() ? relPath : found;
}
