#pragma once

// The outcome of an I/O or plug-in operation: a code (0 is success; other
// values are the operation's own, a command result code where there is one)
// and a text that can be shown to the operator as it stands.

#include <QString>

class QCoreResult
{
public:
    QCoreResult() = default;
    static QCoreResult success() { return QCoreResult(); }
    static QCoreResult failure(int code, const QString &text) { return QCoreResult(code, text); }

    bool ok() const { return m_code == 0; }
    explicit operator bool() const { return ok(); }
    int code() const { return m_code; }
    QString text() const { return m_text; }

private:
    QCoreResult(int code, const QString &text)
        : m_code(code)
        , m_text(text)
    { }

    int m_code = 0;
    QString m_text;
};
