#include "zip/zip_format.h"

namespace fm::zip {

Error zipError(ZipError error) {
  switch (error) {
    case ZipError::kFormat:
      return Error("zip: not a valid zip file");
    case ZipError::kCommentLength:
      return Error("zip: invalid comment length");
    case ZipError::kAlgorithm:
      return Error("zip: unsupported compression algorithm");
    case ZipError::kChecksum:
      return Error("zip: checksum error");
    case ZipError::kUnexpectedEof:
      return Error("unexpected EOF");
    case ZipError::kExtraTooLong:
      return Error("zip: FileHeader.Extra too long");
  }
  return Error("zip: not a valid zip file");
}

Error entryTooLarge(std::string_view name, std::uint64_t size) {
  return Error("zip: entry too large: " + std::string(name) + " (" + std::to_string(size) + " bytes)");
}

Error flateError(std::uint64_t offset) {
  return Error("flate: corrupt input before offset " + std::to_string(offset));
}

}  // namespace fm::zip
