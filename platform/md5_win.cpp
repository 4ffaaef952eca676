#include <windows.h>
// bcrypt.h needs windows.h before it.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>

#include "platform/md5.h"

namespace fm {

struct Md5::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  NTSTATUS status = 0;
};

namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

// The recovery data digests every slice and packet: the provider is opened
// once for the process (and closed by the system at its end), not per digest.
struct Provider {
  BCRYPT_ALG_HANDLE alg = nullptr;
  NTSTATUS status = 0;
  Provider() { status = ::BCryptOpenAlgorithmProvider(&alg, BCRYPT_MD5_ALGORITHM, nullptr, 0); }
};

const Provider& provider() {
  static const Provider opened;
  return opened;
}

}  // namespace

Md5::Md5() : state_(new State) {
  const Provider& md5 = provider();
  state_->status = md5.status;
  if (succeeded(state_->status)) {
    state_->status = ::BCryptCreateHash(md5.alg, &state_->hash, nullptr, 0, nullptr, 0, 0);
  }
}

Md5::~Md5() {
  if (state_->hash != nullptr) ::BCryptDestroyHash(state_->hash);
  delete state_;
}

void Md5::update(std::string_view data) {
  while (succeeded(state_->status) && !data.empty()) {
    const ULONG n = static_cast<ULONG>(std::min<std::size_t>(data.size(), 1u << 30));
    state_->status =
        ::BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), n, 0);
    data.remove_prefix(n);
  }
}

Result<Md5Digest> Md5::finish() {
  Md5Digest digest{};
  if (succeeded(state_->status)) {
    state_->status = ::BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  }
  if (!succeeded(state_->status)) {
    char text[64];
    std::snprintf(text, sizeof text, "md5: CNG status 0x%08lx", static_cast<unsigned long>(state_->status));
    return Error::detail(text);
  }
  state_->status = static_cast<NTSTATUS>(0xC0000008L);  // used up: further use fails
  return digest;
}

}  // namespace fm
