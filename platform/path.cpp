/*
 * Works on path texts alone and never asks the file system. volumeLength splits off the volume,
 * and cleanPath rebuilds the rest from a list of its elements. Joining and dirName end in
 * cleanPath, while baseName cuts its piece straight from the given text.
 */
#include "platform/path.h"

#include <vector>

#include "platform/text.h"
#include "platform/utf.h"

namespace fm {

namespace {

bool isSep(char c) { return c == '\\' || c == '/'; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// End of the element that starts at pos.
std::size_t elementEnd(std::string_view p, std::size_t pos) {
  while (pos < p.size() && !isSep(p[pos])) ++pos;
  return pos;
}

// Length of the volume at the start of a path: "C:", "\\server\share",
// "\\?\C:", "\\?\UNC\server\share", or 0.
std::size_t volumeLength(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' && isAsciiLetter(p[0])) return 2;
  // A third separator rules out a UNC volume: "\\\a" has volume length 0 and cleans to the rooted
  // path "\a".
  if (p.size() < 3 || !isSep(p[0]) || !isSep(p[1]) || isSep(p[2])) return 0;
  // Device paths: \\?\ and \\.\ followed by one element (two more for UNC).
  if (p.size() >= 4 && (p[2] == '?' || p[2] == '.') && isSep(p[3])) {
    // In "\\?\UNC\srv\share\x" the first element ends at 7, the server at 11 and the share at 17,
    // so the volume is 17 long.
    std::size_t end = elementEnd(p, 4);
    if (asciiLower(p.substr(4, end - 4)) == "unc") {
      if (end < p.size()) end = elementEnd(p, end + 1);  // server
      if (end < p.size()) end = elementEnd(p, end + 1);  // share
    }
    return end;
  }
  // UNC: \\server\share
  std::size_t end = elementEnd(p, 2);
  if (end < p.size()) end = elementEnd(p, end + 1);
  return end;
}

std::string toBackslashes(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

}  // namespace

std::string cleanPath(std::string_view path) {
  const std::size_t volLen = volumeLength(path);
  const std::string volume = toBackslashes(path.substr(0, volLen));
  const std::string_view rest = path.substr(volLen);
  // "C:a" has a volume but no root, and stays "C:a" without gaining a separator.
  const bool rooted = !rest.empty() && isSep(rest[0]);

  std::vector<std::string_view> elements;
  for (std::size_t pos = 0; pos < rest.size();) {
    if (isSep(rest[pos])) {
      ++pos;
      continue;
    }
    const std::size_t end = elementEnd(rest, pos);
    const std::string_view element = rest.substr(pos, end - pos);
    pos = end;
    if (element == ".") continue;
    if (element == "..") {
      // A kept ".." is never removed by a later one: "a\..\..\b" drops a, keeps the second ".."
      // and gives "..\b".
      if (!elements.empty() && elements.back() != "..") {
        elements.pop_back();
      } else if (!rooted) {
        elements.push_back(element);
      }
      continue;
    }
    elements.push_back(element);
  }

  if (volume.empty() && !rooted && elements.empty()) return ".";
  std::string out = volume;
  if (rooted) out += '\\';
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += '\\';
    out += elements[i];
  }
  return out;
}

std::string joinPathElements(std::initializer_list<std::string_view> elements) {
  std::string joined;
  bool any = false;
  for (std::string_view element : elements) {
    // An empty first element would otherwise leave a leading separator and turn the relative "x"
    // into the rooted "\x".
    if (element.empty()) continue;
    if (any) joined += '\\';
    joined += element;
    any = true;
  }
  return any ? cleanPath(joined) : std::string();
}

std::string baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && isSep(path.back())) path.remove_suffix(1);
  // The volume is measured after the trailing separators are gone: "C:\" shrinks to "C:", then to
  // nothing, and gives "\".
  path.remove_prefix(volumeLength(path));
  const std::size_t sep = path.find_last_of("\\/");
  if (sep != std::string_view::npos) path.remove_prefix(sep + 1);
  if (path.empty()) return "\\";
  return std::string(path);
}

std::string dirName(std::string_view path) {
  const std::size_t volLen = volumeLength(path);
  const std::string_view volume = path.substr(0, volLen);
  std::size_t i = path.size();
  while (i > volLen && !isSep(path[i - 1])) --i;
  // The separator before the last element stays in the piece, so "D:\x" passes "\" and keeps its
  // root. "D:\LIS\Report1.tpf" passes "\LIS\", which cleans to "\LIS".
  const std::string dir = cleanPath(path.substr(volLen, i - volLen));
  if (dir == "." && volLen > 0) return toBackslashes(volume);
  return toBackslashes(volume) + dir;
}

bool isPathText(std::string_view path) {
  return path.find('\0') == std::string_view::npos && isValidUtf8(path);
}

}  // namespace fm
