#pragma once

#include <QLabel>

namespace talvex {

// An image control: shows a picture, tells of clicks and of the mouse entering
// and leaving, and keeps a small state for hover effects.
class TImageLabel : public QLabel {
    Q_OBJECT
public:
    explicit TImageLabel(QWidget* parent = nullptr);

    int tag = 0;     // hover state: 0 normal, 1 hovered
    QString keyword; // the skin name the hover suffixes are added to

signals:
    void clicked();
    void pressed();
    void entered();
    void left();
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

} // namespace talvex
