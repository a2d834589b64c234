// The property-list reader against libplist's (plist_from_xml, plist_from_bin) on the game's real lists: the
// bundle's XML lists (sprite sheets, subpacks lists, Info.plist), the same lists as binary lists, and a small
// user-defaults file as the game writes it. Each side parses and frees its tree. Counters: the heap a parse holds at
// its peak (every malloc of the program is counted, expat's and libplist's included) and its blocks.
//
// BM_RealListsBuiltBytes reports what the reader counts a tree to hold against the file's size, the largest ratio
// among the real lists in each form (XML, binary, keyed archive as the sealed files hold them), and how close the
// count is to the heap the tree really takes. BM_Shape reads lists made to multiply what they build (a binary
// object shared by every reference) at 1 MiB and 16 MiB, and reports the time, the peak heap, and what the writer
// would write back of what was read.

#include <benchmark/benchmark.h>
#include <expat.h>
#include <malloc.h>
#include <plist/plist.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <dirent.h>
#include <string>
#include <vector>

#include "Classes/GameData/KeyedArchiveWriter.h"
#include "Classes/GameData/SecureConfig.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/PropertyList.h"
#include "os/foundation/PropertyListReader.h"
#include "os/foundation/SeededHash.h"

// ---- Every block the program allocates, counted in usable bytes ----

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {
// Counted only while a measure runs, so that the timed loops pay nothing for it. What is freed then but was
// allocated before is subtracted all the same: a measure starts from zero and its peak is what it added.
bool heapCounting = false;
std::atomic<int64_t> heapLive{0};
std::atomic<int64_t> heapPeak{0};
std::atomic<uint64_t> heapBlocks{0};

void counted(void* p) {
  if (p == nullptr || !heapCounting) return;
  heapBlocks.fetch_add(1, std::memory_order_relaxed);
  int64_t live = heapLive.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed) +
                 static_cast<int64_t>(malloc_usable_size(p));
  if (live > heapPeak.load(std::memory_order_relaxed)) heapPeak.store(live, std::memory_order_relaxed);
}
void uncounted(void* p) {
  if (p != nullptr && heapCounting) heapLive.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* malloc(size_t size) {
  void* p = __libc_malloc(size);
  counted(p);
  return p;
}
void* calloc(size_t count, size_t size) {
  void* p = __libc_calloc(count, size);
  counted(p);
  return p;
}
void* realloc(void* old, size_t size) {
  uncounted(old);
  void* p = __libc_realloc(old, size);
  if (p == nullptr && old != nullptr && size != 0) {
    counted(old);  // still there
    return nullptr;
  }
  counted(p);
  return p;
}
void free(void* p) {
  uncounted(p);
  __libc_free(p);
}
void* memalign(size_t alignment, size_t size) {
  void* p = __libc_memalign(alignment, size);
  counted(p);
  return p;
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}

namespace {

using Bytes = std::vector<uint8_t>;

struct Heap {
  int64_t peak = 0;     // above what was live before
  uint64_t blocks = 0;  // allocated
};

template <class Work>
Heap measureHeap(Work work) {
  heapLive.store(0);
  heapPeak.store(0);
  heapBlocks.store(0);
  heapCounting = true;
  work();
  heapCounting = false;
  return {heapPeak.load(), heapBlocks.load()};
}

// ---- The lists ----

// A user-defaults file as the game writes it at its first start.
const char kUserDefaults[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>RatingUpdateFlag</key>
	<integer>0</integer>
	<key>RatingLastVersion</key>
	<string>2.0.0</string>
	<key>RatingFirstUseDate</key>
	<date>2026-12-14T09:19:55Z</date>
	<key>RatingUseCount</key>
	<integer>0</integer>
	<key>RatingEventCount</key>
	<integer>1</integer>
	<key>interface_language</key>
	<integer>0</integer>
	<key>did_first_started</key>
	<true/>
</dict>
</plist>
)";

struct Lists {
  std::vector<std::string> names;
  std::vector<Bytes> xml;
  std::vector<Bytes> binary;
  std::vector<Bytes> archives;  // keyed archives, as the sealed files hold them before sealing
  Bytes defaults;
  size_t xmlBytes = 0;
  size_t binaryBytes = 0;
};

const Lists& lists() {
  static const Lists* all = [] {
    auto* l = new Lists;
    std::vector<std::string> names;
    if (DIR* dir = opendir(VARDLE_BUNDLE_DIR)) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() > 6 && name.compare(name.size() - 6, 6, ".plist") == 0) names.push_back(name);
      }
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      Bytes bytes;
      if (!os::readFile(std::string(VARDLE_BUNDLE_DIR) + "/" + name, bytes)) std::abort();
      os::Value value = os::propertyListFromBytes(bytes.data(), bytes.size());
      if (value.isNull()) std::abort();
      Bytes binary;
      if (!os::propertyListToBytes(value, os::PropertyListFormat::Binary, binary)) std::abort();
      std::optional<Bytes> archive = SecureConfig::archiveRootObject(value, "root");
      if (!archive) std::abort();
      l->names.push_back(name);
      l->xmlBytes += bytes.size();
      l->binaryBytes += binary.size();
      l->xml.push_back(std::move(bytes));
      l->binary.push_back(std::move(binary));
      l->archives.push_back(std::move(*archive));
    }
    l->defaults.assign(kUserDefaults, kUserDefaults + sizeof kUserDefaults - 1);
    if (l->xml.size() < 90) std::abort();  // the bundle is not built
    return l;
  }();
  return *all;
}

