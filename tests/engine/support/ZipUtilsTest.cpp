/*
 * Checks the zlib and gzip inflaters and the CCZ file reader against streams built here with zlib
 * itself. deflateStream packs a byte pattern set by position, and pattern holds the same bytes as
 * the reference. zeroBomb builds a valid stream of any number of zeros from one repeated flushed
 * block, combining its checksum arithmetically. ccz wraps a body in a 16-byte header. Each call
 * under test hands back a malloc'd buffer through an out pointer that Owned presets to a sentinel
 * and frees, so a test can tell whether the call stored a buffer, stored null or left it alone.
 */
#include "engine/support/ZipUtils.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "os/foundation/Assert.h"
#include "tests/support/TestEnvironment.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Deflates `size` bytes made by `byteAt` in chunks, without holding the input; window bits 15 give a zlib header,
// 31 a gzip one.
template <class ByteAt>
Bytes deflateStream(size_t size, ByteAt byteAt, int windowBits = 15) {
  // Zero-initialising leaves zalloc, zfree and opaque null, so zlib uses its default allocator.
  z_stream s{};
  // Level 6 and memLevel 8 are zlib's usual defaults, so windowBits alone decides the header.
  EXPECT_EQ(deflateInit2(&s, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out;
  // Input is produced 64 KiB at a time into chunk, so a megabyte-scale stream never needs its
  // whole input in memory; buffer takes the output the same way.
  unsigned char chunk[1 << 16];
  unsigned char buffer[1 << 16];
  size_t done = 0;
  int flush;
  do {
    // The last chunk is short. For size 0 the first pass has n = 0 and is already the final one,
    // which still emits a complete empty stream.
    size_t n = std::min(sizeof chunk, size - done);
    for (size_t i = 0; i < n; ++i) chunk[i] = byteAt(done + i);
    done += n;
    // Z_FINISH goes only with the final chunk, so deflate writes the trailer exactly once.
    flush = done == size ? Z_FINISH : Z_NO_FLUSH;
    s.next_in = chunk;
    s.avail_in = static_cast<uInt>(n);
    // Deflate is called again while it fills the whole output buffer, since a full buffer may mean
    // more output is pending. A partly filled buffer means the chunk is consumed, or with Z_FINISH
    // that the stream is complete.
    do {
      s.next_out = buffer;
      s.avail_out = sizeof buffer;
      deflate(&s, flush);
      out.insert(out.end(), buffer, buffer + (sizeof buffer - s.avail_out));
    } while (s.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&s);
  return out;
}

// Bytes in 0..250 that depend only on the position and rarely repeat, so the data doesn't compress
// to nothing and a misplaced byte shows. Example: i = 1000 gives (1000000 + 1) % 251 = 17.
unsigned char patternByte(size_t i) { return static_cast<unsigned char>((i * i + i / 977) % 251); }

Bytes pattern(size_t size) {
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) data[i] = patternByte(i);
  return data;
}

// The ofstream is a temporary destroyed at the end of the statement, so the file is closed and
// flushed before the code under test opens it.
void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Takes over a malloc'd buffer handed out by the functions under test.
struct Owned {
  // The value 1 is neither null nor a real buffer, so a test can tell a call that stored null from
  // one that left the pointer alone. The destructor frees any other value, and free ignores null.
  unsigned char* p = reinterpret_cast<unsigned char*>(1);  // the call must overwrite it
  ~Owned() {
    if (p != reinterpret_cast<unsigned char*>(1)) std::free(p);
  }
};

TEST(Inflate, ZlibAndGzipDataInflateAlike) {
  const size_t size = 1024 * 1024;
  Bytes expected = pattern(size);
  // The same 1 MiB is packed with a zlib header (15) and a gzip header (31) and must inflate to
  // identical bytes.
  for (int windowBits : {15, 31}) {
    Bytes packed = deflateStream(size, patternByte, windowBits);
    Owned out;
    // ASSERT leaves the loop before memcmp can read a buffer that was never handed out.
    ASSERT_EQ(ccInflateBuffer(packed.data(), static_cast<uint32_t>(packed.size()), &out.p), size) << windowBits;
    EXPECT_EQ(std::memcmp(out.p, expected.data(), size), 0);
  }
  // Any positive hint works, small or exact; a hint below 1 starts at one byte.
  Bytes packed = deflateStream(5000, patternByte);
  // Since each pattern byte depends only on its position, the first 5000 bytes of expected are
  // also the reference for this shorter stream.
  for (int32_t hint : {1, 4999, 5000, 0, -7}) {
    Owned out;
    EXPECT_EQ(ccInflateBufferWithSizeHint(packed.data(), static_cast<uint32_t>(packed.size()), &out.p, hint), 5000u)
        << hint;
    ASSERT_NE(out.p, nullptr);
    EXPECT_EQ(std::memcmp(out.p, expected.data(), 5000), 0);
  }
}

TEST(Inflate, DamagedDataFailsWithoutABuffer) {
  // 300000 bytes span several 64 KiB input chunks, so cutting at half lands inside the deflate
  // data and not in a header.
  Bytes packed = deflateStream(300000, patternByte);
  Bytes gzip = deflateStream(300000, patternByte, 31);
  Bytes corrupt = packed;
  corrupt[0] = 0x12;  // not a header zlib or gzip
  // The cases remove or damage in turn the deflate data, zlib's four-byte Adler-32 trailer, gzip's
  // eight-byte CRC-32 and length trailer, everything after the two-byte header, everything, and
  // the header itself.
  struct Case {
    const char* what;
    Bytes data;
  } cases[] = {
      {"truncated in the middle", Bytes(packed.begin(), packed.begin() + packed.size() / 2)},
      {"checksum missing", Bytes(packed.begin(), packed.end() - 4)},
      {"gzip trailer missing", Bytes(gzip.begin(), gzip.end() - 8)},
      {"header only", Bytes(packed.begin(), packed.begin() + 2)},
      {"empty", Bytes()},
      {"corrupt header", corrupt},
  };
  for (const Case& c : cases) {
    Owned out;
    // Failure is a return of 0 together with a null pointer. The sentinel in Owned shows the null
    // was written by the call.
    EXPECT_EQ(ccInflateBuffer(c.data.data(), static_cast<uint32_t>(c.data.size()), &out.p), 0u) << c.what;
    EXPECT_EQ(out.p, nullptr) << c.what;
  }
}

// Raw deflate blocks of `size` zeros from a fresh stream, ending on a byte boundary with a full flush (final==false)
// or as the last block.
Bytes rawZeros(size_t size, bool final) {
  // Each block comes from a fresh stream, so its first zero is a literal and a copy decodes the
  // same whatever comes before it.
  z_stream s{};
  // Raw deflate has no header or trailer (negative windowBits). Level 9 with run-length matching
  // packs a megabyte of zeros into a small block.
  EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_RLE), Z_OK);
  // The output room goes past deflateBound so that one deflate call writes the whole block.
  Bytes in(size, 0), out(deflateBound(&s, static_cast<uLong>(size)) + 16);
  s.next_in = in.data();
  s.avail_in = static_cast<uInt>(size);
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  // Z_FULL_FLUSH ends on a byte boundary without the last-block bit, so copies can follow one
  // another. Z_FINISH marks the block as the stream's last.
  deflate(&s, final ? Z_FINISH : Z_FULL_FLUSH);
  out.resize(out.size() - s.avail_out);
  deflateEnd(&s);
  return out;
}

