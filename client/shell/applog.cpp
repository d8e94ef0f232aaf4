/*
 * Passes log texts on to the sink: the shorter write and trace overloads fill in an empty id and
 * the category and end in the three-argument forms, which test for the sink.
 */
#include "client/shell/applog.h"

#include "core/ifapplog.h"

namespace {
const QString kGui = QStringLiteral("Gui");
}

QAppLog::QAppLog(QObject *parent)
    : QObject(parent)
{ }

void QAppLog::setSink(IfAppLog *sink)
{
    m_sink = sink;
}

void QAppLog::setTrace(bool trace)
{
    if (m_sink)
        m_sink->setDebug(trace);
}

bool QAppLog::trace()
{
    return m_sink && m_sink->isDebug();
}

void QAppLog::write(const QString &message, const QString &id, const QString &address)
{
    if (m_sink)
        m_sink->log(message, id, address);
}

void QAppLog::write(const QString &message, const QString &id)
{
    write(message, id, kGui);
}

void QAppLog::write(const QString &message)
{
    write(message, QString(), kGui);
}

// The Latin-1 buffers are temporaries, so the pointers hold only until debug returns. Characters
// outside Latin-1 are lost here, whereas write hands the QString over whole.
void QAppLog::trace(const QString &message, const QString &id, const QString &address)
{
    if (m_sink)
        m_sink->debug(message.toLatin1().constData(), id.toLatin1().constData(),
            address.toLatin1().constData());
}

void QAppLog::trace(const QString &message, const QString &id)
{
    trace(message, id, kGui);
}

void QAppLog::trace(const QString &message)
{
    trace(message, QString(), kGui);
}

bool QAppLog::check(bool condition, const QString &message)
{
    if (!m_sink)
        return condition;
    return m_sink->check(condition, message.toLatin1().constData());
}
