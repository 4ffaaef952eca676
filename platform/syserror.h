#pragma once
// System error codes and their texts. A file-system error reads: the operation
// word, a blank, the path, a colon, a blank and the system's message; a failed
// rename reads "rename", the old path, a blank, the new path, ": " and the
// message.

#include <string>
#include <string_view>

#include "platform/result.h"

namespace fm {

// The code of the last failed system call on this thread (errno on Linux,
// GetLastError on Windows).
long lastSystemError();

// The system's text for a code. Windows: the US English text where the system
// has one, else its text in the default language, trailing line breaks
// removed, else "winapi error #" and the code in decimal. Linux: strerror.
std::string systemMessage(long code);

// Codes for the conditions the platform layer detects itself.
long invalidNameCode();   // a path text with a zero character or invalid UTF-8
long nameTooLongCode();   // a path too long for the system
long fileTooLargeCode();  // a file larger than the caller accepts
long ioErrorCode();       // the device failed (EIO, ERROR_IO_DEVICE)
// Something that is neither a file nor a folder where a file is to be read
// or written: a FIFO, a device, a socket. Its text is "not a regular file";
// fileTrouble gives kOther.
long notRegularFileCode();

// Whether a code says that the file or folder is not there (ENOENT;
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND), as opposed to one that is
// there and cannot be read.
bool isNotFoundCode(long code);

// Why a file that is there cannot be used now, as far as the code tells:
// kHeld, another program has it open without sharing (ERROR_SHARING_VIOLATION,
// ERROR_LOCK_VIOLATION; Linux has no share modes); kDenied, this user may not
// (ERROR_ACCESS_DENIED, EACCES, EPERM); kOther, anything else (a device
// error, a folder where a file is expected).
enum class FileTrouble { kHeld, kDenied, kOther };
FileTrouble fileTrouble(long code);

Error fsError(Op op, std::string_view path, long code);
Error renameError(std::string_view from, std::string_view to, long code);

}  // namespace fm
