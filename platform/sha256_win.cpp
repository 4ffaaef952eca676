/*
 * Computes SHA-256 through CNG, with the provider, the hash and one status held in State. The
 * constructor and update() cannot return an error, so the first failure stays in the status, later
 * steps are skipped, and finish() reports it.
 */
#include <windows.h>
#include <bcrypt.h>

#include <cstdio>

#include "platform/sha256.h"
#include "platform/win_handles.h"

namespace fm {

// The hash is destroyed before the provider it was made by (members go in
// the reverse order).
struct Sha256::State {
  win::UniqueBcryptAlgorithm alg;
  win::UniqueBcryptHash hash;
  NTSTATUS status = 0;
};

namespace {

// An NTSTATUS with its top bit set is negative and means a warning or an error.
bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

Sha256::Sha256() : state_(new State) {
  state_->status = ::BCryptOpenAlgorithmProvider(state_->alg.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  if (succeeded(state_->status)) {
    state_->status = ::BCryptCreateHash(state_->alg.get(), state_->hash.put(), nullptr, 0, nullptr, 0, 0);
  }
}

Sha256::~Sha256() { delete state_; }

void Sha256::update(std::string_view data) {
  while (succeeded(state_->status) && !data.empty()) {
    // CNG takes a 32-bit length, so long data goes in pieces of at most 1 GiB: 2.5 GiB takes three
    // rounds.
    const ULONG n = static_cast<ULONG>(std::min<std::size_t>(data.size(), 1u << 30));
    state_->status =
        ::BCryptHashData(state_->hash.get(), reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), n, 0);
    data.remove_prefix(n);
  }
}

Result<Sha256Digest> Sha256::finish() {
  Sha256Digest digest{};
  if (succeeded(state_->status)) {
    state_->status =
        ::BCryptFinishHash(state_->hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0);
  }
  if (!succeeded(state_->status)) {
    char text[64];
    std::snprintf(text, sizeof text, "sha256: CNG status 0x%08lx",
                  static_cast<unsigned long>(state_->status));
    return Error::detail(text);
  }
  // A second finish() therefore returns the error "sha256: CNG status 0xc0000008".
  state_->status = static_cast<NTSTATUS>(0xC0000008L);  // used up: further use fails
  return digest;
}

}  // namespace fm
