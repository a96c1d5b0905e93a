#pragma once
// The about box: the program's icon, version and legal notice, and a few
// lines of credits. Created afresh for every showing.
#include <QDialog>

class QLabel;
class QPushButton;

// The notice compiled into the program (an ELF file carries no version resource).
extern const char* const kLegalNotice;

class TAboutForm : public QDialog {
public:
    explicit TAboutForm(QWidget* owner);

    // "Pairsift - version %s", or "Pairsift" when the version is unknown.
    static QString VersionLine(const QString& version);
    // The notice unchanged when it has at least 9 characters, else the fixed line.
    static QString NoticeLine(const QString& notice);

    QLabel* Image1;
    QLabel* lblVersion;
    QLabel* lblCopyright;
    QPushButton* btnAboutOK;

protected:
    void showEvent(QShowEvent* event) override;
};
