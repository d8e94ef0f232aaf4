#pragma once

// The shell's application log: a thin front of the core log that fixes the
// category "Gui" and hands trace texts over as Latin-1. Every operation does
// nothing (check returns its condition) until the sink is set.

#include "client/shell/apploginterface.h"

#include <QObject>

struct IfAppLog;

class QAppLog : public QObject, public AppLogInterface
{
    Q_OBJECT
    Q_INTERFACES(AppLogInterface)
    Q_CLASSINFO("ClassID", "{B2C9D38F-8345-4051-840E-438CB1FFB3FF}")
    Q_CLASSINFO("InterfaceID", "{D1BCD539-B52E-49fd-A9E0-4A63C4060B26}")
    Q_CLASSINFO("EventsID", "{AC48FF1C-18A9-4ec6-8FBA-A88A261EBCC8}")
    Q_CLASSINFO("ToSuperClass", "QAppLog")

public:
    explicit QAppLog(QObject *parent = nullptr);

    // The core log (not owned); set once by the shell root.
    void setSink(IfAppLog *sink);

    bool check(bool condition, const QString &message) override;

public slots:
    void setTrace(bool trace) override;
    bool trace() override;
    void write(const QString &message) override;
    void write(const QString &message, const QString &id) override;
    void trace(const QString &message) override;
    void trace(const QString &message, const QString &id) override;
    void write(const QString &message, const QString &id, const QString &address);
    void trace(const QString &message, const QString &id, const QString &address);

private:
    IfAppLog *m_sink = nullptr;
};
