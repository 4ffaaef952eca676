/*
 * Pins down the manifest's JSON format from both sides. The encoder is compared byte for byte with
 * literal text, and the decoder is run over tables of texts it must accept or refuse. One sample
 * manifest serves both the exact-text test and the round trip, so what is written is also shown to
 * be readable. Refusal is an empty optional for the whole text, with no partial result.
 */
#include <gtest/gtest.h>

#include "engine/backup/manifest.h"

namespace fm::engine {
namespace {

const std::string kFingerprint = "3f2a9c0d41b7e655" + std::string(48, 'a');
// Parentheses matter here: with braces, {64, 'a'} would be a list of two characters instead of 64
// copies.
const std::string kDigestA(64, 'a'), kDigestB(64, 'b'), kDigestC(64, 'c'), kDigestD(64, 'd');

// The names are added out of order on purpose, and each entry has a different pair of digests, so
// a swap of entries or of original and patched would be noticed.
PatchManifest sample() {
  PatchManifest m;
  m.ToolVersion = "1.2.0";
  m.Created = "2024-03-15T14:25:07+08:00";
  m.CoreFingerprint = kFingerprint;
  m.Templates["b.tpf"] = {kDigestA, kDigestB};
  m.Templates["A.tpf"] = {kDigestC, kDigestD};
  m.Templates["R&D.tpf"] = {kDigestA, kDigestD};
  m.Templates["\xE5\xA0\xB1\xE8\xA1\xA8.tpf"] = {kDigestB, kDigestC};  // 報表.tpf
  return m;
}

TEST(Manifest, TextIsExactlyTheFormat) {
  // Entries come in byte order of their names: A (41), R (52), b (62), then the name starting with
  // E5. The ampersand is written as an escape, while the Chinese letters stay as raw UTF-8.
  const std::string expected =
      "{\n"
      "  \"tool_version\": \"1.2.0\",\n"
      "  \"created\": \"2024-03-15T14:25:07+08:00\",\n"
      "  \"core_fingerprint\": \"" +
      kFingerprint +
      "\",\n"
      "  \"templates\": {\n"
      "    \"A.tpf\": {\n"
      "      \"original\": \"" +
      kDigestC +
      "\",\n"
      "      \"patched\": \"" +
      kDigestD +
      "\"\n"
      "    },\n"
      "    \"R\\u0026D.tpf\": {\n"
      "      \"original\": \"" +
      kDigestA +
      "\",\n"
      "      \"patched\": \"" +
      kDigestD +
      "\"\n"
      "    },\n"
      "    \"b.tpf\": {\n"
      "      \"original\": \"" +
      kDigestA +
      "\",\n"
      "      \"patched\": \"" +
      kDigestB +
      "\"\n"
      "    },\n"
      "    \"\xE5\xA0\xB1\xE8\xA1\xA8.tpf\": {\n"
      "      \"original\": \"" +
      kDigestB +
      "\",\n"
      "      \"patched\": \"" +
      kDigestC +
      "\"\n"
      "    }\n"
      "  }\n"
      "}";
  EXPECT_EQ(encodeManifest(sample()), expected);
}

TEST(Manifest, StringEscapes) {
  // Each invalid byte gives its own replacement character, so C0 AF becomes two. Angle brackets,
  // the ampersand, U+2028 and U+2029 are escaped although JSON does not require it; 7F, the slash
  // and other valid UTF-8 pass unchanged. The control-character case gives its length because it
  // starts with a zero byte.
  const struct {
    std::string name;
    std::string escaped;
  } cases[] = {
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {std::string("\x00\x01\x1b\x1f", 4), "\\u0000\\u0001\\u001b\\u001f"},
      {"<R&D>", "\\u003cR\\u0026D\\u003e"},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\\u2028\\u2029"},
      {"x\xFFy\xC0\xAF", "x\\ufffdy\\ufffd\\ufffd"},
      {"\x7f/\xE3\x80\x80\xF0\x9F\x98\x80", "\x7f/\xE3\x80\x80\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    PatchManifest m;
    // An entry with empty digests is still written as an object, which the search below relies on.
    m.Templates[c.name] = {};
    const std::string text = encodeManifest(m);
    // The indent and both quotes are part of the search, so the whole key has to match, not just a
    // piece of it.
    EXPECT_NE(text.find("    \"" + c.escaped + "\": {\n"), std::string::npos) << text;
  }
}

TEST(Manifest, EmptyTemplatesAndNoFinalLineBreak) {
  PatchManifest m;
  m.ToolVersion = "1.2.0";
  const std::string text = encodeManifest(m);
  // Empty texts keep their keys, and an empty map is closed on the same line instead of being
  // spread over two.
  EXPECT_EQ(text,
            "{\n  \"tool_version\": \"1.2.0\",\n  \"created\": \"\",\n  \"core_fingerprint\": \"\",\n"
            "  \"templates\": {}\n}");
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(Manifest, RoundTrips) {
  const std::optional<PatchManifest> decoded = decodeManifest(encodeManifest(sample()));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->ToolVersion, "1.2.0");
  EXPECT_EQ(decoded->Created, "2024-03-15T14:25:07+08:00");
  EXPECT_EQ(decoded->CoreFingerprint, kFingerprint);
  // The count is asserted first, so a lost entry stops the test here; the lookups below throw on a
  // missing name.
  ASSERT_EQ(decoded->Templates.size(), 4u);
  EXPECT_EQ(decoded->Templates.at("R&D.tpf").Original, kDigestA);
  EXPECT_EQ(decoded->Templates.at("\xE5\xA0\xB1\xE8\xA1\xA8.tpf").Patched, kDigestC);
}

TEST(Manifest, DecodingIsLenientWhereTheFormatAllows) {
  // Fingerprint and templates are the expected values after decoding; an empty fingerprint stands
  // for one that is absent or null. A null template entry still counts as an entry, and an exactly
  // spelled key wins even when another spelling follows it.
  const struct {
    const char* name;
    std::string text;
    std::string fingerprint;
    std::size_t templates;
  } cases[] = {
      {"key in other letter case", R"({"Core_Fingerprint": "abc"})", "abc", 0},
      {"upper-case keys", R"({"CORE_FINGERPRINT": "abc", "TEMPLATES": {"a.tpf": {"PATCHED": "p"}}})", "abc",
       1},
      {"exact match preferred", R"({"core_fingerprint": "exact", "CORE_FINGERPRINT": "other"})", "exact", 0},
      {"long s folds to s",
       "{\"core_fingerprint\": \"x\", \"templates\": {}, \"tool_ver\xC5\xBFion\": \"1\"}", "x", 0},
      {"unknown key ignored", R"({"note": [1, {"a": null}], "core_fingerprint": "abc"})", "abc", 0},
      {"null as absent", R"({"core_fingerprint": null, "templates": null, "created": null})", "", 0},
      {"absent templates", R"({"core_fingerprint": "abc"})", "abc", 0},
      {"null template entry", R"({"templates": {"a.tpf": null}})", "", 1},
      {"surrounding white space", " \t\r\n{\"core_fingerprint\": \"abc\"}\n\n ", "abc", 0},
      {"empty object", "{}", "", 0},
      {"escaped key", R"({"templates": {"R\u0026D.tpf": {}}})", "", 1},
  };
  for (const auto& c : cases) {
    const std::optional<PatchManifest> m = decodeManifest(c.text);
    ASSERT_TRUE(m) << c.name;
    EXPECT_EQ(m->CoreFingerprint, c.fingerprint) << c.name;
    EXPECT_EQ(m->Templates.size(), c.templates) << c.name;
  }
  // The table compares only the fingerprint and the number of templates, so this shows that the
  // key with the long s (C5 BF) really fills the version and is not just ignored as unknown.
  EXPECT_EQ(decodeManifest("{\"tool_ver\xC5\xBFion\": \"1\"}")->ToolVersion, "1");
  // Letter case is ignored at both levels, for the outer key and for the keys inside an entry.
  const std::optional<PatchManifest> m =
      decodeManifest(R"({"TEMPLATES": {"a.tpf": {"Patched": "p", "ORIGINAL": "o"}}})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Templates.at("a.tpf").Patched, "p");
  EXPECT_EQ(m->Templates.at("a.tpf").Original, "o");
}

TEST(Manifest, DecodingIsStrictWhereTheFormatIs) {
  // One fault anywhere refuses the whole text, even when the fingerprint before it was readable.
  // Null passes for a field but not for the document, and a value of the wrong type is refused
  // rather than converted or skipped.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty file", ""},
      {"only white space", " \n"},
      {"syntax error", R"({"core_fingerprint": "abc")"},
      {"trailing comma", R"({"core_fingerprint": "abc",})"},
      {"second object", R"({"core_fingerprint": "abc"} {})"},
      {"trailing content", R"({"core_fingerprint": "abc"} x)"},
      {"byte-order mark", "\xEF\xBB\xBF{\"core_fingerprint\": \"abc\"}"},
      {"not an object", R"(["core_fingerprint"])"},
      {"null document", "null"},
      {"number for a text", R"({"core_fingerprint": 42})"},
      {"object for a text", R"({"created": {}})"},
      {"text for the templates", R"({"templates": "a.tpf"})"},
      {"array for the templates", R"({"templates": []})"},
      {"text for a template entry", R"({"templates": {"a.tpf": "p"}})"},
      {"number for a digest", R"({"templates": {"a.tpf": {"patched": 1}}})"},
      {"comment", "{/* x */}"},
      {"single quotes", "{'core_fingerprint': 'abc'}"},
      {"invalid UTF-8 in a text", "{\"core_fingerprint\": \"\xFF\"}"},
      {"control character in a text", "{\"core_fingerprint\": \"a\nb\"}"},
  };
  for (const auto& c : cases) EXPECT_FALSE(decodeManifest(c.text)) << c.name;
}

TEST(Manifest, HugeOrDeeplyNestedTextsAreUnusable) {
  // The brackets balance, so the syntax is correct and only a limit can refuse it. A decoder that
  // recursed once per bracket without such a limit could run out of stack.
  const std::string deep = "{\"note\": " + std::string(1000000, '[') + std::string(1000000, ']') + "}";
  EXPECT_FALSE(decodeManifest(deep));
  // Never closed, and the second brace already stands where a key must; the decoder has to return
  // an answer here too instead of descending 200000 levels.
  const std::string deepObjects = std::string(200000, '{');
  EXPECT_FALSE(decodeManifest(deepObjects));
  // The filler alone reaches the limit and the 12 characters around it go past it, so this
  // well-formed, flat text is refused for its size.
  std::string huge = "{\"note\": \"" + std::string(kMaxManifestBytes, 'x') + "\"}";
  EXPECT_FALSE(decodeManifest(huge));
  // Brackets inside texts do not count as nesting.
  EXPECT_TRUE(decodeManifest("{\"note\": \"" + std::string(1000, '[') + "\"}"));
}

}  // namespace
}  // namespace fm::engine
