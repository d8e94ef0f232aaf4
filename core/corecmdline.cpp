/*
 * Fills one hash table from the ini file and then from the argument list, and answers lookups from
 * it. Both steps store with insert, which replaces an earlier value, so their order in load()
 * decides which source wins.
 */
#include "core/corecmdline.h"

#include <QSettings>

QCoreCmdLine::QCoreCmdLine(const QString &folder, const QStringList &arguments)
    : m_folder(folder)
    , m_arguments(arguments)
{ }

QCoreCmdLine::~QCoreCmdLine() = default;

bool QCoreCmdLine::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfCmdLine>(this, id, out);
}

bool QCoreCmdLine::contains(const QString &name)
{
    return m_table.contains(name);
}

QVariant QCoreCmdLine::value(const QString &name, const QVariant &defaultValue)
{
    const auto it = m_table.constFind(name);
    return it == m_table.constEnd() ? defaultValue : it.value();
}

void QCoreCmdLine::load()
{
    loadIni();
    parseArguments();
}

void QCoreCmdLine::loadIni()
{
    QSettings ini(m_folder + QStringLiteral("/core.ini"), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("CORE"));
    const QStringList keys = ini.childKeys();
    for (const QString &key : keys)
        m_table.insert(key, ini.value(key));
}

void QCoreCmdLine::parseArguments()
{
    // For the arguments -port 80 -v, 80 goes under port, and v, still pending after the loop, gets
    // a null text. The flag is separate because a lone dash gives a pending name that is empty.
    QString pending;
    bool hasPending = false;
    for (int i = 1; i < m_arguments.size(); ++i) {
        const QString &argument = m_arguments.at(i);
        if (!argument.startsWith(QLatin1Char('-'))) {
            // A value without a preceding name goes under the empty name.
            m_table.insert(pending, argument);
            pending.clear();
            hasPending = false;
            continue;
        }
        if (hasPending)
            m_table.insert(pending, QVariant(QString()));
        // Only one dash is removed, so --v is stored as -v.
        pending = argument.mid(1);
        hasPending = true;
    }
    if (hasPending)
        m_table.insert(pending, QVariant(QString()));
}
