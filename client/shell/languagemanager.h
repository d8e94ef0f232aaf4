#pragma once

// The console's language: five languages by code and display name, the Qt
// translator and the console's own translator, both installed on the
// application at construction and reloaded from "<application folder>/lang/"
// whenever the language changes. The choice is kept in the local settings
// group "languageSettings", key "language". A translation file that is not
// there leaves that part untranslated; Qt's own texts then come from Qt's
// translations folder when it has them.
//
// GUI thread only.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTranslator>

class QCoreApplication;

class QLanguageManager
{
public:
    // translationsFolder: where the ".qm" files lie; empty: "lang" beside
    // the executable.
    explicit QLanguageManager(
        QCoreApplication *owner, const QString &translationsFolder = QString());
    ~QLanguageManager();
    QLanguageManager(const QLanguageManager &) = delete;
    QLanguageManager &operator=(const QLanguageManager &) = delete;

    // Loads the stored language; false when its code is not one of ours.
    bool init();
    // The display names, sorted.
    QStringList languageNames() const { return m_nameToCode.keys(); }
    QString currentLanguage() const { return m_current; }
    // A display name or a code; false for neither.
    bool setLanguage(const QString &text);

private:
    void load(const QString &code);

    QCoreApplication *const m_owner;
    const QString m_folder;
    QString m_current;
    QTranslator m_qtTranslator;
    QTranslator m_appTranslator;
    QMap<QString, QString> m_nameToCode;
    QMap<QString, QString> m_codeToName;
};
