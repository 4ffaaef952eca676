/*
 * Judges whether Windows runs a folder's LIS.exe with file virtualization. gatherLisFacts collects
 * the program, system and folder facts, and the judging functions then work on those values
 * without reading the PC again. Each fact becomes a Reason with an effect; machineReasons builds
 * the list, judgeUser adds one user's compatibility layers, and decide weighs it. A preventing
 * reason outweighs an unknown one, an unknown one outweighs those that allow, and notes are shown
 * without counting.
 */
#include "engine/virtualization/lis_virtualization.h"

#include <algorithm>

#include "platform/path.h"

namespace fm::engine {

namespace {

// Only A to Z are folded, whatever the locale; other bytes are compared as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The two slashes count as equal, so C:/Lab matches c:\LAB.
bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y) || ((x == '\\' || x == '/') && (y == '\\' || y == '/'));
         });
}

Reason reason(Kind kind, Effect effect, std::vector<Arg> args = {}) {
  return Reason{kind, effect, std::move(args)};
}

// The process Windows makes of the image on this system: 32-bit or not.
Reason imageReason(const LisFacts& facts) {
  if (!facts.image) return reason(Kind::why_imageUnreadable, Effect::kUnknown, {facts.image.error()});
  const ExeFacts& image = facts.image.value();
  if (!image.executable) return reason(Kind::why_notExecutable, Effect::kUnknown);
  // Tested before the machine: a 64-bit image prevents virtualization whatever its processor, so
  // the machine only names it in the message.
  if (image.pe32Plus)
    return reason(Kind::why_image64, Effect::kPrevents, {std::string(machineName(image.machine))});
  if (image.machine != kMachineI386) {
    return reason(Kind::why_imageOtherMachine, Effect::kUnknown, {std::string(machineName(image.machine))});
  }
  // From here on the image is 32-bit x86. Native code, alone or mixed with .NET code, fixes the
  // process to 32 bits, so only IL-only programs need the checks below.
  if (!image.dotNet || !image.ilOnly) return reason(Kind::why_image32, Effect::kAllows);
  // Comes before the flags because they do not matter for such a program: one with runtime version
  // 2.0 and no 32-bit flag is still a 32-bit process.
  if (image.dotNet1()) {
    return reason(Kind::why_dotNet1, Effect::kAllows,
                  {std::to_string(image.clrMajor) + "." + std::to_string(image.clrMinor)});
  }
  // The image is known to be .NET and IL only here, so this holds exactly when one of the two
  // 32-bit flags is set.
  if (!image.dotNetAnyCpu()) return reason(Kind::why_dotNet32, Effect::kAllows);
  const std::string& native = facts.system.nativeMachine;
  // An any-CPU program takes the bitness of the system, so without a known Windows machine there
  // is no answer.
  if (!facts.system.windows || native.empty() || native == "other")
    return reason(Kind::why_anyCpuUnknown, Effect::kUnknown);
  if (native == "x86") return reason(Kind::why_anyCpu32, Effect::kAllows);
  return reason(Kind::why_anyCpu64, Effect::kPrevents, {native});
}

// Adds the note about a foreign namespace first, if there is one, and then exactly one reason that
// counts. manifestReasons relies on that reason being the last. A level of any name prevents,
// asInvoker included, since Windows does not virtualize a program that states one.
void levelReasons(const ManifestFacts& manifest, Kind source, std::vector<Reason>& out) {
  if (manifest.foreignNamespace) {
    out.push_back(reason(Kind::why_levelForeign, Effect::kNote,
                         {source, manifest.foreignNamespace->empty() ? "-" : *manifest.foreignNamespace}));
  }
  if (!manifest.level) {
    out.push_back(reason(Kind::why_noLevel, Effect::kAllows, {source}));
  } else if (manifest.level->empty()) {
    out.push_back(reason(Kind::why_levelMissing, Effect::kUnknown, {source}));
  } else {
    out.push_back(reason(Kind::why_level, Effect::kPrevents, {source, *manifest.level}));
  }
}

// The manifest Windows takes: the one inside LIS.exe, else the file beside
// it; the file beside it first where PreferExternalManifest is 1.
void manifestReasons(const LisFacts& facts, std::vector<Reason>& out) {
  // Adds nothing here, as imageReason has already given the unknown result; it also keeps value()
  // from being called on an error.
  if (!facts.image || !facts.image.value().executable) return;
  const ExeFacts& image = facts.image.value();
  const Kind inside = Kind::why_srcEmbedded, beside = Kind::why_srcExternal;
  if (!image.embedded && !image.external) {
    out.push_back(reason(Kind::why_noManifest, Effect::kAllows));
    return;
  }
  if (!image.embedded) return levelReasons(*image.external, beside, out);
  if (!image.external) return levelReasons(*image.embedded, inside, out);
  // The preference matters only now that both manifests exist; with one, that one was taken above.
  const RegistryDword& prefer = facts.system.preferExternalManifest;
  if (facts.system.windows && prefer.state == RegistryDword::State::kSet && prefer.value == 1) {
    out.push_back(reason(Kind::why_preferExternal, Effect::kNote));
    return levelReasons(*image.external, beside, out);
  }
  if (facts.system.windows && prefer.state == RegistryDword::State::kUnreadable) {
    std::vector<Reason> fromInside, fromBeside;
    levelReasons(*image.embedded, inside, fromInside);
    levelReasons(*image.external, beside, fromBeside);
    // With the preference unreadable, the choice matters only if the two would count differently.
    // A level inside and none beside gives prevents against allows, so the result is unknown; if
    // both state a level, the embedded one is reported.
    if (fromInside.back().effect != fromBeside.back().effect) {
      out.push_back(reason(Kind::why_manifestChoice, Effect::kUnknown, {prefer.error}));
      return;
    }
  }
  levelReasons(*image.embedded, inside, out);
}

