#pragma once

// The option table of a program (see IfCmdLine). Owned by the application
// object, which builds it first thing and calls load() once; afterwards it is
// only read, from any thread, without a lock.

#include "core/ifcmdline.h"

#include <QHash>
#include <QStringList>

class QCoreCmdLine : public IfCmdLine
{
public:
    // folder: the folder of the executable ("/core.ini" is read from there);
    // arguments: the program's argument list as given, the program first.
    QCoreCmdLine(const QString &folder, const QStringList &arguments);
    ~QCoreCmdLine() override;
    QCoreCmdLine(const QCoreCmdLine &) = delete;
    QCoreCmdLine &operator=(const QCoreCmdLine &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    bool contains(const QString &name) override;
    // A stored text that is not a number converts to 0 when the caller asks
    // for a number.
    QVariant value(const QString &name, const QVariant &defaultValue = QVariant()) override;

    // loadIni, then parseArguments: the command line overrides the file.
    void load();
    // Every key of group "CORE" of "<folder>/core.ini"; a missing file gives none.
    void loadIni();
    // "-name value" pairs; a name without value holds a null text, a value
    // without a name goes under the empty name.
    void parseArguments();

private:
    QString m_folder;
    QStringList m_arguments;
    QHash<QString, QVariant> m_table;
};
