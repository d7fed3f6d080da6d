/*
 * Draws the frameless skinned window that secondary windows derive from, and places and drags it.
 * The constructor creates the frame labels, and LayoutFrame sizes them again on each resize.
 * PrepareFrame loads their pictures and turns off default buttons; it reaches only buttons that
 * already exist. showEvent decides where the window appears through PlaceOnScreen and FitInto, and
 * the mouse handlers pass title-bar presses to TTitleDrag.
 */
#include "win.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "gui/common/guisystem.h"
#include "gui/common/imagelabel.h"

namespace talvex {

bool InDragArea(const QPoint& pos, const QWidget* closeImage) {
    // Only rows with y from 0 to 28 can start a drag.
    if (pos.y() > 28)
        return false;
    if (closeImage && closeImage->isVisible()) {
        const QRect r = closeImage->geometry();
        // Strictly inside the close image is the image's own.
        if (pos.x() > r.left() && pos.x() < r.right() && pos.y() > r.top() && pos.y() < r.bottom())
            return false;
    }
    return true;
}

TWin::TWin(QWidget* parent, const QString& caption, int width, int height) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(caption);
    setFixedSize(width, height);
    setAutoFillBackground(true);
    setPalette(TGuiSystem::SkinPalette(QColor(242, 242, 242)));

    imgTop = new QLabel(this);
    imgTop->setObjectName("imgTop");
    imgTop->setScaledContents(true);
    imgTopLegt = new QLabel(this);
    imgTopLegt->setObjectName("imgTopLegt");
    imgTopLegt->setScaledContents(true);
    imgTopRight = new QLabel(this);
    imgTopRight->setObjectName("imgTopRight");
    imgTopRight->setScaledContents(true);
    imgLeft = new QLabel(this);
    imgLeft->setObjectName("imgLeft");
    imgLeft->setScaledContents(true);
    imgRight = new QLabel(this);
    imgRight->setObjectName("imgRight");
    imgRight->setScaledContents(true);
    imgButtom = new QLabel(this);
    imgButtom->setObjectName("imgButtom");
    imgButtom->setScaledContents(true);
    lblTitle = new QLabel(caption, this);
    lblTitle->setObjectName("lblTitle");
    lblTitle->setStyleSheet("color: white; font-weight: bold; background: transparent;");
    lblTitle->move(8, 5);
    imgClose = new TImageLabel(this);
    imgClose->setObjectName("imgClose");
    imgClose->keyword = "closesmall";
    imgClose->setCursor(Qt::PointingHandCursor);
    // tag holds the hover state, so a picture is reloaded only on a real change from normal to
    // hovered or back.
    connect(imgClose, &TImageLabel::entered, this, [this] {
        if (imgClose->tag == 0) {
            TGuiSystem::LoadPngResource(imgClose, imgClose->keyword + "-2");
            imgClose->tag = 1;
        }
    });
    connect(imgClose, &TImageLabel::left, this, [this] {
        if (imgClose->tag == 1) {
            TGuiSystem::LoadPngResource(imgClose, imgClose->keyword + "-1");
            imgClose->tag = 0;
        }
    });
    LayoutFrame();
}

void TWin::LayoutFrame() {
    const int w = width(), h = height();
    // A 24-pixel title strip with one-pixel edges; in a 563-wide window the close image sits at x
    // 533.
    imgTop->setGeometry(0, 0, w, 24);
    imgTopLegt->setGeometry(0, 0, 1, 24);
    imgTopRight->setGeometry(w - 1, 0, 1, 24);
    imgLeft->setGeometry(0, 24, 1, h - 24);
    imgRight->setGeometry(w - 1, 24, 1, h - 24);
    imgButtom->setGeometry(0, h - 1, w, 1);
    imgClose->setGeometry(w - 30, 4, 25, 15);
    lblTitle->resize(w - 50, 16);
    for (QWidget* edge : {imgTop, imgTopLegt, imgTopRight, imgLeft, imgRight, imgButtom})
        edge->lower();
    lblTitle->raise();
    imgClose->raise();
}

void TWin::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayoutFrame();
}

