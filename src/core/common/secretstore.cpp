/*
 * Holds the installed secret store in an atomic pointer, read and replaced from any thread.
 */
#include "secretstore.h"

#include <atomic>

namespace talvex {

namespace {
std::atomic<TSecretStore*> installed{nullptr};
}

const char* const kInSecretStore = "@keyring";

void SetSecretStore(TSecretStore* store) {
    installed = store;
}

TSecretStore* SecretStore() {
    return installed;
}

} // namespace talvex
