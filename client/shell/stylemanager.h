#pragma once

// The console's visual style: a table of style sheets by name, one applied to
// the whole application. "oem" and "default" are compiled in, "win" (offered
// as "Light") and "kiv" ("Dark") are read from "<application folder>/styles/".
// A style forced by the option kiv.style is applied at start and cannot be
// changed; otherwise the user's choice is kept in the local settings group
// "styleSettings", key "styleSheet".
//
// GUI thread only.

#include <QHash>
#include <QString>

class CmdLineInterface;
class QApplication;

class QStyleManager
{
public:
    // stylesFolder: where "win_style.qss" and "kiv_style.qss" lie; empty:
    // "styles" beside the executable.
    explicit QStyleManager(QApplication *application, const QString &stylesFolder = QString());
    QStyleManager(const QStyleManager &) = delete;
    QStyleManager &operator=(const QStyleManager &) = delete;

    // Applies the forced or the stored style; always true.
    bool init(CmdLineInterface *options);
    // False while a style is forced or for a name not in the table.
    bool setStyle(const QString &name);
    bool isKivStyle() const { return m_current == QLatin1String("kiv"); }

    QString currentStyle() const { return m_current; }
    bool hasStyle(const QString &name) const { return m_sheets.contains(name); }
    QString styleSheet(const QString &name) const { return m_sheets.value(name); }

private:
    void apply(const QString &sheet);

    QApplication *const m_application;
    QString m_forced;
    QString m_current;
    QHash<QString, QString> m_sheets;
};
