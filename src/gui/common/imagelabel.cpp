/*
 * A QLabel that turns left presses, left releases inside its rectangle, double clicks and the
 * pointer entering or leaving into signals, then lets QLabel handle each event as usual.
 */
#include "imagelabel.h"

#include <QMouseEvent>

namespace talvex {

TImageLabel::TImageLabel(QWidget* parent) : QLabel(parent) {
    setMouseTracking(true);
}

void TImageLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit pressed();
    QLabel::mousePressEvent(event);
}

void TImageLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A left release outside the label's rectangle emits no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void TImageLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    emit doubleClicked();
    QLabel::mouseDoubleClickEvent(event);
}

void TImageLabel::enterEvent(QEnterEvent* event) {
    emit entered();
    QLabel::enterEvent(event);
}

void TImageLabel::leaveEvent(QEvent* event) {
    emit left();
    QLabel::leaveEvent(event);
}

} // namespace talvex
