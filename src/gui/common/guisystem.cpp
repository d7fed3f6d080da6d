/*
 * Message boxes, file dialogs and URL opening go through static helpers that in test mode skip the
 * real user interaction. A box is still built and run, but it is answered on the next event-loop
 * pass from the answers queue and recorded in shown. File dialogs pop names from fileNames, and
 * URLs are appended to opened. This state lives at file scope and is shared by every call, so
 * queued answers are used in the order the boxes appear. The skin palette, resource pictures and
 * Qt's Chinese translations are also set up here.
 */
#include "guisystem.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QPointer>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTranslator>
#include <QUrl>

#include "common/notifier.h"
#include "common/swsystem.h"

namespace talvex {

namespace {

bool testMode = false;
std::deque<int> answers;
std::deque<QString> fileNames;
std::deque<TGuiSystem::TShownBox> shown;
QStringList opened;

class TGuiNotifier : public TNotifier {
public:
    // Error, Warning and Question keep their icon, and a question also gets Yes and No buttons;
    // any other icon becomes Information.
    void ShowMessage(const std::string& text, TMessageIcon icon, const std::string& caption) override {
        const int flags = icon == TMessageIcon::Error      ? mbIconError
                          : icon == TMessageIcon::Warning  ? mbIconWarning
                          : icon == TMessageIcon::Question ? mbIconQuestion | mbYesNo
                                                           : mbIconInformation;
        TGuiSystem::MessageBox(QString::fromStdString(text), flags, QString::fromStdString(caption));
    }
};

} // namespace

void TGuiSystem::SetTestMode(bool on) {
    testMode = on;
}
bool TGuiSystem::TestMode() {
    return testMode;
}
void TGuiSystem::QueueAnswer(int answer) {
    answers.push_back(answer);
}
void TGuiSystem::QueueFileName(const QString& fileName) {
    fileNames.push_back(fileName);
}
std::deque<TGuiSystem::TShownBox>& TGuiSystem::ShownBoxes() {
    return shown;
}
QStringList& TGuiSystem::OpenedUrls() {
    return opened;
}

int TGuiSystem::MessageBox(const QString& text, int flags, const QString& caption, QWidget* parent) {
    const QString title = caption.isEmpty() ? QString::fromUtf8(ApplicationTitle()) : caption;
    // The low four bits pick the buttons and the next four the icon. For example, mbIconQuestion |
    // mbYesNo is 0x24: that gives 4 (Yes/No) here and 0x20 (Question) in the switch below. Any
    // other low value gives a single OK.
    const bool yesNo = (flags & 0x0F) == mbYesNo;
    const bool retryAbort = (flags & 0x0F) == mbRetryAbort;
    if (!parent) {
        // A window that has just closed (a stopped progress window) may still be the active
        // one, and its deferred deletion would take the box with it.
        QWidget* active = QApplication::activeWindow();
        if (active && active->isVisible() && !active->testAttribute(Qt::WA_DeleteOnClose))
            parent = active;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (flags & 0xF0) {
    case mbIconError:
        icon = QMessageBox::Critical;
        break;
    case mbIconQuestion:
        icon = QMessageBox::Question;
        break;
    case mbIconWarning:
        icon = QMessageBox::Warning;
        break;
    case mbIconInformation:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    const QMessageBox::StandardButtons buttons = yesNo        ? QMessageBox::Yes | QMessageBox::No
                                                 : retryAbort ? QMessageBox::Retry | QMessageBox::Abort
                                                              : QMessageBox::Ok;
    // The QPointer turns null if the parent is destroyed while exec() runs, and the check after
    // exec depends on that.
    QPointer<QMessageBox> box = new QMessageBox(icon, title, text, buttons, parent);
    // The box must outlive exec() so its result can be read; it is deleted by hand below.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    if (retryAbort) {
        box->button(QMessageBox::Retry)->setText(QStringLiteral("重试"));
        box->button(QMessageBox::Abort)->setText(QStringLiteral("终止"));
    }
    if (testMode) {
        // The box is real, so that what happens to a shown box in use happens here too.
        shown.push_back({text, flags, title, parent ? parent->objectName() : QString()});
        // With nothing queued, a question is answered Yes, retry/abort is answered Abort, and
        // anything else OK. A queued value that matches no button becomes Ok.
        int answer = yesNo ? idYes : retryAbort ? idAbort : idOK;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        const QMessageBox::StandardButton button = answer == idYes     ? QMessageBox::Yes
                                                   : answer == idNo    ? QMessageBox::No
                                                   : answer == idRetry ? QMessageBox::Retry
                                                   : answer == idAbort ? QMessageBox::Abort
                                                                       : QMessageBox::Ok;
        // A zero timer fires only after exec() below has started its loop, so the box really opens
        // before it is answered. Using the box as context drops the timer if the box goes first.
        QTimer::singleShot(0, box.data(), [box, button] {
            if (box)
                box->done(button);
        });
    }
    const int pressed = box->exec();
    if (!box) // its parent took it along: a question counts as answered No
        return yesNo ? idNo : retryAbort ? idAbort : idOK;
    delete box.data();
    switch (pressed) {
    case QMessageBox::Yes:
        return idYes;
    case QMessageBox::No:
        return idNo;
    case QMessageBox::Retry:
        return idRetry;
    case QMessageBox::Abort:
        return idAbort;
    default:
        return retryAbort ? idAbort : idOK; // Esc on a question of going on ends it
    }
}

bool TGuiSystem::ValidateValue(QWidget* sender, const QString& tips) {
    bool empty = false;
    // Only these four widget types are checked; any other sender counts as filled and returns
    // true.
    if (const auto* edit = qobject_cast<QLineEdit*>(sender))
        empty = edit->text().isEmpty();
    else if (const auto* combo = qobject_cast<QComboBox*>(sender))
        empty = combo->currentText().isEmpty();
    else if (const auto* memo = qobject_cast<QPlainTextEdit*>(sender))
        empty = memo->toPlainText().isEmpty();
    else if (const auto* rich = qobject_cast<QTextEdit*>(sender))
        empty = rich->toPlainText().isEmpty();
    if (!empty)
        return true;
    MessageBox(tips, mbIconWarning);
    sender->setFocus();
    return false;
}

bool TGuiSystem::OpenUrl(const QString& url) {
    if (testMode) {
        opened.push_back(url);
        return true;
    }
    // fromUserInput turns a bare host name or a local path into a full URL. The result of openUrl
    // is not passed on, so this returns true either way.
    QDesktopServices::openUrl(QUrl::fromUserInput(url));
    return true;
}

QString TGuiSystem::ResourcePath(const QString& name) {
    // The application path is joined to resource/ without adding a separator.
    return QString::fromStdString(TSWSystem::GetAppPath()) + "resource/" + name + ".png";
}

bool TGuiSystem::LoadPictureFile(QLabel* image, const QString& path) {
    if (!image)
        return false;
    QPixmap pixmap;
    // A failed load returns before setPixmap, so the label keeps the picture it had.
    if (!pixmap.load(path))
        return false;
    image->setPixmap(pixmap);
    return true;
}

void TGuiSystem::LoadPngResource(QLabel* image, const QString& name) {
    LoadPictureFile(image, ResourcePath(name));
}

QString TGuiSystem::GetOpenFileName(QWidget* parent, const QString& title, const QString& filter) {
    if (testMode) {
        if (fileNames.empty())
            return {};
        const QString name = fileNames.front();
        fileNames.pop_front();
        return name;
    }
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

QLabel* TGuiSystem::PlacedLabel(const QString& text, int x, int y, QWidget* parent, const char* name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(x, y);
    return label;
}

QPalette TGuiSystem::SkinPalette(const QColor& window) {
    const QColor black(0, 0, 0), white(255, 255, 255), grey(120, 120, 120);
    // Qt's nine-brush constructor takes window text, button, light, dark, mid, text, bright text,
    // base and window in that order; the button colour is replaced just below.
    QPalette p(black, window, white, QColor(160, 160, 160), QColor(200, 200, 200), black, white, white,
               window);
    p.setColor(QPalette::Button, QColor(240, 240, 240));
    p.setColor(QPalette::ButtonText, black);
    p.setColor(QPalette::AlternateBase, QColor(247, 247, 247));
    p.setColor(QPalette::ToolTipBase, QColor(255, 255, 220));
    p.setColor(QPalette::ToolTipText, black);
    p.setColor(QPalette::PlaceholderText, grey);
    p.setColor(QPalette::Highlight, QColor(48, 140, 198));
    p.setColor(QPalette::HighlightedText, white);
    p.setColor(QPalette::Link, QColor(21, 101, 192));
    // Disabled window text, text and button text are all drawn grey.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, grey);
    return p;
}

QStringList TGuiSystem::GetOpenFileNames(QWidget* parent, const QString& title, const QString& filter) {
    if (testMode) {
        const QString names = GetOpenFileName(parent, title, filter);
        // A queued name made of two lines gives two files; an empty queue gives none.
        return names.isEmpty() ? QStringList() : names.split(QLatin1Char('\n'));
    }
    return QFileDialog::getOpenFileNames(parent, title, QString(), filter);
}

QString TGuiSystem::GetExistingDirectory(QWidget* parent, const QString& title) {
    // The directory and save dialogs draw from the same queue of names as the open dialog.
    if (testMode)
        return GetOpenFileName(parent, title, QString());
    return QFileDialog::getExistingDirectory(parent, title);
}

QString TGuiSystem::GetSaveFileName(QWidget* parent, const QString& title, const QString& proposed,
                                    const QString& filter) {
    if (testMode)
        return GetOpenFileName(parent, title, filter);
    return QFileDialog::getSaveFileName(parent, title, proposed, filter);
}

bool TGuiSystem::InstallTranslations(QString* missingFile) {
    // Remembers the installed translator across calls. It is parented to the application, so it
    // turns null if the application is destroyed.
    static QPointer<QTranslator> installed;
    if (installed)
        return true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(app);
    // Only a Chinese system language is followed: the rest of the interface is Chinese whatever it is.
    const QLocale system = QLocale::system();
    // On a Chinese system the qtbase file for its own locale is tried first; if that load fails,
    // or the system is not Chinese, simplified Chinese is loaded instead.
    const bool loaded = (system.language() == QLocale::Chinese &&
                         translator->load(system, QStringLiteral("qtbase"), QStringLiteral("_"), dir)) ||
                        translator->load(QStringLiteral("qtbase_zh_CN"), dir);
    if (!loaded) {
        // Nothing is installed on failure, so a later call tries again.
        delete translator;
        if (missingFile)
            *missingFile = QDir(dir).filePath(QStringLiteral("qtbase_zh_CN.qm"));
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

void InstallGuiNotifier() {
    // Function-static, so the pointer handed to SetNotifier stays valid until the program ends.
    static TGuiNotifier notifier;
    SetNotifier(&notifier);
}

} // namespace talvex
