#pragma once

// Small helpers that many views share: keeping a window on its screen,
// translating texts that come from data, and making unique names.
//
// GUI thread only.

#include <QString>

class QScreen;
class QWidget;

// Moves the widget so that its frame lies on the screen given, else the one
// it is on (the primary screen when it is on none): up, then down, then
// right, then left. A window larger than the screen ends with its top and its
// right edge on the screen.
void keepWidgetOnScreen(QWidget *widget, QScreen *screen = nullptr);

// The translation of the text's UTF-8 form in the context; the text itself
// when the translation reads the same.
QString translateText(const QString &text, const char *context);
// The same in the context "QObject": the rule for texts of item documents.
QString translateItemText(const QString &text);

// The prefix ("_" when empty) and a new random UUID, without any "{", "}" or
// "-" (also none of the prefix's).
QString createUniqueName(const QString &prefix);
