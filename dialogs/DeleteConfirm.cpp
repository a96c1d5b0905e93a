/*
 * Asks what should become of the checked files and hands back the chosen mode. The form offers the
 * mode set in the options beside two link modes; each change of choice runs Refresh, which derives
 * the question, the note and the action button's caption from Mode(), so the texts cannot disagree
 * with the selection. ConfirmDelete is the way in: it shows the form, or lets a test hook answer,
 * and writes the caller's mode only after acceptance.
 */
#include "dialogs/DeleteConfirm.h"

#include "dialogs/UserPrompts.h"
#include "platform/DupeFolder.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <utility>

namespace {
// When set, it is given the form in place of exec(), so no window has to be shown. It stays in
// force until replaced by an empty function.
std::function<void(TDeleteConfirmForm&)> g_answer;

QString OptionsModeTitle(TDeleteMode mode)
{
    switch (mode) {
    case dmPermanent:
        return QStringLiteral("&Delete permanently");
    case dmTrash:
        return QStringLiteral("Move to the &Trash");
    case dmDupeFolder:
        return QStringLiteral("&Move to the %1 folder").arg(QLatin1String(kDupeFolderName));
    // The link modes have radio buttons of their own, so they get no title here and share the
    // plain fallback below.
    case dmHardLink:
    case dmReflink:
        break;
    }
    return QStringLiteral("&Delete");
}
}  // namespace

TDeleteConfirmForm::TDeleteConfirmForm(QWidget* parent, TDeleteMode optionsMode,
                                       std::function<QString(TDeleteMode)> question)
    : QDialog(parent), optionsMode_(optionsMode), question_(std::move(question))
{
    setObjectName(QStringLiteral("DeleteConfirmForm"));
    setWindowTitle(QStringLiteral("Pairsift"));
    auto* layout = new QVBoxLayout(this);
    questionLabel_ = new QLabel(this);
    questionLabel_->setObjectName(QStringLiteral("lblQuestion"));
    // Left to itself, a label guesses the format, and a question containing something like a tag
    // would be drawn as rich text.
    questionLabel_->setTextFormat(Qt::PlainText);
    questionLabel_->setWordWrap(true);
    layout->addWidget(questionLabel_);
    auto* box = new QGroupBox(QStringLiteral("What becomes of the checked files"), this);
    auto* choices = new QVBoxLayout(box);
    rbOptions_ = new QRadioButton(OptionsModeTitle(optionsMode), box);
    rbOptions_->setObjectName(QStringLiteral("rbOptionsMode"));
    rbHardLink_ = new QRadioButton(QStringLiteral("Replace with &hard links to a kept copy"), box);
    rbHardLink_->setObjectName(QStringLiteral("rbHardLink"));
    rbReflink_ = new QRadioButton(QStringLiteral("Replace with &reflinks (shared extents)"), box);
    rbReflink_->setObjectName(QStringLiteral("rbReflink"));
    for (QRadioButton* rb : {rbOptions_, rbHardLink_, rbReflink_}) {
        choices->addWidget(rb);
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            // Switching the choice toggles two buttons, one off and one on; reacting only to the
            // latter refreshes once, when the new choice is already checked.
            if (on)
                Refresh();
        });
    }
    layout->addWidget(box);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("lblModeNote"));
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    layout->addWidget(note_);
    auto* buttons = new QDialogButtonBox(this);
    act_ = buttons->addButton(QStringLiteral("&Delete"), QDialogButtonBox::DestructiveRole);
    act_->setObjectName(QStringLiteral("btnAct"));
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    cancel_->setObjectName(QStringLiteral("btnCancel"));
    // Del reaches this form in one key press; Enter alone must not act.
    act_->setAutoDefault(false);
    cancel_->setDefault(true);
    // A button with the destructive role does not raise the box's accepted signal, so its click
    // has to be connected directly.
    connect(act_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Checking a button runs Refresh through toggled, so this must come after the labels and the
    // action button exist.
    rbOptions_->setChecked(true);
    Refresh();
}

// The first button stands for whatever mode the form was built with, so that mode is returned
// whenever neither link button is checked.
TDeleteMode TDeleteConfirmForm::Mode() const
{
    return rbHardLink_->isChecked() ? dmHardLink : rbReflink_->isChecked() ? dmReflink : optionsMode_;
}

// Any mode other than the two link ones selects the options button, and Mode() then returns the
// options mode rather than the one passed: with dmTrash in the options, SetMode(dmPermanent) gives
// dmTrash.
void TDeleteConfirmForm::SetMode(TDeleteMode mode)
{
    (mode == dmHardLink ? rbHardLink_ : mode == dmReflink ? rbReflink_ : rbOptions_)->setChecked(true);
}

QString TDeleteConfirmForm::ModeNote(TDeleteMode mode)
{
    switch (mode) {
    case dmPermanent:
        return QStringLiteral("The files are deleted for good.");
    case dmTrash:
        return QStringLiteral("The files go to the Trash; Undo puts them back.");
    case dmDupeFolder:
        return QStringLiteral("The files go to the %1 folder of their volume; Undo puts them back.")
            .arg(QLatin1String(kDupeFolderName));
    case dmHardLink:
        return QStringLiteral(
            "Every path stays. Each replaced name becomes the kept copy itself, so it takes "
            "the kept copy's owner, mode and times. Only on the kept copy's file system; a file "
            "open for writing is left alone. Undo makes it an independent file again.");
    case dmReflink:
        return QStringLiteral(
            "Every path stays, and each file keeps its inode, owner, mode, times and attributes: "
            "only the blocks holding equal bytes become shared with the kept copy. Volumes "
            "that cannot share extents are refused before anything is done.");
    }
    return QString();
}

void TDeleteConfirmForm::Refresh()
{
    const TDeleteMode mode = Mode();
    questionLabel_->setText(question_ ? question_(mode) : QString());
    // Without a question the label is hidden, so that it takes no room in the layout.
    questionLabel_->setVisible(!questionLabel_->text().isEmpty());
    note_->setText(ModeNote(mode));
    act_->setText(mode == dmHardLink || mode == dmReflink ? QStringLiteral("&Replace") : QStringLiteral("&Delete"));
}

void SetDeleteConfirmForTesting(std::function<void(TDeleteConfirmForm&)> answer) { g_answer = std::move(answer); }

bool ConfirmDelete(QWidget* parent, TDeleteMode& mode, const std::function<QString(TDeleteMode)>& question)
{
    // A hooked plain prompt answers in place of the form unless a form hook is set, which takes
    // precedence. No choice is offered on this path, so mode keeps the value it came with.
    if (!g_answer && ConfirmActionIsHooked())
        return ConfirmAction(parent, question(mode), QStringLiteral("&Delete"));
    TDeleteConfirmForm form(parent, mode, question);
    if (g_answer)
        g_answer(form);
    else
        form.exec();
    // A dialog's result starts as Rejected, so a hook that neither accepts nor rejects the form
    // counts as a refusal, and mode is left untouched.
    if (form.result() != QDialog::Accepted)
        return false;
    mode = form.Mode();
    return true;
}
