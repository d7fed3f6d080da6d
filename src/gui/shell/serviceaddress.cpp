/*
 * Lets the user enter the HR service address and keeps it only after probing it. Check trims the
 * text, strips trailing slashes and checks the scheme, then runs IsHrService on a worker thread
 * while a local event loop keeps the dialog painting. On success it updates the global context,
 * writes the ini file and accepts, with the address in FAddress.
 */
#include "serviceaddress.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <thread>

#include "common/inifile.h"
#include "common/settings.h"
#include "common/textcodec.h"
#include "gui/common/guisystem.h"
#include "protocol/datasync.h"
#include "shell/swglobal.h"

namespace talvex {

// Probes by downloading the resume states, with the address used for both the service and the
// dictionary. The downloaded states are not used; only the failure kind counts. No answer or not
// sent means unreachable; any other transport error means something answered that is not the
// service.
bool IsHrService(const std::string& url, std::string& why) {
    TDataSync client(nullptr, url, url);
    TResumeStates states;
    client.DownloadResumeState(states);
    const TDataSync::TFailure failure = client.LastFailure();
    if (failure == TDataSync::TFailure::NoAnswer || failure == TDataSync::TFailure::NotSent) {
        why = "服务端无响应：" + client.LastTransportError();
        return false;
    }
    // An HTTP error or a page that is not the service's data is some other server.
    if (!client.LastTransportError().empty()) {
        why = "该地址不是HR服务：" + client.LastTransportError();
        return false;
    }
    return true;
}

TFmServiceAddress::TFmServiceAddress(QWidget* parent) : QDialog(parent) {
    setObjectName("FmServiceAddress");
    setWindowTitle(QStringLiteral("服务地址"));
    setPalette(TGuiSystem::SkinPalette(QColor(242, 242, 242)));
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("HR服务的地址（如 http://hr.example.com）："), this);
    layout->addWidget(caption);
    FEdit = new QLineEdit(this);
    FEdit->setObjectName("edtAddress");
    FEdit->setMinimumWidth(320);
    std::string url, dicUrl;
    TSettings::ServiceSites(url, dicUrl);
    FEdit->setText(QString::fromStdString(url));
    layout->addWidget(FEdit);
    FStatus = new QLabel(this);
    FStatus->setObjectName("lblStatus");
    FStatus->setWordWrap(true);
    layout->addWidget(FStatus);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    FOk = new QPushButton(QStringLiteral("确定"), this);
    FOk->setObjectName("btnOK");
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName("btnCancel");
    buttons->addWidget(FOk);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(FOk, &QPushButton::clicked, this, &TFmServiceAddress::Check);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFmServiceAddress::Check() {
    std::string url = Trim(FEdit->text().toStdString());
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    const std::string scheme = LowerAscii(url.substr(0, url.find(':')));
    if ((scheme != "http" && scheme != "https") || url.find("://") == std::string::npos ||
        url.size() <= scheme.size() + 3) {
        FStatus->setText(QStringLiteral("请输入以 http:// 或 https:// 开头的地址。"));
        return;
    }
    // Asked on a thread, so that the window keeps painting for as long as a connection takes.
    FOk->setEnabled(false);
    FStatus->setText(QStringLiteral("正在连接 %1 …").arg(QString::fromStdString(url)));
    bool answered = false;
    std::string why;
    {
        QEventLoop waiting;
        // The jthread joins when the block ends, after the loop has quit, so answered and why are
        // written before they are read. The quit is queued to the loop's thread, so it is not lost
        // if the probe ends before exec starts.
        const std::jthread probe([&] {
            answered = IsHrService(url, why);
            QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
        });
        // Excluding user input keeps clicks and keys from acting while the probe runs.
        waiting.exec(QEventLoop::ExcludeUserInputEvents);
    }
    FOk->setEnabled(true);
    if (!answered) {
        FStatus->setText(QString::fromStdString(url + "：" + why));
        return;
    }
    std::string oldUrl, oldDicUrl;
    TSettings::ServiceSites(oldUrl, oldDicUrl);
    const std::string dicUrl = oldDicUrl == oldUrl ? url : oldDicUrl;
    if (TSWGlobal* global = GlobalContext()) {
        global->FURL = url;
        global->FDicURL = dicUrl;
    }
    TIniFile ini(TSettings::FileName());
    // If writing url fails, dicUrl is not attempted.
    if (!ini.WriteString("web", "url", url) || !ini.WriteString("web", "dicUrl", dicUrl)) {
        // A configuration the user keeps read-only is not rewritten: the address holds for this run.
        TGuiSystem::MessageBox(QStringLiteral("服务地址已用于本次运行，但未能写入配置文件。"), mbIconWarning,
                               QString(), this);
    }
    FAddress = url;
    accept();
}

} // namespace talvex
