#include "notifier.h"

#include <cstdio>

namespace talvex {

namespace {

class TStderrNotifier : public TNotifier {
public:
    void ShowMessage(const std::string& text, TMessageIcon, const std::string& caption) override {
        std::fprintf(stderr, "%s: %s\n", caption.empty() ? "Talvexredo" : caption.c_str(), text.c_str());
    }
};

TStderrNotifier stderrNotifier;
TNotifier* current = nullptr;

} // namespace

void SetNotifier(TNotifier* notifier) { current = notifier; }

TNotifier& Notifier() { return current ? *current : stderrNotifier; }

} // namespace talvex
