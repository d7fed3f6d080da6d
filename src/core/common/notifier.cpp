/*
 * Holds the process-wide notifier, which falls back to a standard-error notifier while none is
 * set, and the set of message keys already shown. ShowMessageOnce claims its key under the mutex
 * and calls the notifier only after the lock is released.
 */
#include "notifier.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace talvex {

namespace {

class TStderrNotifier : public TNotifier {
public:
    void ShowMessage(const std::string& text, TMessageIcon, const std::string& caption) override {
        // An empty caption is printed as the application title.
        std::fprintf(stderr, "%s: %s\n", caption.empty() ? "Talvexredo" : caption.c_str(), text.c_str());
    }
};

TStderrNotifier stderrNotifier;
TNotifier* current = nullptr;
std::mutex shownMutex;
std::set<std::string> shownKeys;

} // namespace

void SetNotifier(TNotifier* notifier) {
    current = notifier;
}

TNotifier& Notifier() {
    return current ? *current : stderrNotifier;
}

void ShowMessageOnce(const std::string& key, const std::string& text, TMessageIcon icon) {
    {
        std::lock_guard lock(shownMutex);
        // insert's second member is false for a key already present, so a repeated key returns
        // before anything is shown.
        if (!shownKeys.insert(key).second)
            return;
    }
    Notifier().ShowMessage(text, icon, "");
}

} // namespace talvex