void TWin::PrepareFrame() {
    lblTitle->setText(windowTitle());
    TGuiSystem::LoadPngResource(imgTop, "topbg");
    for (QLabel* edge : {imgTopLegt, imgTopRight, imgLeft, imgRight, imgButtom})
        TGuiSystem::LoadPngResource(edge, "sidergray");
    TGuiSystem::LoadPngResource(imgClose, "closesmall-1");
    imgClose->tag = 0;
    // Enter moves the focus rather than pressing a button.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

QRect TWin::FitInto(const QRect& frame, const QRect& area, bool centred) {
    // On a 1920 by 1080 area, a 563-wide frame at x 1800 has right() 2362, so it moves to x 1357.
    // A 2000-wide frame would first go to x -80 and then back to 0.
    QRect r = frame;
    if (centred)
        r.moveCenter(area.center());
    // Right and bottom first: a frame larger than the area keeps its top-left corner inside.
    if (r.right() > area.right())
        r.moveRight(area.right());
    if (r.bottom() > area.bottom())
        r.moveBottom(area.bottom());
    if (r.left() < area.left())
        r.moveLeft(area.left());
    if (r.top() < area.top())
        r.moveTop(area.top());
    return r;
}

void TWin::PlaceOnScreen(const QWidget* reference, bool centred) {
    QScreen* screen = nullptr;
    if (reference) {
        // Where the reference's middle is, which its own screen() may not know yet.
        screen = QGuiApplication::screenAt(reference->frameGeometry().center());
        if (!screen)
            screen = reference->screen();
    } else {
        screen = QGuiApplication::screenAt(QCursor::pos());
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect frame = frameGeometry();
    // availableGeometry leaves out the desktop's panels.
    const QRect placed = FitInto(frame, screen->availableGeometry(), centred);
    if (placed.topLeft() != frame.topLeft())
        move(placed.topLeft()); // a window's position is that of its frame
}

void TWin::showEvent(QShowEvent* event) {
    // Placed by the code or dragged by the user before: the place is kept, only moved in.
    const bool placed = testAttribute(Qt::WA_Moved);
    QDialog::showEvent(event);
    // A show that comes from the window system keeps the window where it is.
    if (event->spontaneous())
        return;
    const QWidget* reference = parentWidget() ? parentWidget()->window() : nullptr;
    if (!placed && !FCentred && reference) {
        // Over the window that opened it; Qt's own guess allows for a frame this window lacks.
        QRect frame = frameGeometry();
        frame.moveCenter(reference->frameGeometry().center());
        move(frame.topLeft());
    }
    // With nothing to sit over, the middle of the screen.
    PlaceOnScreen(reference, !placed && (FCentred || !reference));
}

bool TWin::ShowModal() {
    // FResult is reset before exec, so a window that sets nothing returns false; subclasses set it
    // while the window runs.
    FResult = false;
    exec();
    return FResult;
}

void TWin::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        focusNextChild();
        return;
    }
    // Other keys go on to QDialog, where Esc rejects the window.
    QDialog::keyPressEvent(event);
}

void TWin::mousePressEvent(QMouseEvent* event) {
    if (!FDrag.Press(this, event, imgClose))
        QDialog::mousePressEvent(event);
}

void TWin::mouseMoveEvent(QMouseEvent* event) {
    if (!FDrag.Move(this, event))
        QDialog::mouseMoveEvent(event);
}

void TWin::mouseReleaseEvent(QMouseEvent* event) {
    // Any button's release ends a drag.
    FDrag.Release();
    QDialog::mouseReleaseEvent(event);
}

bool TTitleDrag::Press(QWidget* window, QMouseEvent* event, const QWidget* closeImage) {
    if (event->button() != Qt::LeftButton || !InDragArea(event->position().toPoint(), closeImage))
        return false;
    FDragging = true;
    // A press at global (500, 300) with the frame at (400, 280) gives an offset of (100, 20).
    // Moving to (600, 350) then places the frame at (500, 330), keeping the grabbed point under
    // the pointer.
    FOffset = event->globalPosition().toPoint() - window->frameGeometry().topLeft();
    return true;
}

bool TTitleDrag::Move(QWidget* window, QMouseEvent* event) {
    if (!FDragging)
        return false;
    window->move(event->globalPosition().toPoint() - FOffset);
    return true;
}

} // namespace talvex
