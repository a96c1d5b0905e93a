/*
 * Builds the progress dialog for a run and takes it down again; the caller moves the bar and
 * decides when the run is over.
 */
#include "app/RunProgress.h"

QProgressDialog* ShowRunProgress(QWidget* window, const QString& label, const char* objectName, const QString& title,
                                 int maximum, int value, const std::function<void()>& cancel)
{
    auto* dialog = new QProgressDialog(label, QStringLiteral("Cancel"), 0, maximum, window);
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    // Reaching the maximum must not reset or hide the dialog; CloseRunProgress does that.
    dialog->setAutoReset(false);
    dialog->setAutoClose(false);
    dialog->setValue(value);
    QObject::connect(dialog, &QProgressDialog::canceled, cancel);
    QObject::connect(dialog, &QDialog::rejected, cancel);
    dialog->show();
    return dialog;
}

void CloseRunProgress(QPointer<QProgressDialog>& dialog)
{
    if (!dialog)
        return;
    // Disconnected before hiding, so that taking the dialog down cannot call cancel.
    QObject::disconnect(dialog.data(), nullptr, nullptr, nullptr);
    dialog->hide();
    dialog->deleteLater();
    dialog = nullptr;
}
