#pragma once
// Recovery data for a set of files, in the PAR 2.0 format, so that any
// PAR 2.0 client can verify and repair the files too: making it, reading it
// back, checking the files against it and rebuilding what is damaged.
//
// The files are plain names in one folder. The recovery data is the files
// BASE.par2 (the descriptions of the files and their slices, no recovery
// slices) and BASE.volFIRST+COUNT.par2 (recovery slices with exponents FIRST
// to FIRST+COUNT-1, and the descriptions again). Names are UTF-8 bytes.
// Nothing here throws or keeps state between calls; the file system's
// errors come back as they are, the format's as "par2: ..." texts.
//
// The slice is the unit of repair: a damaged byte costs one recovery slice
// for the slice that holds it, a whole file as many as it has slices. The
// sizing (chooseSizing) gives enough recovery slices for the largest file
// and kSpareSlices more.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/md5.h"
#include "platform/result.h"

namespace fm::par2 {

// Runs work(i) once for every i in [0, count), in any order and on any
// number of threads, and returns when all are done. The results never
// depend on how: each work(i) writes only its own slots.
using ForEach = std::function<void(std::size_t count, const std::function<void(std::size_t)>& work)>;
// The default: every i in turn on the calling thread.
void forEachInTurn(std::size_t count, const std::function<void(std::size_t)>& work);

// Recovery slices beyond those of the largest file: so many slices damaged
// anywhere (a flipped bit, a block of zeros) can be rebuilt besides.
inline constexpr std::uint32_t kSpareSlices = 8;
// Slices the largest file is cut into, where the count of all slices allows.
inline constexpr std::uint64_t kSlicesOfLargest = 12;

struct Sizing {
  std::uint64_t sliceSize = 0;  // a multiple of 4
  std::uint32_t recoverySlices = 0;
};

// The sizing for files of these sizes: the slice size a multiple of 4 near
// the largest size / kSlicesOfLargest (larger where the set would otherwise
// have more than 32768 slices), and recovery slices for every slice of the
// largest file plus kSpareSlices.
Sizing chooseSizing(const std::vector<std::uint64_t>& sizes);

struct SliceCheck {
  Md5Digest md5{};
  std::uint32_t crc = 0;
};

struct SetFile {
  std::string name;
  Md5Digest id{}, md5{}, md5First{};
  std::uint64_t length = 0;
  std::vector<SliceCheck> slices;
  std::size_t firstSlice = 0;  // index of its first slice in the set's order
};

// What the first pass of createRecovery learns of one file, made from its
// bytes as they come, in order (from a read of the file that is done
// anyway), at a slice size: its length, MD5s, ID and slice checksums. Holds
// no slice: the slice checksums are taken as the bytes come, the last
// slice padded with zeros at the end.
class FileDescriber {
 public:
  FileDescriber(std::string name, std::uint64_t sliceSize);
  ~FileDescriber();
  FileDescriber(const FileDescriber&) = delete;
  FileDescriber& operator=(const FileDescriber&) = delete;

  std::uint64_t sliceSize() const { return sliceSize_; }
  // Forgets the bytes given so far: the file is read from its start again.
  void restart();
  void update(std::string_view bytes);
  // The description of the bytes given; the describer is used up. Errors:
  // the digest provider's.
  Result<SetFile> finish();

 private:
  void endSlice();

