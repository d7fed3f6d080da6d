#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace talvex {

// While it lives, SIGTERM and SIGHUP (what systemd, a logout or kill send) no longer end the
// process where it stands: onSignal runs on the Qt thread instead, so the program can end as
// its own quit does (the panel's position saved). One at a time; when it goes, both signals
// take their default action again.
class TQuitSignals : public QObject {
public:
    explicit TQuitSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TQuitSignals() override;
    TQuitSignals(const TQuitSignals&) = delete;
    TQuitSignals& operator=(const TQuitSignals&) = delete;

    // Whether the handlers are in place (false when a pipe could not be made).
    bool Active() const { return FNotifier != nullptr; }

private:
    std::function<void()> FOnSignal;
    QSocketNotifier* FNotifier = nullptr;
};

} // namespace talvex
