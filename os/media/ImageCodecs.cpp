/*
 * Wraps libpng and libjpeg to decode PNG and JPEG bytes held in memory into 8-bit RGBA, and to
 * encode RGBA rows into PNG or JPEG bytes. Each public function fills a state record and passes a
 * pointer to a reader or writer that sets the jump point. The error callbacks copy the first
 * message into that record and jump back; the public function then turns the message into the
 * error string and clears any partial output. Sizes are checked by sizeAcceptable before any pixel
 * memory is taken. A decode asks Decoded::target for rows after the header is read and before the
 * first row, or allocates out.rgba when there is no target.
 */
#include "os/media/ImageCodecs.h"

// libpng and libjpeg report fatal errors by longjmp. Each function that calls setjmp keeps every value that must
// survive the jump in a state record reached through a pointer (never in its own modified locals), and no object
// with a destructor lives in a frame that a jump can skip.

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

namespace os::codec {

namespace {

// The sides arrive as 64-bit values, so width × height of two 32-bit sides cannot overflow in the
// area test.
bool sizeAcceptable(uint64_t width, uint64_t height, std::string& error) {
  if (width == 0 || height == 0) {
    error = "empty image";
    return false;
  }
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
    error = "image too large (" + std::to_string(width) + "x" + std::to_string(height) + ")";
    return false;
  }
  return true;
}

// ---- PNG reading

struct PngRead {
  const uint8_t* data = nullptr;
  size_t length = 0;
  size_t offset = 0;
  Decoded* out = nullptr;
  // The row pointers live in the state record, so their vector is owned by decodePNG's frame,
  // which no jump skips.
  std::vector<png_bytep> rows;
  char message[256] = {};
};

void pngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngRead*>(png_get_error_ptr(png));
  // Only the first message is kept, so a later error cannot hide the cause.
  if (state && !state->message[0]) std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}  // recoverable: the image is still good

void pngReadBytes(png_structp png, png_bytep destination, size_t count) {
  auto* state = static_cast<PngRead*>(png_get_io_ptr(png));
  // Comparing the remaining length avoids overflowing offset + count. png_error does not return,
  // so the copy never reads past the end.
  if (state->length - state->offset < count) png_error(png, "truncated data");
  std::memcpy(destination, state->data + state->offset, count);
  state->offset += count;
}

bool readPNG(PngRead* state) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, pngError, pngWarning);
  if (!png) {
    // No jump point exists yet, so the message is written directly.
    std::snprintf(state->message, sizeof state->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(state->message, sizeof state->message, "out of memory");
    return false;
  }
  // Every later png_error lands here. The structs are freed, and decodePNG clears out.rgba.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }

  // libpng itself rejects a header side above the limit, and no single chunk may ask for more than
  // the chunk allocation cap.
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_set_chunk_malloc_max(png, kMaxPNGChunkAllocation);
  // Nothing here reads text, profiles, suggested palettes or Exif: skipped unread, they take no memory.
  static const png_byte kSkipped[] = {'t', 'E', 'X', 't', 0, 'z', 'T', 'X', 't', 0, 'i', 'T', 'X', 't', 0,
                                      'i', 'C', 'C', 'P', 0, 's', 'P', 'L', 'T', 0, 'e', 'X', 'I', 'f', 0};
  // Each name takes five bytes, four letters and a terminating zero, so the count is the table
  // size divided by five.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, sizeof kSkipped / 5);
  png_set_read_fn(png, state, pngReadBytes);
  png_read_info(png, info);

  Decoded& out = *state->out;
  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  int colorType = png_get_color_type(png, info);
  // The check runs before any row memory is allocated. The message is also left in out.error.
  if (!sizeAcceptable(width, height, out.error)) png_error(png, out.error.c_str());

  out.width = static_cast<int32_t>(width);
  out.height = static_cast<int32_t>(height);
  out.format.bitsPerComponent = png_get_bit_depth(png, info);
  // A tRNS chunk gives transparency to a palette or single-colour image that has no alpha channel.
  bool transparency = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  out.format.alphaInfo = transparency ? ImageAlphaInfo::Last : ImageAlphaInfo::None;
  out.format.colorModel = colorType == PNG_COLOR_TYPE_PALETTE             ? ImageColorModel::Indexed
                          : (colorType & PNG_COLOR_MASK_COLOR) != 0       ? ImageColorModel::RGB
                                                                          : ImageColorModel::Gray;

  // Everything becomes 8-bit RGBA.
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to an alpha channel
  // Sixteen-bit samples are cut to 8 bits, while bitsPerComponent still reports the file's own
  // depth.
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // only where there is no alpha channel
  // This lets png_read_image assemble all interlace passes into the final rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The transforms must leave exactly four bytes a pixel (a width of 100 gives 400); anything else
  // would overrun the rows below.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) png_error(png, "unexpected row layout");

  size_t rowBytes = static_cast<size_t>(width) * 4;
  uint8_t* first = nullptr;
  if (out.target) {
    first = out.target(out, rowBytes);
    // The caller may widen the row stride but not narrow it. Setting refused keeps decodeAny from
    // logging.
    if (!first || rowBytes < static_cast<size_t>(width) * 4) {
      out.refused = true;
      png_error(png, "refused by the caller");
    }
  }
  bool allocated = true;
  try {
    if (!first) out.rgba.assign(rowBytes * height, 0);
    state->rows.resize(height);
  } catch (const std::bad_alloc&) {
    allocated = false;
  }
  // png_error is called after the try block, so the jump is never made from inside a handler.
  if (!allocated) png_error(png, "out of memory");
  if (!first) first = out.rgba.data();
  // The rows follow rowBytes, so a caller's wider stride leaves its padding untouched.
  for (png_uint_32 y = 0; y < height; ++y) state->rows[y] = first + rowBytes * y;
  png_read_image(png, state->rows.data());

  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// ---- PNG writing

struct PngWrite {
  const uint8_t* rgba = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  bool withAlpha = false;
  std::vector<uint8_t>* out = nullptr;
  std::vector<png_bytep> rows;
  char message[256] = {};
};

void pngWriteBytes(png_structp png, png_bytep bytes, size_t count) {
  auto* state = static_cast<PngWrite*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    state->out->insert(state->out->end(), bytes, bytes + count);
  } catch (const std::bad_alloc&) {
    stored = false;
  }
  // The bad_alloc is turned into png_error outside the handler, and the jump lands in writePNG.
  if (!stored) png_error(png, "out of memory");
}