// A valid zlib or gzip stream of `size` zeros, built from one flushed block of 1 MiB repeated: tens of kilobytes
// that inflate to any size at no cost to make.
Bytes zeroBomb(size_t size, bool gzip) {
  const size_t chunk = 1 << 20;
  Bytes block = rawZeros(chunk, false);
  Bytes stream;
  if (gzip) {
    stream = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
  } else {
    stream = {0x78, 0xDA};
  }
  // One copy of the block goes in per whole MiB. For 3 MiB + 5 that is three copies, then a last
  // block of the 5 remaining zeros; an exact multiple of 1 MiB ends with a last block of no bytes.
  for (size_t done = 0; done + chunk <= size; done += chunk) stream.insert(stream.end(), block.begin(), block.end());
  Bytes last = rawZeros(size % chunk, true);
  stream.insert(stream.end(), last.begin(), last.end());

  // The checksum is made without holding size zeros: one MiB's checksum is combined once per whole
  // MiB with crc32_combine or adler32_combine, and then the remainder's.
  Bytes zeros(chunk, 0);
  uLong check = gzip ? crc32(0, nullptr, 0) : adler32(0, nullptr, 0);
  uLong chunkCheck = gzip ? crc32(check, zeros.data(), chunk) : adler32(check, zeros.data(), chunk);
  uLong restCheck = gzip ? crc32(check, zeros.data(), static_cast<uInt>(size % chunk))
                         : adler32(check, zeros.data(), static_cast<uInt>(size % chunk));
  for (size_t done = 0; done + chunk <= size; done += chunk) {
    check = gzip ? crc32_combine(check, chunkCheck, chunk) : adler32_combine(check, chunkCheck, chunk);
  }
  check = gzip ? crc32_combine(check, restCheck, size % chunk) : adler32_combine(check, restCheck, size % chunk);
  // Big-endian writes bits 24, 16, 8, 0 in turn; little-endian writes them in the reverse order.
  auto put32 = [&](uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i) stream.push_back(static_cast<unsigned char>(v >> (bigEndian ? 24 - 8 * i : 8 * i)));
  };
  // Gzip ends with the CRC-32 and the length modulo 2^32, both little-endian; zlib ends with the
  // Adler-32 big-endian.
  if (gzip) {
    put32(static_cast<uint32_t>(check), false);
    put32(static_cast<uint32_t>(size), false);
  } else {
    put32(static_cast<uint32_t>(check), true);
  }
  return stream;
}

