/*
 * Builds keyed archives by hand in binary plist form and seals them the way configuration files
 * are sealed. uids and container make the pieces. archiveOf places the given objects after
 * "$null", adds a top reference to object 1 and serialises the result. shape lays out a fixed
 * dictionary, sealArchive puts the MD5 digest of the plain archive before its cipher, and
 * readButNotWritableArchive enlarges shape's padding until the reader accepts the archive.
 */
#include "tests/Classes/GameData/SealedShapes.h"

#include <plist/plist.h>

#include <cstdlib>

#include "Classes/GameData/Deployment.h"
#include "os/foundation/Crypto.h"

namespace gamedata_test {

plist_t uids(std::initializer_list<uint64_t> values) {
  plist_t array = plist_new_array();
  for (uint64_t v : values) plist_array_append_item(array, plist_new_uid(v));
  return array;
}

plist_t container(plist_t keys, plist_t items) {
  plist_t entry = plist_new_dict();
  if (keys) plist_dict_set_item(entry, "NS.keys", keys);
  plist_dict_set_item(entry, "NS.objects", items);
  return entry;
}

// The root takes ownership of every object passed in, so plist_free(root) releases them as well;
// callers must not reuse or free those objects afterwards.
SecureConfig::Bytes archiveOf(std::vector<plist_t> objects) {
  plist_t root = plist_new_dict();
  plist_t top = plist_new_dict();
  plist_dict_set_item(top, "vdmscon", plist_new_uid(1));
  plist_dict_set_item(root, "$top", top);
  plist_t list = plist_new_array();
  plist_array_append_item(list, plist_new_string("$null"));
  for (plist_t o : objects) plist_array_append_item(list, o);
  plist_dict_set_item(root, "$objects", list);
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  plist_free(root);
  SecureConfig::Bytes out(bytes, bytes + length);
  std::free(bytes);
  return out;
}

namespace {

// Object numbers follow the order of the list below: the dictionary (1) maps keys 2, 4 and 6 to
// values 3, 5 and 7, and every reference in "many" points to the empty array, object 8.
SecureConfig::Bytes shape(const std::string& record, size_t references, size_t pad) {
  plist_t many = plist_new_array();
  for (size_t i = 0; i < references; ++i) plist_array_append_item(many, plist_new_uid(8));
  const std::string padding(pad, 'p');
  return archiveOf({container(uids({2, 4, 6}), uids({3, 5, 7})), plist_new_string("dailyreward"),
                    plist_new_string(record.c_str()), plist_new_string("pad"),
                    plist_new_data(padding.data(), padding.size()), plist_new_string("many"), container(nullptr, many),
                    container(nullptr, plist_new_array())});
}

}  // namespace

SecureConfig::Bytes sealArchive(const SecureConfig::Bytes& archive) {
  auto cipher = SecureConfig::encryptWithData(archive, Deployment::configurationKeyText(), 4);
  os::Md5Digest digest = os::md5(archive);
  std::string sealed(reinterpret_cast<const char*>(digest.data()), digest.size());
  sealed.append(reinterpret_cast<const char*>(cipher->data()), cipher->size());
  return SecureConfig::Bytes(sealed.begin(), sealed.end());
}

SecureConfig::Bytes readButNotWritableArchive(const std::string& record, size_t references) {
  // The least padding (in steps of a tenth) with which the reader takes it.
  size_t pad = references;
  for (;;) {
    SecureConfig::Bytes archive = shape(record, references, pad);
    if (SecureConfig::unarchiveObject(archive, "vdmscon").isDictionary()) return archive;
    // The padding grows by a tenth, rounded down, on each try: with the default 200000 references
    // it goes 200000, 220000, 242000, and so on.
    pad += pad / 10;
  }
}

}  // namespace gamedata_test
