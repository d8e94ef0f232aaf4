// The server console's pane fed as a busy server feeds it: polls of 500 new
// log lines each (10,000 lines per second at one poll a second), each line a
// formatted server log line with its line ending, answered by the console
// object and taken through the pane's completion handler into the pane with
// "logMaxLines" 500; against appendPlainText of the same lines (their line
// endings already removed) into a bare QPlainTextEdit with the same maximum
// block count.
//
// Printed at the end: CPU time per line on both paths, the ratio of the bare
// path's time to the pane's (the aim is 0.8 or more), the same against a bare
// edit given each poll's lines as one text (as the pane appends them), and
// the pane's
// paragraphs, characters and the process's resident memory after 10 and
// after 100 polls (flat when the pane holds its limit).

#include "client/plugins/tolmarc/kivplugintolmarc.h"
#include "client/plugins/tolmarc/tolmarcconsoleview.h"
#include "client/shell/viewmanager.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifmsg.h"
#include "framework/cmd.h"
#include "messages/tolmarc_messages/tolmarcmessages.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kLinesPerPoll = 500;
constexpr int kPolls = 20;

std::map<std::string, double> g_nsPerLine;
QTolmarcConsoleView *g_pane = nullptr;
QPlainTextEdit *g_bare = nullptr;
int g_served = 0; // lines the console object has produced so far

double cpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

QString logLine(int n)
{
    return QStringLiteral("10:15:%1 02.03.2026 | 127.0.0.1      | CmdServer       | Command "
                          "'NetGetLoggedUsers', result code is 1 (line %2)\r\n")
        .arg(n % 60, 2, 10, QLatin1Char('0'))
        .arg(n);
}

// The console object: each poll gets the next 500 lines.
void answer(IfMsgBase *item)
{
    auto *command = static_cast<IfCmd *>(item);
    if (item->interfaceId() != IfTmeConsoleGetLastEntries::kId) {
        command->setResult(false);
        return;
    }
    QTmeLastEntriesRes &response = *qCmdResponse<QTmeConsoleGetLastEntries>(command);
    for (int i = 0; i < kLinesPerPoll; ++i)
        response.entries.append(logLine(g_served + i));
    g_served += kLinesPerPoll;
    response.currentLine = g_served;
    command->setResult(true);
}

// One poll through the pane; the answer is made outside the measured time.
double pollOnce()
{
    const int before = g_pane->currentLine();
    g_pane->getLastEntries();
    double ns = 0;
    while (g_pane->currentLine() == before) {
        const double start = cpuNs();
        QCoreApplication::processEvents();
        ns += cpuNs() - start;
    }
    return ns;
}

void BM_ConsolePane(benchmark::State &state)
{
    double ns = 0;
    for (auto _ : state)
        for (int poll = 0; poll < kPolls; ++poll)
            ns += pollOnce();
    g_nsPerLine["pane"] = ns / double(state.iterations()) / (kPolls * kLinesPerPoll);
}

void BM_BarePlainTextEdit(benchmark::State &state)
{
    double ns = 0;
    for (auto _ : state) {
        for (int poll = 0; poll < kPolls; ++poll) {
            QStringList lines;
            for (int i = 0; i < kLinesPerPoll; ++i) {
                QString line = logLine(poll * kLinesPerPoll + i);
                line.chop(2);
                lines.append(line);
            }
            const double start = cpuNs();
            for (const QString &line : lines)
                g_bare->appendPlainText(line);
            QCoreApplication::processEvents();
            ns += cpuNs() - start;
        }
    }
    g_nsPerLine["bare"] = ns / double(state.iterations()) / (kPolls * kLinesPerPoll);
}

// The same lines joined into one text per poll, as the pane appends them:
// what the pane's own path costs beyond the append.
void BM_BareJoinedAppend(benchmark::State &state)
{
    double ns = 0;
    for (auto _ : state) {
        for (int poll = 0; poll < kPolls; ++poll) {
            QStringList lines;
            for (int i = 0; i < kLinesPerPoll; ++i) {
                QString line = logLine(poll * kLinesPerPoll + i);
                line.chop(2);
                lines.append(line);
            }
            const double start = cpuNs();
            g_bare->appendPlainText(lines.join(QLatin1Char('\n')));
            QCoreApplication::processEvents();
            ns += cpuNs() - start;
        }
    }
    g_nsPerLine["joined"] = ns / double(state.iterations()) / (kPolls * kLinesPerPoll);
}

long residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

} // namespace

BENCHMARK(BM_ConsolePane)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePlainTextEdit)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareJoinedAppend)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto shell = std::make_unique<tolmarc::test::KivFixture>(QStringList {"-logMaxLines", "500"});
    QKivPluginTolmarc plugin;
    plugin.initialize(QString(), &shell->shell());
    tolmarc::test::ServedObject console(
        &shell->app(), QStringLiteral("object.console..tolmarc"), &answer);
    std::unique_ptr<QTolmarcConsoleView> pane(qobject_cast<QTolmarcConsoleView *>(
        shell->shell().viewManager()->createView(nullptr, "TmeConsoleView", nullptr, nullptr, {})));
    if (!pane) {
        std::fprintf(stderr, "no console view\n");
        return 1;
    }
    // The polls are driven here, not by the pane's timer.
    pane->setPollInterval(3600000);
    pane->resize(900, 600);
    pane->show();
    QPlainTextEdit bare;
    bare.setReadOnly(true);
    bare.setMaximumBlockCount(pane->maxLines());
    bare.setFont(pane->font());
    bare.setLineWrapMode(QPlainTextEdit::NoWrap);
    bare.resize(pane->size());
    bare.show();
    while (pane->currentLine() == 0)
        QCoreApplication::processEvents();
    g_pane = pane.get();
    g_bare = &bare;

    benchmark::RunSpecifiedBenchmarks();
    const double ours = g_nsPerLine["pane"];
    const double reference = g_nsPerLine["bare"];
    std::printf("cpu per log line through the console pane: %.0f ns\n", ours);
    std::printf("cpu per log line into a bare QPlainTextEdit: %.0f ns\n", reference);
    if (ours > 0 && reference > 0)
        std::printf("ratio %-46s %.2f\n", "bare time / pane time (aim >= 0.8)", reference / ours);
    const double joined = g_nsPerLine["joined"];
    std::printf(
        "cpu per log line into a bare QPlainTextEdit, one append per poll: %.0f ns\n", joined);
    if (ours > 0 && joined > 0)
        std::printf("ratio %-46s %.2f\n", "bare joined time / pane time", joined / ours);

    // Memory across 100 polls of 500 lines.
    long memory10 = 0;
    int blocks10 = 0, chars10 = 0;
    for (int poll = 1; poll <= 100; ++poll) {
        pollOnce();
        if (poll == 10) {
            memory10 = residentKiB();
            blocks10 = pane->document()->blockCount();
            chars10 = pane->document()->characterCount();
        }
    }
    std::printf("after 10 polls: %d paragraphs, %d characters, resident %ld KiB\n", blocks10,
        chars10, memory10);
    std::printf("after 100 polls: %d paragraphs, %d characters, resident %ld KiB\n",
        pane->document()->blockCount(), pane->document()->characterCount(), residentKiB());
    pane.reset();
    QCoreApplication::processEvents();
    return 0;
}
