// The floor of the operations benchmark: only the work that Apply Fix and
// Restore cannot avoid on an installation, timed.
//   ops_floor apply FOLDER WORK    read and SHA-256 every template, write its
//                                  copy, inflate and deflate (level 5) every
//                                  compressed entry once, write the new file
//                                  and SHA-256 it
//   ops_floor restore FOLDER WORK  SHA-256 every template and write a copy of
//                                  each over a file in WORK
// Prints the seconds taken.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/templates.h"
#include "engine/zip_reader.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/sha256.h"

namespace {

using namespace fm;

std::string digest(const std::string& bytes) {
  Sha256 sha;
  sha.update(bytes);
  return sha.finishHex().value();
}

// Deflates data at level 5 into out (its memory reused).
void deflate5(const std::string& data, std::string& out) {
  z_stream z{};
  deflateInit2(&z, 5, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  out.resize(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  ::deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
}

// Reads a whole file into bytes (its memory reused).
bool readInto(const std::string& path, std::string& bytes) {
  Result<File> file = openRead(path);
  if (!file) return false;
  Result<std::uint64_t> size = file.value().size();
  if (!size) return false;
  bytes.resize(static_cast<std::size_t>(size.value()));
  Result<std::size_t> n = file.value().readAt(0, bytes);
  return n && n.value() == bytes.size();
}

bool writeSynced(const std::string& path, const std::string& bytes) {
  Result<File> file = createFile(path);
  return file && file.value().write(bytes) && file.value().sync() && file.value().close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: ops_floor apply|restore FOLDER WORK\n", stderr);
    return 2;
  }
  const std::string mode = argv[1], root = cleanPath(argv[2]), work = cleanPath(argv[3]);
  (void)makeDirs(work);
  const auto start = std::chrono::steady_clock::now();
  std::size_t n = 0;
  std::string bytes, data, deflated, rewritten;  // reused from template to template
  for (const std::string& path : engine::templateFiles(root)) {
    if (!readInto(path, bytes)) return 1;
    (void)digest(bytes);
    const std::string copy = joinPath(work, baseName(path) + "." + std::to_string(n++));
    if (!writeSynced(copy, bytes)) return 1;
    if (mode != "apply") continue;
    zip::MemorySource source(bytes);
    Result<zip::Reader> reader = zip::Reader::open(source);
    rewritten.clear();
    for (const zip::Entry& e : reader.value().entries()) {
      if (!reader.value().readInto(e, data)) return 1;
      if (e.method == 8) {
        deflate5(data, deflated);
        rewritten += deflated;
      } else {
        rewritten += data;
      }
    }
    (void)digest(rewritten);
    if (!writeSynced(copy + ".new", rewritten)) return 1;
  }
  std::printf("%.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}
