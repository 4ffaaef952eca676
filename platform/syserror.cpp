/*
 * Builds the errors for failed file operations; the code goes both into the text and into the
 * Error, so callers can still pass it to isNotFoundCode or fileTrouble.
 */
#include "platform/syserror.h"

#include "platform/env.h"

namespace fm {

Error fsError(std::string_view op, std::string_view path, long code) {
  std::string text;
  text.append(op).append(" ").append(nativePathText(path)).append(": ").append(systemMessage(code));
  return Error(std::move(text), code);
}

Error renameError(std::string_view from, std::string_view to, long code) {
  std::string text = "rename ";
  text.append(nativePathText(from)).append(" ").append(nativePathText(to));
  text.append(": ").append(systemMessage(code));
  return Error(std::move(text), code);
}

}  // namespace fm
