/*
 * Keeps two translators in step with one chosen language and stores that choice in the local
 * settings. The constructor fills two opposite maps between code and display name and installs the
 * translators still empty. After that init loads the stored language and setLanguage switches to
 * another; both end in load, which refills the installed translators in place.
 */
#include "client/shell/languagemanager.h"

#include "client/shell/settingslocal.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace {

const char kGroup[] = "languageSettings";
const char kKey[] = "language";

} // namespace

QLanguageManager::QLanguageManager(QCoreApplication *owner, const QString &translationsFolder)
    : m_owner(owner)
    , m_folder(translationsFolder.isEmpty()
              ? QCoreApplication::applicationDirPath() + QStringLiteral("/lang/")
              : translationsFolder + QLatin1Char('/'))
{
    const struct
    {
        const char *code;
        const char *name;
    } languages[] = {
        {"pl", "Polski"},
        {"ru", "Russian"},
        {"it", "Italiano"},
        {"zh", "Chinese"},
        {"en", "English (US)"},
    };
    for (const auto &language : languages) {
        m_nameToCode.insert(QString::fromUtf8(language.name), QLatin1String(language.code));
        m_codeToName.insert(QLatin1String(language.code), QString::fromUtf8(language.name));
    }
    if (m_owner) {
        m_owner->installTranslator(&m_qtTranslator);
        // Qt asks the translator installed last first, so the console's own texts win over Qt's.
        m_owner->installTranslator(&m_appTranslator);
    }
}

QLanguageManager::~QLanguageManager()
{
    // The application is used once more here, so it must outlive this object.
    if (m_owner) {
        m_owner->removeTranslator(&m_appTranslator);
        m_owner->removeTranslator(&m_qtTranslator);
    }
}

bool QLanguageManager::init()
{
    const QString code = QSettingsLocal(QLatin1String(kGroup))
                             .value(QLatin1String(kKey), QStringLiteral("en"))
                             .toString();
    // Only a code is accepted here, not a display name. On false nothing is loaded and the current
    // language stays as it was.
    if (!m_codeToName.contains(code))
        return false;
    m_current = m_codeToName.value(code);
    load(code);
    return true;
}

bool QLanguageManager::setLanguage(const QString &text)
{
    // Names are tried before codes: "Polski" and "pl" both make "Polski" current and store "pl".
    // Unknown text returns before anything is changed or stored.
    QString code;
    if (m_nameToCode.contains(text)) {
        m_current = text;
        code = m_nameToCode.value(text);
    } else if (m_codeToName.contains(text)) {
        m_current = m_codeToName.value(text);
        code = text;
    } else {
        return false;
    }
    QSettingsLocal(QLatin1String(kGroup)).setValue(QLatin1String(kKey), code);
    load(code);
    return true;
}

void QLanguageManager::load(const QString &code)
{
    // Loading a translator again sends the application a language change,
    // which is how open windows retranslate themselves.
    const QString qtFile = QStringLiteral("qt_") + code;
    if (!m_qtTranslator.load(qtFile, m_folder))
        m_qtTranslator.load(qtFile, QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    m_appTranslator.load(QStringLiteral("kiv_") + code, m_folder);
}
