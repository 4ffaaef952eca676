/*
 * Turns the ZIP code's failure conditions into Error values: a Kind alone for the fixed
 * conditions, a Kind with arguments where the entry or position matters.
 */
#include "zip/zip_format.h"

namespace fm::zip {

Error zipError(ZipError error) {
  switch (error) {
    case ZipError::kFormat:
      return Error(Kind::kZipFormat);
    case ZipError::kCommentLength:
      return Error(Kind::kZipCommentLength);
    case ZipError::kAlgorithm:
      return Error(Kind::kZipAlgorithm);
    case ZipError::kChecksum:
      return Error(Kind::kZipChecksum);
    case ZipError::kUnexpectedEof:
      return Error(Kind::kZipUnexpectedEof);
    case ZipError::kExtraTooLong:
      return Error(Kind::kZipExtraTooLong);
  }
  // Reached only by a value without a case above, so an enumerator added without one would be
  // reported as a plain format error.
  return Error(Kind::kZipFormat);
}

Error entryTooLarge(std::string_view name, std::uint64_t size) {
  return Error(Kind::kZipEntryTooLarge, {name, size});
}

Error flateError(std::uint64_t offset) { return Error(Kind::kFlateCorrupt, {offset}); }

}  // namespace fm::zip