// Checks the generator with zlib's own inflater, where 15 + 32 accepts either header, before the
// other tests rely on it.
TEST(ZeroBomb, IsAValidStream) {
  for (bool gzip : {false, true}) {
    // Three whole MiB plus 5 bytes exercises both the repeated blocks and a short last block.
    const size_t size = 3 * (1 << 20) + 5;
    Bytes packed = zeroBomb(size, gzip);
    // One spare byte of room means output beyond size would show in total_out instead of just
    // filling the buffer.
    Bytes out(size + 1);
    z_stream s{};
    inflateInit2(&s, 15 + 32);
    s.next_in = packed.data();
    s.avail_in = static_cast<uInt>(packed.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END) << gzip;
    EXPECT_EQ(s.total_out, size);
    inflateEnd(&s);
  }
}

TEST(InflateLimit, MemoryStreamsStopAtTheLimit) {
  // Exactly the limit must inflate, while one byte more must return 0 and no buffer.
  for (size_t size : {size_t{ccInflateMaximumOutput}, size_t{ccInflateMaximumOutput} + 1}) {
    Bytes packed = zeroBomb(size, false);
    Owned out;
    bool fits = size <= ccInflateMaximumOutput;
    EXPECT_EQ(ccInflateBuffer(packed.data(), static_cast<uint32_t>(packed.size()), &out.p), fits ? size : 0u)
        << size;
    EXPECT_EQ(out.p != nullptr, fits);
  }
}

TEST(InflateLimit, GZipFilesStopAtTheLimit) {
  vardle::test::TempDir dir;
  std::string path = dir.str() + "/bomb.gz";
  for (size_t size : {size_t{ccInflateMaximumOutput}, size_t{ccInflateMaximumOutput} + 1}) {
    writeFile(path, zeroBomb(size, true));
    Owned out;
    bool fits = size <= ccInflateMaximumOutput;
    // The file reader reports the same overflow as -1 rather than 0.
    EXPECT_EQ(ccInflateGZipFile(path.c_str(), &out.p), fits ? static_cast<int32_t>(size) : -1) << size;
    EXPECT_EQ(out.p != nullptr, fits);
  }
}

TEST(InflateGZipFile, ReadsGoodFilesAndRefusesDamagedOnes) {
  vardle::test::TempDir dir;
  // Sizes around the 512 KiB first read and its growth steps.
  for (size_t size : {size_t{0}, size_t{100}, size_t{512 * 1024}, size_t{512 * 1024 + 1}, size_t{1536 * 1024},
                      size_t{2000000}}) {
    std::string path = dir.str() + "/data.gz";
    writeFile(path, deflateStream(size, patternByte, 31));
    Owned out;
    ASSERT_EQ(ccInflateGZipFile(path.c_str(), &out.p), static_cast<int32_t>(size)) << size;
    Bytes expected = pattern(size);
    if (size > 0) {
      EXPECT_EQ(std::memcmp(out.p, expected.data(), size), 0) << size;
    }
  }

  Bytes gzip = deflateStream(300000, patternByte, 31);
  Bytes corrupt = gzip;
  // Flips bits in 40 bytes past the 10-byte gzip header, inside the deflate data.
  for (size_t i = 20; i < 60; ++i) corrupt[i] ^= 0x5A;
  struct Case {
    const char* what;
    Bytes data;
  } cases[] = {
      {"truncated", Bytes(gzip.begin(), gzip.begin() + gzip.size() / 2)},
      {"trailer missing", Bytes(gzip.begin(), gzip.end() - 8)},
      {"corrupt body", corrupt},
  };
  for (const Case& c : cases) {
    std::string path = dir.str() + "/bad.gz";
    writeFile(path, c.data);
    Owned out;
    EXPECT_EQ(ccInflateGZipFile(path.c_str(), &out.p), -1) << c.what;
    EXPECT_EQ(out.p, nullptr) << c.what;
  }
  Owned out;
  // A path that doesn't exist fails the same way.
  EXPECT_EQ(ccInflateGZipFile((dir.str() + "/missing.gz").c_str(), &out.p), -1);
  EXPECT_EQ(out.p, nullptr);
}

