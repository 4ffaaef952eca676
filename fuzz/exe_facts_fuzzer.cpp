// Fuzz entry point for the program reader: any bytes must give an answer,
// never a crash, a read outside them or a hang; an answer that is not a PE
// image never claims a manifest or a level.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/virtualization/exe_facts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fm::engine;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ExeFacts facts = readExeFacts(bytes);
  if (!facts.executable && (facts.embedded || facts.dotNet)) std::abort();
  (void)manifestFactsOf(bytes);
  return 0;
}
