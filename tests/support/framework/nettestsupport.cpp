/*
 * Drives a Python peer process for the network tests and supplies a hang guard, a frame builder
 * and a checksum. Peer output gathers in one buffer that is never trimmed: lines() and finish()
 * append to it, and the constructor's port lookup and waitForLine() read it through lines(), so a
 * line that arrived earlier still matches. Standard error stays separate and is read through
 * errors().
 */
#include "tests/support/framework/nettestsupport.h"

#include "tests/support/waitfor.h"

#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace nettest {

Q_IO_DEFINE_TYPE(QAddOne)
Q_IO_DEFINE_TYPE(QNote)

Peer::Peer(const QStringList &arguments, const char *script)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral(TOLMARC_PYTHON),
        QStringList {QStringLiteral(TOLMARC_SOURCE_DIR "/tests/peers/") + QLatin1String(script)}
            + arguments);
    if (!m_process.waitForStarted(10000))
        return;
    // Listening modes print their port first.
    const QString mode = arguments.value(0);
    const bool listens = mode == QLatin1String("server") || mode == QLatin1String("recorder")
        || mode == QLatin1String("proxy");
    // Skipping the five characters of the prefix turns "port 4711" into 4711; without such a line
    // the port stays 0.
    if (listens && waitForLine(QStringLiteral("port ")))
        m_port = quint16(lines().first().mid(5).toUInt());
}

Peer::~Peer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool Peer::writeLine(const QByteArray &line)
{
    if (m_process.write(line + '\n') != line.size() + 1)
        return false;
    return m_process.waitForBytesWritten(5000);
}

int Peer::finish(int timeoutMs)
{
    // A peer that ended while the test processed events is already finished,
    // and waitForFinished answers false for it.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
        return -1;
    if (m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    m_output += m_process.readAllStandardOutput();
    return m_process.exitCode();
}

QStringList Peer::lines()
{
    m_output += m_process.readAllStandardOutput();
    // Only whole lines: the rest of one that the peer is still writing
    // comes with a later read.
    QStringList result;
    // With no newline yet, lastIndexOf gives -1 and whole is 0, so no line is returned; "port
    // 5\nrea" gives 7 and holds back "rea".
    const int whole = m_output.lastIndexOf('\n') + 1;
    for (const QByteArray &line : m_output.left(whole).split('\n'))
        if (!line.isEmpty())
            result << QString::fromUtf8(line);
    return result;
}

bool Peer::waitForLine(const QString &prefix, int timeoutMs)
{
    return tolmarc::test::waitFor(
        [&] {
            m_process.waitForReadyRead(5);
            for (const QString &line : lines())
                if (line.startsWith(prefix))
                    return true;
            return false;
        },
        timeoutMs);
}

QString Peer::errors()
{
    return QString::fromUtf8(m_process.readAllStandardError());
}

bool returnsWithin(int timeoutMs, std::function<void()> body)
{
    // Shared with the detached thread, so the promise lives until both sides are done with it.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    std::thread([done, body = std::move(body)] {
        body();
        done->set_value();
    }).detach();
    if (returned.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready)
        return true;
    std::fprintf(stderr, "did not return within %d ms\n", timeoutMs);
    std::fflush(stderr);
    // _Exit skips destructors and exit handlers, which could otherwise run while the stuck body
    // still uses their objects.
    std::_Exit(1);
}

QByteArray frameBytes(qint32 type, const QByteArray &body)
{
    QByteArray out(8, '\0');
    qToLittleEndian<qint32>(type, out.data());
    // The length counts the body alone, without the 8 header bytes.
    qToLittleEndian<qint32>(qint32(body.size()), out.data() + 4);
    return out + body;
}

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= quint8(c);
        // The mask is all ones when the low bit is set and zero otherwise, which replaces a
        // branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

} // namespace nettest
