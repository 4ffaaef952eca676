#pragma once
// The words of the replacement chain, in one place: the spellings it
// replaces, in its order, the font name it puts in their place, and the word
// a reference is in any letter case. The chain's matcher (fonts.cpp) is tied
// to this table by static_asserts; the proof reads it for its own matcher.
// Header only: using it links no matching code.

#include <array>
#include <string_view>

namespace fm::engine {

// The spellings the replacement chain replaces by kArial, in its order: each
// matched exactly, letter case included.
inline constexpr std::array<std::string_view, 4> kChainSpellings = {"Calibri Light", "Calibri",
                                                                    "calibri light", "calibri"};

// What every spelling becomes.
inline constexpr std::string_view kArial = "Arial";

// A reference: this word in a text lower-cased (the simple Unicode mapping).
inline constexpr std::string_view kReferenceWord = "calibri";

}  // namespace fm::engine
