#pragma once

#include <QObject>
#include <QString>
#include <stdexcept>
#include <string>

// A window's widget found the way a user-interface test tool finds it, by its object name
// and type, not through the window's members. A missing one fails the test that asked.
template <typename W> W* Child(const QObject& window, const char* name) {
    W* widget = window.findChild<W*>(QString::fromLatin1(name));
    if (!widget)
        throw std::runtime_error(std::string("no widget named ") + name + " of that type");
    return widget;
}
