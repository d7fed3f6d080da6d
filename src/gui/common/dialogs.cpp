/*
 * Builds two windows on the TWin skin: a read-only text window that lists lines modally, and a
 * progress window shown without waiting. The progress window closes only through CloseForGood,
 * which sets FBeClose before close(); closeEvent and reject refuse every other close, so Esc and
 * the window manager cannot end it. It deletes itself on closing, so the QPointer from
 * ShowProgressDialog turns null once the bar reaches its maximum or the user stops it.
 */
#include "dialogs.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "gui/common/imagelabel.h"

namespace talvex {

TFmMsgDialog::TFmMsgDialog(QWidget* parent) : TWin(parent, QStringLiteral("信息提示窗口"), 563, 367) {
    setObjectName("FmMsgDialog");
    mmoInfo = new QPlainTextEdit(this);
    mmoInfo->setObjectName("mmoInfo");
    mmoInfo->setGeometry(8, 40, 546, 275);
    mmoInfo->setReadOnly(true);
    mmoInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnOK->setObjectName("btnOK");
    btnOK->setGeometry(477, 321, 75, 25);
}

// Text and frame pictures are set here rather than in the constructor, so tips filled in after
// construction are shown. UniqueConnection keeps repeated calls from adding a second close per
// click. The result is FResult as TWin::ShowModal leaves it.
bool TFmMsgDialog::ShowModal() {
    FResult = false;
    PrepareFrame();
    mmoInfo->clear();
    mmoInfo->setPlainText(tips.join('\n'));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::close, Qt::UniqueConnection);
    connect(imgClose, &TImageLabel::clicked, this, &QDialog::close, Qt::UniqueConnection);
    TWin::ShowModal();
    return FResult;
}

TFmProgressDialog::TFmProgressDialog(QWidget* parent) : TWin(parent, QStringLiteral("进度条"), 568, 61) {
    setObjectName("FmProgressDialog");
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    pb1 = new QProgressBar(this);
    pb1->setObjectName("pb1");
    pb1->setGeometry(9, 32, 481, 17);
    // A starting range only; ShowProgressDialog replaces the maximum through setMax.
    pb1->setRange(0, 200);
    pb1->setTextVisible(false);
    btnStop = new QPushButton(QStringLiteral("终止"), this);
    btnStop->setObjectName("btnStop");
    btnStop->setGeometry(496, 27, 67, 25);
    // Called here because this window is shown with show(), not through ShowModal, and after
    // btnStop exists so the button loses its default status.
    PrepareFrame();
    connect(btnStop, &QPushButton::clicked, this, &TFmProgressDialog::RequestStop);
    connect(imgClose, &TImageLabel::clicked, this, &TFmProgressDialog::RequestStop);
}

void TFmProgressDialog::setTitle(const QString& title) {
    setWindowTitle(title);
    lblTitle->setText(title);
}

void TFmProgressDialog::setMax(int max) {
    pb1->setMaximum(max);
}
int TFmProgressDialog::max() const {
    return pb1->maximum();
}
int TFmProgressDialog::position() const {
    return pb1->value();
}

void TFmProgressDialog::SetPosition(int position) {
    // QProgressBar ignores values outside its range, hence the clamp. With a maximum of 200,
    // SetPosition(250) shows 200 and closes the window, while SetPosition(-5) shows 0.
    pb1->setValue(std::clamp(position, pb1->minimum(), pb1->maximum()));
    if (pb1->value() == pb1->maximum() || position >= pb1->maximum())
        CloseForGood();
}

void TFmProgressDialog::RequestStop() {
    emit stopRequested(); // direct connections: handled before the window goes
    CloseForGood();
}

void TFmProgressDialog::CloseForGood() {
    FBeClose = true;
    close();
}

void TFmProgressDialog::reject() {
    if (FBeClose)
        TWin::reject();
}

void TFmProgressDialog::closeEvent(QCloseEvent* event) {
    if (!FBeClose) {
        event->ignore();
        return;
    }
    TWin::closeEvent(event);
}

bool MessageDialog(QWidget* parent, const QStringList& info) {
    TFmMsgDialog dialog(parent);
    dialog.tips = info;
    return dialog.ShowModal();
}

QPointer<TFmProgressDialog> ShowProgressDialog(QWidget* parent, int max, const QString& title) {
    auto* dialog = new TFmProgressDialog(parent);
    dialog->setMax(max);
    dialog->setTitle(title);
    dialog->show();
    return dialog;
}

} // namespace talvex
