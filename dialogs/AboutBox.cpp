#include "dialogs/AboutBox.h"

#include "BuildInfo.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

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
    QFont font("Arial");
    font.setPixelSize(13);
    setFont(font);
    setFixedSize(404, 144);

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(8, 8, 32, 32);
    Image1->setPixmap(QApplication::windowIcon().pixmap(32, 32));

    auto label = [this](const QString& text, int top) {
        auto* l = new QLabel(text, this);
        l->move(56, top);
        l->adjustSize();
        return l;
    };
    lblVersion = label(VersionLine(QStringLiteral(PAIRSIFT_VERSION)), 16);
    lblVersion->setObjectName("lblVersion");
    lblCopyright = label(NoticeLine(QString::fromUtf8(kLegalNotice)), 40);
    lblCopyright->setObjectName("lblCopyright");
    label("Finds duplicate files by name, size, contents and date,", 64);
    label("and helps you remove the copies you do not need.", 88);
    label("Built with Qt " QT_VERSION_STR " for Linux desktops.", 104);
    label("Thanks to everyone who reported problems and ideas.", 120);

    btnAboutOK = new QPushButton("OK", this);
    btnAboutOK->setObjectName("btnAboutOK");
    btnAboutOK->setGeometry(352, 8, 49, 25);
    btnAboutOK->setDefault(true);
    connect(btnAboutOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}
