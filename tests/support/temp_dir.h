#pragma once
// A fresh folder under the user's temporary folder for one test, removed with
// everything in it when the test ends.

#include <string>
#include <string_view>

namespace fm::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's path text (Windows form).
  const std::string& path() const { return path_; }
  // path() joined with the relative path text rel.
  std::string operator/(std::string_view rel) const;

 private:
  std::string path_;
};

// Removes a file or a folder with everything in it; missing is fine.
void removeTree(const std::string& path);

// Writes a file with the given bytes (creating its folders), failing the test
// on error.
void writeFile(const std::string& path, std::string_view bytes);

// The whole content of a file, failing the test on error.
std::string readFile(const std::string& path);

}  // namespace fm::test
