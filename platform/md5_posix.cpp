/*
 * Runs a libcrypto digest context and keeps a failure of any step in one flag, so the constructor
 * and update stay silent and finish reports it.
 */
#include <openssl/err.h>
#include <openssl/evp.h>

#include <string>

#include "platform/md5.h"

namespace fm {

struct Md5::State {
  EVP_MD_CTX* ctx = nullptr;
  bool failed = false;
};

Md5::Md5() : state_(new State) {
  state_->ctx = EVP_MD_CTX_new();
  state_->failed = state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, EVP_md5(), nullptr) != 1;
}

Md5::~Md5() {
  EVP_MD_CTX_free(state_->ctx);
  delete state_;
}

void Md5::update(std::string_view data) {
  if (state_->failed || data.empty()) return;
  state_->failed = EVP_DigestUpdate(state_->ctx, data.data(), data.size()) != 1;
}

Result<Md5Digest> Md5::finish() {
  Md5Digest digest{};
  unsigned int length = 0;
  if (state_->failed || EVP_DigestFinal_ex(state_->ctx, digest.data(), &length) != 1 ||
      length != digest.size()) {
    state_->failed = true;
    return Error::detail("md5: the digest provider failed (libcrypto error " +
                         std::to_string(ERR_get_error()) + ")");
  }
  // A finalised context must not be fed again: with the flag set, a later update does nothing and
  // a second finish gives an error.
  state_->failed = true;  // used up
  return digest;
}

}  // namespace fm
