#pragma once
// Keeps the application's one current hint: that of the highlighted menu
// item, else of the enabled control under the pointer or its nearest
// enclosing control with a hint. Each change is handed to the hint handler.
// Installed on the application, so it sees the mouse moves of every window.
#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>

class QWidget;

class THintRouter : public QObject {
public:
    explicit THintRouter(std::function<void(const QString&)> onHint, QObject* parent = nullptr);

    // Works out the hint for the pointer at globalPos over widget (the
    // innermost widget there, enabled or not) and makes it current.
    void RouteAt(QWidget* widget, const QPoint& globalPos);
    // Makes a hint current; the handler runs when it differs from the last one.
    void SetCurrentHint(const QString& hint);
    const QString& CurrentHint() const { return current_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Schedule();
    void Recompute();

    std::function<void(const QString&)> onHint_;
    QString current_;
    bool pending_ = false;
    bool routing_ = false;
};
