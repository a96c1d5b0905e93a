#pragma once
// A fixture for the program's windows: an offscreen application, a fresh
// folder playing the executable's folder (so the settings file starts
// missing), and a machine of three volumes described by a mount table of our
// own: vol/a and vol/b fixed, vol/usb removable, the home folder on vol/b.
// Message boxes and pickers are answered by the test, never shown.
#include "tests/TestTree.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <string>

// Changes a window's options as the options dialog's OK would, without the dialog.
template <class Form, class Change>
void ChangeOptions(Form& form, Change change)
{
    auto options = form.Options();
    change(options);
    form.SetOptions(options);
}

class TWindowsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The settings file's path and its whole text ("" when missing).
    std::string IniPath() const { return tree.Path("pairsift.INI"); }
    std::string IniText() const;
    void WriteIni(const std::string& text);

    TTestTree tree;
    std::string volA, volB, volUsb, home;
    QStringList messages;       // message boxes shown
    QString pickedFolder;       // the folder picker's answer ("" = cancel)
    QStringList pickerStarts;   // where the folder picker was opened
    QString savePath;           // the save dialog's answer ("" = cancel)
    QString saveFilter;         // the filter chosen there ("" = the first)
    QStringList saveStarts;     // where the save dialog was opened
    QStringList questions;      // questions asked before acting
    bool confirmAnswer = true;  // their answer (false = Cancel)
};
