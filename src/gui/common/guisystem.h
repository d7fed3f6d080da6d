#pragma once

#include <QPalette>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

class QLabel;
class QWidget;

namespace talvex {

// Message-box flags as the windows use them.
enum TBoxFlags : int {
    mbOK = 0x00,
    mbYesNo = 0x04,
    mbRetryAbort = 0x05, // "重试" / "终止"

    mbIconError = 0x10,
    mbIconQuestion = 0x20,
    mbIconWarning = 0x30,
    mbIconInformation = 0x40,
};
enum TBoxAnswer : int { idOK = 1, idAbort = 3, idRetry = 4, idYes = 6, idNo = 7 };

// The user-interface helpers every window shares. Message boxes, file dialogs
// and opened addresses go through here so that tests can answer and watch them.
class TGuiSystem {
public:
    TGuiSystem() = delete;

    static const char* ApplicationTitle() { return "Talvexredo"; }

    // A modal message box; an empty caption stands for the application title. Without a
    // parent it sits over the active window, unless that window is on its way out.
    static int MessageBox(const QString& text, int flags, const QString& caption = {},
                          QWidget* parent = nullptr);
    // An empty edit, combo box or text box shows tips with the warning icon and takes the focus.
    static bool ValidateValue(QWidget* sender, const QString& tips);
    static bool OpenUrl(const QString& url);
    // <appdir>/resource/<name>.png into the label; a missing or broken picture leaves it as it was.
    static void LoadPngResource(QLabel* image, const QString& name);
    static bool LoadPictureFile(QLabel* image, const QString& path);
    static QString ResourcePath(const QString& name);
    // A text label at (x, y) of a skinned window, named for tests.
    static QLabel* PlacedLabel(const QString& text, int x, int y, QWidget* parent, const char* name);
    // The light palette the fixed skin is drawn for, whatever the desktop's palette is
    // (a dark one would put light text on the light skin), with window as the background.
    static QPalette SkinPalette(const QColor& window);
    static QString GetOpenFileName(QWidget* parent, const QString& title, const QString& filter);
    // Several files; in test mode one queued name holds them separated by line breaks.
    static QStringList GetOpenFileNames(QWidget* parent, const QString& title, const QString& filter);
    static QString GetExistingDirectory(QWidget* parent, const QString& title);
    static QString GetSaveFileName(QWidget* parent, const QString& title, const QString& proposed,
                                   const QString& filter);
    // Qt's own translations, so that its standard buttons and file dialogs speak the
    // program's Chinese: the system's Chinese variant, else simplified Chinese. Installed
    // once; false with the file looked for when Qt's translations are not installed.
    static bool InstallTranslations(QString* missingFile = nullptr);

    // For tests: boxes are recorded and answered from the queue (or with OK / Yes) as soon
    // as they are open; file dialogs take their names from the queue.
    struct TShownBox {
        QString text;
        int flags;
        QString caption;
        QString parentName; // object name of the window the box sat over
    };
    static void SetTestMode(bool on);
    static bool TestMode();
    static void QueueAnswer(int answer);
    static void QueueFileName(const QString& fileName);
    static std::deque<TShownBox>& ShownBoxes();
    static QStringList& OpenedUrls();
};

// Routes the core's messages to message boxes.
void InstallGuiNotifier();

} // namespace talvex
