/*
 * Carries out the file-system layer on the Win32 API. Path texts become wide paths through
 * win::widePath, and failures come back as errors built from GetLastError with the caller's own
 * path text. openRead and createFile hand the raw handle to a File, which owns it until close() or
 * its destructor. createFile, renameReplace, setReadOnly and removePath run their work as an
 * attempt inside detail::retryWhileHeld, which takes a result of 0 as success and a system code as
 * failure. Their fault::hit checks stand inside the attempt, so an injected code meets the same
 * retry decision as a real one.
 */
#include <windows.h>

#include "platform/fault.h"
#include "platform/fs.h"
#include "platform/held_retry.h"
#include "platform/path.h"
#include "platform/syserror.h"
#include "platform/win_handles.h"
#include "platform/win_util.h"

namespace fm {

namespace {

// File's kInvalid (-1) turns into INVALID_HANDLE_VALUE, so a File that is not open maps to the
// system's own invalid handle.
HANDLE toHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The last error belongs to the thread and the next API call may overwrite it, so it has to be
// read straight after the call that failed.
long lastError() { return static_cast<long>(::GetLastError()); }

// Windows reads and writes at most a DWORD of bytes per call.
constexpr std::size_t kMaxChunk = 1u << 30;

#ifdef FONTMEND_FAULT_INJECTION
// A test's flip of a byte of the file, through the handle; the file
// pointer, which reads and writes at an offset move, is put back.
void flipBeforeSync(HANDLE h, const std::string& path, fault::FlipWhere where) {
  // Moving by zero from FILE_CURRENT changes nothing and gives the present position, which is
  // needed to put the pointer back at the end.
  LARGE_INTEGER size{}, zero{}, position{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileSizeEx(h, &size) ||
      !::SetFilePointerEx(h, zero, &position, FILE_CURRENT)) {
    return;
  }
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  OVERLAPPED start{};
  DWORD n = 0;
  // A failed or short read leaves `at` empty rather than returning, so that the pointer is still
  // put back below.
  const bool read =
      ::ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, &start) && n == bytes.size();
  const std::optional<std::uint64_t> at = read ? fault::flipOffset(bytes, where) : std::nullopt;
  if (at) {
    const char flipped = static_cast<char>(bytes[static_cast<std::size_t>(*at)] ^ 0x20);
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(*at & 0xFFFFFFFFu);
    place.OffsetHigh = static_cast<DWORD>(*at >> 32);
    if (::WriteFile(h, &flipped, 1, &n, &place) && n == 1) fault::noteFlip(path, *at);
  }
  (void)::SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
}
#endif

// Access denied on a read-only file or on a folder is the file's own state,
// not another process holding it: no retry.
bool deniedForAMoment(const std::wstring& path, long code) {
  // Sharing and lock violations come from another open handle, so they pass without a look at the
  // file.
  if (code != ERROR_ACCESS_DENIED) return true;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // If the attributes cannot be read, nothing shows that the denial is the file's own state, so
  // the retry is allowed.
  return attributes == INVALID_FILE_ATTRIBUTES ||
         (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

}  // namespace

// Must list the same codes as heldFileCodes() below. Access denied has other causes too, which is
// why some operations here pass a second test to the retry.
bool isHeldFileCode(long code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

std::vector<long> heldFileCodes() {
  return {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION};
}

// The temporary UniqueFile takes the handle and closes it; the result is dropped on purpose, as
// the caller has no way to report it.
void File::discard(std::intptr_t handle) { (void)win::UniqueFile(toHandle(handle)).close(); }

Result<std::size_t> File::read(std::span<char> buffer) {
  if (const auto code = fault::hit(fault::FileOp::kRead)) return fsError(Op::kRead, path_, *code);
  DWORD n = 0;
  // The cap comes before the cast: a buffer of exactly 4 GiB cast straight to a DWORD would ask
  // for 0 bytes, and the answer would look like the end of the file. A capped read is simply a
  // short one, and the caller reads on.
  const DWORD want = static_cast<DWORD>(std::min(buffer.size(), kMaxChunk));
  if (!::ReadFile(toHandle(handle_), buffer.data(), want, &n, nullptr)) {
    const long error = lastError();
    // A pipe whose writer has gone reports ERROR_BROKEN_PIPE; like the end of a file, this is
    // given as 0 bytes.
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return std::size_t{0};
    return fsError(Op::kRead, path_, error);
  }
  return std::size_t{n};
}

Result<std::size_t> File::readAt(std::uint64_t offset, std::span<char> buffer) {
  if (const auto code = fault::hit(fault::FileOp::kRead)) return fsError(Op::kRead, path_, *code);
  std::size_t done = 0;
  while (done < buffer.size()) {
    OVERLAPPED at{};
    // The 64-bit position is split into two DWORDs: 0x100000005 gives Offset 5 and OffsetHigh 1.
    // Adding done moves each pass past what is already in the buffer.
    const std::uint64_t where = offset + done;
    at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min(buffer.size() - done, kMaxChunk));
    if (!::ReadFile(toHandle(handle_), buffer.data() + done, want, &n, &at)) {
      const long error = lastError();
      // With an offset in an OVERLAPPED, a read that starts at or past the end fails with
      // ERROR_HANDLE_EOF instead of giving 0 bytes. It ends the loop, and the bytes read so far
      // are the result.
      if (error == ERROR_HANDLE_EOF) break;
      return fsError(Op::kRead, path_, error);
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

Result<std::uint64_t> File::size() {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(toHandle(handle_), &size)) return fsError(Op::kStat, path_, lastError());
  return static_cast<std::uint64_t>(size.QuadPart);
}

Status File::write(std::string_view data) {
  if (const auto code = fault::hit(fault::FileOp::kWrite)) return fsError(Op::kWrite, path_, *code);
  // Data over kMaxChunk goes out in pieces: 2.5 GiB takes writes of 1, 1 and 0.5 GiB. On an error
  // the pieces before it are already in the file.
  while (!data.empty()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min(data.size(), kMaxChunk));
    if (!::WriteFile(toHandle(handle_), data.data(), want, &n, nullptr)) {
      return fsError(Op::kWrite, path_, lastError());
    }
    data.remove_prefix(n);
  }
  return {};
}

Status File::sync() {
  if (const auto code = fault::hit(fault::FileOp::kSync)) return fsError(Op::kSync, path_, *code);
#ifdef FONTMEND_FAULT_INJECTION
  // Flipped before the flush, so the changed byte is part of what the flush puts on the disk.
  if (const auto where = fault::flipDue()) flipBeforeSync(toHandle(handle_), path_, *where);
#endif
  if (!::FlushFileBuffers(toHandle(handle_))) return fsError(Op::kSync, path_, lastError());
  return {};
}

// Ownership moves to the local UniqueFile and handle_ is cleared first, so the destructor cannot
// close the same handle value again.
Status File::close() {
  win::UniqueFile h(toHandle(handle_));
  handle_ = kInvalid;
  const bool closed = h.close();
  // Read before fault::hit, which might change it; it has a meaning only when closed is false. The
  // injected fault comes after the real close, so the handle is not leaked in a test.
  const long error = lastError();
  if (const auto code = fault::hit(fault::FileOp::kClose)) return fsError(Op::kClose, path_, *code);
  if (!closed) return fsError(Op::kClose, path_, error);
  return {};
}

// The share mode lets others read and write the file meanwhile. FILE_SHARE_DELETE is not given, so
// while this File is open, an attempt to delete or rename the file fails with a sharing violation.
Result<File> openRead(std::string_view path) {
  Result<std::wstring> w = win::widePath(Op::kOpen, path);
  if (!w) return w.error();
  if (const auto code = fault::hit(fault::FileOp::kOpen)) return fsError(Op::kOpen, path, *code);
  // Backup semantics let a folder be opened too; reading it then fails, as
  // reading a folder does on other systems.
  const HANDLE h = ::CreateFileW(w.value().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fsError(Op::kOpen, path, lastError());
  // Owned from here on, so the device check below closes the handle when it refuses it.
  File file(reinterpret_cast<std::intptr_t>(h), std::string(path));
  // A device (a name such as NUL.tpf or COM1.tpf, a pipe) is not read as if
  // it were the file.
  if (::GetFileType(h) != FILE_TYPE_DISK) return fsError(Op::kOpen, path, notRegularFileCode());
  return file;
}

// The returned File can be written even when mode asks for a read-only file, because the attribute
// binds later opens, not the handle that created the file. An existing file keeps its attributes.
Result<File> createFile(std::string_view path, unsigned mode) {
  Result<std::wstring> w = win::widePath(Op::kOpen, path);
  if (!w) return w.error();
  // Of the mode, only the owner's write bit (0200) matters here: 0666 and 0600 give a normal file,
  // 0444 a read-only one.
  const DWORD attributes = (mode & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  // OPEN_ALWAYS and then cutting to zero, rather than CREATE_ALWAYS, which
  // refuses existing hidden files.
  win::UniqueFile h;
  bool existed = false;
  const long error = detail::retryWhileHeld(
      [&]() -> long {
        if (const auto code = fault::hit(fault::FileOp::kOpen)) return *code;
        h.reset(::CreateFileW(w.value().c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, attributes, nullptr));
        if (!h.valid()) return lastError();
        // OPEN_ALWAYS succeeds for a new and for an existing file alike; only the last error after
        // a successful open tells which it was.
        existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
        return 0;
      },
      [&](long code) { return deniedForAMoment(w.value(), code); });
  if (error != 0) return fsError(Op::kOpen, path, error);
  // SetEndOfFile cuts at the file pointer, which is 0 on a newly opened handle, so the old content
  // goes. On failure the UniqueFile still owns the handle and closes it.
  if (existed && !::SetEndOfFile(h.get())) return fsError(Op::kOpen, path, lastError());
  // release() gives up the UniqueFile's ownership; without it both it and the File would close the
  // handle.
  return File(reinterpret_cast<std::intptr_t>(h.release()), std::string(path));
}

Result<FileInfo> fileInfo(std::string_view path) {
  Result<std::wstring> w = win::widePath(Op::kStat, path);
  if (!w) return w.error();
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(w.value().c_str(), GetFileExInfoStandard, &data)) {
    return fsError(Op::kStat, path, lastError());
  }
  FileInfo info;
  info.isDir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // The high half must be widened before the shift, or its bits would be lost: high 1 and low 5
  // make 4294967301.
  info.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return info;
}

// A folder is known from its attributes alone. For the rest the path is opened with access 0,
// which is enough to ask for the type and needs no right to read the content.
Result<PathKind> pathKind(std::string_view path) {
  Result<std::wstring> w = win::widePath(Op::kStat, path);
  if (!w) return w.error();
  const DWORD attributes = ::GetFileAttributesW(w.value().c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return PathKind::kFolder;
  }
  // A device name (NUL, COM1, also with an extension on older Windows) has
  // attributes, or none, as the system likes: the handle tells.
  win::UniqueFile h(::CreateFileW(w.value().c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  // A missing path has no attributes either and comes through to this open, whose error is the one
  // reported.
  if (!h.valid()) return fsError(Op::kStat, path, lastError());
  return ::GetFileType(h.get()) == FILE_TYPE_DISK ? PathKind::kFile : PathKind::kOther;
}

Result<std::size_t> maxNameLength(std::string_view folder) {
  Result<std::wstring> w = win::widePath(Op::kStat, folder);
  if (!w) return w.error();
  // By the folder's handle, asking for the length alone: a volume's label
  // and serial number need the device itself, which the system may not let
  // this user read.
  win::UniqueFile h(::CreateFileW(w.value().c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return fsError(Op::kStat, folder, lastError());
  DWORD maxComponent = 0;
  // The null and zero arguments stand for the label, serial number, flags and file system name,
  // which are not asked for.
  if (!::GetVolumeInformationByHandleW(h.get(), nullptr, 0, nullptr, &maxComponent, nullptr, nullptr, 0)) {
    return fsError(Op::kStat, folder, lastError());
  }
  return std::size_t{maxComponent};
}

// Counted after conversion, since UTF-8 bytes and UTF-16 units differ: U+00E9 is 2 bytes but 1
// unit, U+1F600 is 4 bytes and 2 units.
std::size_t nameLength(std::string_view name) { return win::wide(name).size(); }

Result<std::vector<DirEntry>> listDir(std::string_view path) {
  std::string pattern(path);
  if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != '/' && pattern.back() != ':')) {
    pattern += '\\';
  }
  pattern += '*';
  if (!isPathText(path)) return fsError(Op::kOpen, path, invalidNameCode());
  Result<std::wstring> w = win::widePath(Op::kOpen, pattern);
  // Built anew from the code, so that the error names the caller's path and not the search
  // pattern.
  if (!w) return fsError(Op::kOpen, path, w.error().code());
  if (const auto code = fault::hit(fault::FileOp::kOpen)) return fsError(Op::kOpen, path, *code);

  WIN32_FIND_DATAW data{};
  const win::UniqueFind found(::FindFirstFileExW(w.value().c_str(), FindExInfoBasic, &data,
                                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  std::vector<DirEntry> entries;
  if (!found.valid()) {
    const long error = lastError();
    // The root of an empty drive has not even "." and "..".
    if (error == ERROR_FILE_NOT_FOUND) {
      // The error was saved above because this call may replace it. Only if the path proves to be
      // a folder is the listing empty; otherwise the search's own error is given.
      Result<FileInfo> info = fileInfo(path);
      if (info && info.value().isDir) return entries;
    }
    return fsError(Op::kOpen, path, error);
  }
  for (;;) {
    // The search has already filled data with the first entry, so each pass takes the entry first
    // and then fetches the next. The other way round would lose the first one.
    const std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") {
      entries.push_back({win::narrow(name), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    }
    if (!::FindNextFileW(found.get(), &data)) {
      const long error = lastError();
      // The regular end of the listing also comes as a failed call; any other code drops the
      // entries gathered so far.
      if (error == ERROR_NO_MORE_FILES) break;
      return fsError(Op::kReaddir, path, error);
    }
  }
  return entries;
}

// Without MOVEFILE_COPY_ALLOWED a file is not moved to another volume, so a rename never turns
// into a slow copy that could stop halfway.
Status renameReplace(std::string_view from, std::string_view to) {
  Result<std::wstring> wFrom = win::widePath(Op::kRename, from);
  if (!wFrom) return renameError(from, to, wFrom.error().code());
  Result<std::wstring> wTo = win::widePath(Op::kRename, to);
  if (!wTo) return renameError(from, to, wTo.error().code());
  const long error = detail::retryWhileHeld(
      [&]() -> long {
        if (const auto code = fault::hit(fault::FileOp::kRename)) return *code;
        if (::MoveFileExW(wFrom.value().c_str(), wTo.value().c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
        return lastError();
      },
      [&](long code) { return deniedForAMoment(wTo.value(), code); });
  if (error != 0) return renameError(from, to, error);
  return {};
}

Status setReadOnly(std::string_view path, bool readOnly) {
  Result<std::wstring> w = win::widePath(Op::kAttrib, path);
  if (!w) return w.error();
  // No second test is passed here, unlike in the other three retried operations. The attributes
  // are read anew in each attempt, so a change made during a pause is not undone.
  const long error = detail::retryWhileHeld([&]() -> long {
    if (const auto code = fault::hit(fault::FileOp::kAttrib)) return *code;
    const DWORD attributes = ::GetFileAttributesW(w.value().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return lastError();
    DWORD wanted =
        readOnly ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    // A file whose only attribute was read-only has 0 left after clearing; FILE_ATTRIBUTE_NORMAL
    // is the value for a file without any other attribute.
    if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileAttributesW(w.value().c_str(), wanted)) return lastError();
    return 0;
  });
  if (error != 0) return fsError(Op::kAttrib, path, error);
  return {};
}

Status removePath(std::string_view path) {
  Result<std::wstring> w = win::widePath(Op::kRemove, path);
  if (!w) return w.error();
  const long error = detail::retryWhileHeld(
      [&]() -> long {
        if (const auto code = fault::hit(fault::FileOp::kRemove)) return *code;
        if (::DeleteFileW(w.value().c_str())) return 0;
        // Kept because the attribute query next may replace the last error; it is the right answer
        // when the path is not a folder.
        const long deleteError = lastError();
        const DWORD attributes = ::GetFileAttributesW(w.value().c_str());
        // DeleteFileW does not remove folders, so a folder is tried again with RemoveDirectoryW,
        // and its error, such as the one for a folder that is not empty, is the one that counts.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          if (::RemoveDirectoryW(w.value().c_str())) return 0;
          return lastError();
        }
        return deleteError;
      },
      [&](long code) {
        // Access denied on a read-only file is the file's own state; a file or
        // an emptied folder that a scanner holds is retried.
        const DWORD attributes = ::GetFileAttributesW(w.value().c_str());
        // deniedForAMoment would not do here, as it refuses a retry for folders; this test lets
        // them through unless they are read-only.
        return code != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
               (attributes & FILE_ATTRIBUTE_READONLY) == 0;
      });
  if (error != 0) return fsError(Op::kRemove, path, error);
  return {};
}

// Recursion goes up to the nearest existing folder, and the missing ones are created on the way
// back down: for C:\a\b\c with only C:\a there, first b, then c. Those already made stay if a
// later one fails.
Status makeDirs(std::string_view path) {
  Result<std::wstring> w = win::widePath(Op::kMkdir, path);
  if (!w) return w.error();
  const DWORD attributes = ::GetFileAttributesW(w.value().c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
    return fsError(Op::kMkdir, path, ERROR_ALREADY_EXISTS);
  }
  const std::string parent = dirName(path);
  // Stops where dirName has nothing further up to give.
  if (parent != path && parent != "." && !parent.empty()) {
    if (Status made = makeDirs(parent); !made) return made;
  }
  if (const auto code = fault::hit(fault::FileOp::kMkdir)) return fsError(Op::kMkdir, path, *code);
  if (!::CreateDirectoryW(w.value().c_str(), nullptr)) {
    // Saved before the attribute query. If another process created the folder since the first
    // look, the result is success; a file that took the name is still an error.
    const long error = lastError();
    const DWORD now = ::GetFileAttributesW(w.value().c_str());
    if (error == ERROR_ALREADY_EXISTS && now != INVALID_FILE_ATTRIBUTES &&
        (now & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return {};
    }
    return fsError(Op::kMkdir, path, error);
  }
  return {};
}

// The creation itself is the test, so of several callers racing for one name only one gets true.
// false can also mean that a file has the name.
Result<bool> makeNewDir(std::string_view path) {
  Result<std::wstring> w = win::widePath(Op::kMkdir, path);
  if (!w) return w.error();
  if (const auto code = fault::hit(fault::FileOp::kMkdir)) return fsError(Op::kMkdir, path, *code);
  if (::CreateDirectoryW(w.value().c_str(), nullptr)) return true;
  const long error = lastError();
  if (error == ERROR_ALREADY_EXISTS) return false;
  return fsError(Op::kMkdir, path, error);
}

}  // namespace fm
