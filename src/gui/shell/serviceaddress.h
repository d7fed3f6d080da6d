#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace talvex {

// Whether an address is the HR service: an answer in the service's own envelope (a refusal
// for want of a session counts), not a connection refused, a time-out, or some other web
// page. False with why in the clerk's words. Blocks; the dialog asks it on a thread.
bool IsHrService(const std::string& url, std::string& why);

// The service address, seen and changed from the login window (its "服务地址" link).
// 确定 asks the address first and keeps it only when the service answers there: for this
// run at once, and in system.webconfig ([web] url, and dicUrl where it was the same).
class TFmServiceAddress : public QDialog {
    Q_OBJECT
public:
    explicit TFmServiceAddress(QWidget* parent = nullptr);

    // The address checked and kept, after 确定 succeeded.
    const std::string& Address() const { return FAddress; }

private:
    void Check();

    QLineEdit* FEdit = nullptr;
    QLabel* FStatus = nullptr;
    QPushButton* FOk = nullptr;
    std::string FAddress;
};

} // namespace talvex
