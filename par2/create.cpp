/*
 * Writes a set of recovery files for a list of input files. Sizes come first, as they fix the
 * slice size and the number of recovery slices; a first pass then describes each file and its
 * slices, and the descriptions, sorted by file ID, give the set ID and the packets repeated in
 * each output. Further passes read the inputs again in that sorted order and add each slice into
 * the recovery slices held in memory, which are then written out as volumes. FileDescriber does
 * the hashing of the first pass and can be fed pieces of any length.
 */
#include <algorithm>
#include <cstring>

#include "par2/gf16.h"
#include "par2/par2_format.h"
#include "par2/recovery.h"
#include "par2/recovery_internal.h"
#include "platform/fs.h"

namespace fm::par2 {

namespace {

// The bytes of input read at once for the encode: a few slices.
constexpr std::size_t kInputBatchBytes = 1u << 20;
// Recovery slices per volume file: about this many bytes of them.
constexpr std::size_t kVolumeBytes = 1u << 20;

// Zeros to pad a file's last slice with, fed a piece at a time.
constexpr std::size_t kZeroBytes = 64u << 10;
// The bytes of a file read at once where it is described here.
constexpr std::size_t kDescribeChunk = 256u << 10;

// What the first pass learns of a file: its description and slice checksums.
struct Described {
  SetFile file;
  Status status;
};

// Reads one input from start to end into a FileDescriber. A failure is returned in status rather
// than as a Result, so that parallel calls can each fill their own entry and the caller looks at
// them afterwards.
Described describe(const InputFile& input, std::uint64_t sliceSize) {
  Described out;
  Result<File> opened = openRead(input.path);
  if (!opened) {
    out.status = opened.error();
    return out;
  }
  FileDescriber describer(input.name, sliceSize);
  std::string chunk(kDescribeChunk, '\0');
  for (;;) {
    Result<std::size_t> n = readFull(opened.value(), chunk);
    if (!n) {
      out.status = n.error();
      return out;
    }
    if (n.value() == 0) break;
    describer.update(std::string_view(chunk.data(), n.value()));
    // readFull gives less than was asked only at the end of the file, so a short chunk is the last
    // one and saves a further read.
    if (n.value() < chunk.size()) break;
  }
  Result<SetFile> file = describer.finish();
  if (!file) {
    out.status = file.error();
    return out;
  }
  out.file = std::move(file).value();
  return out;
}

// The run of recovery slices one file holds: exponents first to first + count - 1.
struct Volume {
  std::uint32_t first = 0, count = 0;
};

// Splits the recovery slices into consecutive runs. With slices of 300000 bytes, 1048576 / 300000
// gives 3 per volume, so 10 recovery slices become runs of 3, 3, 3 and 1. A slice larger than
// kVolumeBytes still gets a volume of its own, through the lower bound of 1.
std::vector<Volume> volumesOf(const Sizing& sizing) {
  const std::uint32_t per = static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(kVolumeBytes / sizing.sliceSize, 1, sizing.recoverySlices));
  std::vector<Volume> volumes;
  for (std::uint32_t first = 0; first < sizing.recoverySlices; first += per) {
    volumes.push_back({first, std::min(per, sizing.recoverySlices - first)});
  }
  return volumes;
}

// Numbers are padded to the digits of total, at least two, so that names sort in slice order: with
// a total of 120, first 3 and count 3 give ".vol003+003.par2".
std::string volumeName(std::string_view base, const Volume& v, std::uint32_t total) {
  const std::size_t width = std::max<std::size_t>(2, std::to_string(total).size());
  const auto padded = [&](std::uint32_t n) {
    std::string text = std::to_string(n);
    return std::string(width - std::min(width, text.size()), '0') + text;
  };
  return std::string(base) + ".vol" + padded(v.first) + "+" + padded(v.count) + ".par2";
}

// Fills sizes in the order of files; createRecovery relies on sizes[i] belonging to files[i].
Result<Sizing> sizingOf(const std::vector<InputFile>& files, std::vector<std::uint64_t>& sizes) {
  for (const InputFile& f : files) {
    Result<FileInfo> info = fileInfo(f.path);
    if (!info) return info.error();
    sizes.push_back(info.value().size);
  }
  if (sizes.empty()) return Error::detail("par2: no files to protect");
  return chooseSizing(sizes);
}

}  // namespace

