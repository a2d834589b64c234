#pragma once
// Inside the cloud container (CloudContainer.cpp and CloudContainerStart.cpp only): what the container's operations
// and the start's wait for its lock ask of each other.

#include <functional>
#include <string>

#include "os/foundation/LockFile.h"

namespace os::cloud_container {

// Whether the container is left out for this run: the start's wait for its lock gave up.
bool leftOut();
// While the start still waits for the container's lock, keeps the clean-up of cut writes (of the documents `ours`
// accepts) for when the lock is had, and answers true; false when no wait is on.
bool deferCleanUp(const std::function<bool(const std::string&)>& ours);
// The lock of one operation: waited for at most the operations' limit, and given up on a quit request.
LockFile::Options operationLock();
// A new descriptor of the container's root `root` (the one in use), held from the first call on (the start's
// check): made and opened by its path once, then never looked up by it again. -1, with the reason (the system's
// error text), when it cannot be opened or `root` is not the one in use.
int rootDescriptor(const std::string& root, std::string& why);

}  // namespace os::cloud_container
