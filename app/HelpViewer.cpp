#include "app/HelpViewer.h"

#include "dialogs/ScreenFit.h"
#include "platform/AppFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

QString HelpFilePath()
{
    QString beside = QFile::decodeName(QByteArray::fromStdString(ReplaceExtension(ExecutablePath(), ".HLP")));
    if (QFileInfo::exists(beside))
        return beside;
    const QFileInfo exe(QFile::decodeName(QByteArray::fromStdString(ExecutablePath())));
    const QString installed = QDir::cleanPath(exe.absolutePath() + "/../share/pairsift/pairsift.HLP");
    return QFileInfo::exists(installed) ? installed : beside;
}

QString HelpAnchor(int context)
{
    return context == 0 ? QStringLiteral("contents") : QStringLiteral("context-%1").arg(context);
}

THelpViewer::THelpViewer(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("HelpViewer");
    setWindowTitle("Pairsift Help");
    browser_ = new QTextBrowser(this);
    browser_->setObjectName("HelpBrowser");
    browser_->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    // About eighty characters by thirty lines of the help's font, less on a
    // small screen: the page scrolls.
    const QFontMetrics fm = browser_->fontMetrics();
    QSize size(80 * fm.averageCharWidth(), 30 * fm.lineSpacing());
    resize(SizeOnScreen(this, size));
}

void THelpViewer::keyPressEvent(QKeyEvent* event)
{
    // A window that only shows: Esc closes it, as it closes a dialog. The
    // page passes the keys it has no use for on to here.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool THelpViewer::ShowTopic(const QString& helpFile, const QString& anchor)
{
    QFile file(helpFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QUrl url = QUrl::fromLocalFile(QFileInfo(helpFile).absoluteFilePath());
    // The file's extension says nothing of its kind to the browser: it is HTML.
    if (browser_->source().adjusted(QUrl::RemoveFragment) != url) {
        browser_->setSource(url, QTextDocument::HtmlResource);
    }
    browser_->scrollToAnchor(anchor);
    show();
    raise();
    activateWindow();
    return true;
}
