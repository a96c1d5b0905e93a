#pragma once
// A status bar of fixed-width panels, the last one taking the rest of the width.
#include <QFrame>
#include <QString>
#include <vector>

class QLabel;

class TStatusBar : public QFrame {
public:
    // widths of all panels but the last.
    TStatusBar(const std::vector<int>& widths, QWidget* parent = nullptr);
    int PanelCount() const { return int(panels_.size()); }
    QString Text(int panel) const;
    void SetText(int panel, const QString& text);
    QLabel* Panel(int panel) const { return panels_[size_t(panel)]; }

private:
    std::vector<QLabel*> panels_;
};
