/*
 * Decodes a path's raw bytes to text and hands it to the desktop, or to g_opener while one is set.
 * Opening a file goes straight to QDesktopServices; showing one first runs dbus-send, and opens
 * the containing folder if that fails. The calling thread waits for dbus-send to end.
 */
#include "app/FileOpener.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {

std::function<bool(TOpenKind, const QString&)> g_opener;

// A file manager that does not answer by then is taken to be missing.
constexpr int kShowItemsMilliseconds = 3000;

QString Decoded(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

bool AskFileManager(const QString& path)
{
    // dbus-send splits array items at commas, so a comma in the path is
    // sent percent-encoded; a file URL means the same either way.
    QString url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    url.replace(QLatin1Char(','), QLatin1String("%2C"));
    QProcess send;
    // With --print-reply the program waits for the service's answer, so its exit code tells
    // whether the call worked.
    send.start(QStringLiteral("dbus-send"),
               {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=org.freedesktop.FileManager1"), QStringLiteral("--type=method_call"),
                QStringLiteral("/org/freedesktop/FileManager1"),
                QStringLiteral("org.freedesktop.FileManager1.ShowItems"), QStringLiteral("array:string:") + url,
                QStringLiteral("string:")});
    if (!send.waitForStarted(kShowItemsMilliseconds))
        return false;
    // Each wait has its own limit, so start, answer and the wait after kill can together take up
    // to 9 seconds.
    if (!send.waitForFinished(kShowItemsMilliseconds)) {
        send.kill();
        send.waitForFinished(kShowItemsMilliseconds);
        return false;
    }
    // The exit code means something only after a normal exit, so a crash counts as failure.
    return send.exitStatus() == QProcess::NormalExit && send.exitCode() == 0;
}

}  // namespace

bool OpenWithDefaultApp(const std::string& path)
{
    const QString text = Decoded(path);
    if (g_opener)
        return g_opener(TOpenKind::File, text);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(text));
}

bool ShowInFileManager(const std::string& path)
{
    const QString text = Decoded(path);
    if (g_opener)
        return g_opener(TOpenKind::ContainingFolder, text);
    if (AskFileManager(text))
        return true;
    // The file's name is dropped: for /a/b.txt the folder /a is opened.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(text).absolutePath()));
}

void SetOpenerForTesting(std::function<bool(TOpenKind, const QString&)> opener) { g_opener = std::move(opener); }