void ours(const Bytes& list) {
  os::PropertyListReadResult result = os::readPropertyList(list.data(), list.size());
  if (result.status != os::PropertyListReadStatus::Read) std::abort();
  benchmark::DoNotOptimize(result.value);
}

void theirs(const Bytes& list, bool xml) {
  plist_t root = nullptr;
  if (xml) {
    plist_from_xml(reinterpret_cast<const char*>(list.data()), static_cast<uint32_t>(list.size()), &root);
  } else {
    plist_from_bin(reinterpret_cast<const char*>(list.data()), static_cast<uint32_t>(list.size()), &root);
  }
  if (root == nullptr) std::abort();
  benchmark::DoNotOptimize(root);
  plist_free(root);
}

// Peak heap and blocks per parse, averaged over the set.
void heapCounters(benchmark::State& state, const std::vector<const Bytes*>& set, bool ourReader, bool xml) {
  double peak = 0, blocks = 0;
  for (const Bytes* list : set) {
    Heap heap = measureHeap([&] { ourReader ? ours(*list) : theirs(*list, xml); });
    peak += static_cast<double>(heap.peak);
    blocks += static_cast<double>(heap.blocks);
  }
  state.counters["heap_peak_per_list"] = peak / static_cast<double>(set.size());
  state.counters["blocks_per_list"] = blocks / static_cast<double>(set.size());
}

std::vector<const Bytes*> setNamed(int which) {
  const Lists& l = lists();
  std::vector<const Bytes*> set;
  if (which == 0) for (const Bytes& b : l.xml) set.push_back(&b);
  if (which == 1) for (const Bytes& b : l.binary) set.push_back(&b);
  if (which == 2) set.push_back(&l.defaults);
  return set;
}

// Arguments: the set (0 the bundle's XML lists, 1 the same as binary lists, 2 the user-defaults file), and the
// reader (0 ours, 1 libplist's).
void BM_Read(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const bool ourReader = state.range(1) == 0;
  const bool xml = which != 1;
  std::vector<const Bytes*> set = setNamed(which);
  for (int warm = 0; warm < 3; ++warm) {
    for (const Bytes* list : set) ourReader ? ours(*list) : theirs(*list, xml);
  }
  size_t bytes = 0;
  for (auto _ : state) {
    for (const Bytes* list : set) ourReader ? ours(*list) : theirs(*list, xml);
  }
  for (const Bytes* list : set) bytes += list->size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  heapCounters(state, set, ourReader, xml);
  static const char* kSets[] = {"bundle XML lists", "bundle lists as binary", "user defaults"};
  state.SetLabel(std::string(kSets[which]) + (ourReader ? ", ours" : ", libplist"));
}
BENCHMARK(BM_Read)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

