// Writes seeds of the all-types fuzz targets:
//
//     all_types_seeds <source>/fuzz/corpus               the committed seeds
//     all_types_seeds --every-type <build>/fuzz-corpus   a start for a fuzz run
//
// For a spread of registered types (or for every one), every part's default
// body in binary (all_types_binary) and in both XML modes (all_types_xml),
// each after the two selector bytes of its type; the committed set also has a
// few junk inputs. A fuzzer rarely guesses the root element name of the type
// it picked, so scripts/run-fuzzers starts the XML target from every type.
// Run it again after a type or a group is added or removed; the targets
// accept any input, so old seeds only lose the type they were written for.
#include "fuzz/alltypes.h"

#include "framework/ioxml.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>

using namespace tolmarc::fuzz;

namespace {

constexpr int kTypes = 8;

bool store(const QString &folder, const QString &name, const QByteArray &bytes)
{
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        return false;
    }
    return true;
}

QByteArray selector(int index)
{
    QByteArray bytes(2, Qt::Uninitialized);
    bytes[0] = char(index & 0xff);
    bytes[1] = char((index >> 8) & 0xff);
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    const bool everyType = argc == 3 && QByteArray(argv[1]) == "--every-type";
    if (argc != 2 && !everyType) {
        std::fprintf(stderr, "usage: %s [--every-type] <corpus folder>\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[argc - 1]);
    const QString binary = root + QStringLiteral("/all_types_binary");
    const QString xml = root + QStringLiteral("/all_types_xml");
    QDir().mkpath(binary);
    QDir().mkpath(xml);

    QFuzzTypes &types = QFuzzTypes::instance();
    const QList<QByteArray> &names = types.names();
    const int count = everyType ? names.size() : std::min(kTypes, names.size());
    std::printf("%d registered types, seeds for %d\n", names.size(), count);
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        const int index = int(qint64(i) * names.size() / count);
        const QByteArray &type = names.at(index);
        QIfHolder<IfMsgBase> object = types.create(type);
        for (const QFuzzPart &part : partsOf(object.get())) {
            const QString stem
                = QString::fromLatin1(type) + QLatin1Char('.') + QLatin1String(part.name);
            ok &= store(binary, stem + QStringLiteral(".bin"),
                selector(index) + binaryOf(part, object.get(), type.constData()));
            ok &= store(xml, stem + QStringLiteral(".xml"),
                selector(index) + xmlOf(part, object.get(), QIoXmlMode::Plain).toUtf8());
            ok &= store(xml, stem + QStringLiteral("_ns.xml"),
                selector(index) + xmlOf(part, object.get(), QIoXmlMode::Namespaced).toUtf8());
        }
    }

    if (everyType)
        return ok ? 0 : 1;

    // Junk: nothing, a selector alone, huge counts and lengths, a cut body.
    ok &= store(binary, QStringLiteral("junk_empty.bin"), QByteArray());
    ok &= store(binary, QStringLiteral("junk_selector_only.bin"), selector(1));
    ok &= store(
        binary, QStringLiteral("junk_huge_counts.bin"), selector(2) + QByteArray(64, char(0x7f)));
    ok &= store(binary, QStringLiteral("junk_negative_counts.bin"),
        selector(3) + QByteArray(64, char(0xff)));
    ok &= store(xml, QStringLiteral("junk_empty.xml"), QByteArray());
    ok &= store(
        xml, QStringLiteral("junk_not_xml.xml"), selector(1) + QByteArray("not xml at all <"));
    ok &= store(xml, QStringLiteral("junk_dtd.xml"),
        selector(2) + QByteArray("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"));
    ok &= store(
        xml, QStringLiteral("junk_unclosed.xml"), selector(3) + QByteArray("<a><b>1</b><c>"));
    return ok ? 0 : 1;
}
