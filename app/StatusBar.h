#pragma once
// A status bar of fixed-width panels, the last one taking the rest of the width,
// and a note at its right end, shown only while it has a text, that can be
// clicked like a link. A fixed panel is as wide as the widest of the texts it
// is made for, in the bar's font, and follows a change of font. Between the
// panels and the note, a figure of its own width (the bytes checked and
// wasted), also shown only while it has a text.
#include <QFrame>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QLabel;

class TStatusBar : public QFrame {
public:
    // For each panel but the last, the texts it must show whole.
    TStatusBar(const std::vector<QStringList>& widest, QWidget* parent = nullptr);
    int PanelCount() const { return int(panels_.size()); }
    QString Text(int panel) const;
    void SetText(int panel, const QString& text);
    QLabel* Panel(int panel) const { return panels_[size_t(panel)]; }

    // An empty text hides the note.
    void SetNote(const QString& text);
    QString NoteText() const { return noteText_; }
    QLabel* Note() const { return note_; }
    std::function<void()> OnNoteClick;

    // An empty text hides the figure; tip is its tooltip.
    void SetFigure(const QString& text, const QString& tip = QString());
    QLabel* Figure() const { return figure_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void FitPanels();

    std::vector<QStringList> widest_;
    std::vector<QLabel*> panels_;
    QLabel* note_ = nullptr;
    QLabel* figure_ = nullptr;
    QString noteText_;
};
