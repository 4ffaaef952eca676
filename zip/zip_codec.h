#pragma once
// The codecs behind the reader and the writer. An entry of up to
// kStreamingBound uncompressed bytes is inflated and deflated by libdeflate
// in one call over whole buffers; a larger one by zlib's streaming, which
// holds a few chunks beside the entry instead of a second copy of it. CRC-32
// is libdeflate's for every entry (carry-less multiplication where the CPU
// has it).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fm::zip {

// The largest entry (uncompressed) that the whole-buffer codec handles.
inline constexpr std::uint64_t kStreamingBound = 64u << 20;

// The Deflate level of rewritten entries: zlib's for the streamed ones, and
// libdeflate's (on its scale of 1 to 12) for the others: the medium level
// whose sizes come closest to zlib's level 5 (on the bench's templates 5.4 %
// smaller, in half the time; docs/benchmarks.md).
inline constexpr int kDeflateLevel = 5;
inline constexpr int kLibdeflateLevel = 5;

// Whether an entry of this size goes through the whole-buffer codec.
constexpr bool wholeBuffer(std::uint64_t uncompressedSize) { return uncompressedSize <= kStreamingBound; }

std::uint32_t crc32Of(std::string_view bytes);

// Inflates the raw Deflate stream at the start of in into out (size bytes of
// room). Gives true, with produced set, when a whole stream was inflated
// into the room, whatever follows it in in; false when the stream is corrupt,
// runs past the end of in or needs more room (the caller finds out which, with
// the streaming inflater), or when no decompressor could be had.
bool inflateWhole(std::string_view in, char* out, std::size_t size, std::size_t& produced);

// The most bytes deflateWhole can produce from n bytes.
std::size_t deflateWholeBound(std::size_t n);

// Room for deflateWhole's output, kept from entry to entry. Its bytes are
// never filled beforehand: the pages of the bound that a stream does not
// reach are never touched, so they take no memory.
struct DeflateRoom {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

// Deflates in as one raw Deflate stream into room (grown to the bound where
// it is smaller) and gives the stream's bytes, which stay in room until the
// next call; no value only when no compressor could be had.
std::optional<std::string_view> deflateWhole(std::string_view in, DeflateRoom& room);

// The memory the codec holds beside an entry's text while it reads one (and,
// for a rewrite, writes it again): the compressed data read whole, and the
// room the whole-buffer Deflate writes into.
std::uint64_t codecMemory(std::uint64_t uncompressedSize, std::uint64_t compressedSize, bool deflated,
                          bool rewrite);

}  // namespace fm::zip
