/*
 * Small helpers for widgets and their texts: moving a window back onto a screen, translating
 * strings known only at run time, and making unique names. They keep no state.
 */
#include "client/shell/widgethelpers.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QUuid>
#include <QWidget>

void keepWidgetOnScreen(QWidget *widget, QScreen *screen)
{
    if (!widget)
        return;
    QRect frame = widget->frameGeometry();
    // Without a given screen, the one under the frame's centre is used, then the primary one.
    if (!screen)
        screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    if (frame.bottom() > area.bottom())
        frame.moveBottom(area.bottom());
    // Checked after the bottom edge, so a frame taller than the screen ends with its top visible.
    if (frame.top() < area.top())
        frame.moveTop(area.top());
    if (frame.left() < area.left())
        frame.moveLeft(area.left());
    if (frame.right() > area.right())
        frame.moveRight(area.right());
    if (frame.topLeft() != widget->frameGeometry().topLeft())
        widget->move(frame.topLeft());
}

QString translateText(const QString &text, const char *context)
{
    const QByteArray utf8 = text.toUtf8();
    const QString translated = QCoreApplication::translate(context, utf8.constData());
    // translate() returns the source text when it finds no translation; the caller's own string is
    // then returned.
    return translated.toUtf8() == utf8 ? text : translated;
}

QString translateItemText(const QString &text)
{
    return translateText(text, "QObject");
}

QString createUniqueName(const QString &prefix)
{
    QString name
        = (prefix.isEmpty() ? QStringLiteral("_") : prefix) + QUuid::createUuid().toString();
    // The removals also apply to the prefix: "a-b" becomes "ab" followed by the 32 hex digits of
    // the UUID.
    name.remove(QLatin1Char('{'));
    name.remove(QLatin1Char('}'));
    name.remove(QLatin1Char('-'));
    return name;
}
