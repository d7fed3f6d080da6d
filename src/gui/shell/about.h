#pragma once

#include "gui/common/win.h"

class QPushButton;

namespace talvex {

// What the tool is.
class TFmAbout : public TWin {
    Q_OBJECT
public:
    explicit TFmAbout(QWidget* parent = nullptr);
    QPushButton* btnOK = nullptr;
};

} // namespace talvex
