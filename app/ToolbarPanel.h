#pragma once
// The panel under the menus: a button for each of the toolbar's commands,
// in groups, and in the room left the folders the next scan searches.
#include "app/CommandTable.h"

#include <QFrame>
#include <QString>
#include <vector>

class QFontMetrics;
class QLabel;
class QMouseEvent;
class QToolButton;

class TToolbarPanel : public QFrame {
public:
    // The buttons run their commands of the table and follow their states.
    TToolbarPanel(TCommandTable& commands, const std::vector<TToolButtonSpec>& buttons, const QFontMetrics& fm,
                  QWidget* parent);

    // "Search: /home/ann/Photos, /media/backup", each folder on a line of its tooltip.
    void SetFolders(const QString& text, const QString& tip);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::vector<QToolButton*> hintedWhenDisabled_;
    QLabel* folders_ = nullptr;
};
