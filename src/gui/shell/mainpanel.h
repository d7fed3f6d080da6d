#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QSystemTrayIcon;

namespace talvex {

class TImageLabel;
class TKeepAliveThread;

// The floating panel after sign-in: the employee, the import buttons, the tray.
class TFmMain : public QWidget {
    Q_OBJECT
public:
    explicit TFmMain(QWidget* parent = nullptr);
    ~TFmMain() override;

    // Where a saved position lands on a screen of the given size.
    static QPoint ClampPosition(QPoint saved, QSize window, QSize screen);
    // The label rule: at most 20 characters, else 17 and "...".
    static QString ShortText(const QString& text);

    // What the import buttons start: the kind (0 to 5), or -1 for the resume import.
    // kind: a workbook kind from 0, -1 the resume import, kResumeBatch the batch window.
    static constexpr int kResumeBatch = -2;
    void SetImportLauncher(std::function<void(int kind)> launcher) { FLauncher = std::move(launcher); }
    // The wizard runs: the quit item is unavailable until it ends.
    void DisableQuit();
    void EnableQuit();
    // Brings the panel back (the tray's double click).
    void RestorePanel();
    bool TrayAvailable() const;
    TKeepAliveThread* KeepAlive() const { return FKeepAlive.get(); }
    // Closes for good: saves the position and stops the keep-alive thread.
    void Quit();

    TImageLabel *imgTopLeft, *imgTopClient, *imgTopRight, *imgLeft, *imgRight, *imgButtom;
    QLabel* lblTitle;
    TImageLabel *imgMin, *imgClose, *imgBack, *imgPerson;
    QLabel *lblAccount, *lblDuty;
    TImageLabel *imgNavHome, *imgNavKey, *imgNavAbout;
    TImageLabel *imgBase, *imgCheck, *imgPayment, *imgTrain, *imgEvaluate, *imgReward, *imgResume;
    QSystemTrayIcon* tryIco = nullptr;
    QMenu* pm = nullptr;
    QAction *tmWebHome, *tmWebApp, *tmResumeBatch, *tmQuit;

    static const char* kHomePage;
    static const char* kWebApplication;

signals:
    void quitRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ShowEmployee();
    void StartKeepAlive();
    TImageLabel* Image(const char* name, int x, int y, int w, int h, const QString& skin,
                       bool stretch = true);
    void IconHover(TImageLabel* icon);
    void ImportButton(TImageLabel*& button, const char* name, int x, int y, const QString& skin,
                      const QString& hint, const QString& caption, const char* captionName, int kind);
    void OpenChangePassword();
    void OpenAbout();

    bool FCanClose = false;
    bool FDragging = false;
    QPoint FDragOffset;
    std::unique_ptr<TKeepAliveThread> FKeepAlive;
    std::function<void(int kind)> FLauncher;
};

} // namespace talvex
