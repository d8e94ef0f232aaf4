#pragma once

// An application log for tests that keeps every line written to it, in
// order; traces and checks are not kept.

#include "client/shell/apploginterface.h"

#include <QString>
#include <QStringList>

namespace tolmarc::test {

class RecordingLog : public AppLogInterface
{
public:
    // withSource: each line is "message | source".
    explicit RecordingLog(bool withSource = false)
        : m_withSource(withSource)
    { }
    void setTrace(bool) override { }
    void trace(const QString &, const QString &) override { }
    void trace(const QString &) override { }
    bool trace() override { return false; }
    void write(const QString &message, const QString &source) override
    {
        lines.append(m_withSource ? message + QStringLiteral(" | ") + source : message);
    }
    void write(const QString &message) override { write(message, QString()); }
    bool check(bool condition, const QString &) override { return condition; }

    QStringList lines;

private:
    const bool m_withSource;
};

} // namespace tolmarc::test
