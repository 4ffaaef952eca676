#pragma once
// UAC file virtualization. Windows (Vista and later) runs a 32-bit program
// without an application manifest, started by a user without elevation, with
// file virtualization: its writes into protected folders (Program Files,
// the Windows folder) do not fail but go into the user's VirtualStore
// (%LOCALAPPDATA%\VirtualStore\<the path without its drive>), and its reads
// see those copies first. Nobody else sees them. Linux has no such thing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace fm {

// Switches file virtualization off for this process (a standard user may do
// that on their own token, no privilege needed) and reads it back: gives
// whether it is still on. Called once at start-up by both programs. Under
// Wine the switch is not implemented and the read-back says off.
bool switchOffFileVirtualization();

// Whether file virtualization was still on when switchOffFileVirtualization
// last read it back (false before any call). In a fault-injection build a
// test may make it say on.
bool fileVirtualizationOn();

#ifdef FONTMEND_FAULT_INJECTION
// Makes fileVirtualizationOn (and the read-back) say on, or again what the
// system says.
void forceFileVirtualizationOn(bool on);
#endif

// The folder where virtualization would have kept its copies of the files of
// folder: %LOCALAPPDATA%\VirtualStore and the folder's real path
// (realFolderPath; the full path where it cannot be had) without its drive.
// Empty where there is none: on Linux, for a path that is not on a drive
// letter (a network path), or without LOCALAPPDATA.
std::string virtualStoreFolder(std::string_view folder);

// The same for a profile folder (C:\Users\NAME): its
// AppData\Local\VirtualStore and the real path of folder without its drive.
std::string profileVirtualStoreFolder(std::string_view profile, std::string_view folder);

// A user profile of this PC: the account's profile folder, a name to show
// (the folder's last element, which is the account name Windows gave it) and
// the account's SID (the key of its registry hive under HKEY_USERS).
struct UserProfile {
  std::string name;
  std::string folder;
  std::string sid;
};

// The profiles of the users of this PC as Windows lists them (every key of
// HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList with a
// ProfileImagePath, environment variables in it expanded), leaving out the
// system's own accounts (LocalSystem, LocalService, NetworkService), in the
// registry's order; the running account's profile is among them. None where
// the list cannot be read, and on Linux.
std::vector<UserProfile> userProfiles();

// The real path of a folder: the final path of the folder opened (8.3 names,
// junctions, SUBST and mapped drives resolved; a folder on a network share
// as \\server\share\...), without the extended-length prefix. On Linux
// the path as given. Errors: opening the folder or asking its path.
Result<std::string> realFolderPath(std::string_view folder);

// A REG_DWORD value as read: set (its value), absent, or unreadable (why).
struct RegistryDword {
  enum class State { kSet, kAbsent, kUnreadable };
  State state = State::kAbsent;
  std::uint32_t value = 0;
  Message error;  // unreadable: the failed read of the key or value
};

// The compatibility layers set for a program in one registry hive (the value
// named by its path in the key AppCompatFlags\Layers under
// Software\Microsoft\Windows NT\CurrentVersion, "~ RUNASADMIN WIN7RTM"):
// none, set (the text),
// unreadable (why), or the hive not loaded (its user is not signed in).
struct CompatLayers {
  enum class State { kNone, kSet, kUnreadable, kNotLoaded };
  State state = State::kNone;
  std::string layers;
  Message error;  // unreadable: the failed read of the key or value
};

// What Windows itself adds to a program's facts when it decides on file
// virtualization: whether this is Windows at all, its bitness, the UAC
// policy values and the machine-wide compatibility layers of program (a
// path), and the real paths of the folders Windows virtualizes.
struct SystemVirtualizationFacts {
  bool windows = false;                  // false on Linux: none of the rest applies
  std::string nativeMachine;             // "x86", "x64", "arm64", "other"; empty: unknown
  RegistryDword enableLua;               // HKLM\...\Policies\System EnableLUA
  RegistryDword enableVirtualization;    // and EnableVirtualization
  RegistryDword preferExternalManifest;  // HKLM\...\SideBySide PreferExternalManifest
  CompatLayers machineLayers;            // HKLM's AppCompatFlags\Layers
  // Program Files, Program Files (x86), the Windows folder and ProgramData,
  // each as its real path (those that are there).
  std::vector<std::string> protectedFolders;
};
SystemVirtualizationFacts systemVirtualizationFacts(std::string_view program);

// The compatibility layers of program in the hive of the user sid (loaded
// under HKEY_USERS while that user is signed in); an empty sid: the running
// account's own (HKEY_CURRENT_USER). On Linux: none.
CompatLayers userCompatLayers(std::string_view sid, std::string_view program);

}  // namespace fm
