/*
 * Lays out a row of sunken labels: one of fixed width for each list of widest texts, one that
 * takes the remaining room, then a figure and a clickable note that stay hidden while empty. The
 * lists are kept, so that FitPanels can measure them again when the font changes.
 */
#include "app/StatusBar.h"

#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <algorithm>

TStatusBar::TStatusBar(const std::vector<QStringList>& widest, QWidget* parent) : QFrame(parent), widest_(widest)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 1, 0, 0);
    layout->setSpacing(2);
    // Runs one past the lists, so two lists make three panels.
    for (size_t i = 0; i <= widest.size(); ++i) {
        auto* panel = new QLabel(this);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        panel->setIndent(2);
        panel->setTextFormat(Qt::PlainText);
        if (i >= widest.size()) {
            // Long texts must not widen the window.
            panel->setMinimumWidth(1);
            panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        }
        layout->addWidget(panel, i < widest.size() ? 0 : 1);
        panels_.push_back(panel);
    }
    // Sized to its text: it takes its room from the last panel, never from
    // the fixed ones.
    figure_ = new QLabel(this);
    figure_->setObjectName("sbFigure");
    figure_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    figure_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    figure_->setIndent(2);
    figure_->setTextFormat(Qt::PlainText);
    figure_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    figure_->hide();
    layout->addWidget(figure_);
    note_ = new QLabel(this);
    note_->setObjectName("sbNote");
    note_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    note_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    note_->setIndent(2);
    note_->setTextFormat(Qt::RichText);
    note_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    note_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    note_->hide();
    // OnNoteClick is looked up at the click, so it may be set after construction or left empty.
    connect(note_, &QLabel::linkActivated, this, [this] {
        if (OnNoteClick)
            OnNoteClick();
    });
    layout->addWidget(note_);
    FitPanels();
}

void TStatusBar::FitPanels()
{
    // Goes by the lists, which leaves the last panel free to stretch.
    for (size_t i = 0; i < widest_.size(); ++i) {
        QLabel* panel = panels_[i];
        const QFontMetrics fm = panel->fontMetrics();
        int text = 0;
        // A widest text of 100 with a frame of 1, an indent of 2 and a character of 7 gives 113.
        for (const QString& s : widest_[i])
            text = std::max(text, fm.horizontalAdvance(s));
        // The frame and the indent on both sides, and a character's air.
        panel->setFixedWidth(text + 2 * (panel->frameWidth() + panel->indent()) + fm.averageCharWidth());
    }
}

void TStatusBar::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FitPanels();
}

void TStatusBar::SetNote(const QString& text)
{
    // The plain text is kept apart, as the label holds it escaped inside a link.
    noteText_ = text;
    // Without the escaping, a < or & in the text would be read as markup. The link is what makes
    // the label emit linkActivated.
    note_->setText(text.isEmpty() ? QString() : QStringLiteral("<a href=\"note\">%1</a>").arg(text.toHtmlEscaped()));
    note_->setVisible(!text.isEmpty());
}

QString TStatusBar::Text(int panel) const { return panels_[size_t(panel)]->text(); }

// Panels count from 0 at the left, the stretching one last; the index must lie in that range.
void TStatusBar::SetText(int panel, const QString& text) { panels_[size_t(panel)]->setText(text); }

void TStatusBar::SetFigure(const QString& text, const QString& tip)
{
    figure_->setText(text);
    figure_->setToolTip(tip);
    // Hiding the empty label gives its room back to the stretching panel.
    figure_->setVisible(!text.isEmpty());
}
