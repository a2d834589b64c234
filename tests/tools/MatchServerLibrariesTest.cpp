// The relay program needs, to start, ENet, zlib and the C and C++ runtimes: none of the libraries of the game's
// screens, sound and stores, which a server host would otherwise have to install for a UDP relay.

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Paths.h"

namespace {

// The libraries a 64-bit ELF file names as needed (DT_NEEDED), or nothing where it is not one or is cut short.
std::optional<std::vector<std::string>> neededLibraries(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto within = [&](uint64_t offset, uint64_t size) { return offset <= bytes.size() && size <= bytes.size() - offset; };
  Elf64_Ehdr header;
  if (!within(0, sizeof header)) return std::nullopt;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr))
    return std::nullopt;
  auto section = [&](size_t index) -> std::optional<Elf64_Shdr> {
    Elf64_Shdr s;
    const uint64_t at = header.e_shoff + index * uint64_t{sizeof s};
    if (index >= header.e_shnum || !within(at, sizeof s)) return std::nullopt;
    std::memcpy(&s, bytes.data() + at, sizeof s);
    return s;
  };
  for (size_t i = 0; i < header.e_shnum; ++i) {
    const std::optional<Elf64_Shdr> dynamic = section(i);
    if (!dynamic) return std::nullopt;
    if (dynamic->sh_type != SHT_DYNAMIC) continue;
    const std::optional<Elf64_Shdr> strings = section(dynamic->sh_link);
    if (!strings || !within(dynamic->sh_offset, dynamic->sh_size) || !within(strings->sh_offset, strings->sh_size))
      return std::nullopt;
    std::vector<std::string> needed;
    for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic->sh_size; at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      std::memcpy(&entry, bytes.data() + dynamic->sh_offset + at, sizeof entry);
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag != DT_NEEDED) continue;
      if (entry.d_un.d_val >= strings->sh_size) return std::nullopt;
      const char* name = bytes.data() + strings->sh_offset + entry.d_un.d_val;
      needed.emplace_back(name, strnlen(name, strings->sh_size - entry.d_un.d_val));
    }
    return needed;
  }
  return std::nullopt;
}

TEST(MatchServerToolTest, NeedsNoLibraryOfTheGameToStart) {
  const std::optional<std::vector<std::string>> needed =
      neededLibraries(os::executableDirectory() + "/vardle-match-server");
  ASSERT_TRUE(needed) << "not a 64-bit ELF program with a dynamic section";
  std::string all;
  for (const std::string& name : *needed) all += name + " ";
  EXPECT_NE(all.find("libenet."), std::string::npos) << all;
  for (const char* library : {"libsqlite3.", "libpng", "libjpeg.", "libexpat.", "libcrypto.", "libplist", "libcairo",
                              "libpango", "libfontconfig.", "libfreetype.", "libopenal.", "libsndfile.", "libEGL.",
                              "libGLES"}) {
    EXPECT_EQ(all.find(library), std::string::npos) << library << " among " << all;
  }
}

}  // namespace
