#include "engine/virtualization/lis_virtualization.h"

#include <algorithm>

#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "platform/path.h"

namespace fm::engine {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y) || ((x == '\\' || x == '/') && (y == '\\' || y == '/'));
         });
}

Reason reason(std::string fact, Effect effect, std::vector<std::string> args = {}) {
  return Reason{std::move(fact), effect, std::move(args)};
}

// The process Windows makes of the image on this system: 32-bit or not.
Reason imageReason(const LisFacts& facts) {
  if (!facts.image) return reason("imageUnreadable", Effect::kUnknown, {i18n::say(facts.image.error())});
  const ExeFacts& image = facts.image.value();
  if (!image.executable) return reason("notExecutable", Effect::kUnknown);
  if (image.pe32Plus) return reason("image64", Effect::kPrevents, {std::string(machineName(image.machine))});
  if (image.machine != kMachineI386) {
    return reason("imageOtherMachine", Effect::kUnknown, {std::string(machineName(image.machine))});
  }
  if (!image.dotNet || !image.ilOnly) return reason("image32", Effect::kAllows);
  if (image.dotNet1()) {
    return reason("dotNet1", Effect::kAllows,
                  {std::to_string(image.clrMajor) + "." + std::to_string(image.clrMinor)});
  }
  if (!image.dotNetAnyCpu()) return reason("dotNet32", Effect::kAllows);
  const std::string& native = facts.system.nativeMachine;
  if (!facts.system.windows || native.empty() || native == "other")
    return reason("anyCpuUnknown", Effect::kUnknown);
  if (native == "x86") return reason("anyCpu32", Effect::kAllows);
  return reason("anyCpu64", Effect::kPrevents, {native});
}

void levelReasons(const ManifestFacts& manifest, const std::string& source, std::vector<Reason>& out) {
  if (manifest.foreignNamespace) {
    out.push_back(reason("levelForeign", Effect::kNote,
                         {source, manifest.foreignNamespace->empty() ? "-" : *manifest.foreignNamespace}));
  }
  if (!manifest.level) {
    out.push_back(reason("noLevel", Effect::kAllows, {source}));
  } else if (manifest.level->empty()) {
    out.push_back(reason("levelMissing", Effect::kUnknown, {source}));
  } else {
    out.push_back(reason("level", Effect::kPrevents, {source, *manifest.level}));
  }
}

// The manifest Windows takes: the one inside LIS.exe, else the file beside
// it; the file beside it first where PreferExternalManifest is 1.
void manifestReasons(const LisFacts& facts, std::vector<Reason>& out) {
  if (!facts.image || !facts.image.value().executable) return;
  const ExeFacts& image = facts.image.value();
  const std::string inside = "why_srcEmbedded", beside = "why_srcExternal";
  if (!image.embedded && !image.external) {
    out.push_back(reason("noManifest", Effect::kAllows));
    return;
  }
  if (!image.embedded) return levelReasons(*image.external, beside, out);
  if (!image.external) return levelReasons(*image.embedded, inside, out);
  const RegistryDword& prefer = facts.system.preferExternalManifest;
  if (facts.system.windows && prefer.state == RegistryDword::State::kSet && prefer.value == 1) {
    out.push_back(reason("preferExternal", Effect::kNote));
    return levelReasons(*image.external, beside, out);
  }
  if (facts.system.windows && prefer.state == RegistryDword::State::kUnreadable) {
    std::vector<Reason> fromInside, fromBeside;
    levelReasons(*image.embedded, inside, fromInside);
    levelReasons(*image.external, beside, fromBeside);
    if (fromInside.back().effect != fromBeside.back().effect) {
      out.push_back(reason("manifestChoice", Effect::kUnknown, {prefer.error}));
      return;
    }
  }
  levelReasons(*image.embedded, inside, out);
}

Reason policyReason(const RegistryDword& value, const std::string& name) {
  switch (value.state) {
    case RegistryDword::State::kAbsent:
      return reason(name + "Default", Effect::kAllows);
    case RegistryDword::State::kUnreadable:
      return reason(name + "Unreadable", Effect::kUnknown, {value.error});
    case RegistryDword::State::kSet:
      break;
  }
  return value.value == 0 ? reason(name + "Off", Effect::kPrevents)
                          : reason(name + "On", Effect::kAllows, {std::to_string(value.value)});
}

