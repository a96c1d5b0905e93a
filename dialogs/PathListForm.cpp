/*
 * Builds the dialog and returns it unshown, with heading and list still empty; callers can reach
 * both through their object names. The widgets are children of the form and go with it, and a
 * non-null parent deletes the form in turn.
 */
#include "dialogs/PathListForm.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

QDialog* BuildPathListForm(QWidget* parent, const QString& stem, const QString& title)
{
    auto* form = new QDialog(parent);
    form->setObjectName(stem + QStringLiteral("Form"));
    form->setWindowTitle(title);
    form->resize(560, 300);
    auto* layout = new QVBoxLayout(form);
    auto* heading = new QLabel(form);
    heading->setObjectName(QStringLiteral("lbl") + stem);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    // Plain, read-only text: the paths can be selected and copied.
    auto* list = new QPlainTextEdit(form);
    list->setObjectName(QStringLiteral("mem") + stem);
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(list, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, form);
    // ActionRole neither accepts nor rejects, so the form stays open after copying.
    QPushButton* copy = buttons->addButton(QStringLiteral("&Copy list"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("btnCopy"));
    // With form as context the connection ends when the form does, so the captured list, its
    // child, is not used after that.
    QObject::connect(copy, &QPushButton::clicked, form,
                     [list] { QApplication::clipboard()->setText(list->toPlainText()); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, form, &QDialog::reject);
    layout->addWidget(buttons);
    return form;
}
