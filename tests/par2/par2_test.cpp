/*
 * Checks the recovery code from the bottom up: first the 16-bit field arithmetic and the CRC, then
 * whole sets of recovery files on disk. The arithmetic tests compare the fast multiplyAdd with
 * gfMultiply and solve for erased slices by hand, without touching files. The folder tests write
 * random files, let createRecovery hand back recovery files through a callback, and keep the
 * original bytes in memory. Damage is then done to the disk copies only, and readRecoverySet,
 * checkSet and rebuildFiles run in that order, each working on what the one before it returned.
 * The random generators have fixed seeds, so the inputs are reproducible.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "i18n/say.h"
#include "par2/gf16.h"
#include "par2/par2_format.h"
#include "par2/recovery.h"
#include "platform/fs.h"
#include "platform/md5.h"
#include "tests/support/temp_dir.h"

namespace fm::par2 {
namespace {

using test::TempDir;

TEST(Gf16, FieldLawsAndTheFormatsConstants) {
  // The first constants of the input slices, as the format lists them.
  const std::vector<std::uint16_t> first = {2, 4, 16, 128, 256, 2048, 8192, 16384, 4107, 32856, 17132};
  // The list is 2 raised to 1, 2, 4, 7, 8, 11, 13, 14, 16, 19 and 22. Exponents sharing a factor
  // with 65535 = 3 * 5 * 17 * 257 are left out, which is why 17 is missing. The first value to be
  // reduced is 2^16, which gives 0x100B = 4107.
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(inputConstant(i), first[i]) << i;
  // 2^16 reduces by the generator 0x1100B.
  EXPECT_EQ(gfMultiply(0x8000, 2), 0x100B);
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    const auto a = static_cast<std::uint16_t>(random()), b = static_cast<std::uint16_t>(random()),
               c = static_cast<std::uint16_t>(random());
    // Addition in this field is XOR, so adding the same product twice cancels it. Recovery relies
    // on this and on the distributive law to take the surviving slices out of a recovery slice.
    ASSERT_EQ(gfMultiply(a, b), gfMultiply(b, a));
    ASSERT_EQ(gfMultiply(a, static_cast<std::uint16_t>(b ^ c)),
              static_cast<std::uint16_t>(gfMultiply(a, b) ^ gfMultiply(a, c)));
    // Zero has no inverse, so a random zero is left out.
    if (a != 0) {
      ASSERT_EQ(gfMultiply(a, gfInverse(a)), 1);
    }
    ASSERT_EQ(gfPower(a, 3), gfMultiply(a, gfMultiply(a, a)));
  }
  // multiplyAdd works on little-endian words.
  const std::uint8_t in[4] = {0x03, 0x00, 0x00, 0x80};
  // The input words are 0x0003 and 0x8000, whose products with 2 are 0x0006 and 0x100B, stored low
  // byte first as 06 00 0B 10. The second output word starts as 0xFFFF to show that the product is
  // XORed into what is there and does not replace it.
  std::uint8_t out[4] = {0, 0, 0xFF, 0xFF};
  multiplyAdd(2, in, out, 4);
  EXPECT_EQ(out[0], 0x06);
  EXPECT_EQ(out[1], 0x00);
  EXPECT_EQ(out[2], static_cast<std::uint8_t>(0xFF ^ 0x0B));
  EXPECT_EQ(out[3], static_cast<std::uint8_t>(0xFF ^ 0x10));
}

TEST(Gf16, MultiplyAddIsTheProductOfEveryWord) {
  // Lengths around the 32 bytes done at once, and starts off any alignment,
  // so that the whole blocks and the words after them are both checked
  // word by word against gfMultiply.
  std::mt19937 random(11);
  // The furthest byte written is at 3 + 1026 - 1 = 1028, so even the longest run leaves a byte
  // behind it to check.
  std::vector<std::uint8_t> in(1030), out(1030);
  // 30 bytes leave only single words, 32 and 64 only whole blocks, and 34, 62 and 1026 = 32 * 32 +
  // 2 a mix of both.
  for (const std::size_t bytes : {std::size_t{2}, std::size_t{30}, std::size_t{32}, std::size_t{34},
                                  std::size_t{62}, std::size_t{64}, std::size_t{1026}}) {
    for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
      for (const std::uint16_t factor : {std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{0x8000},
                                         std::uint16_t{0xFFFF}, static_cast<std::uint16_t>(random())}) {
        for (auto& b : in) b = static_cast<std::uint8_t>(random());
        for (auto& b : out) b = static_cast<std::uint8_t>(random());
        // The old output is needed twice: as the value each product is added to, and to prove that
        // the bytes around the range stay as they were.
        const std::vector<std::uint8_t> before = out;
        multiplyAdd(factor, in.data() + at, out.data() + at, bytes);
        for (std::size_t j = 0; j + 1 < bytes; j += 2) {
          const auto word = static_cast<std::uint16_t>(in[at + j] | in[at + j + 1] << 8);
          const auto was = static_cast<std::uint16_t>(before[at + j] | before[at + j + 1] << 8);
          // The expected word is built with the plain multiplication, one word at a time, so a
          // mistake in the block path cannot hide in the expectation.
          const auto want = static_cast<std::uint16_t>(was ^ gfMultiply(factor, word));
          ASSERT_EQ(static_cast<std::uint16_t>(out[at + j] | out[at + j + 1] << 8), want)
              << "bytes " << bytes << " at " << at << " factor " << factor << " word " << j / 2;
        }
        // Nothing outside the words is touched.
        for (std::size_t k = 0; k < out.size(); ++k) {
          // With a start of 3 and 1026 bytes, for example, bytes 0 to 2 and byte 1029 must be
          // unchanged.
          if (k < at || k >= at + bytes) {
            ASSERT_EQ(out[k], before[k]) << k;
          }
        }
      }
    }
  }
}

TEST(Checksums, Crc32OfKnownTexts) {
  struct Case {
    std::string_view text;
    std::uint32_t crc;
  };
  const Case cases[] = {{"", 0},
                        {"a", 0xE8B7BE43u},
                        {"123456789", 0xCBF43926u},
                        {"The quick brown fox jumps over the lazy dog", 0x414FA339u}};
  for (const Case& c : cases) EXPECT_EQ(crc32(c.text), c.crc) << c.text;
}

// Encodes data slices into recovery slices with the code's constants, erases
// some data slices and solves for them from as many recovery slices.
TEST(Gf16, RecoverySlicesRebuildErasedSlices) {
  // A case needs erased to be no larger than recovery, since each erased slice is one unknown and
  // takes one recovery slice to solve for. The first exponent lets the solution start from a later
  // recovery slice, as in the last case, which uses 7 to 39 of 40.
  struct Case {
    std::size_t slices, recovery, erased, firstExponent;
  };
  const Case cases[] = {{1, 1, 1, 0}, {5, 3, 3, 0}, {20, 8, 5, 2}, {64, 16, 16, 0}, {200, 40, 33, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slices);
    std::mt19937 random(static_cast<unsigned>(c.slices));
    const std::size_t bytes = 64;
    std::vector<std::vector<std::uint8_t>> data(c.slices, std::vector<std::uint8_t>(bytes));
    for (auto& d : data)
      for (auto& b : d) b = static_cast<std::uint8_t>(random());
    // The recovery slices must start as zeros because multiplyAdd adds to its output.
    std::vector<std::vector<std::uint8_t>> parity(c.recovery, std::vector<std::uint8_t>(bytes, 0));
    // Recovery slice e is the sum over all data slices of the slice times its constant to the
    // power e. For e = 0 each factor is 1, so that slice is the plain XOR of the data.
    for (std::size_t e = 0; e < c.recovery; ++e)
      for (std::size_t i = 0; i < c.slices; ++i)
        multiplyAdd(gfPower(inputConstant(i), static_cast<std::uint32_t>(e)), data[i].data(),
                    parity[e].data(), bytes);
    std::vector<std::size_t> order(c.slices);
    for (std::size_t i = 0; i < c.slices; ++i) order[i] = i;
    // Taking the front of a shuffled list picks distinct slices, in no particular order. The order
    // matters later: column and result m belong to erased[m], not to the m-th smallest slice
    // number.
    std::shuffle(order.begin(), order.end(), random);
    const std::vector<std::size_t> erased(order.begin(),
                                          order.begin() + static_cast<std::ptrdiff_t>(c.erased));
    std::vector<std::uint16_t> constants;
    for (const std::size_t m : erased) constants.push_back(inputConstant(m));
    std::vector<std::uint32_t> exponents;
    // The exponents are distinct because no more are taken than there are recovery slices. A
    // repeated one would give two equal rows, and the matrix could not be inverted.
    for (std::size_t r = 0; r < c.erased; ++r)
      exponents.push_back(static_cast<std::uint32_t>(c.firstExponent + r) %
                          static_cast<std::uint32_t>(c.recovery));
    const auto inverse = invertRecoveryMatrix(constants, exponents);
    ASSERT_TRUE(inverse);
    std::vector<std::vector<std::uint8_t>> known(c.erased);
    for (std::size_t r = 0; r < c.erased; ++r) {
      // Starts from the recovery slice and adds the product of each surviving slice again, which
      // cancels it. What is left is the sum over the erased slices alone.
      known[r] = parity[exponents[r]];
      for (std::size_t i = 0; i < c.slices; ++i) {
        // The erased slices are still held in data for the comparison at the end, so they must be
        // skipped here as if they were lost.
        if (std::find(erased.begin(), erased.end(), i) != erased.end()) continue;
        multiplyAdd(gfPower(inputConstant(i), exponents[r]), data[i].data(), known[r].data(), bytes);
      }
    }
    for (std::size_t m = 0; m < c.erased; ++m) {
      std::vector<std::uint8_t> out(bytes, 0);
      // The inverse is stored row by row: row m belongs to the erased slice m, column r to the
      // recovery slice exponents[r].
      for (std::size_t r = 0; r < c.erased; ++r)
        multiplyAdd((*inverse)[m * c.erased + r], known[r].data(), out.data(), bytes);
      EXPECT_EQ(out, data[erased[m]]) << "slice " << erased[m];
    }
  }
}

// Draws from the caller's generator and moves it on, so files made one after another get different
// contents.
std::string randomBytes(std::mt19937& random, std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// A folder of files with recovery data made for them.
struct Protected {
  TempDir dir;
  // The original contents by name. Tests damage the copies on disk and compare rebuilt bytes with
  // these, so this map has to stay as the constructor filled it.
  std::map<std::string, std::string> files;
  Sizing sizing;

  // Writes a random file of each given size and then the recovery files beside them. The map is
  // walked in name order, so the same names and sizes give the same contents for every instance.
  explicit Protected(const std::map<std::string, std::size_t>& sizes) {
    std::mt19937 random(3);
    std::vector<InputFile> inputs;
    std::vector<std::uint64_t> lengths;
    for (const auto& [name, size] : sizes) {
      files[name] = randomBytes(random, size);
      test::writeFile(dir / name, files[name]);
      inputs.push_back({name, dir / name});
      lengths.push_back(size);
    }
    sizing = chooseSizing(lengths);
    CreateOptions options;
    options.baseName = "backup";
    options.creator = "test";
    options.memoryLimit = static_cast<std::size_t>(3 * sizing.sliceSize);  // several passes
    // The recovery code hands over each file as a name and its bytes; returning an empty Status
    // tells it that the write succeeded.
    const Status made = createRecovery(inputs, options, [&](const std::string& name, std::string_view bytes) {
      test::writeFile(dir / name, bytes);
      return Status();
    });
    // A failure is only recorded here, since gtest's fatal assertions cannot be used in a
    // constructor.
    EXPECT_TRUE(made) << (made ? "" : i18n::say(made.error()));
  }
};

TEST(Recovery, SizingCoversTheLargestFileAndSpareSlices) {
  const Sizing small = chooseSizing({1000, 50000, 3});
  EXPECT_EQ(small.sliceSize % 4, 0u);
  // The recovery slices must hold the largest file, 50000 bytes here, and still leave kSpareSlices
  // over for damage elsewhere.
  EXPECT_GE(small.recoverySlices * small.sliceSize, 50000u + kSpareSlices * small.sliceSize);
  // Many files: the slice grows so that the set stays within 32768 slices.
  const Sizing many = chooseSizing(std::vector<std::uint64_t>(5000, 100000));
  // Each file is rounded up to whole slices by itself. With 5000 files the limit leaves 6 slices a
  // file, since 7 would make 35000, so the slice has to be at least 100000 / 6 bytes, rounded up.
  std::uint64_t slices = 5000 * ((100000 + many.sliceSize - 1) / many.sliceSize);
  EXPECT_LE(slices, kMaxInputSlices);
}

// Descriptions made from a file's bytes as another read of it hands them
// over (in pieces of any size, the read started again) give the recovery
// files that describing the files here gives; one made at another slice
// size, or of another length than the file has, is not used.
TEST(Recovery, FilesDescribedFromTheirBytesGiveTheSameRecoveryFiles) {
  TempDir dir;
  std::mt19937 random(5);
  const std::map<std::string, std::size_t> sizes = {
      {"a.tpf", 70001}, {"b.tpf", 4096}, {"c.tpf", 0}, {"manifest.json", 333}};
  std::vector<std::uint64_t> lengths;
  std::map<std::string, std::string> files;
  for (const auto& [name, size] : sizes) {
    files[name] = randomBytes(random, size);
    test::writeFile(dir / name, files[name]);
    lengths.push_back(size);
  }
  // The options below set no slice size, so the describers are given the one chooseSizing gives
  // for the same lengths. A description at another size would be passed over.
  const std::uint64_t slice = chooseSizing(lengths).sliceSize;
  // Runs createRecovery with the given descriptions and collects its output in memory. Nothing is
  // written to the folder, so the runs can be compared without affecting each other.
  const auto create =
      [&](const std::function<std::shared_ptr<const DescribedFile>(const std::string&)>& describe) {
        std::vector<InputFile> inputs;
        for (const auto& [name, size] : sizes) inputs.push_back({name, dir / name, describe(name)});
        CreateOptions options;
        options.baseName = "backup";
        options.creator = "test";
        std::map<std::string, std::string> written;
        const Status made =
            createRecovery(inputs, options, [&](const std::string& name, std::string_view bytes) {
              written[name] = std::string(bytes);
              return Status();
            });
        EXPECT_TRUE(made) << (made ? "" : i18n::say(made.error()));
        return written;
      };
  const auto fed = [&](std::uint64_t sliceSize, std::uint64_t pieceSize, std::string_view extra) {
    const auto piece = static_cast<std::size_t>(pieceSize);
    // The files are captured by reference, so a change made to them in the test reaches the
    // describer; the parameters are copied because the returned function outlives this call.
    return [=, &files](const std::string& name) {
      auto d = std::make_shared<FileDescriber>(name, sliceSize);
      // Feeds some foreign bytes and starts over. If restart left any trace of them, the recovery
      // files would differ from those made from disk.
      d->update("bytes of an attempt that was read again");
      d->restart();
      const std::string bytes = files.at(name) + std::string(name == "a.tpf" ? extra : "");
      // The empty file c.tpf gets no update at all after the restart, so finish must also work
      // without data.
      for (std::size_t at = 0; at < bytes.size(); at += piece)
        d->update(std::string_view(bytes).substr(at, piece));
      Result<SetFile> file = d->finish();
      EXPECT_TRUE(file);
      return std::make_shared<const DescribedFile>(DescribedFile{sliceSize, file ? file.value() : SetFile{}});
    };
  };
  // A null description makes createRecovery read and describe the file itself, which gives the
  // reference output.
  const std::map<std::string, std::string> fromDisk = create([](const std::string&) { return nullptr; });
  // Guards the comparisons below: two empty results would be equal as well.
  ASSERT_GT(fromDisk.size(), 1u);
  struct Case {
    const char* what;
    std::uint64_t sliceSize;
    std::uint64_t piece;
    std::string_view extra;
  };
  // The wrong slice size is still a multiple of 4, so the mismatch is the only thing that sets it
  // apart. The longer file adds 4 bytes to a.tpf alone, whose length then differs from the one on
  // disk.
  for (const Case& c : {Case{"in pieces of 7 bytes", slice, 7, ""}, Case{"in whole slices", slice, slice, ""},
                        Case{"in pieces larger than a slice", slice, 3 * slice + 5, ""},
                        Case{"at another slice size", slice + 4, 1000, ""},
                        Case{"longer than the file", slice, 1000, "more"}}) {
    EXPECT_EQ(create(fed(c.sliceSize, c.piece, c.extra)), fromDisk) << c.what;
  }
  // A description that fits is taken as it is, not read again: other bytes
  // of the same length give other recovery files.
  files["a.tpf"][5] = static_cast<char>(files["a.tpf"][5] ^ 1);
  EXPECT_NE(create(fed(slice, 1000, "")), fromDisk);
}

// Damage done to the files of a protected folder, and whether it is mended.
TEST(Recovery, ChecksAndRebuildsDamagedFiles) {
  struct Case {
    const char* what;
    std::function<void(Protected&)> damage;
    bool mendable;
  };
  // Makes a damage function that flips one bit. It starts from the original bytes, not from the
  // disk, so two flips of the same file would leave only the second.
  const auto flip = [](const char* name, std::size_t at) {
    return [=](Protected& p) {
      std::string bytes = p.files[name];
      bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
      test::writeFile(p.dir / name, bytes);
    };
  };
  const Case cases[] = {
      {"nothing", [](Protected&) {}, true},
      {"one bit at the start", flip("b.bin", 0), true},
      {"one bit in the last byte", flip("b.bin", 59999), true},
      {"a bit in each of two files",
       [&](Protected& p) {
         flip("a.bin", 10)(p);
         flip("c.bin", 400)(p);
       },
       true},
      {"4 KiB zeroed",
       [](Protected& p) {
         std::string bytes = p.files["b.bin"];
         std::fill(bytes.begin() + 8192, bytes.begin() + 12288, '\0');
         test::writeFile(p.dir / "b.bin", bytes);
       },
       true},
      {"cut short", [](Protected& p) { test::writeFile(p.dir / "b.bin", p.files["b.bin"].substr(0, 1234)); },
       true},
      {"longer", [](Protected& p) { test::writeFile(p.dir / "a.bin", p.files["a.bin"] + "tail"); }, true},
      {"the largest deleted", [](Protected& p) { (void)removePath(p.dir / "b.bin"); }, true},
      {"the largest deleted and a bit elsewhere",
       [&](Protected& p) {
         (void)removePath(p.dir / "b.bin");
         flip("c.bin", 50000)(p);
       },
       true},
      {"a recovery volume deleted, a file damaged",
       [&](Protected& p) {
         (void)removePath(p.dir / "backup.vol00+20.par2");
         flip("a.bin", 5)(p);
       },
       false},
      {"two whole files deleted",
       [](Protected& p) {
         (void)removePath(p.dir / "b.bin");
         (void)removePath(p.dir / "c.bin");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh folder, so damage does not add up from one case to the next.
    Protected p({{"a.bin", 3000}, {"b.bin", 60000}, {"c.bin", 50001}});
    ASSERT_EQ(p.sizing.recoverySlices, 20u);  // the volume names above depend on it
    c.damage(p);
    Result<std::optional<RecoverySet>> set = readRecoverySet(p.dir.path());
    // Reading can succeed without finding a set, so both the result and the optional inside it are
    // checked before use.
    ASSERT_TRUE(set && set.value());
    const SetCheck check = checkSet(p.dir.path(), *set.value());
    ASSERT_EQ(check.files.size(), 3u);
    if (std::string(c.what) == "nothing") {
      EXPECT_TRUE(check.intact());
      continue;
    }
    EXPECT_FALSE(check.intact());
    // The forecast made from the check and the outcome of the rebuild below must agree. For the
    // last two cases a refusal is the expected result, and there are no bytes to compare.
    EXPECT_EQ(check.enough(*set.value()), c.mendable);
    Result<std::vector<RebuiltFile>> rebuilt = rebuildFiles(p.dir.path(), *set.value(), check);
    ASSERT_EQ(static_cast<bool>(rebuilt), c.mendable) << (rebuilt ? "" : i18n::say(rebuilt.error()));
    if (!rebuilt) continue;
    for (const RebuiltFile& f : rebuilt.value()) {
      // A rebuilt file refers to its entry in the set by index, and the name found there leads to
      // the original bytes.
      const std::string& name = set.value()->files[f.file].name;
      EXPECT_EQ(f.bytes, p.files[name]) << name;
    }
  }
}

TEST(Recovery, DamagedRecoveryFilesAreNamedAndPassedOver) {
  Protected p({{"a.bin", 3000}, {"b.bin", 10000}});
  std::string vol = test::readFile(p.dir / "backup.vol00+20.par2");
  // Flips a bit in the middle of the volume. One of the 20 recovery slices is lost by it and the
  // other 19 must stay usable. With backup.par2 removed as well, the description of the set has to
  // come from this same damaged volume.
  vol[vol.size() / 2] = static_cast<char>(vol[vol.size() / 2] ^ 1);
  test::writeFile(p.dir / "backup.vol00+20.par2", vol);
  (void)removePath(p.dir / "backup.par2");
  Result<std::optional<RecoverySet>> set = readRecoverySet(p.dir.path());
  ASSERT_TRUE(set && set.value());
  EXPECT_EQ(set.value()->damagedParFiles, std::vector<std::string>{"backup.vol00+20.par2"});
  EXPECT_EQ(set.value()->recovery.size(), 19u);
  // Damage to the recovery files alone does not count against the data files.
  EXPECT_TRUE(checkSet(p.dir.path(), *set.value()).intact());
  // No recovery files at all: no set.
  TempDir empty;
  Result<std::optional<RecoverySet>> none = readRecoverySet(empty.path());
  ASSERT_TRUE(none);
  // A folder without recovery files is a success with an empty optional, not an error.
  EXPECT_FALSE(none.value());
}

}  // namespace
}  // namespace fm::par2