void forEachInTurn(std::size_t count, const std::function<void(std::size_t)>& work) {
  for (std::size_t i = 0; i < count; ++i) work(i);
}

FileDescriber::FileDescriber(std::string name, std::uint64_t sliceSize)
    : name_(std::move(name)), sliceSize_(sliceSize) {
  restart();
}

FileDescriber::~FileDescriber() = default;

// Besides setting up a new describer, this makes one usable again after finish, which has used up
// the digests and moved slices_ out.
void FileDescriber::restart() {
  whole_ = std::make_unique<Md5>();
  first_ = std::make_unique<Md5>();
  slice_ = std::make_unique<Md5>();
  sliceCrc_ = 0;
  inSlice_ = length_ = 0;
  slices_.clear();
  failed_.reset();
}

// Closes the current slice and starts the next. Only the first digest error is kept, and finish
// reports it instead of a file whose slice list would be short.
void FileDescriber::endSlice() {
  Result<Md5Digest> md5 = slice_->finish();
  if (!md5) {
    if (!failed_) failed_ = md5.error();
  } else {
    slices_.push_back({md5.value(), sliceCrc_});
  }
  slice_ = std::make_unique<Md5>();
  sliceCrc_ = 0;
  inSlice_ = 0;
}

void FileDescriber::update(std::string_view bytes) {
  whole_->update(bytes);
  // The limit is measured against the length before this piece, so length_ must be raised only
  // afterwards. With 16000 bytes already seen, a piece of 1000 gives just its first 384 to this
  // digest.
  if (length_ < kFirstBytesForMd5)
    first_->update(bytes.substr(
        0, static_cast<std::size_t>(std::min<std::uint64_t>(kFirstBytesForMd5 - length_, bytes.size()))));
  length_ += bytes.size();
  while (!bytes.empty()) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(sliceSize_ - inSlice_, bytes.size()));
    slice_->update(bytes.substr(0, n));
    sliceCrc_ = crc32(sliceCrc_, bytes.substr(0, n));
    inSlice_ += n;
    bytes.remove_prefix(n);
    // A full slice is closed at once, so inSlice_ stays below sliceSize_ between calls and a file
    // of an exact multiple of the slice size gets no extra empty slice.
    if (inSlice_ == sliceSize_) endSlice();
  }
}

Result<SetFile> FileDescriber::finish() {
  // The last slice is hashed as if filled up with zeros, which go into the slice digest and CRC
  // only: the file's own digests and length_ leave them out. An empty file skips this and has no
  // slices.
  if (inSlice_ > 0) {
    static const std::string zeros(kZeroBytes, '\0');
    while (inSlice_ < sliceSize_) {
      const std::string_view pad(zeros.data(), static_cast<std::size_t>(std::min<std::uint64_t>(
                                                   sliceSize_ - inSlice_, zeros.size())));
      slice_->update(pad);
      sliceCrc_ = crc32(sliceCrc_, pad);
      inSlice_ += pad.size();
    }
    endSlice();
  }
  if (failed_) return *failed_;
  SetFile file;
  file.name = name_;
  Result<Md5Digest> md5 = whole_->finish();
  Result<Md5Digest> md5First = first_->finish();
  if (!md5 || !md5First) return !md5 ? md5.error() : md5First.error();
  file.md5 = md5.value();
  file.md5First = md5First.value();
  file.length = length_;
  file.slices = std::move(slices_);
  // The ID is made from md5First, length and name, so those must be set before.
  Result<Md5Digest> id = fileIdOf(file);
  if (!id) return id.error();
  file.id = id.value();
  return file;
}

