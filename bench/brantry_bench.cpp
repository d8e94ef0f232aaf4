// The test tool's notification stream: 10,000 parts of 1 KiB, each as one
// chunk of the stream reply, read by QTestCoreHttp::monitorRead into its
// 500-paragraph monitor view, against a bare QPlainTextEdit with the same
// block limit fed the same chunks.
//
// Printed at the end: CPU time per part on both paths, the ratio of the bare
// path's time to ours (the aim is 0.8 or more), and the paragraphs each view
// holds afterwards (bounded by the limit, so memory stays bounded).

#include "client/window/kiv.h"
#include "core/app.h"
#include "tests/support/client/window/kivfixture.h"
#include "testtool/testcorehttp.h"
#include "testtool/testtoolgroups.h"

#include <QApplication>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kParts = 10000;
constexpr int kPartBytes = 1024;
constexpr int kEventsEvery = 100;

std::map<std::string, double> g_nsPerPart;
QTestCoreHttp *g_window = nullptr;
QPlainTextEdit *g_bare = nullptr;
QByteArray g_part;

double cpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// One part of the server's multipart stream, as it writes a notification:
// boundary, headers, an indented XML body, padded to 1 KiB.
QByteArray streamPart()
{
    QByteArray body = "<DvrEventNotifyData>\n    <dvrId>tolmarc</dvrId>\n    <channel>0</channel>\n"
                      "    <eventType>1100</eventType>\n    <text>SmtpSetConfiguration</text>\n";
    const QByteArray head = "--msgBoundary\r\nContent-type: application/xml; charset=utf-8\r\n"
                            "Content-length: 0000\r\n\r\n";
    const QByteArray tail = "</DvrEventNotifyData>\n\r\n";
    const QByteArray line = "    <detail>0123456789abcdef0123456789abcdef</detail>\n";
    while (head.size() + body.size() + line.size() + tail.size() <= kPartBytes)
        body += line;
    body += QByteArray(kPartBytes - head.size() - body.size() - tail.size() - 1, ' ') + '\n';
    body += tail.left(tail.size() - 2);
    QByteArray part = head + body + "\r\n";
    const QByteArray length = QByteArray::number(body.size()).rightJustified(4, '0');
    part.replace("0000", length);
    return part;
}

// A stream reply that hands out one chunk per readyRead, as the network does.
class ChunkReply : public QNetworkReply
{
public:
    ChunkReply() { setOpenMode(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    void abort() override { }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        return m_data.size() - m_position + QNetworkReply::bytesAvailable();
    }
    void feed(const QByteArray &chunk)
    {
        m_data = chunk;
        m_position = 0;
        emit readyRead();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, qint64(m_data.size() - m_position));
        std::memcpy(data, m_data.constData() + m_position, size_t(count));
        m_position += count;
        return count;
    }

private:
    QByteArray m_data;
    qint64 m_position = 0;
};

double runStream(ChunkReply &reply)
{
    const double start = cpuNs();
    for (int i = 0; i < kParts; ++i) {
        reply.feed(g_part);
        if (i % kEventsEvery == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    return (cpuNs() - start) / kParts;
}

double runBare()
{
    const double start = cpuNs();
    for (int i = 0; i < kParts; ++i) {
        g_bare->appendPlainText(QString::fromUtf8(g_part));
        if (i % kEventsEvery == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    return (cpuNs() - start) / kParts;
}

void BM_MonitorRead(benchmark::State &state)
{
    // The window takes the reply over and deletes it when done.
    auto *reply = new ChunkReply;
    g_window->followStream(reply);
    double ns = 0;
    for (auto _ : state)
        ns += runStream(*reply);
    g_nsPerPart["window"] = ns / double(state.iterations());
}

void BM_BarePlainTextEdit(benchmark::State &state)
{
    double ns = 0;
    for (auto _ : state)
        ns += runBare();
    g_nsPerPart["bare"] = ns / double(state.iterations());
}

} // namespace

BENCHMARK(BM_MonitorRead)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePlainTextEdit)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_part = streamPart();
    if (g_part.size() != kPartBytes) {
        std::fprintf(stderr, "part of %d bytes\n", int(g_part.size()));
        return 1;
    }
    auto shell = std::make_unique<tolmarc::test::KivFixture>();
    registerTestToolMessages(shell->app().ioManager());
    auto window = std::make_unique<QTestCoreHttp>(&shell->shell());
    window->form().tabWidget->setCurrentIndex(1);
    window->show();
    // The bare reference at the monitor view's size.
    QPlainTextEdit bare;
    bare.setReadOnly(true);
    bare.setMaximumBlockCount(QTestCoreHttp::kMonitorParagraphs);
    QCoreApplication::processEvents();
    bare.resize(window->form().monitorTextEdit->size());
    bare.show();
    QCoreApplication::processEvents();
    g_window = window.get();
    g_bare = &bare;

    benchmark::RunSpecifiedBenchmarks();
    const double ours = g_nsPerPart["window"];
    const double reference = g_nsPerPart["bare"];
    std::printf("cpu per 1 KiB part through monitorRead: %.0f ns\n", ours);
    std::printf("cpu per 1 KiB part into a bare QPlainTextEdit: %.0f ns\n", reference);
    if (ours > 0 && reference > 0)
        std::printf(
            "ratio %-46s %.2f\n", "bare time / monitorRead time (aim >= 0.8)", reference / ours);
    std::printf("paragraphs held: monitor view %d, bare %d (limit %d)\n",
        window->form().monitorTextEdit->document()->blockCount(), bare.document()->blockCount(),
        QTestCoreHttp::kMonitorParagraphs);
    window.reset();
    QCoreApplication::processEvents();
    return 0;
}
