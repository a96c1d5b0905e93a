#pragma once
// The help window: the program's HTML help file shown in a browser pane,
// opened at its contents or at a context topic.
#include <QString>
#include <QWidget>

class QTextBrowser;

// The help file beside the executable (its path with ".HLP"), else the
// installed one under share/pairsift; the first when neither exists.
QString HelpFilePath();
// The anchor of a help context: 0 the contents, 1 the options, 6 the exclusions.
QString HelpAnchor(int context);

class THelpViewer : public QWidget {
public:
    explicit THelpViewer(QWidget* parent = nullptr);
    // Shows the topic; false when the help file cannot be read.
    bool ShowTopic(const QString& helpFile, const QString& anchor);
    QTextBrowser* Browser() const { return browser_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTextBrowser* browser_;
};