// expat alone on the user-defaults file: one parser reset and parsing with handlers that do nothing, as the reader
// uses it. The floor under the reader's cost on a small list.
void XMLCALL noStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL noEnd(void*, const XML_Char*) {}
void XMLCALL noText(void*, const XML_Char*, int) {}
void expatAlone(XML_Parser parser, const Bytes& list) {
  XML_ParserReset(parser, nullptr);
  XML_SetHashSalt(parser, 0x5eed);
  XML_SetElementHandler(parser, noStart, noEnd);
  XML_SetCharacterDataHandler(parser, noText);
  if (XML_Parse(parser, reinterpret_cast<const char*>(list.data()), static_cast<int>(list.size()), XML_TRUE) !=
      XML_STATUS_OK) {
    std::abort();
  }
}
void BM_ExpatAloneOnUserDefaults(benchmark::State& state) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  for (auto _ : state) expatAlone(parser, lists().defaults);
  XML_ParserFree(parser);
}
BENCHMARK(BM_ExpatAloneOnUserDefaults)->Unit(benchmark::kMicrosecond);

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Both readers in turn within each iteration, each over the whole set, timed by the thread's CPU clock, so that the
// load of a shared machine falls on both alike. Counter: our time over libplist's; on the user-defaults file also
// expat's alone (as in BM_ExpatAloneOnUserDefaults) over libplist's. Argument: the set, as above.
void BM_ReadPaired(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const bool xml = which != 1;
  std::vector<const Bytes*> set = setNamed(which);
  const int rounds = which == 2 ? 200 : 1;  // the small file alone is too short to time once
  double oursSeconds = 0, theirsSeconds = 0, expatSeconds = 0;
  XML_Parser parser = XML_ParserCreate(nullptr);
  for (auto _ : state) {
    double t0 = threadSeconds();
    for (int r = 0; r < rounds; ++r) for (const Bytes* list : set) ours(*list);
    double t1 = threadSeconds();
    for (int r = 0; r < rounds; ++r) for (const Bytes* list : set) theirs(*list, xml);
    double t2 = threadSeconds();
    if (which == 2) for (int r = 0; r < rounds; ++r) expatAlone(parser, *set[0]);
    double t3 = threadSeconds();
    oursSeconds += t1 - t0;
    theirsSeconds += t2 - t1;
    expatSeconds += t3 - t2;
  }
  XML_ParserFree(parser);
  if (which == 2) state.counters["expat_alone_over_libplist"] = expatSeconds / theirsSeconds;
  state.counters["ours_over_libplist"] = oursSeconds / theirsSeconds;
  state.counters["ours_us"] = oursSeconds * 1e6 / static_cast<double>(state.iterations()) / rounds;
  state.counters["libplist_us"] = theirsSeconds * 1e6 / static_cast<double>(state.iterations()) / rounds;
  static const char* kSets[] = {"bundle XML lists", "bundle lists as binary", "user defaults"};
  state.SetLabel(kSets[which]);
}
BENCHMARK(BM_ReadPaired)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);



// What the reader counts a tree of the real lists to hold, against the file's size, and against the heap it takes.
void BM_RealListsBuiltBytes(benchmark::State& state) {
  const Lists& l = lists();
  double largest[3] = {0, 0, 0};
  double heapOverCount = 0;
  size_t counted = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < l.xml.size(); ++i) {
      const Bytes* forms[3] = {&l.xml[i], &l.binary[i], &l.archives[i]};
      for (int f = 0; f < 3; ++f) {
        os::PropertyListReadResult result;
        Heap heap = measureHeap([&] {
          result = os::readPropertyList(forms[f]->data(), forms[f]->size(),
                                        f == 2 ? os::PropertyListUids::AsDictionaries : os::PropertyListUids::AsIntegers);
        });
        if (result.status != os::PropertyListReadStatus::Read) std::abort();
        largest[f] = std::max(largest[f], static_cast<double>(result.builtBytes) / forms[f]->size());
        heapOverCount = std::max(heapOverCount, static_cast<double>(heap.peak) / result.builtBytes);
        ++counted;
      }
    }
  }
  state.counters["xml_largest_ratio"] = largest[0];
  state.counters["binary_largest_ratio"] = largest[1];
  state.counters["archive_largest_ratio"] = largest[2];
  state.counters["largest_heap_over_count"] = heapOverCount;
  state.counters["lists"] = static_cast<double>(l.xml.size());
  state.counters["xml_bytes"] = static_cast<double>(l.xmlBytes);
  state.counters["binary_bytes"] = static_cast<double>(l.binaryBytes);
}
BENCHMARK(BM_RealListsBuiltBytes)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- Lists made to multiply what they build ----

