#pragma once

// Pictures that a test keeps when asked: with the environment variable
// TOLMARC_SCREENSHOTS naming a folder, each call writes "<name>.png" there
// (the folder is made when missing); without it, nothing is written. So a
// developer sees what a user would see by running a test with the variable
// set, and CI writes nothing.

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>

namespace tolmarc::test {

// The folder named by TOLMARC_SCREENSHOTS, or empty.
inline QString screenshotFolder()
{
    return qEnvironmentVariable("TOLMARC_SCREENSHOTS");
}

// Writes the picture as <folder>/<name>.png; false when nothing was asked for
// or the file could not be written.
inline bool keepPicture(const QPixmap &picture, const QString &name)
{
    const QString folder = screenshotFolder();
    if (folder.isEmpty() || picture.isNull() || !QDir().mkpath(folder))
        return false;
    return picture.save(QDir(folder).filePath(name + QStringLiteral(".png")), "PNG");
}

// The widget as drawn (its children included).
inline bool keepScreenshot(QWidget *widget, const QString &name)
{
    return widget && keepPicture(widget->grab(), name);
}

// The whole primary screen, every window on it as the X server shows them
// (under scripts/with-xvfb; the offscreen platform has no screen contents).
inline bool keepScreenScreenshot(const QString &name)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen && keepPicture(screen->grabWindow(0), name);
}

} // namespace tolmarc::test
