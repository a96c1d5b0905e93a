#include "app/ToolbarPanel.h"

#include "app/FontSizes.h"
#include "app/Pictures.h"
#include "dialogs/Hint.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

TToolbarPanel::TToolbarPanel(TCommandTable& commands, const std::vector<TToolButtonSpec>& buttons,
                             const QFontMetrics& fm, QWidget* parent)
    : QFrame(parent)
{
    setObjectName("pnlToolbar");
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMouseTracking(true);
    SetHintArea(this);
    // A 25-pixel button around an 18-pixel glyph, 4 pixels from the panel's
    // edges and 15 between groups, at the designed font; more at a larger one.
    const int glyph = GlyphSizeFor(fm);
    const int side = glyph + (7 * glyph + kGlyphSize / 2) / kGlyphSize;
    const int edge = (4 * glyph + kGlyphSize / 2) / kGlyphSize;
    const int groupGap = (13 * glyph + kGlyphSize / 2) / kGlyphSize;
    auto* tools = new QHBoxLayout(this);
    tools->setContentsMargins(edge, edge, edge, edge);
    tools->setSpacing(2);
    for (const TToolButtonSpec& spec : buttons) {
        if (!spec.Command) {
            tools->addSpacing(groupGap);
            continue;
        }
        auto* b = new QToolButton(this);
        b->setObjectName(spec.Name);
        b->setFixedSize(side, side);
        b->setIcon(GlyphIcon(spec.Glyph, glyph));
        b->setIconSize(QSize(glyph, glyph));
        b->setFocusPolicy(Qt::NoFocus);
        const QString hint = QString::fromUtf8(spec.Hint);
        SetHint(b, HintFor(THintLine::Main, hint));
        // A button showing only a picture says what it does where the pointer
        // is, as well as on the status line, and to screen readers.
        b->setToolTip(hint);
        b->setAccessibleName(hint);
        tools->addWidget(b);
        commands.AttachButton(spec.Command, b);
        if (spec.HintWhenDisabled)
            hintedWhenDisabled_.push_back(b);
    }
    // The folders the next scan searches, in the toolbar's free room.
    tools->addSpacing(groupGap);
    folders_ = new QLabel(this);
    folders_->setObjectName("pnlFolders");
    folders_->setTextFormat(Qt::PlainText);
    folders_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    tools->addWidget(folders_, 1);
}

void TToolbarPanel::SetFolders(const QString& text, const QString& tip)
{
    folders_->setText(text);
    folders_->setToolTip(tip);
}

void TToolbarPanel::mouseMoveEvent(QMouseEvent* event)
{
    // Disabled buttons get no mouse moves; the panel shows their hints for them.
    QString hint;
    const QPoint pos = event->position().toPoint();
    for (QToolButton* b : hintedWhenDisabled_)
        if (b->geometry().contains(pos)) {
            hint = HintOf(b);
            break;
        }
    SetHint(this, hint);
    QFrame::mouseMoveEvent(event);
}
