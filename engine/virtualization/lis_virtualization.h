#pragma once
// Whether Windows runs PC LIS with UAC file virtualization on this PC, for
// this folder, and for which user: decided from the facts Windows itself
// uses, as Microsoft documents them ("How User Account Control works", the
// security policies "User Account Control: Run all administrators in Admin
// Approval Mode" and "User Account Control: Virtualize file and registry
// write failures to per-user locations", "64-bit Applications" for .NET,
// "/platform (C# Compiler Options)"):
// - the process is 32-bit: an x86 PE32 image; a .NET 1.0/1.1 image always;
//   a .NET image for any CPU only on 32-bit Windows; one that requires or
//   prefers 32-bit always; PE32+ never;
// - its manifest asks for no requestedExecutionLevel (the one inside
//   LIS.exe, or LIS.exe.manifest beside it where there is none inside or
//   PreferExternalManifest is 1);
// - UAC is on (EnableLUA not 0) and so is virtualization
//   (EnableVirtualization not 0), each on by default when not set;
// - no RUNASADMIN compatibility layer for LIS.exe, for all users (HKLM) nor
//   for the user who starts it (that user's HKCU): it would run elevated;
// - the folder's real path lies under Program Files, Program Files (x86),
//   the Windows folder or ProgramData: Windows redirects nothing else.
// Every fact gives a reason; a fact that cannot be read makes the answer
// unknown rather than guessed. The decision is a pure function; the facts
// are read by gatherLisFacts (the image from the file, the rest from the
// system through platform/virtualization.h).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/virtualization/exe_facts.h"
#include "platform/result.h"
#include "platform/virtualization.h"

namespace fm::engine {

enum class Answer { kYes, kNo, kUnknown };

// How one fact weighs: it allows virtualization, prevents it, cannot be
// read (the answer cannot be told), or only explains.
enum class Effect { kAllows, kPrevents, kUnknown, kNote };

// One fact: its kind (a why_ kind, said with that text) and the values it
// names.
struct Reason {
  Kind kind = Kind::kNone;
  Effect effect = Effect::kNote;
  std::vector<Arg> args;

  // The fact's stable word (the JSON's "fact"): its kind's code without
  // "why_".
  std::string_view fact() const;
};

struct Judgement {
  Answer answer = Answer::kUnknown;
  std::vector<Reason> reasons;
};

// The folder: its real path and whether that lies under a folder Windows
// virtualizes; where it cannot be had, why.
struct FolderFacts {
  std::optional<std::string> realPath;
  Message error;
};

struct LisFacts {
  std::string program;  // the path of LIS.exe
  Result<ExeFacts> image = ExeFacts{};
  SystemVirtualizationFacts system;
  FolderFacts folder;
};

// The protected folder (of protectedFolders) that path lies under, compared
// without regard to letter case; empty when none.
std::string protectedRootOf(std::string_view path, const std::vector<std::string>& protectedFolders);

// Whether a layers text ("~ RUNASADMIN WIN7RTM") holds RUNASADMIN.
bool runsAsAdmin(std::string_view layers);

// The manifest Windows takes: the one inside LIS.exe, else the file beside
// it; the file beside it first where PreferExternalManifest is 1. None
// where there is none, or where PreferExternalManifest cannot be read and
// both are there.
const ManifestFacts* takenManifest(const LisFacts& facts);

// For any user whose own compatibility layers do not decide otherwise.
Judgement judgeMachine(const LisFacts& facts);
// For the user with these compatibility layers (userCompatLayers).
Judgement judgeUser(const LisFacts& facts, const CompatLayers& userLayers);

// The facts of root's LIS.exe, this PC and the folder.
LisFacts gatherLisFacts(std::string_view root);

// Stable words: "yes", "no", "unknown"; "allows", "prevents", "unknown",
// "note".
std::string_view answerName(Answer answer);
std::string_view effectName(Effect effect);

// What a reason says.
Message said(const Reason& reason);

}  // namespace fm::engine