  std::string name_;
  std::uint64_t sliceSize_;
  std::unique_ptr<Md5> whole_, first_, slice_;
  std::uint32_t sliceCrc_ = 0;
  std::uint64_t inSlice_ = 0, length_ = 0;
  std::vector<SliceCheck> slices_;
  std::optional<Error> failed_;
};

// A file's description made ahead (FileDescriber), at a slice size.
struct DescribedFile {
  std::uint64_t sliceSize = 0;
  SetFile file;
};

struct InputFile {
  std::string name;  // as recorded: a plain file name
  std::string path;  // where it is read
  // The file's description, made ahead from the bytes the file holds: used
  // where the set's sizing has that slice size and the file that length,
  // instead of reading the file for it.
  std::shared_ptr<const DescribedFile> described = nullptr;
};

struct CreateOptions {
  std::string baseName;  // BASE of the recovery files' names
  std::string creator;   // the creator packet's text (ASCII)
  // The most bytes of recovery slices held in memory at once: more are
  // made in further passes over the files.
  std::size_t memoryLimit = 4u << 20;
  ForEach forEach = forEachInTurn;
};

// A recovery file's name and its whole content, for the caller to write.
using WriteFile = std::function<Status(const std::string& name, std::string_view bytes)>;

// Makes the recovery data of the files (sized by chooseSizing) and hands
// each recovery file to write, the index file first. Errors: the file
// system's on reading a file; "par2: ..." for more than 32768 slices or an
// empty set; the first error of write, which ends the call.
Status createRecovery(const std::vector<InputFile>& files, const CreateOptions& options,
                      const WriteFile& write);

// The names of the recovery files createRecovery writes for files of these
// sizes, the index file first.
std::vector<std::string> recoveryFileNames(const std::vector<std::uint64_t>& sizes,
                                           std::string_view baseName);

// Where a recovery slice packet lies: the file and the packet's offset.
struct RecoveryPlace {
  std::string path;
  std::uint64_t offset = 0;
};

struct RecoverySet {
  Md5Digest setId{};
  std::uint64_t sliceSize = 0;
  std::vector<SetFile> files;                       // the recovery set, in the main packet's order
  std::map<std::uint32_t, RecoveryPlace> recovery;  // by exponent
  std::vector<std::string> parFiles;                // names of the .par2 files read
  std::vector<std::string> damagedParFiles;         // those holding bytes that are no whole packet of the set
  std::size_t inputSlices() const;
};

// The recovery set that the *.par2 files in the folder describe: the set
// with a main packet whose every file has its description and slice
// checksums. Damaged packets are passed over (they count the file as
// damaged). No value when the folder holds no .par2 file. Errors: the
// folder's listing; "par2: ..." when the files describe no whole set.
Result<std::optional<RecoverySet>> readRecoverySet(std::string_view folder);

// The description (length and MD5) that the recovery files in the folder
// record for the file name: from the first of them, in name order, holding
// a whole description packet of it (the index file comes first), read no
// further. No value when none records it. Reads only.
struct Recorded {
  std::uint64_t length = 0;
  Md5Digest md5{};
};
std::optional<Recorded> recordedFile(std::string_view folder, std::string_view name);

enum class FileState { kIntact, kDamaged, kMissing };

struct FileCheck {
  FileState state = FileState::kIntact;
  std::vector<bool> goodSlices;  // per slice of the file: its MD5 and CRC-32 match
};

struct SetCheck {
  std::vector<FileCheck> files;  // as RecoverySet::files
  std::size_t badSlices = 0;     // slices of the files that are not intact
  bool intact() const;
  // Whether the recovery slices suffice, in number, for the bad slices.
  bool enough(const RecoverySet& set) const { return badSlices <= set.recovery.size(); }
};

// Checks each file of the set, named in the folder, slice by slice: a file
// is intact when its length and MD5 are the recorded ones. A file that is
// missing or cannot be read is kMissing. Reads only.
SetCheck checkSet(std::string_view folder, const RecoverySet& set, const ForEach& forEach = forEachInTurn);

struct RebuiltFile {
  std::size_t file = 0;  // index in RecoverySet::files
  std::string bytes;     // the whole file, its MD5 the recorded one
};

// The whole content of every file that is not intact, from its good slices,
// the other files and the recovery slices. Reads only. Errors: "par2: ..."
// when the recovery slices do not suffice, or the rebuilt file does not
// have its recorded MD5; the file system's on reading.
Result<std::vector<RebuiltFile>> rebuildFiles(std::string_view folder, const RecoverySet& set,
                                              const SetCheck& check, const ForEach& forEach = forEachInTurn);

}  // namespace fm::par2
