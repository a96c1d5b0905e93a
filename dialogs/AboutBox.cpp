#include "dialogs/AboutBox.h"

#include "BuildInfo.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

const char* const kLegalNotice = "Copyright \xC2\xA9 2024 the Pairsift developers. All rights reserved.";

namespace {
const char* const kFixedNotice = "Free software, provided without warranty.";
}

QString TAboutForm::VersionLine(const QString& version)
{
    // The version comes from the build, so there is no malformed resource to
    // guard against: any version the build names is shown, however short.
    return version.isEmpty() ? QStringLiteral("Pairsift") : QStringLiteral("Pairsift - version %1").arg(version);
}

QString TAboutForm::NoticeLine(const QString& notice)
{
    return notice.size() >= 9 ? notice : QString::fromUtf8(kFixedNotice);
}

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner)
{
    setObjectName("AboutForm");
    setWindowTitle("About Pairsift");
    // The desktop's font; the box grows with it.
    const QFontMetrics fm = fontMetrics();
    const int gap = fm.height() / 2;

    // The icon is 32 pixels beside text of the designed size, larger beside larger text.
    const int icon = std::max(32, 2 * fm.height());
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setFixedSize(icon, icon);
    Image1->setPixmap(QApplication::windowIcon().pixmap(QSize(icon, icon), devicePixelRatioF()));

    auto* text = new QVBoxLayout;
    text->setSpacing(0);
    auto label = [this, text](const QString& caption) {
        auto* l = new QLabel(caption, this);
        text->addWidget(l);
        return l;
    };
    // The version and the notice stand apart; the credits come in two pairs of lines.
    text->addSpacing(gap);
    lblVersion = label(VersionLine(QStringLiteral(PAIRSIFT_VERSION)));
    lblVersion->setObjectName("lblVersion");
    text->addSpacing(gap);
    lblCopyright = label(NoticeLine(QString::fromUtf8(kLegalNotice)));
    lblCopyright->setObjectName("lblCopyright");
    text->addSpacing(gap);
    label("Finds duplicate files by name, size, contents and date,");
    label("and helps you remove the copies you do not need.");
    text->addSpacing(gap);
    label("Built with Qt " QT_VERSION_STR " for Linux desktops.");
    label("Thanks to everyone who reported problems and ideas.");
    text->addStretch(1);

    btnAboutOK = new QPushButton("OK", this);
    btnAboutOK->setObjectName("btnAboutOK");
    btnAboutOK->setDefault(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(gap, gap, gap, gap);
    layout->setSpacing(fm.height());
    layout->addWidget(Image1, 0, Qt::AlignTop);
    layout->addLayout(text, 1);
    layout->addWidget(btnAboutOK, 0, Qt::AlignTop);
    // Not resizable, as before, but as large as its texts need.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(btnAboutOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}