void bigEndianTo(Bytes& out, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A binary list of `size` bytes or a little less: an array whose one-byte references all name one shared object.
Bytes sharedReferences(size_t size, const Bytes& shared) {
  Bytes out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<uint64_t> offsets;
  offsets.push_back(out.size());
  out.insert(out.end(), shared.begin(), shared.end());
  offsets.push_back(out.size());
  size_t count = size - out.size() - 6 - 2 - 32;
  out.push_back(0xAF);
  out.push_back(0x12);
  bigEndianTo(out, count, 4);
  out.insert(out.end(), count, 0);  // every reference names object 0
  uint64_t table = out.size();
  for (uint64_t offset : offsets) bigEndianTo(out, offset, 1);
  Bytes trailer(6, 0);
  trailer.push_back(1);  // offset size
  trailer.push_back(1);  // reference size
  bigEndianTo(trailer, offsets.size(), 8);
  bigEndianTo(trailer, 1, 8);  // the array is the top
  bigEndianTo(trailer, table, 8);
  out.insert(out.end(), trailer.begin(), trailer.end());
  return out;
}

// The shapes, by number: a shared empty dictionary; a shared one-key dictionary {"k": 1} (its key and value shared
// too); a shared UID read as {"CF$UID": n}; a shared 16-byte text.
Bytes shape(int which, size_t size) {
  switch (which) {
    case 0: return sharedReferences(size, {0xD0});
    case 1: {
      // Objects: 0 the dictionary (key 1, value 2), 1 "k", 2 the integer 1, then the array.
      Bytes out = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xD1, 1, 2, 0x51, 'k', 0x10, 1};
      std::vector<uint64_t> offsets = {8, 11, 13, 15};
      size_t count = size - 15 - 6 - 4 - 32;
      out.push_back(0xAF);
      out.push_back(0x12);
      bigEndianTo(out, count, 4);
      out.insert(out.end(), count, 0);
      uint64_t table = out.size();
      for (uint64_t offset : offsets) bigEndianTo(out, offset, 1);
      Bytes trailer(6, 0);
      trailer.push_back(1);
      trailer.push_back(1);
      bigEndianTo(trailer, offsets.size(), 8);
      bigEndianTo(trailer, 3, 8);
      bigEndianTo(trailer, table, 8);
      out.insert(out.end(), trailer.begin(), trailer.end());
      return out;
    }
    case 2: return sharedReferences(size, {0x80, 7});
    default: {
      Bytes text = {0x5F, 0x10, 16};
      text.insert(text.end(), 16, 'x');
      return sharedReferences(size, text);
    }
  }
}

// Arguments: the shape (above) and the size in MiB.
void BM_Shape(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const size_t size = static_cast<size_t>(state.range(1)) << 20;
  Bytes list = shape(which, size);
  os::PropertyListReadResult result;
  Heap heap;
  for (auto _ : state) {
    heap = measureHeap([&] {
      result = os::readPropertyList(list.data(), list.size(),
                                    which == 2 ? os::PropertyListUids::AsDictionaries : os::PropertyListUids::AsIntegers);
      result.value = os::Value();
    });
  }
  // Read again to write back what was read, as the game writes back its defaults.
  result = os::readPropertyList(list.data(), list.size(),
                                which == 2 ? os::PropertyListUids::AsDictionaries : os::PropertyListUids::AsIntegers);
  Bytes written;
  if (result.status == os::PropertyListReadStatus::Read) {
    os::propertyListToBytes(result.value, os::PropertyListFormat::Xml, written);
  }
  state.counters["read"] = result.status == os::PropertyListReadStatus::Read ? 1 : 0;
  state.counters["heap_peak_over_size"] = static_cast<double>(heap.peak) / static_cast<double>(list.size());
  state.counters["counted_over_size"] = static_cast<double>(result.builtBytes) / static_cast<double>(list.size());
  state.counters["xml_written_over_size"] = static_cast<double>(written.size()) / static_cast<double>(list.size());
  static const char* kShapes[] = {"shared empty dictionary", "shared one-key dictionary", "shared UID",
                                  "shared 16-byte text"};
  state.SetLabel(kShapes[which]);
}
BENCHMARK(BM_Shape)->ArgsProduct({{0, 1, 2, 3}, {1, 16}})->Iterations(1)->Unit(benchmark::kMillisecond);

