#pragma once

#include <QPointer>
#include <QStringList>

#include "gui/common/win.h"

class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace talvex {

// The long-text message window.
class TFmMsgDialog : public TWin {
    Q_OBJECT
public:
    explicit TFmMsgDialog(QWidget* parent = nullptr);
    bool ShowModal() override; // always false: the window has no outcome of its own

    QStringList tips;
    QPushButton* btnOK = nullptr;
    QPlainTextEdit* mmoInfo = nullptr;
};

// The progress window: stays on top, moves its bar on SetPosition, closes and
// frees itself at its maximum; its stop button asks its parent to stop first.
class TFmProgressDialog : public TWin {
    Q_OBJECT
public:
    explicit TFmProgressDialog(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setMax(int max);
    int max() const;
    int position() const;
    // The new position, clamped to the range; the maximum closes the window.
    void SetPosition(int position);

    QProgressBar* pb1 = nullptr;
    QPushButton* btnStop = nullptr;

signals:
    // The user asked to stop; emitted, and handled, before the window goes.
    void stopRequested();

public slots:
    void reject() override; // a close request is refused unless the window may close

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void RequestStop();
    void CloseForGood();

    bool FBeClose = false;
};

// Shows the long-text window modally over parent; always false.
bool MessageDialog(QWidget* parent, const QStringList& info);
// Shows a progress window over parent without waiting; it frees itself when it closes.
QPointer<TFmProgressDialog> ShowProgressDialog(QWidget* parent, int max, const QString& title);

} // namespace talvex
