/*
 * Stores hints and the hint-area mark as dynamic Qt properties on the objects themselves; an
 * object never given one reads back as an empty string or false.
 */
#include "dialogs/Hint.h"

#include <QObject>
#include <QWidget>
#include <QVariant>

namespace {
constexpr const char* kHintProperty = "pairsiftHint";
}

void SetHint(QObject* object, const QString& hint) { object->setProperty(kHintProperty, hint); }

QString HintOf(const QObject* object) { return object->property(kHintProperty).toString(); }

void SetHintArea(QWidget* widget) { widget->setProperty("pairsiftHintArea", true); }

bool IsHintArea(const QWidget* widget) { return widget->property("pairsiftHintArea").toBool(); }
