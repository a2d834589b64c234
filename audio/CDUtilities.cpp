#include "audio/CDUtilities.h"

#include <filesystem>

std::string CDUtilities::fullPathFromRelativePath(const std::string& relPath) {
  if (!relPath.empty() && relPath[0] == '/') return relPath;
  // TODO(bundle): ask the bundle once it exists.
  std::filesystem::path candidate = std::filesystem::path(VARDLE_BUNDLE_DIR) / relPath;
  std::error_code ec;
  if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
  return relPath;
}
