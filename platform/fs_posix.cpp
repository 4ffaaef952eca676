/*
 * Carries out the file-system layer on POSIX calls. Paths pass isPathText first, then nativePath
 * makes the text for the system call, and a failure comes back as an fsError or renameError built
 * from errno with the caller's own path. openRead and createFile hand the descriptor to a File,
 * which owns it until close() or its destructor. The fault::hit checks let a test put an error in
 * place of an operation's result; except in close(), they come before the call they stand for.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "platform/fault.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/posix_util.h"
#include "platform/syserror.h"

namespace fm {

using posix::nativePath;

namespace {

// The handle is kept as an intptr_t so that one File class serves both systems; kInvalid (-1)
// becomes descriptor -1, which system calls refuse with EBADF.
int toFd(std::intptr_t handle) { return static_cast<int>(handle); }

#ifdef FONTMEND_FAULT_INJECTION
// A test's flip of a byte of the file, through the descriptor (pread and
// pwrite leave the file position alone).
void flipBeforeSync(int fd, const std::string& path, fault::FlipWhere where) {
  struct stat st {};
  // Only a regular file has a meaningful st_size and can be read back at offset 0; for anything
  // else nothing is flipped.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return;
  const std::optional<std::uint64_t> at = fault::flipOffset(bytes, where);
  if (!at) return;
  // The XOR changes one bit and leaves the length alone: 'A' (0x41) becomes 'a' (0x61).
  const char flipped = static_cast<char>(bytes[static_cast<std::size_t>(*at)] ^ 0x20);
  if (::pwrite(fd, &flipped, 1, static_cast<off_t>(*at)) == 1) fault::noteFlip(path, *at);
}
#endif

}  // namespace

void File::discard(std::intptr_t handle) { ::close(toFd(handle)); }

// A single read, so the count may be short of the buffer before the end of the file; a caller that
// wants more must loop until 0. Only an interrupted call (EINTR) is repeated here.
Result<std::size_t> File::read(std::span<char> buffer) {
  if (const auto code = fault::hit(fault::FileOp::kRead)) return fsError(Op::kRead, path_, *code);
  for (;;) {
    const ssize_t n = ::read(toFd(handle_), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fsError(Op::kRead, path_, errno);
  }
}

Result<std::size_t> File::readAt(std::uint64_t offset, std::span<char> buffer) {
  if (const auto code = fault::hit(fault::FileOp::kRead)) return fsError(Op::kRead, path_, *code);
  std::size_t done = 0;
  // pread may return less than asked, so the loop goes on from offset + done. With a 10-byte
  // buffer on an 8-byte file, the first pass gives 8, the second gives 0 and ends the loop, and
  // the result is 8.
  while (done < buffer.size()) {
    const ssize_t n =
        ::pread(toFd(handle_), buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fsError(Op::kRead, path_, errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Result<std::uint64_t> File::size() {
  struct stat st {};
  if (::fstat(toFd(handle_), &st) != 0) return fsError(Op::kStat, path_, errno);
  return static_cast<std::uint64_t>(st.st_size);
}

// A write may take only part of the data; the part taken is cut from the front of the view and the
// rest is tried again. After an error, the earlier parts are already in the file. Empty data makes
// no system call.
Status File::write(std::string_view data) {
  if (const auto code = fault::hit(fault::FileOp::kWrite)) return fsError(Op::kWrite, path_, *code);
  while (!data.empty()) {
    const ssize_t n = ::write(toFd(handle_), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fsError(Op::kWrite, path_, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status File::sync() {
  if (const auto code = fault::hit(fault::FileOp::kSync)) return fsError(Op::kSync, path_, *code);
#ifdef FONTMEND_FAULT_INJECTION
  // The flip comes before fsync, so the changed byte is what reaches the disk.
  if (const auto where = fault::flipDue()) flipBeforeSync(toFd(handle_), path_, *where);
#endif
  if (::fsync(toFd(handle_)) != 0) return fsError(Op::kSync, path_, errno);
  return {};
}

// handle_ is cleared before the call, so the destructor cannot close the same number again, which
// might by then belong to another open file. Calling close() on a File that is not open gives
// EBADF as an error.
Status File::close() {
  const int fd = toFd(handle_);
  handle_ = kInvalid;
  // After close() the descriptor is gone even when it reports EINTR.
  const int closed = ::close(fd);
  // Saved at once, since later calls may change errno. The injected fault is looked up only after
  // the real close, so a test's error does not leak the descriptor.
  const int error = errno;
  if (const auto code = fault::hit(fault::FileOp::kClose)) return fsError(Op::kClose, path_, *code);
  if (closed != 0 && error != EINTR) return fsError(Op::kClose, path_, error);
  return {};
}

Result<File> openRead(std::string_view path) {
  if (!isPathText(path)) return fsError(Op::kOpen, path, invalidNameCode());
  if (const auto code = fault::hit(fault::FileOp::kOpen)) return fsError(Op::kOpen, path, *code);
  // A FIFO would block the open until a writer comes, a device would be
  // read as if it were the file: only a regular file (or a folder, whose
  // reading then fails) is opened. The type is checked before the open,
  // which does not wait, and again on what was opened.
  const std::string native = nativePath(path);
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) return fsError(Op::kOpen, path, errno);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return fsError(Op::kOpen, path, notRegularFileCode());
  // O_NONBLOCK keeps the open from waiting if a FIFO took the file's place after the stat;
  // O_NOCTTY keeps a terminal from becoming the controlling one.
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fsError(Op::kOpen, path, errno);
  // From here the File owns the descriptor, so each error return below closes it.
  File file(fd, std::string(path));
  if (::fstat(fd, &st) != 0) return fsError(Op::kOpen, path, errno);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return fsError(Op::kOpen, path, notRegularFileCode());
  // O_NONBLOCK was wanted for the open alone; it is taken off and the other status flags are kept.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) return fsError(Op::kOpen, path, errno);
  return file;
}

// mode counts only when the file is created, and the process umask still takes bits away: 0666
// under umask 022 gives 0644. An existing file keeps its bits and loses its content through
// O_TRUNC.
Result<File> createFile(std::string_view path, unsigned mode) {
  if (!isPathText(path)) return fsError(Op::kOpen, path, invalidNameCode());
  if (const auto code = fault::hit(fault::FileOp::kOpen)) return fsError(Op::kOpen, path, *code);
  const int fd =
      ::open(nativePath(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return fsError(Op::kOpen, path, errno);
  return File(fd, std::string(path));
}

Result<FileInfo> fileInfo(std::string_view path) {
  if (!isPathText(path)) return fsError(Op::kStat, path, invalidNameCode());
  struct stat st {};
  if (::stat(nativePath(path).c_str(), &st) != 0) return fsError(Op::kStat, path, errno);
  FileInfo info;
  info.isDir = S_ISDIR(st.st_mode);
  // Looks at the owner's write bit alone, not at whether this process may write: 0444 is
  // read-only, 0644 is not.
  info.readOnly = (st.st_mode & S_IWUSR) == 0;
  info.size = static_cast<std::uint64_t>(st.st_size);
  return info;
}

Result<PathKind> pathKind(std::string_view path) {
  if (!isPathText(path)) return fsError(Op::kStat, path, invalidNameCode());
  struct stat st {};
  // stat follows links, so a link whose target is missing is an error here, not kOther.
  if (::stat(nativePath(path).c_str(), &st) != 0) return fsError(Op::kStat, path, errno);
  if (S_ISREG(st.st_mode)) return PathKind::kFile;
  return S_ISDIR(st.st_mode) ? PathKind::kFolder : PathKind::kOther;
}

Result<std::size_t> maxNameLength(std::string_view folder) {
  if (!isPathText(folder)) return fsError(Op::kStat, folder, invalidNameCode());
  // pathconf gives -1 both for an error and for "no limit", and only the error sets errno, so it
  // must be zero beforehand.
  errno = 0;
  const long max = ::pathconf(nativePath(folder).c_str(), _PC_NAME_MAX);
  if (max < 0) {
    if (errno != 0) return fsError(Op::kStat, folder, errno);
    return std::size_t{NAME_MAX};  // no limit of its own
  }
  return static_cast<std::size_t>(max);
}

std::size_t nameLength(std::string_view name) { return name.size(); }

Result<std::vector<DirEntry>> listDir(std::string_view path) {
  if (!isPathText(path)) return fsError(Op::kOpen, path, invalidNameCode());
  if (const auto code = fault::hit(fault::FileOp::kOpen)) return fsError(Op::kOpen, path, *code);
  const std::string native = nativePath(path);
  // The unique_ptr closes the directory stream on every way out, the error returns included.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(native.c_str()), ::closedir);
  if (!dir) return fsError(Op::kOpen, path, errno);
  std::vector<DirEntry> entries;
  for (;;) {
    // readdir gives null both at the end and on an error, and only errno tells them apart. It is
    // cleared on each pass because the fstatat below may have set it for the entry before.
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (e == nullptr) {
      if (errno != 0) return fsError(Op::kReaddir, path, errno);
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry{std::string(name), e->d_type == DT_DIR};
    // Some file systems do not report a type, and a link's own type says nothing about its target.
    // fstatat with flags 0 follows the link; if it fails, as for a dangling link, the entry is
    // still listed, with isDir false.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st {};
      entry.isDir = ::fstatat(dirfd(dir.get()), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

Status renameReplace(std::string_view from, std::string_view to) {
  if (!isPathText(from) || !isPathText(to)) return renameError(from, to, invalidNameCode());
  if (const auto code = fault::hit(fault::FileOp::kRename)) return renameError(from, to, *code);
  // rename replaces an existing target in one step, so other processes see the old file or the new
  // one. It does not work across file systems (EXDEV).
  if (::rename(nativePath(from).c_str(), nativePath(to).c_str()) != 0) return renameError(from, to, errno);
  return {};
}

// Must agree with heldFileCodes() below: no code counts as held, and the operations in this file
// make no retries of that kind.
bool isHeldFileCode(long) { return false; }

std::vector<long> heldFileCodes() { return {}; }

Status setReadOnly(std::string_view path, bool readOnly) {
  if (!isPathText(path)) return fsError(Op::kAttrib, path, invalidNameCode());
  if (const auto code = fault::hit(fault::FileOp::kAttrib)) return fsError(Op::kAttrib, path, *code);
  const std::string native = nativePath(path);
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) return fsError(Op::kAttrib, path, errno);
  // Clearing gives back the owner's bit only: 0666 set read-only becomes 0444, and cleared again
  // 0644, not 0666.
  const mode_t mode = readOnly ? (st.st_mode & ~mode_t{0222}) : (st.st_mode | S_IWUSR);
  // st_mode also holds the file type; the mask passes on only the permission, set-id and sticky
  // bits.
  if (::chmod(native.c_str(), mode & 07777) != 0) return fsError(Op::kAttrib, path, errno);
  return {};
}

Status removePath(std::string_view path) {
  if (!isPathText(path)) return fsError(Op::kRemove, path, invalidNameCode());
  if (const auto code = fault::hit(fault::FileOp::kRemove)) return fsError(Op::kRemove, path, *code);
  const std::string native = nativePath(path);
  if (::unlink(native.c_str()) == 0) return {};
  const int unlinkError = errno;
  // unlink refuses a folder with EISDIR on Linux and EPERM by POSIX, so both lead to rmdir. EPERM
  // can also concern a real file; rmdir then says ENOTDIR, and the first error, the telling one,
  // is reported.
  if (unlinkError == EISDIR || unlinkError == EPERM) {
    if (::rmdir(native.c_str()) == 0) return {};
    if (errno != ENOTDIR) return fsError(Op::kRemove, path, errno);
  }
  return fsError(Op::kRemove, path, unlinkError);
}

// Works from the path upwards by recursion and creates folders on the way back. For a/b/c where
// only a exists, the call for a/b finds a, makes a/b, and then c is made. Folders already made
// stay when a later one fails.
Status makeDirs(std::string_view path) {
  if (!isPathText(path)) return fsError(Op::kMkdir, path, invalidNameCode());
  const std::string native = nativePath(path);
  struct stat st {};
  if (::stat(native.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fsError(Op::kMkdir, path, ENOTDIR);
  }
  const std::string parent = dirName(path);
  // Ends the recursion where dirName has nothing further up to give.
  if (parent != path && parent != "." && !parent.empty()) {
    if (Status made = makeDirs(parent); !made) return made;
  }
  if (const auto code = fault::hit(fault::FileOp::kMkdir)) return fsError(Op::kMkdir, path, *code);
  if (::mkdir(native.c_str(), static_cast<mode_t>(kDirMode)) != 0) {
    const int error = errno;
    // Another process may have made the folder since the first stat; that counts as success, but
    // only if a folder stands there.
    if (error == EEXIST && ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return fsError(Op::kMkdir, path, error);
  }
  return {};
}

// mkdir itself decides, with no check beforehand, so of several callers racing for one name only
// one gets true. false does not promise a folder: a file of that name gives EEXIST too.
Result<bool> makeNewDir(std::string_view path) {
  if (!isPathText(path)) return fsError(Op::kMkdir, path, invalidNameCode());
  if (const auto code = fault::hit(fault::FileOp::kMkdir)) return fsError(Op::kMkdir, path, *code);
  if (::mkdir(nativePath(path).c_str(), static_cast<mode_t>(kDirMode)) == 0) return true;
  if (errno == EEXIST) return false;
  return fsError(Op::kMkdir, path, errno);
}

}  // namespace fm
