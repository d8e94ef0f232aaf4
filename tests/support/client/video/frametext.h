#pragma once

// A stand-in for the video source that attaches text to frames: a counted
// text attachment with fixed lines, and a helper that puts one on a frame.

#include "core/ifframe.h"
#include "core/ifunknown.h"

#include <QStringList>

namespace tolmarc::test {

class QFrameTextStandIn : public IfFrameTextAttachment
{
    Q_IF_COUNTED

public:
    explicit QFrameTextStandIn(const QStringList &lines)
        : m_lines(lines)
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfFrameTextAttachment, IfUnknownObject>(this, id, out);
    }
    QStringList textLines() override { return m_lines; }

private:
    const QStringList m_lines;
};

// The lines "<prefix> 1" .. "<prefix> count".
inline QStringList numberedLines(const QString &prefix, int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(QStringLiteral("%1 %2").arg(prefix).arg(i));
    return lines;
}

// Attaches (or, for null, clears) the text of a frame.
inline void attachText(IfFrame *frame, IfFrameTextAttachment *text)
{
    frame->meta()->setAttachment(0, text);
}

} // namespace tolmarc::test
