/*
 * Computes SHA-256 with Windows CNG. The status of the latest call is kept in State, and each step
 * runs just while it is a success, so a failure in the constructor or update surfaces in finish.
 */
#include <windows.h>
#include <bcrypt.h>

#include <cstdio>

#include "platform/sha256.h"

namespace fm {

struct Sha256::State {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  NTSTATUS status = 0;
};

namespace {

// NTSTATUS is signed, and error codes have the top bit set, so they are negative.
bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

Sha256::Sha256() : state_(new State) {
  state_->status = ::BCryptOpenAlgorithmProvider(&state_->alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  if (succeeded(state_->status)) {
    state_->status = ::BCryptCreateHash(state_->alg, &state_->hash, nullptr, 0, nullptr, 0, 0);
  }
}

Sha256::~Sha256() {
  // The hash goes before the provider it was created from; either may be null after a failed
  // constructor.
  if (state_->hash != nullptr) ::BCryptDestroyHash(state_->hash);
  if (state_->alg != nullptr) ::BCryptCloseAlgorithmProvider(state_->alg, 0);
  delete state_;
}

void Sha256::update(std::string_view data) {
  while (succeeded(state_->status) && !data.empty()) {
    // CNG takes a 32-bit length, so larger input goes in pieces of at most 1 GiB: 2.5 GiB takes
    // three calls.
    const ULONG n = static_cast<ULONG>(std::min<std::size_t>(data.size(), 1u << 30));
    state_->status = ::BCryptHashData(
        state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), n, 0);
    data.remove_prefix(n);
  }
}

Result<Sha256Digest> Sha256::finish() {
  Sha256Digest digest{};
  if (succeeded(state_->status)) {
    state_->status = ::BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  }
  if (!succeeded(state_->status)) {
    char text[64];
    std::snprintf(text, sizeof text, "sha256: CNG status 0x%08lx",
                  static_cast<unsigned long>(state_->status));
    return Error(text);
  }
  state_->status = static_cast<NTSTATUS>(0xC0000008L);  // used up: further use fails
  return digest;
}

}  // namespace fm
