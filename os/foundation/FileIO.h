#pragma once
// Whole-file reads and atomic writes. A write goes to a temporary file in the same folder, is flushed to the disk
// and then renamed over the target, so a reader sees either the old content or the new one, never a mix; when any
// step fails the old file is left as it was and the temporary file is removed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

bool writeFileAtomically(const std::string& path, const void* bytes, size_t length);
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);
bool writeFileAtomically(const std::string& path, std::string_view text);

// Reads the whole file; answers false (and leaves `out` empty) when it cannot be opened or read.
bool readFile(const std::string& path, std::vector<uint8_t>& out);
bool readFile(const std::string& path, std::string& out);
// The same for a regular file only, never through a link: a link, a folder, a pipe or a device in its place reads
// as no file.
bool readRegularFile(const std::string& path, std::vector<uint8_t>& out);
bool readRegularFile(const std::string& path, std::string& out);

bool fileExists(const std::string& path);       // any kind of entry
bool isRegularFile(const std::string& path);
bool isDirectory(const std::string& path);
// Creates the folder and its missing parents; answers whether it exists afterwards.
bool createDirectories(const std::string& path);
// Removes a file or an empty folder; answers whether something was removed.
bool removeFile(const std::string& path);

// Removes the temporaries that writes cut off half way left in `folder` ("<name>.XXXXXX", six letters or
// digits) for the names `ours` accepts; answers the names of the files removed.
std::vector<std::string> removeTemporaryLeftovers(const std::string& folder,
                                                  const std::function<bool(const std::string& name)>& ours);

}  // namespace os