// Picks a slice size from the largest file, rounded up to a multiple of 4: a quotient of 1001
// becomes (1001 + 3) / 4 * 4 = 1004, and 0 becomes the minimum of 4. Doubling keeps the multiple.
// The count of recovery slices covers all slices of the largest file, plus the spare ones.
Sizing chooseSizing(const std::vector<std::uint64_t>& sizes) {
  const std::uint64_t largest = sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
  std::uint64_t slice = std::max<std::uint64_t>(4, (largest / kSlicesOfLargest + 3) / 4 * 4);
  const auto slicesAt = [&](std::uint64_t s) {
    std::uint64_t n = 0;
    // Rounded up, since a partly filled slice takes a whole one. An empty file counts as one here
    // although FileDescriber gives it none, so the estimate errs on the high side.
    for (const std::uint64_t size : sizes) n += std::max<std::uint64_t>(1, (size + s - 1) / s);
    return n;
  };
  while (slicesAt(slice) > kMaxInputSlices) slice *= 2;
  const std::uint64_t ofLargest = std::max<std::uint64_t>(1, (largest + slice - 1) / slice);
  return {slice, static_cast<std::uint32_t>(ofLargest + kSpareSlices)};
}

// Uses the same sizing, volumes and names as createRecovery, so both agree as long as the sizes
// and base name are the same.
std::vector<std::string> recoveryFileNames(const std::vector<std::uint64_t>& sizes,
                                           std::string_view baseName) {
  const Sizing sizing = chooseSizing(sizes);
  std::vector<std::string> names{std::string(baseName) + ".par2"};
  for (const Volume& v : volumesOf(sizing)) names.push_back(volumeName(baseName, v, sizing.recoverySlices));
  return names;
}