// Builds the 16-byte header: the signature, the type and version as big-endian 16-bit numbers,
// four zero bytes, then the claimed inflated length as a big-endian 32-bit number. Example: 70000
// is written 00 01 11 70.
Bytes ccz(uint16_t type, uint16_t version, uint32_t length, const Bytes& body) {
  const unsigned char header[16] = {'C', 'C', 'Z', '!', static_cast<unsigned char>(type >> 8),
                                    static_cast<unsigned char>(type), static_cast<unsigned char>(version >> 8),
                                    static_cast<unsigned char>(version), 0, 0, 0, 0,
                                    static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
                                    static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
  Bytes file(sizeof header + body.size());
  std::memcpy(file.data(), header, sizeof header);
  // The copy is skipped for an empty body, whose data() may be null.
  if (!body.empty()) std::memcpy(file.data() + sizeof header, body.data(), body.size());
  return file;
}

TEST(InflateCCZFile, ChecksHeaderAndLength) {
  vardle::test::TempDir dir;
  const uint32_t size = 70000;
  Bytes body = deflateStream(size, patternByte);
  // good is the version-2 file that the damaged cases are cut from.
  Bytes good = ccz(0, 2, size, body);

  for (uint16_t version : {0, 1, 2}) {
    std::string path = dir.str() + "/good.ccz";
    writeFile(path, ccz(0, version, size, body));
    Owned out;
    ASSERT_EQ(ccInflateCCZFile(path.c_str(), &out.p), static_cast<int32_t>(size)) << version;
    Bytes expected = pattern(size);
    EXPECT_EQ(std::memcmp(out.p, expected.data(), size), 0);
  }

  Bytes wrongSignature = good;
  wrongSignature[3] = '?';
  // Every case must give -1 and a null buffer. They cover an unsupported version or type, a bad
  // signature, files cut before or after the header, and lengths that disagree with the body or
  // exceed an int32_t or the inflate limit.
  struct Case {
    const char* what;
    Bytes data;
  } cases[] = {
      {"version 3", ccz(0, 3, size, body)},
      {"compression type 1", ccz(1, 2, size, body)},
      {"wrong signature", wrongSignature},
      {"empty", Bytes()},
      {"shorter than the header", Bytes(good.begin(), good.begin() + 15)},
      {"header only", Bytes(good.begin(), good.begin() + 16)},
      {"body truncated", Bytes(good.begin(), good.begin() + 16 + body.size() / 2)},
      {"claims more than the body holds", ccz(0, 2, size + 1, body)},
      {"claims less than the body holds", ccz(0, 2, size - 1, body)},
      {"claims more than a signed length", ccz(0, 2, 0x80000000u, body)},
      {"24 bytes claiming 2 GiB", ccz(0, 2, 0x7FFFFFFFu, Bytes(8, 0))},
      {"claims past the inflate limit", ccz(0, 2, ccInflateMaximumOutput + 1, body)},
  };
  for (const Case& c : cases) {
    std::string path = dir.str() + "/bad.ccz";
    writeFile(path, c.data);
    Owned out;
    EXPECT_EQ(ccInflateCCZFile(path.c_str(), &out.p), -1) << c.what;
    EXPECT_EQ(out.p, nullptr) << c.what;
  }
  Owned out;
  EXPECT_EQ(ccInflateCCZFile((dir.str() + "/missing.ccz").c_str(), &out.p), -1);
}

TEST(InflateFiles, RefuseANullOutPointer) {
  // text returns an empty string when nothing is thrown, so a call that returns normally fails the
  // comparison.
  auto text = [](auto call) -> std::string {
    try {
      call();
    } catch (const os::AssertionError& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(text([] { ccInflateGZipFile("x.gz", nullptr); }), "ccInflateGZipFile: invalid 'out' parameter");
  EXPECT_EQ(text([] { ccInflateCCZFile("x.ccz", nullptr); }), "ccInflateCCZFile: invalid 'out' parameter");
}

}  // namespace
