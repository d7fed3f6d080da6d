/*
 * Builds the fixed-size about dialog with a clickable logo, a sunken divider, three description
 * lines, a version line and an OK button. The logo carries the home-page address in its keyword
 * and opens it when clicked. The OK button and the frame's close image both accept the dialog.
 */
#include "about.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "gui/common/guisystem.h"
#include "gui/common/imagelabel.h"
#include "gui/shell/mainpanel.h"

namespace talvex {

TFmAbout::TFmAbout(QWidget* parent) : TWin(parent, QStringLiteral("关于Talvexredo"), 331, 243) {
    setObjectName("FmAbout");
    auto* imgLogo = new TImageLabel(this);
    imgLogo->setObjectName("imgLogo");
    imgLogo->move(12, 29);
    imgLogo->setCursor(Qt::PointingHandCursor);
    imgLogo->keyword = TFmMain::kHomePage;
    auto* bvl1 = new QFrame(this);
    bvl1->setObjectName("bvl1");
    bvl1->setFrameShape(QFrame::HLine);
    bvl1->setFrameShadow(QFrame::Sunken);
    bvl1->setGeometry(-3, 111, 333, 7);
    auto* lblHome = TGuiSystem::PlacedLabel(QStringLiteral("Talvexredo是Talvex的辅助桌面应用工具，它能够更"),
                                            26, 125, this, "lblHome");
    lblHome->setFixedWidth(300);
    TGuiSystem::PlacedLabel(QStringLiteral("快速高效进行简历和人员档案以及人事资料导入，与Talvex"), 8, 145,
                            this, "lbl4");
    TGuiSystem::PlacedLabel(QStringLiteral("搭配使用，事半功倍。"), 8, 165, this, "lbl3");
    TGuiSystem::PlacedLabel(QStringLiteral("版本 0.1  © Talvexredo"), 8, 198, this, "lbl2");
    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnOK->setObjectName("btnOK");
    btnOK->setGeometry(244, 190, 75, 25);
    PrepareFrame();
    // The picture is loaded before adjustSize so that the label shrinks or grows to the picture's
    // own size.
    TGuiSystem::LoadPngResource(imgLogo, "logo_small");
    imgLogo->adjustSize();
    // The keyword is read at click time through the captured label, so a later change to it still
    // takes effect.
    connect(imgLogo, &TImageLabel::clicked, this, [imgLogo] { TGuiSystem::OpenUrl(imgLogo->keyword); });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    // imgClose is not created here, so it comes from TWin; closing through it counts as accepted,
    // the same as OK.
    connect(imgClose, &TImageLabel::clicked, this, &QDialog::accept);
}

} // namespace talvex