Status createRecovery(const std::vector<InputFile>& files, const CreateOptions& options,
                      const WriteFile& write) {
  std::vector<std::uint64_t> sizes;
  Result<Sizing> sized = sizingOf(files, sizes);
  if (!sized) return sized.error();
  const Sizing sizing = sized.value();
  const std::size_t sliceSize = static_cast<std::size_t>(sizing.sliceSize);

  // First pass: every file's description and slice checksums, read here
  // where the caller has none that fits.
  std::vector<Described> described(files.size());
  // Each call writes only described[i], so the calls need no lock between them; errors are looked
  // at once forEach is back.
  options.forEach(files.size(), [&](std::size_t i) {
    const std::shared_ptr<const DescribedFile>& given = files[i].described;
    // A ready description counts only if slice size, length and name all match: the slice
    // checksums depend on the first, the file ID on the other two.
    if (given && given->sliceSize == sizing.sliceSize && given->file.length == sizes[i] &&
        given->file.name == files[i].name) {
      described[i].file = given->file;
      return;
    }
    described[i] = describe(files[i], sizing.sliceSize);
  });
  RecoverySet set;
  set.sliceSize = sizing.sliceSize;
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!described[i].status) return described[i].status;
    order[i] = i;
  }
  // The main packet lists IDs in ascending order, and this order also numbers the slices, so it
  // must be settled before firstSlice, the main body and the constants.
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return idLess(described[a].file.id, described[b].file.id); });
  std::size_t slices = 0;
  for (const std::size_t i : order) {
    SetFile f = std::move(described[i].file);
    // Slices are numbered through the whole set: files of 3 and 5 slices start at 0 and 3.
    f.firstSlice = slices;
    slices += f.slices.size();
    set.files.push_back(std::move(f));
  }
  // inputConstant is defined only below this limit, so the check has to come before the constants
  // are filled.
  if (slices > kMaxInputSlices) return Error::detail("par2: more than 32768 slices");
  const std::string mainBody = mainBodyOf(set);
  Md5 setMd5;
  setMd5.update(mainBody);
  // The set ID is the MD5 of the main packet's body, so no packet can be built before this.
  Result<Md5Digest> setId = setMd5.finish();
  if (!setId) return setId.error();
  set.setId = setId.value();

  // The packets every recovery file carries: main, each file's description
  // and checksums, in the main packet's order.
  std::string critical;
  for (const std::string_view body : {std::string_view(mainBody)}) {
    Result<std::string> p = packetOf(set.setId, kTypeMain, body);
    if (!p) return p.error();
    critical += p.value();
  }
  for (const SetFile& f : set.files) {
    Result<std::string> desc = packetOf(set.setId, kTypeFileDesc, fileDescBodyOf(f));
    Result<std::string> sums = packetOf(set.setId, kTypeSliceChecksums, sliceChecksBodyOf(f));
    if (!desc || !sums) return !desc ? desc.error() : sums.error();
    critical += desc.value() + sums.value();
  }
  Result<std::string> creator = packetOf(set.setId, kTypeCreator, padded(options.creator));
  if (!creator) return creator.error();
  if (Status written = write(options.baseName + ".par2", critical + creator.value()); !written)
    return written;

  // Then the volumes, as many at a time as the memory limit allows; each
  // pass reads every file once more.
  const std::vector<Volume> volumes = volumesOf(sizing);
  std::vector<std::uint16_t> constants(slices);
  for (std::size_t i = 0; i < slices; ++i) constants[i] = inputConstant(i);
  // Slices of 300000 bytes give batches of 3; a slice above kInputBatchBytes is handled singly.
  const std::size_t batch = std::max<std::size_t>(1, kInputBatchBytes / sliceSize);
  std::string input(batch * sliceSize, '\0');
  for (std::size_t v = 0; v < volumes.size();) {
    std::size_t end = v + 1;
    std::uint32_t count = volumes[v].count;
    // The first volume is taken even if it alone exceeds the limit, so each pass makes progress.
    while (end < volumes.size() && (count + volumes[end].count) * sliceSize <= options.memoryLimit) {
      count += volumes[end++].count;
    }
    // Volumes of a pass follow one another without gaps, so recovery[r] has exponent firstExponent
    // + r.
    const std::uint32_t firstExponent = volumes[v].first;
    std::vector<std::string> recovery(count, std::string(sliceSize, '\0'));
    std::size_t done = 0;  // input slices added so far
    const auto addBatch = [&](std::size_t held) {
      // Work is split by recovery slice: each call writes its own recovery[r] and only reads
      // input. forEach must have finished all calls when it returns, because done and input change
      // next.
      options.forEach(count, [&](std::size_t r) {
        const std::uint32_t exponent = firstExponent + static_cast<std::uint32_t>(r);
        auto* out = reinterpret_cast<std::uint8_t*>(recovery[r].data());
        for (std::size_t j = 0; j < held; ++j) {
          // done + j is the slice's number in the whole set, which holds only while files are read
          // in the order of set.files.
          multiplyAdd(gfPower(constants[done + j], exponent),
                      reinterpret_cast<const std::uint8_t*>(input.data() + j * sliceSize), out, sliceSize);
        }
      });
      done += held;
    };
    std::size_t held = 0;
    for (const SetFile& f : set.files) {
      // SetFile has no path, so the input is found again by its name, which has to be unique among
      // files.
      const auto at =
          std::find_if(files.begin(), files.end(), [&](const InputFile& x) { return x.name == f.name; });
      Result<File> opened = openRead(at->path);
      if (!opened) return opened.error();
      for (std::size_t s = 0; s < f.slices.size(); ++s) {
        std::span<char> place(input.data() + held * sliceSize, sliceSize);
        Result<std::size_t> n = readFull(opened.value(), place);
        if (!n) return n.error();
        // Clears what an earlier batch left behind a short last slice, and matches the zeros that
        // FileDescriber hashed.
        std::fill(place.begin() + static_cast<std::ptrdiff_t>(n.value()), place.end(), '\0');
        if (++held == batch) {
          addBatch(held);
          held = 0;
        }
      }
    }
    // The last batch is usually partial; batches may span files, so this comes after all of them.
    if (held > 0) addBatch(held);
    // r runs on across the volumes of this pass, while k starts again in each.
    std::uint32_t r = 0;
    for (; v < end; ++v) {
      std::string bytes;
      bytes.reserve(critical.size() + volumes[v].count * (kHeaderSize + kRecoveryFixed + sliceSize) +
                    creator.value().size());
      bytes = critical;
      for (std::uint32_t k = 0; k < volumes[v].count; ++k, ++r) {
        std::string body;
        putLe(body, volumes[v].first + k, 4);
        body += recovery[r];
        // Frees the slice as soon as it is copied, so that memory falls while the volume's bytes
        // grow.
        std::string().swap(recovery[r]);
        Result<std::string> p = packetOf(set.setId, kTypeRecoverySlice, body);
        if (!p) return p.error();
        bytes += p.value();
      }
      bytes += creator.value();
      if (Status written = write(volumeName(options.baseName, volumes[v], sizing.recoverySlices), bytes);
          !written) {
        return written;
      }
    }
  }
  return {};
}

}  // namespace fm::par2
