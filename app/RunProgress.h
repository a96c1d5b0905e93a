#pragma once
// The modal progress window shared by the runs that work on a worker thread
// (delete, undo): shown only when the work outlasts its grace time, and its
// Cancel button, Escape and close box all ask the run to stop.

#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <functional>

QProgressDialog* ShowRunProgress(QWidget* window, const QString& label, const char* objectName, const QString& title,
                                 int maximum, int value, const std::function<void()>& cancel);
// Hides the window and deletes it later (it may be inside its own signal);
// dialog is null afterwards.
void CloseRunProgress(QPointer<QProgressDialog>& dialog);
