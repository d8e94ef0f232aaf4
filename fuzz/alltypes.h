#pragma once

// Shared by the fuzz targets over every registered type: one registry with
// every message group of the system (found by their Q_IO_DEFINE_GROUP lines,
// see fuzz/CMakeLists.txt), the type picked by the first two bytes of an
// input, and the coded parts of a type (request and response of a command,
// data of a message) through the type's own slots, so a target needs no
// knowledge of any record.

#include "core/iomanager.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

class QIoBinaryReader;
class QIoBinaryWriter;
class QIoXmlReader;
class QIoXmlWriter;
enum class QIoXmlMode;

// Registers every message group of the system (generated from the groups' lines).
void registerAllMessageGroups(IfIoManager *registry);

namespace tolmarc::fuzz {

// One coded part of a type, called on an instance of that type.
struct QFuzzPart
{
    const char *name;
    qint64 (*size)(IfMsgBase *);
    bool (*write)(IfMsgBase *, QIoBinaryWriter &);
    bool (*read)(IfMsgBase *, QIoBinaryReader &);
    void (*writeXml)(IfMsgBase *, QIoXmlWriter &);
    bool (*readXml)(IfMsgBase *, QIoXmlReader &);
};

// The parts of a command (request, response) or a message (data).
QList<QFuzzPart> partsOf(IfMsgBase *object);

// The process-wide registry of every type, built on first use. Read only
// after that; fuzz targets run on one thread.
class QFuzzTypes
{
public:
    static QFuzzTypes &instance();

    IfIoManager *registry() { return &m_registry; }
    // Every registered name, sorted.
    const QList<QByteArray> &names() const { return m_names; }
    // The index that an input's first two bytes (little-endian) select.
    static constexpr size_t kSelectorSize = 2;
    QByteArray nameFor(const uint8_t *data, size_t size) const;
    // A new instance of the named type; null when unknown.
    QIfHolder<IfMsgBase> create(const QByteArray &name);

private:
    QFuzzTypes();

    QIoManager m_registry;
    QList<QByteArray> m_names;
};

// The binary body of a part: exactly size() bytes, or fails the target.
QByteArray binaryOf(const QFuzzPart &part, IfMsgBase *object, const char *type);
// The XML body of a part in the given mode.
QString xmlOf(const QFuzzPart &part, IfMsgBase *object, QIoXmlMode mode);
// Reads a whole XML body into the part; false on a read or stream error.
bool readXmlBody(const QFuzzPart &part, IfMsgBase *object, const QString &text);

// Reports the broken invariant with the type and part, and aborts.
[[noreturn]] void fail(const char *what, const QByteArray &type, const char *part,
    const QByteArray &detail = QByteArray());

} // namespace tolmarc::fuzz
