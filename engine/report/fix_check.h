#pragma once
// Whether the fix is in place on an installation: the one yes or no for
// scripts and detection rules (fontmend verify). Reads only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace fm::engine {

// Why the fix is not in place. Each has a stable ASCII code (findingCode).
enum class FixFinding {
  kNotLisFolder,        // no LIS.exe or no files\template (why: the check's error)
  kNoTemplate,          // the template folder holds no template
  kTemplateUnreadable,  // a template cannot be read whole: an entry of it, XML or not, cannot be read or does
                        // not match its CRC-32 or size (name, why)
  kReferencesToReplace,  // a template holds references the rewrite would replace (name, count)
  kUtf16References,      // a template holds references in XML entries written in UTF-16, which the rewrite
                         // cannot rewrite (name, count, entries: the entries' names)
  kNotProven,            // a template that the backup in force says it rewrote is not proven against its
                         // original (name, why: the first difference)
  kUnfinishedRun,        // an Apply Fix that did not finish waits to be undone (name: its folder)
  kOperationRunning,     // an Apply Fix or Restore works on the folder now (operationRunning)
  kCoreUnreadable,       // the core fingerprint cannot be computed (why)
};

struct FixFact {
  FixFinding finding;
  std::string name;     // the template or backup folder concerned, where there is one
  Message why;          // the failure or the difference found, where there is one
  std::string entries;  // the entries concerned, by name, where there are some
  std::int64_t count = 0;
};

struct FixCheck {
  std::vector<FixFact> findings;  // in the order of the checks; none: the fix is in place
  std::size_t templates = 0;      // templates read
  std::int64_t toReplace = 0;     // references the rewrite would replace, in all templates
  std::string inForce;            // the backup folder of the Apply Fix in force, or empty
  std::size_t proven = 0;         // its rewritten templates proven against their originals

  bool fixed() const { return findings.empty(); }
};

// The check of the installation at root: it is a PC LIS folder with
// templates, no Apply Fix or Restore works on it now, every template can be
// read whole (every entry against its CRC-32 and size), none holds a
// reference the rewrite would replace or one in a UTF-16 entry, which it
// cannot, no Apply Fix waits to be undone, and every template that
// the newest backup Restore would use (the run in force) records as
// rewritten and still holds that rewrite is proven to be the exact rewrite
// of its backup copy. Never fails: every failure is a finding. Without a
// finding Apply Fix asked to run only if needed (ApplyOptions::onlyIfNeeded)
// writes nothing; with any finding but kNotProven and kUtf16References it
// refuses, waits for the running operation, or writes (it undoes a run that
// did not finish, or rewrites). Those two are what another Apply Fix does
// not mend: a disk's or a person's doing, references the rewrite cannot
// reach.
FixCheck checkFix(std::string_view root);

// A stable word for a finding ("not_lis_folder", "references_to_replace", ...).
std::string_view findingCode(FixFinding finding);

}  // namespace fm::engine
