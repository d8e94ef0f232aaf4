/*
 * Loads up to four named style sheets into a table at construction and puts one of them on the
 * whole application. Construction comes first, then init(), which applies a forced style or else
 * the stored one. Later changes go through setStyle(), which needs a name in the table and no
 * forced style.
 */
#include "client/shell/stylemanager.h"

#include "client/shell/cmdlineinterface.h"
#include "client/shell/settingslocal.h"

#include <QApplication>
#include <QFile>

// Q_INIT_RESOURCE must not stand in a namespace.
static void registerStyleResources()
{
    // Makes the ":/data" paths readable even when the resources are linked in from a static
    // library, where they do not register themselves.
    Q_INIT_RESOURCE(shellstyles);
}

namespace {

const char kGroup[] = "styleSettings";
const char kKey[] = "styleSheet";

bool readSheet(const QString &path, QString *text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    *text = QString::fromUtf8(file.readAll());
    return true;
}

} // namespace

QStyleManager::QStyleManager(QApplication *application, const QString &stylesFolder)
    : m_application(application)
{
    registerStyleResources();
    const QString folder = stylesFolder.isEmpty()
        ? QCoreApplication::applicationDirPath() + QStringLiteral("/styles")
        : stylesFolder;
    const struct
    {
        const char *name;
        QString path;
    } sources[] = {
        {"oem", QStringLiteral(":/data/oem_style.qss")},
        {"default", QStringLiteral(":/data/default_style.qss")},
        {"win", folder + QStringLiteral("/win_style.qss")},
        {"kiv", folder + QStringLiteral("/kiv_style.qss")},
    };
    for (const auto &source : sources) {
        QString text;
        // A sheet that cannot be read gets no entry, so hasStyle() and setStyle() treat its name
        // as unknown.
        if (readSheet(source.path, &text))
            m_sheets.insert(QLatin1String(source.name), text);
    }
}

bool QStyleManager::init(CmdLineInterface *options)
{
    m_forced = options ? options->value(QStringLiteral("kiv.style")).toString() : QString();
    if (!m_forced.isEmpty()) {
        apply(m_sheets.value(m_forced));
        return true;
    }
    const QString stored
        = QSettingsLocal(QLatin1String(kGroup)).value(QLatin1String(kKey)).toString();
    // The fallback is applied without being stored: with "win" stored but its file missing, the
    // default sheet shows and "win" stays in the settings for the next start.
    if (!m_sheets.contains(stored) || !setStyle(stored))
        apply(m_sheets.value(QStringLiteral("default")));
    return true;
}

bool QStyleManager::setStyle(const QString &name)
{
    if (!m_forced.isEmpty() || !m_sheets.contains(name))
        return false;
    QSettingsLocal(QLatin1String(kGroup)).setValue(QLatin1String(kKey), name);
    apply(m_sheets.value(name));
    m_current = name;
    return true;
}

void QStyleManager::apply(const QString &sheet)
{
    if (m_application)
        m_application->setStyleSheet(sheet);
}
