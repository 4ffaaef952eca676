#include "zip/zip_codec.h"

#include <libdeflate.h>

#include <memory>

namespace fm::zip {

namespace {

// libdeflate picks its CRC-32 and inflate code for the CPU on first use and
// keeps the choice in plain variables. Making that first use here, once and
// under the guard of a static's initialisation, orders the choice before any
// thread's use of it.
void chooseCode() {
  static const bool chosen = [] {
    const char empty[2] = {0x03, 0x00};  // a final fixed-Huffman block without symbols
    char none = 0;
    (void)libdeflate_crc32(0, empty, sizeof empty);
    if (libdeflate_decompressor* d = libdeflate_alloc_decompressor()) {
      (void)libdeflate_deflate_decompress(d, empty, sizeof empty, &none, 0, nullptr);
      libdeflate_free_decompressor(d);
    }
    return true;
  }();
  (void)chosen;
}

struct FreeDecompressor {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

std::uint32_t crc32Of(std::string_view bytes) {
  chooseCode();
  return libdeflate_crc32(0, bytes.data(), bytes.size());
}

bool inflateWhole(std::string_view in, char* out, std::size_t size, std::size_t& produced) {
  chooseCode();
  const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d(libdeflate_alloc_decompressor());
  if (!d) return false;
  std::size_t consumed = 0;
  const libdeflate_result rc =
      libdeflate_deflate_decompress_ex(d.get(), in.data(), in.size(), out, size, &consumed, &produced);
  return rc == LIBDEFLATE_SUCCESS;
}

std::size_t deflateWholeBound(std::size_t n) { return libdeflate_deflate_compress_bound(nullptr, n); }

std::optional<std::string_view> deflateWhole(std::string_view in, DeflateRoom& room) {
  const std::unique_ptr<libdeflate_compressor, FreeCompressor> c(
      libdeflate_alloc_compressor(kLibdeflateLevel));
  if (!c) return std::nullopt;
  const std::size_t bound = deflateWholeBound(in.size());
  if (room.size < bound) {
    room.bytes.reset();  // the old room goes before the new one is had
    room.bytes.reset(new char[bound]);
    room.size = bound;
  }
  // Within the bound the stream always fits: 0 would mean no stream.
  const std::size_t n =
      libdeflate_deflate_compress(c.get(), in.data(), in.size(), room.bytes.get(), room.size);
  if (n == 0) return std::nullopt;
  return std::string_view(room.bytes.get(), n);
}

std::uint64_t codecMemory(std::uint64_t uncompressedSize, std::uint64_t compressedSize, bool deflated,
                          bool rewrite) {
  if (!deflated || !wholeBuffer(uncompressedSize)) return 0;
  const std::uint64_t read = compressedSize;
  const std::uint64_t write = rewrite ? deflateWholeBound(static_cast<std::size_t>(uncompressedSize)) : 0;
  return read + write;
}

}  // namespace fm::zip
