#pragma once
// The walk through the held data folder that its handles (DataFolder.cpp) and SQLite's file system of the folder
// (DataFolderDatabase.cpp) share. Internal to those two files.

#include <cstddef>
#include <string>
#include <vector>

namespace os::data_folder {

// Whether the path lies in the held data folder: answers the held folder's descriptor and the components of the
// path within it ("." dropped; none for the folder itself), or -1 where none is held or the path is elsewhere.
int withinDataFolder(const std::string& path, std::vector<std::string>& parts, std::string& held);
// Whether a component is "..": logged, errno EACCES.
bool climbsOut(const std::string& path, const std::vector<std::string>& parts);
// Opens the first `count` of `parts` as folders, one from the other, from `root` (the folder at `held`; making the
// missing ones where `make`), never through a link. Answers the last one's descriptor (a new one; the root's
// duplicate for none), or -1 with errno set (logged for anything but a missing folder).
int walk(int root, const std::string& held, const std::vector<std::string>& parts, size_t count, bool make);

}  // namespace os::data_folder