// The output is an in-memory vector, so there is nothing to flush.
void pngFlush(png_structp) {}

void pngWriteError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngWrite*>(png_get_error_ptr(png));
  if (state && !state->message[0]) std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

bool writePNG(PngWrite* state) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, pngWriteError, pngWarning);
  if (!png) {
    std::snprintf(state->message, sizeof state->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(state->message, sizeof state->message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, state, pngWriteBytes, pngFlush);
  // Bit depth 8 matches the RGBA input. The colour type decides whether the fourth byte is
  // written.
  png_set_IHDR(png, info, static_cast<png_uint_32>(state->width), static_cast<png_uint_32>(state->height), 8,
               state->withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The input rows stay four bytes a pixel either way.
  if (!state->withAlpha) png_set_filler(png, 0, PNG_FILLER_AFTER);  // drops the fourth byte of each pixel
  for (int32_t y = 0; y < state->height; ++y) {
    // libpng does not write through the row pointer.
    auto row = const_cast<png_bytep>(state->rgba + static_cast<size_t>(y) * state->width * 4);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// ---- JPEG

struct JpegError {
  // The callbacks cast the library's err pointer back to JpegError, which depends on this member
  // coming first.
  jpeg_error_mgr manager;  // first, so that the library's pointer is also ours
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
  bool ranOutOfData = false;
};

[[noreturn]] void jpegErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  // Only the first message is formatted and kept before jumping to the reader's or writer's
  // setjmp.
  if (!error->message[0]) (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

void jpegEmitMessage(j_common_ptr info, int level) {
  // Level -1 is a warning. Running out of data, or meeting a marker inside the image data, means a truncated or
  // damaged file: refused once the rows are read rather than shown with grey rows.
  if (level == -1 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER)) {
    reinterpret_cast<JpegError*>(info->err)->ranOutOfData = true;
  }
}

// Nothing the library reports is printed; errors travel through the message buffer instead.
void jpegOutputMessage(j_common_ptr) {}

struct JpegRead {
  const uint8_t* data = nullptr;
  size_t length = 0;
  Decoded* out = nullptr;
  uint8_t* first = nullptr;  // where row 0 goes
  size_t rowBytes = 0;
  // The error manager and the decompress struct live in the state record, so they survive the
  // jump.
  JpegError error;
  jpeg_decompress_struct info;
};

bool readJPEG(JpegRead* state) {
  jpeg_decompress_struct* info = &state->info;
  info->err = jpeg_std_error(&state->error.manager);
  state->error.manager.error_exit = jpegErrorExit;
  state->error.manager.emit_message = jpegEmitMessage;
  state->error.manager.output_message = jpegOutputMessage;
  // Every later error exit lands here and frees the decompressor.
  if (setjmp(state->error.jump)) {
    jpeg_destroy_decompress(info);
    return false;
  }
  jpeg_create_decompress(info);
  jpeg_mem_src(info, state->data, static_cast<unsigned long>(state->length));
  jpeg_read_header(info, TRUE);

  Decoded& out = *state->out;
  // The header size is checked before jpeg_start_decompress allocates anything.
  if (!sizeAcceptable(info->image_width, info->image_height, out.error)) {
    std::snprintf(state->error.message, sizeof state->error.message, "%s", out.error.c_str());
    jpeg_destroy_decompress(info);
    return false;
  }
  bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  // CMYK and YCCK decode as four ink channels, converted below; every other space, grey included,
  // comes out as RGBA with alpha 255.
  info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(info);

  out.width = static_cast<int32_t>(info->output_width);
  out.height = static_cast<int32_t>(info->output_height);
  out.format.bitsPerComponent = info->data_precision;
  out.format.colorModel = info->num_components == 1 ? ImageColorModel::Gray : ImageColorModel::RGB;
  // For colour files the fourth byte is padding, hence NoneSkipLast.
  out.format.alphaInfo = info->num_components == 1 ? ImageAlphaInfo::None : ImageAlphaInfo::NoneSkipLast;
  size_t rowBytes = static_cast<size_t>(out.width) * 4;
  state->first = nullptr;
  if (out.target) {
    state->first = out.target(out, rowBytes);
    // A refusal returns directly and frees the decompressor itself, without using the jump.
    if (!state->first || rowBytes < static_cast<size_t>(out.width) * 4) {
      out.refused = true;
      std::snprintf(state->error.message, sizeof state->error.message, "refused by the caller");
      jpeg_destroy_decompress(info);
      return false;
    }
  } else {
    bool allocated = true;
    try {
      out.rgba.assign(rowBytes * out.height, 0);
    } catch (const std::bad_alloc&) {
      allocated = false;
    }
    // ERREXIT1 goes through jpegErrorExit, so the out-of-memory failure lands at the setjmp above.
    if (!allocated) ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
    state->first = out.rgba.data();
  }
  state->rowBytes = rowBytes;

  // One scanline at a time at the chosen stride; for example scanline 3 goes to first + 3 ×
  // rowBytes.
  while (info->output_scanline < info->output_height) {
    JSAMPROW row = state->first + state->rowBytes * info->output_scanline;
    jpeg_read_scanlines(info, &row, 1);
  }
  // Warnings do not stop decoding. A target's rows may already hold decoded lines when this
  // rejects the file.
  if (state->error.ranOutOfData) {
    std::snprintf(state->error.message, sizeof state->error.message, "truncated data");
    jpeg_destroy_decompress(info);
    return false;
  }
  if (cmyk) {
    // Files with CMYK (written by Adobe software, the only common source) store the inks inverted.
    bool inverted = info->saw_Adobe_marker;
    for (int32_t row = 0; row < out.height; ++row) {
      uint8_t* p = state->first + state->rowBytes * row;
      for (int32_t x = 0; x < out.width; ++x, p += 4) {
        uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
        // Without the marker the inks are inverted first, so that 255 always means no ink.
        // Example: c 255 with k 128 gives red (255 × 128 + 127) / 255 = 128.
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        p[0] = static_cast<uint8_t>((c * k + 127) / 255);
        p[1] = static_cast<uint8_t>((m * k + 127) / 255);
        p[2] = static_cast<uint8_t>((y * k + 127) / 255);
        p[3] = 255;
      }
    }
  }
  jpeg_finish_decompress(info);
  jpeg_destroy_decompress(info);
  return true;
}

struct JpegWrite {
  const uint8_t* rgbx = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int quality = 90;
  // jpeg_mem_dest allocates this buffer and sets size; encodeJPEG frees it on both paths.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  JpegError error;
  jpeg_compress_struct info;
};

bool writeJPEG(JpegWrite* state) {
  jpeg_compress_struct* info = &state->info;
  info->err = jpeg_std_error(&state->error.manager);
  state->error.manager.error_exit = jpegErrorExit;
  state->error.manager.output_message = jpegOutputMessage;
  if (setjmp(state->error.jump)) {
    jpeg_destroy_compress(info);
    return false;
  }
  jpeg_create_compress(info);
  jpeg_mem_dest(info, &state->buffer, &state->size);
  info->image_width = static_cast<JDIMENSION>(state->width);
  info->image_height = static_cast<JDIMENSION>(state->height);
  info->input_components = 4;
  // The fourth byte of each pixel is ignored, so alpha never reaches the file. jpeg_set_defaults
  // reads in_color_space, which is why it comes after.
  info->in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, state->quality, TRUE);
  jpeg_start_compress(info, TRUE);
  size_t rowBytes = static_cast<size_t>(state->width) * 4;
  while (info->next_scanline < info->image_height) {
    auto row = const_cast<JSAMPROW>(state->rgbx + rowBytes * info->next_scanline);
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  jpeg_destroy_compress(info);
  return true;
}

}  // namespace

bool looksLikePNG(const uint8_t* bytes, size_t length) {
  // This tests the 8-byte PNG signature, so shorter input is not PNG.
  return length >= 8 && png_sig_cmp(bytes, 0, 8) == 0;
}

bool looksLikeJPEG(const uint8_t* bytes, size_t length) {
  // These bytes are the start-of-image marker followed by the first byte of the next marker.
  return length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

bool decodePNG(const uint8_t* bytes, size_t length, Decoded& out) {
  // A false answer returns before libpng is set up, with out.error as checkPNGChunks left it.
  if (!checkPNGChunks(bytes, length, out.error)) return false;
  PngRead state;
  state.data = bytes;
  state.length = length;
  state.out = &out;
  if (readPNG(&state)) return true;
  out.error = state.message[0] ? state.message : "PNG decoding failed";
  // A failed decode leaves no partial pixels behind.
  out.rgba.clear();
  return false;
}

bool decodeJPEG(const uint8_t* bytes, size_t length, Decoded& out) {
  // The decoder reads a little ahead of the last row; a file that lacks only its end marker gets one, so that
  // reading ahead meets the marker instead of the end of the data.
  std::vector<uint8_t> terminated;
  // A complete file is used in place; otherwise a 1000-byte file becomes a 1002-byte copy. Jumps
  // land in readJPEG, so this vector's frame is never skipped.
  if (length >= 2 && !(bytes[length - 2] == 0xFF && bytes[length - 1] == JPEG_EOI)) {
    terminated.reserve(length + 2);
    terminated.assign(bytes, bytes + length);
    terminated.push_back(0xFF);
    terminated.push_back(JPEG_EOI);
    bytes = terminated.data();
    length = terminated.size();
  }
  JpegRead state;
  state.data = bytes;
  state.length = length;
  state.out = &out;
  if (readJPEG(&state)) return true;
  out.error = state.error.message[0] ? state.error.message : "JPEG decoding failed";
  out.rgba.clear();
  return false;
}

bool encodePNG(const uint8_t* rgba, int32_t width, int32_t height, bool withAlpha, std::vector<uint8_t>& out,
               std::string& error) {
  out.clear();
  // Negative sides become 0, so a width of −5 is reported as an empty image rather than cast to a
  // huge unsigned size.
  if (!sizeAcceptable(width > 0 ? width : 0, height > 0 ? height : 0, error)) return false;
  PngWrite state;
  state.rgba = rgba;
  state.width = width;
  state.height = height;
  state.withAlpha = withAlpha;
  state.out = &out;
  if (writePNG(&state)) return true;
  error = state.message[0] ? state.message : "PNG encoding failed";
  out.clear();
  return false;
}

bool encodeJPEG(const uint8_t* rgbx, int32_t width, int32_t height, int quality, std::vector<uint8_t>& out,
                std::string& error) {
  out.clear();
  if (!sizeAcceptable(width > 0 ? width : 0, height > 0 ? height : 0, error)) return false;
  JpegWrite state;
  state.rgbx = rgbx;
  state.width = width;
  state.height = height;
  // The quality is clamped to libjpeg's range: 0 becomes 1 and 150 becomes 100.
  state.quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;
  bool ok = writeJPEG(&state);
  if (ok) {
    try {
      out.assign(state.buffer, state.buffer + state.size);
    } catch (const std::bad_alloc&) {
      ok = false;
      std::snprintf(state.error.message, sizeof state.error.message, "out of memory");
    }
  }
  // std::free of a null pointer does nothing, so this runs whether or not the encoder produced a
  // buffer.
  std::free(state.buffer);
  if (!ok) {
    error = state.error.message[0] ? state.error.message : "JPEG encoding failed";
    out.clear();
  }
  return ok;
}

}  // namespace os::codec
