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

// Reads the whole file; answers false (and leaves `out` empty) when it cannot be opened or read. Only a regular
// file is read: a pipe, a device, a socket or a folder in its place reads as no file (logged) and is never waited
// on. A link in the place of the file is not followed (logged), except inside the application bundle, the game's
// own resources, which an installation may link.
bool readFile(const std::string& path, std::vector<uint8_t>& out);
bool readFile(const std::string& path, std::string& out);
// Reads an open descriptor to its end and closes it; false (out empty) on a read error.
bool readAndClose(int fd, std::vector<uint8_t>& out);
bool readAndClose(int fd, std::string& out);

// Opens a log file for appending whole lines (created 0644 when missing): a regular file only, never through a
// link, never waiting on a pipe. Answers the descriptor (the caller closes it), or -1 (logged when something other
// than a file is in its place).
int openForAppending(const std::string& path);

// What is in the place of a file, the entry itself (a link not followed): "" for a regular file or nothing, else
// "a link", "a folder", "a pipe", "a device" or "a socket". A reader takes such an entry for a damaged file.
std::string notAFile(const std::string& path);

// Keeps a damaged file for whoever wants to look: moves the entry at the path (a file, or whatever stands in its
// place: a link is moved itself, never followed) to the first free name of "<path>.damaged", "<path>.damaged-2", ...
// "<path>.damaged-<kMaxKeptAside>". Nothing is ever replaced: two damaged files of one name are both kept. Answers
// the name it now has; "" when nothing was there, when every name is taken or the move fails (logged).
inline constexpr int kMaxKeptAside = 20;
std::string keepAside(const std::string& path);

bool fileExists(const std::string& path);       // any kind of entry
bool isRegularFile(const std::string& path);
bool isDirectory(const std::string& path);
// Creates the folder and its missing parents; answers whether it exists afterwards.
bool createDirectories(const std::string& path);
// Removes a file or an empty folder; answers whether something was removed.
bool removeFile(const std::string& path);

// The name a write's temporary file "<name>.XXXXXX" (six letters or digits) stands for; "" for any other name.
std::string temporaryBase(const std::string& name);

// Removes the temporaries that writes cut off half way left in `folder` ("<name>.XXXXXX", six letters or
// digits) for the names `ours` accepts; answers the names of the files removed.
std::vector<std::string> removeTemporaryLeftovers(const std::string& folder,
                                                  const std::function<bool(const std::string& name)>& ours);

}  // namespace os
