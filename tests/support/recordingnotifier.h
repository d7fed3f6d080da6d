#pragma once

#include <string>
#include <vector>

#include "common/notifier.h"

namespace talvex::test {

// Keeps what the core would have shown the clerk.
struct TRecordingNotifier : TNotifier {
    std::vector<std::string> messages;
    void ShowMessage(const std::string& text, TMessageIcon, const std::string&) override {
        messages.push_back(text);
    }
};

} // namespace talvex::test
