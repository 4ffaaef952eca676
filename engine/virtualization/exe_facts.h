#pragma once
// What Windows reads from a program file before it starts it, as far as UAC
// file virtualization goes: whether it runs as a 32-bit process (the image's
// machine and optional header, and for a .NET program the runtime version
// and flags of its CLI header) and the execution level its application
// manifest asks for (the RT_MANIFEST resource 1 in the program, and the file
// PROGRAM.manifest beside it). What Windows then decides, together with the
// PC's own settings and the folder, is lis_virtualization.h's.
//
// The reader follows the PE/COFF format: the MS-DOS stub's e_lfanew, the
// "PE\0\0" signature, the COFF file header (Machine), the optional header
// (PE32 or PE32+) with its data directories, the section table (to turn
// relative virtual addresses into file offsets), the resource directory
// (type 24 RT_MANIFEST, name 1, the first language) and, for a .NET
// program, the CLI header's runtime version and flags. Every offset and
// length is checked against the file before it is used: a damaged or
// hostile file gives "not an executable" or "no manifest", never a read
// outside the file.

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

// The requestedExecutionLevel of an application manifest. Windows takes the
// element in the namespaces urn:schemas-microsoft-com:asm.v3 and
// urn:schemas-microsoft-com:asm.v2 (the trustInfo of Visual Studio's
// manifests), with or without a prefix.
struct ManifestFacts {
  // The level="..." of that element ("asInvoker", "highestAvailable",
  // "requireAdministrator"); an empty text for the element without a level.
  // No value: the manifest asks for no level.
  std::optional<std::string> level;
  // A requestedExecutionLevel in another namespace (its name; empty for
  // none), which Windows does not take as the program's level.
  std::optional<std::string> foreignNamespace;
};

struct ExeFacts {
  bool executable = false;    // a PE image: MZ, PE\0\0 and a PE32 or PE32+ optional header
  std::uint16_t machine = 0;  // the COFF header's Machine
  bool pe32Plus = false;      // a PE32+ (64-bit) optional header
  // A .NET program: its CLI header's runtime version (2.0 for programs
  // built for .NET 1.0 and 1.1, 2.5 from .NET 2.0 on) and flags.
  bool dotNet = false;
  std::uint16_t clrMajor = 0, clrMinor = 0;
  bool ilOnly = false, required32 = false, preferred32 = false;
  // .NET, IL only, neither 32BITREQUIRED nor 32BITPREFERRED (for any CPU).
  bool dotNetAnyCpu() const { return dotNet && ilOnly && !required32 && !preferred32; }
  // Built for .NET 1.0 or 1.1 (runtime version below 2.5): Windows runs it
  // as a 32-bit program whatever its flags.
  bool dotNet1() const { return dotNet && (clrMajor < 2 || (clrMajor == 2 && clrMinor < 5)); }
  std::optional<ManifestFacts> embedded;  // the RT_MANIFEST resource 1
  std::optional<ManifestFacts> external;  // PROGRAM.manifest beside it (inspectExecutable)
};

// Reads up to buffer.size() bytes at offset; gives how many it read (fewer
// only at the end of the file, 0 past it or on a read error).
using ReadAt = std::function<std::size_t(std::uint64_t offset, std::span<char> buffer)>;

// The facts of a program of size bytes read through readAt. Never fails: a
// file that is not a PE image gives executable false.
ExeFacts readExeFacts(std::uint64_t size, const ReadAt& readAt);
// The same on bytes in memory.
ExeFacts readExeFacts(std::string_view bytes);

// The facts of the program file at path, and of the file path + ".manifest"
// beside it.
// Errors: opening or sizing the program file (the file system's).
Result<ExeFacts> inspectExecutable(std::string_view path);

// The requestedExecutionLevel of a manifest's text (UTF-8 or UTF-16 with or
// without byte-order mark), with the namespaces of its elements resolved.
// Comments do not count.
ManifestFacts manifestFactsOf(std::string_view manifest);

// A stable word for the Machine: "x86", "x64", "arm64" or "other".
std::string_view machineName(std::uint16_t machine);

}  // namespace fm::engine
