#pragma once

#include <QDialog>

#include "common/datatypes.h"

class QLabel;
class QMouseEvent;

namespace talvex {

class TImageLabel;

// Moves a frameless window while its top rows are dragged.
class TTitleDrag {
public:
    // True when the press starts a drag (and is taken).
    bool Press(QWidget* window, QMouseEvent* event, const QWidget* closeImage);
    // True while dragging (the move is taken).
    bool Move(QWidget* window, QMouseEvent* event);
    void Release() { FDragging = false; }

private:
    bool FDragging = false;
    QPoint FOffset;
};

// The skinned frame of every secondary window: no system border, a title bar
// with the caption and a small close image, one-pixel edges, dragging by the
// top 28 rows, and Enter moving the focus on like Tab.
class TWin : public QDialog {
    Q_OBJECT
public:
    explicit TWin(QWidget* parent = nullptr, const QString& caption = QStringLiteral("基类窗口"),
                  int width = 492, int height = 326);

    // Runs the window modally; the outcome the window set.
    virtual bool ShowModal();
    TOperate operate() const { return FOperate; }
    void setOperate(TOperate op) { FOperate = op; }
    // Centred on the screen when shown rather than over the window that opened it.
    void setCentredOnScreen(bool on) { FCentred = on; }
    bool centredOnScreen() const { return FCentred; }

    // Puts the window wholly on the screen that holds reference (the pointer's
    // screen without one): centred on that screen, or left where it is and moved
    // in where it would stick out.
    void PlaceOnScreen(const QWidget* reference, bool centred);
    // Where a window's frame goes inside area: centred, or moved in as little as
    // needed. A frame larger than the area keeps its top-left corner (the title) inside.
    static QRect FitInto(const QRect& frame, const QRect& area, bool centred);

    QLabel* lblTitle = nullptr;
    TImageLabel* imgClose = nullptr;

protected:
    // Copies the caption into the title bar and loads the frame's pictures.
    void PrepareFrame();
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

    TOperate FOperate = opBrowse;
    bool FResult = false;

private:
    void LayoutFrame();

    QLabel* imgLeft = nullptr;
    QLabel* imgRight = nullptr;
    QLabel* imgTop = nullptr;
    QLabel* imgTopLegt = nullptr;
    QLabel* imgTopRight = nullptr;
    QLabel* imgButtom = nullptr;
    TTitleDrag FDrag;
    bool FCentred = false;
};

// The top rows that drag a frameless window, the close image excepted.
bool InDragArea(const QPoint& pos, const QWidget* closeImage);

} // namespace talvex
