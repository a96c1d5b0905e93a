#pragma once
// The window that lists files with a reason each (what a scan could not read,
// what a delete left in place, what an undo could not put back): a heading, a
// read-only list the user can select and copy from, "Copy list" and Close.
// Its parts are named after stem: stem + "Form", "lbl" + stem, "mem" + stem
// and "btnCopy".
#include <QString>

class QDialog;
class QWidget;

QDialog* BuildPathListForm(QWidget* parent, const QString& stem, const QString& title);
