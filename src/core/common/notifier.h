#pragma once

#include <string>

namespace talvex {

enum class TMessageIcon { Information, Warning, Error, Question };

// How the core talks to the user. The GUI installs one that shows message boxes;
// tests install one that records. Without one, messages go to standard error.
class TNotifier {
public:
    virtual ~TNotifier() = default;
    // An empty caption stands for the application title.
    virtual void ShowMessage(const std::string& text, TMessageIcon icon, const std::string& caption) = 0;
};

// The notifier is not owned; pass null to go back to standard error.
void SetNotifier(TNotifier* notifier);
TNotifier& Notifier();

// Shows the message the first time a key comes, and never again in this run: a save
// that fails keeps failing, and the clerk needs to hear it once, not at every try.
void ShowMessageOnce(const std::string& key, const std::string& text, TMessageIcon icon);

} // namespace talvex
