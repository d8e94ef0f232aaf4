#pragma once

// The shell's option table (see CmdLineInterface). load reads "kiv.ini" beside
// the executable (group "KIV"), then the process arguments; an option on the
// command line replaces the ini file's value of the same name.

#include "client/shell/cmdlineinterface.h"

#include <QObject>

class QCmdLine : public QObject, public CmdLineInterface
{
    Q_OBJECT

public:
    explicit QCmdLine(QObject *parent = nullptr);

    // loadIniFile of the executable's folder, then parseArguments of the
    // process arguments. Called once, right after construction.
    void load();
    // Stores every key of group "KIV" of folder + "/kiv.ini"; a missing file
    // stores nothing.
    void loadIniFile(const QString &folder);
    // Walks the arguments from the second one: "-name" names an option (a
    // name still pending gets the empty text), any other argument is the
    // value of the pending name (of the empty name when none is pending). A
    // name pending after the last argument gets the empty text.
    void parseArguments(const QStringList &arguments);

    QHash<QString, QVariant> options() const override;
    QVariant value(const QString &name, const QVariant &defaultValue = QVariant()) const override;

    // The value of an option of the shell's table with the table's default
    // (shellOptionDefault).
    QVariant option(const QString &name) const;

private:
    QHash<QString, QVariant> m_options;
};

// The defaults of the shell's option table; an invalid variant for a name
// that is not in the table or has no default (the presence switches).
QVariant shellOptionDefault(const QString &name);
// The home folder, "/", the application name and "/gui".
QString defaultSettingsPath();
