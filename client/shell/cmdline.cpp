/*
 * Collects the console's options by name in one table and answers queries from it. load reads the
 * ini file first and the command line second; since an insert replaces an earlier value, the
 * command line wins. value falls back to the caller's default, option to the one from
 * shellOptionDefault. Ini and command line values generally arrive as text while the built-in
 * defaults are typed, so callers convert the result.
 */
#include "client/shell/cmdline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

QCmdLine::QCmdLine(QObject *parent)
    : QObject(parent)
{ }

void QCmdLine::load()
{
    loadIniFile(QCoreApplication::applicationDirPath());
    parseArguments(QCoreApplication::arguments());
}

void QCmdLine::loadIniFile(const QString &folder)
{
    const QString path = folder + QStringLiteral("/kiv.ini");
    if (!QFile::exists(path))
        return;
    QSettings ini(path, QSettings::IniFormat);
    ini.setFallbacksEnabled(false);
    ini.beginGroup(QStringLiteral("KIV"));
    // Only keys directly in the group are listed; keys of nested groups are left out.
    const QStringList keys = ini.childKeys();
    for (const QString &key : keys)
        m_options.insert(key, ini.value(key));
    ini.endGroup();
}

// An argument with a leading dash opens an option, and the next one without a dash becomes its
// value. For "-presets 12 -kiv.emap" the loop stores presets = "12" and the line after it stores
// kiv.emap with an empty text.
void QCmdLine::parseArguments(const QStringList &arguments)
{
    QString pending;
    bool hasPending = false;
    // Starts at 1 because argument 0 is the program itself.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument.startsWith(QLatin1Char('-'))) {
            // Two dashed arguments in a row: the first had no value but is still entered, so value
            // finds it and does not return the default. A value therefore cannot begin with a
            // dash.
            if (hasPending)
                m_options.insert(pending, QString(""));
            pending = argument.mid(1);
            hasPending = true;
        } else {
            // An argument that follows no option goes under the empty name; of several such
            // arguments the last one stays.
            m_options.insert(hasPending ? pending : QString(), argument);
            pending.clear();
            hasPending = false;
        }
    }
    if (hasPending)
        m_options.insert(pending, QString(""));
}

QHash<QString, QVariant> QCmdLine::options() const
{
    return m_options;
}

QVariant QCmdLine::value(const QString &name, const QVariant &defaultValue) const
{
    const auto it = m_options.constFind(name);
    return it == m_options.constEnd() ? defaultValue : it.value();
}

QVariant QCmdLine::option(const QString &name) const
{
    return value(name, shellOptionDefault(name));
}

// Depends on the application name, which must be set before the first use. With home /home/op and
// the name kiv it gives /home/op/kiv/gui.
QString defaultSettingsPath()
{
    return QDir::homePath() + QLatin1Char('/') + QCoreApplication::applicationName()
        + QStringLiteral("/gui");
}

QVariant shellOptionDefault(const QString &name)
{
    // Built once, on the first call; the two path defaults below are worked out on each call
    // instead, so they follow the current application name.
    static const QHash<QString, QVariant> fixed {
        {QStringLiteral("kiv.style"), QString()},
        {QStringLiteral("kiv.emap"), false},
        {QStringLiteral("serverManager.localPort"), 1555},
        // The password of the local configuration login, which the server's
        // local-password setting matches.
        {QStringLiteral("serverManager.localPassword"), QStringLiteral("trimbelvax")},
        // The address book's sample entry: none unless an id and a host are set.
        {QStringLiteral("sampleServerId"), QString()},
        {QStringLiteral("sampleServerHost"), QString()},
        {QStringLiteral("sampleServerLogin"), QString()},
        {QStringLiteral("sampleServerPassword"), QString()},
        {QStringLiteral("sampleServerDescription"), QString()},
        {QStringLiteral("logMaxLines"), 500},
        {QStringLiteral("refreshInterval"), 17},
        {QStringLiteral("video.multipleThreads"), true},
        {QStringLiteral("video.threadPriority"), 3},
        {QStringLiteral("showInputContexInfo"), true},
        {QStringLiteral("presets"), 10},
        {QStringLiteral("layouts.defaultStream"), 0},
        {QStringLiteral("archive.previewDelay"), 2000},
        {QStringLiteral("archive.previewQuality"), -1},
        {QStringLiteral("archive.previewCx"), 500},
        {QStringLiteral("archive.previewCy"), 400},
        {QStringLiteral("dvrEvents.recentListSize"), 500},
        {QStringLiteral("pelk.listView"), true},
        {QStringLiteral("pos.imageWidth"), 230},
        {QStringLiteral("pos.imageHeight"), 230},
        {QStringLiteral("pos.timeOffset"), qint64(0)},
    };
    if (name == QLatin1String("settings_path"))
        return defaultSettingsPath();
    if (name == QLatin1String("pos.imagesPath"))
        return QDir::homePath() + QLatin1Char('/') + QCoreApplication::applicationName()
            + QStringLiteral("/posImages");
    // An unknown name gives an invalid QVariant, which converts to 0, false or an empty text.
    return fixed.value(name);
}
