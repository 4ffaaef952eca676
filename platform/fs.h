#pragma once
// File-system services. Paths are Windows path texts (platform/path.h); on
// Windows absolute paths of any length work (the extended-length form is
// added inside this layer and never shows in an error text). Every failure is
// an Error in the form of platform/syserror.h with the operation words open,
// read, write, sync, close, mkdir, remove, rename, stat, readdir and attrib. A path
// text with a zero character or invalid UTF-8 is refused with an error, never
// truncated.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace fm {

// A virus scanner, an indexer or a backup agent opens a new or changed file
// for a moment, and on Windows a rename over it, its removal or an open for
// writing then fails. Those operations (renameReplace, removePath, createFile,
// setReadOnly, and writeWholeFile through createFile) retry such a failure
// with a growing pause, for at most kHeldFileRetryBound in all; any other
// error, and the same error after the bound, is given as the first attempt
// got it. The codes: Windows ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION and
// ERROR_LOCK_VIOLATION (access denied only where the file is not read-only);
// Linux none, as it has no share modes.
inline constexpr std::chrono::milliseconds kHeldFileRetryBound{2000};
bool isHeldFileCode(long code);
std::vector<long> heldFileCodes();

struct FileInfo {
  bool isDir = false;
  bool readOnly = false;  // Windows: the read-only attribute; Linux: no owner write bit
  std::uint64_t size = 0;
};

// Information on the file or folder at path (symbolic links followed).
Result<FileInfo> fileInfo(std::string_view path);

// What stands at a path (symbolic links followed): a regular file, a
// folder, or something else (a device, a FIFO, a socket; on Windows what is
// not a disk file, such as NUL or a pipe). Errors: the file system's (stat),
// not found included.
enum class PathKind { kFile, kFolder, kOther };
Result<PathKind> pathKind(std::string_view path);

// The longest name (one path element) that the file system of the existing
// folder takes, in the units of nameLength: Windows the volume's maximum
// component length (GetVolumeInformationByHandleW, UTF-16 units), Linux
// pathconf(_PC_NAME_MAX) (bytes). Errors: the file system's (stat).
Result<std::size_t> maxNameLength(std::string_view folder);

// The length of a name in the units the file system counts: Windows UTF-16
// units, Linux bytes.
std::size_t nameLength(std::string_view name);

struct DirEntry {
  std::string name;
  bool isDir = false;
};

// The entries of a folder, "." and ".." left out, in the system's order. A
// listing that breaks off is an error: no partial list is given.
Result<std::vector<DirEntry>> listDir(std::string_view path);

// Permission bits of new files, where the file system has them. On Windows a
// file whose bits lack the owner's write bit is created read-only.
inline constexpr unsigned kFileMode = 0666;
inline constexpr unsigned kPrivateFileMode = 0600;
inline constexpr unsigned kRecordFileMode = 0644;
inline constexpr unsigned kDirMode = 0755;

// An open file. It owns its handle: the destructor closes it, ignoring the
// result; close() reports the result. Move-only.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool isOpen() const { return handle_ != kInvalid; }
  const std::string& path() const { return path_; }

  // Reads up to buffer.size() bytes; 0 at the end of the file.
  Result<std::size_t> read(std::span<char> buffer);
  // Reads up to buffer.size() bytes at offset; fewer only at the end of the
  // file. Where read() continues afterwards is unspecified.
  Result<std::size_t> readAt(std::uint64_t offset, std::span<char> buffer);
  // The file's size in bytes.
  Result<std::uint64_t> size();
  // Writes all of data.
  Status write(std::string_view data);
  // Makes the written data durable on the disk.
  Status sync();
  Status close();

 private:
  friend Result<File> openRead(std::string_view path);
  friend Result<File> createFile(std::string_view path, unsigned mode);
  static constexpr std::intptr_t kInvalid = -1;
  File(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  // Closes an open handle; the result is ignored (the owner's close() reports it).
  static void discard(std::intptr_t handle);

  std::intptr_t handle_ = kInvalid;
  std::string path_;
};

// Opens an existing file for reading.
Result<File> openRead(std::string_view path);

// Opens a file for reading and writing, creating it with the permission bits
// mode or cutting an existing one to zero length. An existing read-only file
// is not opened (the open error).
Result<File> createFile(std::string_view path, unsigned mode = kFileMode);

// The whole content of a file of at most maxBytes bytes; a larger file gives
// a read error.
Result<std::string> readWholeFile(std::string_view path, std::size_t maxBytes);

// Creates the file (mode as createFile) holding exactly data.
Status writeWholeFile(std::string_view path, std::string_view data, unsigned mode = kFileMode);

// Creates the file (mode as createFile) holding exactly data, flushed to
// the disk before it is closed. On failure the file may stay, cut short.
Status writeSyncedFile(std::string_view path, std::string_view data, unsigned mode = kFileMode);

// Replaces the file at path by one holding exactly data, never leaving it
// half-written: data goes into the file temp first (mode as createFile),
// flushed to the disk, which is then renamed over path; so path holds its
// old content or the new, whole. temp (in the same folder) is removed on
// failure. Errors: the file system's.
Status replaceFileAtomically(std::string_view path, std::string_view data, std::string_view temp,
                             unsigned mode = kFileMode);

// Renames from to to, replacing a file already named to. On Windows a
// read-only file named to is not replaced (the rename error).
Status renameReplace(std::string_view from, std::string_view to);

// Sets or clears the read-only attribute of a file (Linux: clearing adds the
// owner's write bit, setting takes away every write bit). Errors: the file
// system's, with the operation word attrib.
Status setReadOnly(std::string_view path, bool readOnly);

// Removes a file (or an empty folder).
Status removePath(std::string_view path);

// Creates the folder and every missing folder above it (mode kDirMode where
// the file system has it). A folder that exists already is fine; a file in
// its place is an error.
Status makeDirs(std::string_view path);

// Creates a new folder (kDirMode) whose parent exists: true when it was
// created, false when something of that name exists already. Errors: the
// file system's.
Result<bool> makeNewDir(std::string_view path);

}  // namespace fm
