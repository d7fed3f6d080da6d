/*
 * Tracks failed sign-ins in two maps under one mutex: one keyed by account and address together,
 * one by address alone. Failed notes each attempt in both maps, Wait reports the longer remaining
 * hold of the two, and Succeeded clears only the pair record. Note trims failures to the policy
 * window and sets the hold once the count reaches the limit.
 */
#include "signinguard.h"

#include <algorithm>

namespace talvex::service {

namespace {

// Records nobody has failed in for a window are forgotten once there are this many.
constexpr size_t kTidyAbove = 1024;
// Made-up names beyond this are not recorded; the address count still holds them off.
constexpr size_t kMostRecords = 100000;

std::string Pair(const std::string& account, const std::string& address) {
    // A newline joins the two parts into one key for the pair map.
    return account + '\n' + address;
}

} // namespace

std::chrono::seconds TSignInGuard::Left(const TRecords& records, const std::string& key,
                                        TClock::time_point now) const {
    const auto it = records.find(key);
    if (it == records.end() || it->second.heldUntil <= now)
        return std::chrono::seconds(0);
    // Rounds up, so 0.2 seconds left reports 1 and a held key never reports zero.
    return std::chrono::ceil<std::chrono::seconds>(it->second.heldUntil - now);
}

std::chrono::seconds TSignInGuard::Wait(const std::string& account, const std::string& address,
                                        TClock::time_point now) {
    std::lock_guard lock(FMutex);
    return std::max(Left(FAccounts, Pair(account, address), now), Left(FAddresses, address, now));
}

void TSignInGuard::Failed(const std::string& account, const std::string& address, TClock::time_point now) {
    std::lock_guard lock(FMutex);
    Note(FAccounts, Pair(account, address), FPolicy.accountFailures, now);
    Note(FAddresses, address, FPolicy.addressFailures, now);
}

void TSignInGuard::Succeeded(const std::string& account, const std::string& address) {
    std::lock_guard lock(FMutex);
    // The address record is left alone, so failures across other accounts keep counting.
    FAccounts.erase(Pair(account, address));
}

void TSignInGuard::Note(TRecords& records, const std::string& key, int limit, TClock::time_point now) {
    // Above 1024 records, drops every record that is not held and whose latest failure has left
    // the window.
    if (records.size() > kTidyAbove)
        std::erase_if(records, [&](const auto& entry) {
            const TRecord& r = entry.second;
            return r.heldUntil <= now && (r.failures.empty() || now - r.failures.back() >= FPolicy.window);
        });
    auto it = records.find(key);
    if (it == records.end()) {
        // When the map is full, a new key is not recorded and this failure goes uncounted for it.
        if (records.size() >= kMostRecords)
            return;
        it = records.emplace(key, TRecord()).first;
    }
    TRecord& r = it->second;
    while (!r.failures.empty() && now - r.failures.front() >= FPolicy.window)
        r.failures.pop_front();
    r.failures.push_back(now);
    // A hold starts when the count reaches the limit. With the defaults, the 5th failure gives 30
    // s, the 6th 60 s, and so on until 960 s is capped at 900 s.
    const int beyond = static_cast<int>(r.failures.size()) - limit;
    if (beyond < 0)
        return;
    auto hold = FPolicy.firstHold;
    for (int i = 0; i < beyond && hold < FPolicy.longestHold; ++i)
        hold *= 2;
    r.heldUntil = now + std::min(hold, FPolicy.longestHold);
}

} // namespace talvex::service
