/*
 * Holds one sign-in for the whole process behind a mutex, so each read or write copies it whole. A
 * separate atomic counter records renewals, and a client compares it with the value it read before
 * its request left.
 */
#include "sessionsignin.h"

#include <atomic>
#include <mutex>

namespace talvex {

namespace {
std::mutex signInMutex;
TSessionSignIn signIn;
bool signedIn = false;
std::atomic<uint64_t> generation{0};
} // namespace

void RememberSessionSignIn(const TSessionSignIn& value) {
    std::lock_guard lock(signInMutex);
    signIn = value;
    signedIn = true;
}

void ForgetSessionSignIn() {
    std::lock_guard lock(signInMutex);
    // Clearing empties the stored account and password as well as the flag.
    signIn = {};
    signedIn = false;
}

bool HasSessionSignIn() {
    std::lock_guard lock(signInMutex);
    return signedIn;
}

TSessionSignIn SessionSignIn() {
    std::lock_guard lock(signInMutex);
    return signIn;
}

uint64_t SessionGeneration() {
    return generation.load();
}
void NoteSessionRenewed() {
    ++generation;
}

} // namespace talvex
