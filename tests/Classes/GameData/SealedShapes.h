#pragma once
// Sealed configuration files made by hand, as a damaged or hostile file could hold them.

#include <plist/plist.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "Classes/GameData/SecureConfig.h"

namespace gamedata_test {

// Pieces of a keyed archive: an array of references to the archive's objects, and a container's entry (an array's
// items, or a dictionary's keys and values).
plist_t uids(std::initializer_list<uint64_t> values);
plist_t container(plist_t keys, plist_t items);
// A keyed archive, in binary, of these objects after "$null" (object 0), its top object ("vdmscon") object 1.
SecureConfig::Bytes archiveOf(std::vector<plist_t> objects);

// Archive bytes sealed as a sealed configuration file is sealed: their digest, then their cipher.
SecureConfig::Bytes sealArchive(const SecureConfig::Bytes& archive);

// A keyed archive whose dictionary the reader takes within its bound but that could never be sealed again:
// {"dailyreward": record, "pad": data, "many": an array of `references` references to one empty array}. Each
// reference is read as an array of its own; the data makes room for them in the bound of the archive's size.
SecureConfig::Bytes readButNotWritableArchive(const std::string& record, size_t references = 200000);

}  // namespace gamedata_test
