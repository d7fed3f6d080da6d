#pragma once

#include <cstdint>
#include <string>

namespace talvex {

// The sign-in of this program run, kept in memory only: when the service says a
// session is gone (it restarted, or the session lapsed), a client signs in again
// with it once and sends its request again.
struct TSessionSignIn {
    std::string account;
    std::string password; // as the sign-in request carries it (the digest for an ordinary account)
    int32_t channel = 0;
};

void RememberSessionSignIn(const TSessionSignIn& signIn);
void ForgetSessionSignIn();
bool HasSessionSignIn();
TSessionSignIn SessionSignIn();

// Counts the sign-ins made again: a client that saw a session lapse signs in only when
// nobody has done so since its request left.
uint64_t SessionGeneration();
void NoteSessionRenewed();

} // namespace talvex
