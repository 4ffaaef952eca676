#pragma once
// UAC file virtualization. Windows (Vista and later) runs a 32-bit program
// without an application manifest, started by a user without elevation, with
// file virtualization: its writes into protected folders (Program Files,
// the Windows folder) do not fail but go into the user's VirtualStore
// (%LOCALAPPDATA%\VirtualStore\<the path without its drive>), and its reads
// see those copies first. Nobody else sees them. Linux has no such thing.

#include <string>
#include <string_view>
#include <vector>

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
// folder: %LOCALAPPDATA%\VirtualStore and the full path without its drive.
// Empty where there is none: on Linux, for a path that is not on a drive
// letter (a network path), or without LOCALAPPDATA.
std::string virtualStoreFolder(std::string_view folder);

// The same for a profile folder (C:\Users\NAME): its
// AppData\Local\VirtualStore and the full path of folder without its drive.
std::string profileVirtualStoreFolder(std::string_view profile, std::string_view folder);

// A user profile of this PC: the account's profile folder and a name to show
// (the folder's last element, which is the account name Windows gave it).
struct UserProfile {
  std::string name;
  std::string folder;
};

// The profiles of the users of this PC as Windows lists them (every key of
// HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList with a
// ProfileImagePath, environment variables in it expanded), leaving out the
// system's own accounts (LocalSystem, LocalService, NetworkService), in the
// registry's order; the running account's profile is among them. None where
// the list cannot be read, and on Linux.
std::vector<UserProfile> userProfiles();

}  // namespace fm