// The facts of one policy value: not set, unreadable, off, on.
struct PolicyKinds {
  Kind absent, unreadable, off, on;
};
constexpr PolicyKinds kLua{Kind::why_luaDefault, Kind::why_luaUnreadable, Kind::why_luaOff, Kind::why_luaOn};
constexpr PolicyKinds kVirt{Kind::why_virtDefault, Kind::why_virtUnreadable, Kind::why_virtOff,
                            Kind::why_virtOn};

// Only a value of 0 prevents. One that is not set allows, as does a nonzero one, whose number goes
// into the message.
Reason policyReason(const RegistryDword& value, const PolicyKinds& kinds) {
  switch (value.state) {
    case RegistryDword::State::kAbsent:
      return reason(kinds.absent, Effect::kAllows);
    case RegistryDword::State::kUnreadable:
      return reason(kinds.unreadable, Effect::kUnknown, {value.error});
    case RegistryDword::State::kSet:
      break;
  }
  return value.value == 0 ? reason(kinds.off, Effect::kPrevents)
                          : reason(kinds.on, Effect::kAllows, {std::to_string(value.value)});
}

// The facts of one hive's compatibility layers: none, unreadable, not
// loaded, RUNASADMIN.
struct LayerKinds {
  Kind none, unreadable, notLoaded, admin;
};
constexpr LayerKinds kAllUsers{Kind::why_noAdminAll, Kind::why_layersAllUnreadable,
                               Kind::why_layersAllNotLoaded, Kind::why_adminAll};
constexpr LayerKinds kOwnUser{Kind::why_noAdminUser, Kind::why_layersUserUnreadable,
                              Kind::why_layersUserNotLoaded, Kind::why_adminUser};

// Layers that are set but lack RUNASADMIN give the same reason as no layers at all.
Reason layersReason(const CompatLayers& layers, const LayerKinds& kinds) {
  switch (layers.state) {
    case CompatLayers::State::kNone:
      return reason(kinds.none, Effect::kAllows);
    case CompatLayers::State::kUnreadable:
      return reason(kinds.unreadable, Effect::kUnknown, {layers.error});
    case CompatLayers::State::kNotLoaded:
      return reason(kinds.notLoaded, Effect::kUnknown);
    case CompatLayers::State::kSet:
      break;
  }
  return runsAsAdmin(layers.layers) ? reason(kinds.admin, Effect::kPrevents, {layers.layers})
                                    : reason(kinds.none, Effect::kAllows);
}

// Windows redirects writes only below its protected folders, so a program folder elsewhere
// prevents virtualization. The resolved path is compared, not the one the caller gave.
Reason folderReason(const LisFacts& facts) {
  if (!facts.folder.realPath)
    return reason(Kind::why_folderUnreadable, Effect::kUnknown, {facts.folder.error});
  const std::string under = protectedRootOf(*facts.folder.realPath, facts.system.protectedFolders);
  if (under.empty()) return reason(Kind::why_folderOutside, Effect::kPrevents, {*facts.folder.realPath});
  return reason(Kind::why_folderProtected, Effect::kAllows, {*facts.folder.realPath, under});
}

std::vector<Reason> machineReasons(const LisFacts& facts) {
  std::vector<Reason> reasons{imageReason(facts)};
  manifestReasons(facts, reasons);
  // Elsewhere the policies, layers and folder are left out, and the note does not count, so the
  // answer rests on the program and its manifest alone.
  if (!facts.system.windows) {
    reasons.push_back(reason(Kind::why_notWindows, Effect::kNote));
    return reasons;
  }
  reasons.push_back(policyReason(facts.system.enableLua, kLua));
  reasons.push_back(policyReason(facts.system.enableVirtualization, kVirt));
  reasons.push_back(layersReason(facts.system.machineLayers, kAllUsers));
  reasons.push_back(folderReason(facts));
  return reasons;
}