Reason layersReason(const CompatLayers& layers, const std::string& whose) {
  switch (layers.state) {
    case CompatLayers::State::kNone:
      return reason("noAdmin" + whose, Effect::kAllows);
    case CompatLayers::State::kUnreadable:
      return reason("layers" + whose + "Unreadable", Effect::kUnknown, {layers.error});
    case CompatLayers::State::kNotLoaded:
      return reason("layers" + whose + "NotLoaded", Effect::kUnknown);
    case CompatLayers::State::kSet:
      break;
  }
  return runsAsAdmin(layers.layers) ? reason("admin" + whose, Effect::kPrevents, {layers.layers})
                                    : reason("noAdmin" + whose, Effect::kAllows);
}

Reason folderReason(const LisFacts& facts) {
  if (!facts.folder.realPath) return reason("folderUnreadable", Effect::kUnknown, {facts.folder.error});
  const std::string under = protectedRootOf(*facts.folder.realPath, facts.system.protectedFolders);
  if (under.empty()) return reason("folderOutside", Effect::kPrevents, {*facts.folder.realPath});
  return reason("folderProtected", Effect::kAllows, {*facts.folder.realPath, under});
}

std::vector<Reason> machineReasons(const LisFacts& facts) {
  std::vector<Reason> reasons{imageReason(facts)};
  manifestReasons(facts, reasons);
  if (!facts.system.windows) {
    reasons.push_back(reason("notWindows", Effect::kNote));
    return reasons;
  }
  reasons.push_back(policyReason(facts.system.enableLua, "lua"));
  reasons.push_back(policyReason(facts.system.enableVirtualization, "virt"));
  reasons.push_back(layersReason(facts.system.machineLayers, "All"));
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
  judgement.answer = any(Effect::kPrevents)  ? Answer::kNo
                     : any(Effect::kUnknown) ? Answer::kUnknown
                                             : Answer::kYes;
  const Effect shown = judgement.answer == Answer::kNo        ? Effect::kPrevents
                       : judgement.answer == Answer::kUnknown ? Effect::kUnknown
                                                              : Effect::kAllows;
  for (Reason& r : reasons) {
    if (r.effect == shown || r.effect == Effect::kNote) judgement.reasons.push_back(std::move(r));
  }
  return judgement;
}

}  // namespace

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

std::string protectedRootOf(std::string_view path, const std::vector<std::string>& protectedFolders) {
  for (const std::string& folder : protectedFolders) {
    std::string_view root = folder;
    while (root.size() > 1 && (root.back() == '\\' || root.back() == '/')) root.remove_suffix(1);
    if (root.empty() || path.size() < root.size() || !sameLetters(path.substr(0, root.size()), root))
      continue;
    if (path.size() == root.size() || path[root.size()] == '\\' || path[root.size()] == '/') return folder;
  }
  return {};
}

bool runsAsAdmin(std::string_view layers) {
  for (std::size_t at = 0; at < layers.size();) {
    const std::size_t end = std::min(layers.find(' ', at), layers.size());
    if (sameLetters(layers.substr(at, end - at), "RUNASADMIN")) return true;
    at = end + 1;
  }
  return false;
}

Judgement judgeMachine(const LisFacts& facts) { return decide(machineReasons(facts)); }

Judgement judgeUser(const LisFacts& facts, const CompatLayers& userLayers) {
  std::vector<Reason> reasons = machineReasons(facts);
  if (facts.system.windows) reasons.push_back(layersReason(userLayers, "User"));
  return decide(std::move(reasons));
}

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
      facts.folder.error = i18n::say(real.error());
    }
  }
  return facts;
}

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

std::string reasonText(const Reason& reason, std::string_view lang) {
  // The keys are made of the reason's fact and arguments, so they are
  // found only now; one the catalogue lacks gives the empty text.
  const auto text = [&](std::string_view name) {
    const std::optional<i18n::Key> key = i18n::findKey(name);
    return key ? i18n::tr(*key, lang) : std::string_view();
  };
  std::vector<std::string> args;
  for (const std::string& arg : reason.args)
    args.push_back(arg.rfind("why_src", 0) == 0 ? std::string(text(arg)) : arg);
  args.resize(2);
  return i18n::fill(text("why_" + reason.fact), {args[0], args[1]});
}

std::string reasonText(const Reason& reason) { return reasonText(reason, i18n::currentLang()); }

}  // namespace fm::engine