// The largest of each shape that reads (found by halving), written back as XML: what the writer makes of the most
// a list may build.
void BM_ShapeAtTheBudget(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  size_t low = 64, high = size_t{16} << 20;
  for (auto _ : state) {
    while (high - low > 64) {
      size_t mid = (low + high) / 2;
      Bytes list = shape(which, mid);
      bool read = os::readPropertyList(list.data(), list.size(), which == 2 ? os::PropertyListUids::AsDictionaries
                                                                            : os::PropertyListUids::AsIntegers)
                      .status == os::PropertyListReadStatus::Read;
      (read ? low : high) = mid;
    }
  }
  Bytes list = shape(which, low);
  os::PropertyListReadResult result = os::readPropertyList(
      list.data(), list.size(), which == 2 ? os::PropertyListUids::AsDictionaries : os::PropertyListUids::AsIntegers);
  Bytes written;
  os::propertyListToBytes(result.value, os::PropertyListFormat::Xml, written);
  state.counters["size"] = static_cast<double>(list.size());
  state.counters["counted_over_size"] = static_cast<double>(result.builtBytes) / static_cast<double>(list.size());
  state.counters["xml_written"] = static_cast<double>(written.size());
  state.counters["xml_written_over_size"] = static_cast<double>(written.size()) / static_cast<double>(list.size());
}
BENCHMARK(BM_ShapeAtTheBudget)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- Writing ----

// A user-defaults dictionary of about 900 KB as a binary list: `keys` settings of distinct names and values.
os::Value largeDefaults(size_t keys) {
  os::Value defaults = os::Value::dictionary();
  for (size_t i = 0; i < keys; ++i) {
    std::string key = "setting." + std::to_string(i);
    if (i % 3 == 0) {
      defaults.dict().set(key, os::Value(static_cast<int64_t>(i)));
    } else if (i % 3 == 1) {
      defaults.dict().set(key, os::Value("value " + std::to_string(i)));
    } else {
      defaults.dict().set(key, os::Value(static_cast<double>(i) / 7));
    }
  }
  return defaults;
}

// The binary writer on a large user-defaults dictionary; hashes_per_write counts the runs of bytes hashed by its
// table of shared objects (each object offered once: two per entry).
void BM_WriteLargeDefaults(benchmark::State& state) {
  const os::Value defaults = largeDefaults(static_cast<size_t>(state.range(0)));
  Bytes out;
  uint64_t hashes = 0;
  for (auto _ : state) {
    const uint64_t before = os::seededHashesOnThisThread();
    if (!os::propertyListToBytes(defaults, os::PropertyListFormat::Binary, out)) std::abort();
    hashes = os::seededHashesOnThisThread() - before;
    benchmark::DoNotOptimize(out);
  }
  state.counters["size"] = static_cast<double>(out.size());
  state.counters["hashes_per_write"] = static_cast<double>(hashes);
}
BENCHMARK(BM_WriteLargeDefaults)->Arg(30000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The sealed files' writer on an array of `n` empty arrays (what a file of n references to one empty array reads
// as): written while it fits in a sealed file, refused past that; values_visited says where it stopped.
void BM_SealedArchiveWrite(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const os::Value value(os::ValueArray(n, os::Value::array({})));
  keyed_archive::WriteCount count;
  bool written = false;
  for (auto _ : state) {
    std::optional<Bytes> archive = keyed_archive::write(value, "vdmscon", SecureConfig::kMaxConfigFileBytes, &count);
    written = archive.has_value();
    benchmark::DoNotOptimize(archive);
  }
  state.counters["written"] = written ? 1 : 0;
  state.counters["bytes_counted"] = static_cast<double>(count.bytesCounted);
  state.counters["values_visited"] = static_cast<double>(count.valuesVisited);
}
BENCHMARK(BM_SealedArchiveWrite)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
