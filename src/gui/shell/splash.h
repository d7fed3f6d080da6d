#pragma once

#include <QWidget>

class QLabel;
class QTimer;

namespace talvex {

// The first window of every run: while it shows, the global context is created,
// the configuration read and the code dictionaries brought up to date.
class TFmSplash : public QWidget {
    Q_OBJECT
public:
    explicit TFmSplash(QWidget* parent = nullptr);
    bool Finished() const { return FFinished; }
    // The synchronisation's progress (total, done); (0, 0) after a failed download.
    void onSyncDic(int total, int done);

    QLabel* imgBackground = nullptr;
    QLabel* imgLogo = nullptr;
    QLabel* lblTips = nullptr;
    QLabel* lbl1 = nullptr;
    QTimer* tmHint = nullptr;

signals:
    void finished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void tmHintTimer();
    void Finish();

    int FStep = 0;
    bool FFinished = false;
};

} // namespace talvex
