#pragma once

// Views registered under the names the configuration window and the wizard
// create: each records its creations (by full name) and the apply() signals
// of its parent that reached it.

#include "client/shell/factoryinterfaces.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/viewmanager.h"

#include <QStringList>
#include <QWidget>

class StandInView : public QWidget
{
    Q_OBJECT

public:
    StandInView(QWidget *parent, const QString &name, QStringList *log)
        : QWidget(parent)
        , m_name(name)
        , m_log(log)
    {
        setObjectName(name);
        log->append("create " + name);
        if (parent && parent->metaObject()->indexOfSignal("apply()") >= 0)
            connect(parent, SIGNAL(apply()), this, SLOT(onApply()));
    }
    ~StandInView() override { m_log->append("delete " + m_name); }

public slots:
    void onApply() { m_log->append("apply " + m_name); }

private:
    const QString m_name;
    QStringList *const m_log;
};

class StandInFactory : public ViewFactoryInterface
{
public:
    explicit StandInFactory(QStringList *log)
        : m_log(log)
    { }
    bool hasFlags(int) override { return true; }
    QWidget *create(QWidget *parent, const QString &name, LocalSettingsInterface *local,
        GlobalSettingsInterface *global, const QHash<QString, QVariant> &) override
    {
        delete local;
        delete global;
        return new StandInView(parent, name, m_log);
    }

private:
    QStringList *const m_log;
};

// Registers stand-ins for the names (a name already taken keeps its view);
// the factories registered, by name.
inline QHash<QString, ViewFactoryInterface *> registerStandIns(
    ViewManagerInterface *views, const QStringList &names, QStringList *log)
{
    QHash<QString, ViewFactoryInterface *> registered;
    for (const QString &name : names) {
        auto *factory = new StandInFactory(log);
        if (views->registerView(name, QString(), QString(), QString(), factory))
            registered.insert(name, factory);
        else
            delete factory;
    }
    return registered;
}
