#pragma once
// What Windows reads from a program file before it starts it, as far as UAC
// file virtualization goes. Windows runs a process with file virtualization
// for a standard user when it is a 32-bit x86 process whose application
// manifest (the RT_MANIFEST resource 1 in the program, else a file
// PROGRAM.manifest beside it) has no requestedExecutionLevel. Such a PC LIS
// reads and writes, for each user, the copies in that user's VirtualStore
// first (platform/virtualization.h).
//
// The reader follows the PE/COFF format: the MS-DOS stub's e_lfanew, the
// "PE\0\0" signature, the COFF file header (Machine), the optional header
// (PE32 or PE32+) with its data directories, the section table (to turn
// relative virtual addresses into file offsets), the resource directory
// (type 24 RT_MANIFEST, name 1, the first language) and, for a .NET
// program, the CLI header's flags. Every offset and length is checked against
// the file before it is used: a damaged or hostile file gives "not an
// executable" or "no manifest", never a read outside the file.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace fm::engine {

inline constexpr std::uint16_t kMachineI386 = 0x014c;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kMachineArm64 = 0xaa64;

struct ExeFacts {
  bool executable = false;     // a PE image: MZ, PE\0\0 and a PE32 or PE32+ optional header
  std::uint16_t machine = 0;   // the COFF header's Machine
  bool pe32Plus = false;       // a PE32+ (64-bit) optional header
  bool dotNetAnyCpu = false;   // .NET, IL only, neither 32BITREQUIRED nor 32BITPREFERRED: 64-bit on 64-bit Windows
  bool manifest = false;       // an application manifest was found (embedded, or the file beside it)
  // The level="..." of the manifest's requestedExecutionLevel ("asInvoker",
  // "highestAvailable", "requireAdministrator"); an empty text for the
  // element without a level. No value: the manifest asks for no level, or
  // there is no manifest.
  std::optional<std::string> requestedLevel;
};

// Reads up to buffer.size() bytes at offset; gives how many it read (fewer
// only at the end of the file, 0 past it or on a read error).
using ReadAt = std::function<std::size_t(std::uint64_t offset, std::span<char> buffer)>;

// The facts of a program of size bytes read through readAt. Never fails: a
// file that is not a PE image gives executable false.
ExeFacts readExeFacts(std::uint64_t size, const ReadAt& readAt);
// The same on bytes in memory.
ExeFacts readExeFacts(std::string_view bytes);

// The facts of the program file at path; where it carries no embedded
// manifest, a file path + ".manifest" beside it counts (as Windows reads it).
// Errors: opening or sizing the program file (the file system's).
Result<ExeFacts> inspectExecutable(std::string_view path);

// The requestedExecutionLevel of a manifest's text (UTF-8 or UTF-16 with or
// without byte-order mark), as in ExeFacts::requestedLevel. Comments do not
// count.
std::optional<std::string> requestedLevelOf(std::string_view manifest);

enum class Virtualization {
  kOn,       // a 32-bit x86 program asking for no execution level: virtualized for standard users
  kOff64,    // runs as a 64-bit program on 64-bit Windows (x64, ARM64, .NET for any CPU)
  kOffLevel, // its manifest asks for an execution level
  kUnknown,  // not a PE image
};

// What Windows does for a standard user who starts the program.
Virtualization virtualizationOf(const ExeFacts& facts);

// A stable word for the Machine: "x86", "x64", "arm64" or "other".
std::string_view machineName(std::uint16_t machine);

}  // namespace fm::engine