// Any fact that prevents decides; else any that cannot be read leaves the
// answer unknown; else Windows virtualizes. The reasons shown are the ones
// that decide, and the notes.
Judgement decide(std::vector<Reason> reasons) {
  const auto any = [&](Effect effect) {
    return std::any_of(reasons.begin(), reasons.end(),
                       [effect](const Reason& r) { return r.effect == effect; });
  };
  Judgement judgement;
  // An empty list would give yes; machineReasons avoids that by starting with the image's reason.
  judgement.answer = any(Effect::kPrevents)  ? Answer::kNo
                     : any(Effect::kUnknown) ? Answer::kUnknown
                                             : Answer::kYes;
  const Effect shown = judgement.answer == Answer::kNo        ? Effect::kPrevents
                       : judgement.answer == Answer::kUnknown ? Effect::kUnknown
                                                              : Effect::kAllows;
  for (Reason& r : reasons) {
    // If a policy is off and the folder is unreadable, the answer is no and only the policy is
    // shown, since the unreadable folder could not change it.
    if (r.effect == shown || r.effect == Effect::kNote) judgement.reasons.push_back(std::move(r));
  }
  return judgement;
}

}  // namespace

// Points into facts, so the result is valid only while facts lives unchanged. Null means an
// unreadable or non-PE program, no manifest, or two manifests with an unreadable preference; in
// that last case manifestReasons may still reach a result by comparing both.
const ManifestFacts* takenManifest(const LisFacts& facts) {
  if (!facts.image || !facts.image.value().executable) return nullptr;
  const ExeFacts& image = facts.image.value();
  if (!image.embedded) return image.external ? &*image.external : nullptr;
  if (!image.external) return &*image.embedded;
  const RegistryDword& prefer = facts.system.preferExternalManifest;
  if (!facts.system.windows) return &*image.embedded;
  if (prefer.state == RegistryDword::State::kUnreadable) return nullptr;
  return prefer.state == RegistryDword::State::kSet && prefer.value == 1 ? &*image.external
                                                                         : &*image.embedded;
}

// Gives the first listed folder that is the path itself or contains it, spelled as in the list, or
// an empty text for none.
std::string protectedRootOf(std::string_view path, const std::vector<std::string>& protectedFolders) {
  for (const std::string& folder : protectedFolders) {
    std::string_view root = folder;
    while (root.size() > 1 && (root.back() == '\\' || root.back() == '/')) root.remove_suffix(1);
    if (root.empty() || path.size() < root.size() || !sameLetters(path.substr(0, root.size()), root))
      continue;
    // The match must end at a separator. C:\Program Files (x86)\PC LIS begins with C:\Program
    // Files, but the next character is a space, so it is not under that folder.
    if (path.size() == root.size() || path[root.size()] == '\\' || path[root.size()] == '/') return folder;
  }
  return {};
}

bool runsAsAdmin(std::string_view layers) {
  for (std::size_t at = 0; at < layers.size();) {
    // Compares whole words between spaces: in "~ RUNASADMIN" the second word matches, while a
    // longer word that contains it would not. After the last word the position passes the end and
    // the loop stops.
    const std::size_t end = std::min(layers.find(' ', at), layers.size());
    if (sameLetters(layers.substr(at, end - at), "RUNASADMIN")) return true;
    at = end + 1;
  }
  return false;
}

Judgement judgeMachine(const LisFacts& facts) { return decide(machineReasons(facts)); }

// The user's layers are added before the verdict is formed, so RUNASADMIN for that user turns a
// yes for the PC into a no.
Judgement judgeUser(const LisFacts& facts, const CompatLayers& userLayers) {
  std::vector<Reason> reasons = machineReasons(facts);
  if (facts.system.windows) reasons.push_back(layersReason(userLayers, kOwnUser));
  return decide(std::move(reasons));
}

// Has no error of its own: a failure to read the program stays in image and one to resolve the
// folder in folder.error, and each becomes an unknown reason later.
LisFacts gatherLisFacts(std::string_view root) {
  LisFacts facts;
  facts.program = joinPath(root, "LIS.exe");
  facts.image = inspectExecutable(facts.program);
  facts.system = systemVirtualizationFacts(facts.program);
  if (facts.system.windows) {
    Result<std::string> real = realFolderPath(root);
    if (real) {
      facts.folder.realPath = real.value();
    } else {
      facts.folder.error = real.error();
    }
  }
  return facts;
}

// Without a default case a compiler can warn when Answer gains a value; until then such a value
// reads as unknown.
std::string_view answerName(Answer answer) {
  switch (answer) {
    case Answer::kYes:
      return "yes";
    case Answer::kNo:
      return "no";
    case Answer::kUnknown:
      break;
  }
  return "unknown";
}

std::string_view effectName(Effect effect) {
  switch (effect) {
    case Effect::kAllows:
      return "allows";
    case Effect::kPrevents:
      return "prevents";
    case Effect::kUnknown:
      return "unknown";
    case Effect::kNote:
      break;
  }
  return "note";
}

std::string_view Reason::fact() const {
  // A code without the prefix is given whole.
  std::string_view code = codeOf(kind);
  if (code.rfind("why_", 0) == 0) code.remove_prefix(4);
  return code;
}

Message said(const Reason& reason) { return Message(reason.kind, reason.args); }

}  // namespace fm::engine
