#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace talvex::service {

struct TSignInPolicy {
    int accountFailures = 5;  // within the window, before the account is held off from that address
    int addressFailures = 20; // one office behind one address mistypes across many accounts
    std::chrono::seconds window{15 * 60};
    std::chrono::seconds firstHold{30}; // doubles with each further failure in the window
    std::chrono::seconds longestHold{15 * 60};
};

// Slows down password guessing: after a run of failed sign-ins for one account from
// one address, or from one address across accounts, further attempts from that
// address are refused for a while, longer each time. The hold is never on the
// account alone, so a guesser elsewhere cannot lock its owner out. Refusing costs
// the service nothing, unlike making the guesser wait on a worker.
class TSignInGuard {
public:
    using TClock = std::chrono::steady_clock;

    explicit TSignInGuard(TSignInPolicy policy = TSignInPolicy()) : FPolicy(policy) {}

    // How long the account or the address must still wait; zero when it may try now.
    std::chrono::seconds Wait(const std::string& account, const std::string& address,
                              TClock::time_point now = TClock::now());
    void Failed(const std::string& account, const std::string& address,
                TClock::time_point now = TClock::now());
    // The right password clears the account's failures from that address; the address keeps its count.
    void Succeeded(const std::string& account, const std::string& address);

private:
    struct TRecord {
        std::deque<TClock::time_point> failures; // within the window, oldest first
        TClock::time_point heldUntil;
    };
    using TRecords = std::map<std::string, TRecord>;

    std::chrono::seconds Left(const TRecords& records, const std::string& key, TClock::time_point now) const;
    void Note(TRecords& records, const std::string& key, int limit, TClock::time_point now);

    TSignInPolicy FPolicy;
    std::mutex FMutex;
    TRecords FAccounts, FAddresses; // FAccounts by account and address together
};

} // namespace talvex::service
