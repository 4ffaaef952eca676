/*
 * Builds the errors for failed file operations, turning paths into their native texts before they
 * are stored with the code.
 */
#include "platform/syserror.h"

#include "platform/env.h"

namespace fm {

Error fsError(Op op, std::string_view path, long code) {
  return Error::system(op, {nativePathText(path)}, code);
}

Error renameError(std::string_view from, std::string_view to, long code) {
  return Error::system(Op::kRename, {nativePathText(from), nativePathText(to)}, code);
}

}  // namespace fm
