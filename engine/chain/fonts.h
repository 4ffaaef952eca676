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

// How an entry text is written, told by its first two bytes: in UTF-16 when
// they are a byte-order mark (FF FE little-endian, FE FF big-endian), or "<"
// and a zero byte (little-endian), or a zero byte and "<" (big-endian);
// otherwise as bytes, read as UTF-8 (kBytes). The rewrite works on bytes
// only, so it never rewrites a UTF-16 text.
enum class TextForm { kBytes, kUtf16Le, kUtf16Be };
TextForm textForm(std::string_view text);

// The references in a UTF-16 text (form kUtf16Le or kUtf16Be): its 16-bit
// units decoded in that byte order and lower-cased as referenceCount does
// (A-Z and U+0130), the occurrences of "calibri" without overlap. A
// surrogate, the byte-order mark and a lone last byte are never part of a
// match. A text of form kBytes has none.
std::int64_t utf16ReferenceCount(std::string_view text, TextForm form);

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
