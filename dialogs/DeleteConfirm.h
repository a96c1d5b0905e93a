#pragma once
// The question before a delete, with the choice of what becomes of the
// checked files: the way set in the options, or, keeping every path, a hard
// link or shared extents with a kept copy of the file's group.
#include "settings/DeleteMode.h"

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QRadioButton;

class TDeleteConfirmForm : public QDialog {
public:
    // question gives the text for a mode (it may be empty: the form then
    // says only what the mode does); the options' mode is chosen at first.
    TDeleteConfirmForm(QWidget* parent, TDeleteMode optionsMode, std::function<QString(TDeleteMode)> question);

    TDeleteMode Mode() const;
    void SetMode(TDeleteMode mode);
    // What the mode does to the checked files, in a sentence.
    static QString ModeNote(TDeleteMode mode);

private:
    void Refresh();

    TDeleteMode optionsMode_;
    std::function<QString(TDeleteMode)> question_;
    QRadioButton* rbOptions_;
    QRadioButton* rbHardLink_;
    QRadioButton* rbReflink_;
    QLabel* questionLabel_;
    QLabel* note_;
    QPushButton* act_;
    QPushButton* cancel_;
};

// Asks; true when the user chose to go on, with mode set to the way chosen.
// Cancel is the default button, so Enter alone never acts.
bool ConfirmDelete(QWidget* parent, TDeleteMode& mode, const std::function<QString(TDeleteMode)>& question);

// answer gets the form instead of the user and closes it with accept() or
// reject(); without it, a hook of ConfirmAction answers with the options'
// mode and the question for it.
void SetDeleteConfirmForTesting(std::function<void(TDeleteConfirmForm& form)> answer);
