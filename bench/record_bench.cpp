// Encode and decode throughput of a large record list (10,000 entries) in the
// binary and the XML form, against memcpy of the same bytes and QDataStream
// writing and reading the same data.
#include "tests/support/framework/testrecords.h"

#include <QDataStream>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <map>
#include <string>

using namespace tolmarc::test;

namespace {

constexpr int kEntries = 10000;

const QTestUserList &userList()
{
    static const QTestUserList list = [] {
        QTestUserList l;
        l.users.reserve(kEntries);
        for (int i = 0; i < kEntries; ++i) {
            l.users.push_back(QTestBlockedUser {QStringLiteral("user%1").arg(i),
                QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256), 1700000000000 + i});
        }
        return l;
    }();
    return list;
}

const QByteArray &binaryBody()
{
    static const QByteArray body = qIoToBinary(userList());
    return body;
}

void setBytes(benchmark::State &state, qint64 bytes)
{
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_Memcpy(benchmark::State &state)
{
    const QByteArray &src = binaryBody();
    QByteArray dst(src.size(), Qt::Uninitialized);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.constData(), size_t(src.size()));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    setBytes(state, src.size());
}

void BM_BinaryEncode(benchmark::State &state)
{
    const QTestUserList &list = userList();
    for (auto _ : state) {
        QByteArray body(int(qIoBinarySize(list)), Qt::Uninitialized);
        QIoBinaryWriter writer(body.data(), body.size());
        benchmark::DoNotOptimize(qIoWrite(writer, list));
        benchmark::DoNotOptimize(body.data());
    }
    setBytes(state, binaryBody().size());
}

void BM_BinaryDecode(benchmark::State &state)
{
    const QByteArray &body = binaryBody();
    for (auto _ : state) {
        QTestUserList list;
        QIoBinaryReader reader(body);
        benchmark::DoNotOptimize(qIoRead(reader, list));
        benchmark::DoNotOptimize(list.users.data());
    }
    setBytes(state, body.size());
}

// The floor of any decode into these records: making the 20,000 strings of
// the list from the bytes and dropping them again, with nothing parsed.
void BM_StringsAlone(benchmark::State &state)
{
    const QTestUserList &source = userList();
    std::vector<std::pair<QString, QString>> units;
    units.reserve(source.users.size());
    for (const QTestBlockedUser &u : source.users)
        units.emplace_back(u.login, u.address);
    for (auto _ : state) {
        std::vector<QTestBlockedUser> users;
        users.reserve(units.size());
        for (const auto &[login, address] : units) {
            users.push_back(QTestBlockedUser {QString(login.constData(), login.size()),
                QString(address.constData(), address.size()), 0});
        }
        benchmark::DoNotOptimize(users.data());
    }
    setBytes(state, binaryBody().size());
}

void BM_QDataStreamWrite(benchmark::State &state)
{
    const QTestUserList &list = userList();
    for (auto _ : state) {
        QByteArray body;
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::LittleEndian);
        out << qint32(list.users.size());
        for (const QTestBlockedUser &u : list.users)
            out << u.login << u.address << u.blockEndTime;
        benchmark::DoNotOptimize(body.data());
    }
    setBytes(state, binaryBody().size());
}

void BM_QDataStreamRead(benchmark::State &state)
{
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::LittleEndian);
        out << qint32(userList().users.size());
        for (const QTestBlockedUser &u : userList().users)
            out << u.login << u.address << u.blockEndTime;
    }
    for (auto _ : state) {
        QDataStream in(body);
        in.setByteOrder(QDataStream::LittleEndian);
        qint32 count = 0;
        in >> count;
        std::vector<QTestBlockedUser> users;
        for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            QTestBlockedUser u;
            in >> u.login >> u.address >> u.blockEndTime;
            users.push_back(std::move(u));
        }
        benchmark::DoNotOptimize(users.data());
    }
    setBytes(state, binaryBody().size());
}

void BM_XmlEncode(benchmark::State &state)
{
    const QTestUserList &list = userList();
    for (auto _ : state) {
        const QString xml = qIoToXml(list);
        benchmark::DoNotOptimize(xml.constData());
    }
    setBytes(state, binaryBody().size());
}

void BM_XmlDecode(benchmark::State &state)
{
    const QString xml = qIoToXml(userList());
    for (auto _ : state) {
        QTestUserList list;
        benchmark::DoNotOptimize(qIoFromXml(xml, list));
        benchmark::DoNotOptimize(list.users.data());
    }
    setBytes(state, binaryBody().size());
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BinaryEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BinaryDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringsAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QDataStreamWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QDataStreamRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_XmlEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_XmlDecode)->Unit(benchmark::kMicrosecond);

// Keeps the time of each benchmark so the ratios can follow the table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        const std::pair<const char *, const char *> pairs[] = {
            {"BM_BinaryEncode", "BM_Memcpy"},
            {"BM_BinaryDecode", "BM_Memcpy"},
            {"BM_BinaryEncode", "BM_QDataStreamWrite"},
            {"BM_BinaryDecode", "BM_QDataStreamRead"},
            {"BM_StringsAlone", "BM_QDataStreamRead"},
            {"BM_XmlEncode", "BM_QDataStreamWrite"},
            {"BM_XmlDecode", "BM_QDataStreamRead"},
        };
        std::printf(
            "\nRatios (time of ours / time of the reference, %d entries, %d binary bytes):\n",
            kEntries, int(binaryBody().size()));
        for (const auto &[ours, ref] : pairs) {
            const auto a = m_times.find(ours);
            const auto b = m_times.find(ref);
            if (a == m_times.end() || b == m_times.end() || b->second <= 0)
                continue;
            std::printf("  %-18s / %-20s %8.2f\n", ours, ref, a->second / b->second);
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    // The C library raises its mmap threshold once a large block is freed
    // (the first benchmark's copy), and from then on gives the heap's top
    // back to the kernel after every iteration that frees a decoded list:
    // every later decode paid some 70,000 page faults, so a benchmark's time
    // depended on the ones that ran before it. Fixed thresholds keep every
    // benchmark, ours and the references alike, on a heap that stays mapped.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
