/*
 * Gives File sole ownership of a handle and builds whole-file reads and writes on it. The helpers
 * return the first failure, and a File still open at such an early return is let go by its
 * destructor. replaceFileAtomically writes through writeSyncedFile and then renames.
 */
#include "platform/fs.h"

#include <vector>

#include "platform/syserror.h"

namespace fm {

File::File(File&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  // The emptied source must not discard the handle it gave away.
  other.handle_ = kInvalid;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (isOpen()) discard(handle_);
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = kInvalid;
  }
  return *this;
}

File::~File() {
  if (isOpen()) discard(handle_);
}

Result<std::string> readWholeFile(std::string_view path, std::size_t maxBytes) {
  Result<File> opened = openRead(path);
  if (!opened) return opened.error();
  File& file = opened.value();
  std::string content;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    Result<std::size_t> n = file.read(buffer);
    if (!n) return n.error();
    if (n.value() == 0) break;
    // Checked before appending, so content never passes maxBytes; exactly maxBytes is allowed.
    if (content.size() + n.value() > maxBytes) return fsError(Op::kRead, path, fileTooLargeCode());
    content.append(buffer.data(), n.value());
  }
  return content;
}

Status writeWholeFile(std::string_view path, std::string_view data, unsigned mode) {
  Result<File> created = createFile(path, mode);
  if (!created) return created.error();
  if (Status written = created.value().write(data); !written) return written;
  // close can report a write failure that write did not, so its status is the result.
  return created.value().close();
}

Status writeSyncedFile(std::string_view path, std::string_view data, unsigned mode) {
  Result<File> file = createFile(path, mode);
  if (!file) return file.error();
  if (Status written = file.value().write(data); !written) return written;
  if (Status synced = file.value().sync(); !synced) return synced;
  return file.value().close();
}

Status replaceFileAtomically(std::string_view path, std::string_view data, std::string_view temp,
                             unsigned mode) {
  const auto fail = [&](Error error) -> Status {
    (void)removePath(temp);
    return error;
  };
  // The sync comes before the rename so that a crash does not leave path naming data that never
  // reached the disk. temp is removed on failure, even when creating it failed, so it must be a
  // name the caller can lose.
  if (Status written = writeSyncedFile(temp, data, mode); !written) return fail(written.error());
  if (Status renamed = renameReplace(temp, path); !renamed) return fail(renamed.error());
  return {};
}

}  // namespace fm
