#pragma once
// Calibri references in template texts. Texts are byte strings: nothing is
// decoded or re-encoded, and every byte outside a replaced run passes through
// unchanged.

#include <cstdint>
#include <string>
#include <string_view>

namespace fm::engine {

// An archive entry whose stored name, lower-cased, ends with ".xml" (the
// folder part counts too; a folder entry never does).
bool isXmlEntry(std::string_view name);

// The occurrences of "calibri", without overlap, in the text lower-cased by
// the simple Unicode mapping (read as UTF-8: A-Z and U+0130 become a-z and i;
// a byte that is not valid UTF-8 never forms part of a match).
std::int64_t referenceCount(std::string_view text);

// The number of replacements the replacement chain makes in the text: the
// occurrences of exactly "Calibri" and "calibri" (each replaced alone or
// with its " Light" or " light"). Every one is also a reference, and an
// "Arial" put in never forms one, so the references the chain leaves alone
// (other letter cases, such as "CALIBRI") number referenceCount(text) minus
// this count.
std::int64_t chainReplacementCount(std::string_view text);

// Whether the replacement chain may change the text: false when the text
// holds none of its spellings for certain (it lacks their common tail), so
// that the chain and the counting need not look at it.
bool chainMayChange(std::string_view text);

// The replacement chain: "Calibri Light", "Calibri", "calibri light" and
// "calibri", each matched exactly and replaced everywhere by "Arial", in this
// order, each on the result of the one before.
std::string replaceCalibri(std::string_view text);

// The same into out (its memory reused); false, with out left empty, when
// the chain changes nothing.
bool replaceCalibri(std::string_view text, std::string& out);

// The same in the text itself, which it only ever shortens; false, with the
// text unchanged, when the chain changes nothing.
bool replaceCalibriInPlace(std::string& text);

}  // namespace fm::engine
