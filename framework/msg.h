#pragma once

// The message template: QMsgBase plus the data record with its binary and
// XML coding through the record engine, and the forward hook through which a
// publishing side decides per recipient what to deliver. A message type is
//
//     class QNetAuthDataMsg : public QMsg<QNetAuthData, IfNetAuthDataMsg>
//     {
//     public:
//         QString typeName() override { return QStringLiteral("NetAuthDataMsg"); }
//     };
//
// The filter is set before the message is shared; no lock guards it or the
// data.

#include "core/msgbase.h"
#include "framework/iorecord.h"

template <class Data, class If> class QMsg : public QMsgBase<If>
{
    static_assert(std::is_base_of<IfMsg, If>::value, "a coded message implements IfMsg");

public:
    using Record = Data;

    // Replaces the filter (null removes it).
    void setForward(IfMsgFilter *filter) override
    {
        if (filter != m_filter.get())
            m_filter = filter;
    }

    // With a filter, the filter decides. Without one the message itself is
    // delivered: out receives it with one reference (false for a null out).
    bool forward(
        IfUnknownObject *user, IfUnknownObject *connection, IfMsg *message, IfMsg **out) override
    {
        if (m_filter)
            return m_filter->filter(user, connection, message, out);
        if (!out)
            return false;
        *out = message;
        if (message)
            message->addRef();
        return true;
    }

    qint64 dataSize() override { return qIoBinarySize(m_data); }
    void writeDataXml(QIoXmlWriter &writer) override { qIoWriteXml(writer, m_data); }
    bool writeData(QIoBinaryWriter &writer) override { return qIoWrite(writer, m_data); }
    bool readDataXml(QIoXmlReader &reader) override { return qIoReadXml(reader, m_data); }
    bool readData(QIoBinaryReader &reader) override { return qIoRead(reader, m_data); }
    void *data() override { return &m_data; }

    Data &dataRecord() { return m_data; }
    IfMsgFilter *forwardFilter() const { return m_filter.get(); }

protected:
    ~QMsg() override = default;

private:
    // Destroyed filter first, then data.
    Data m_data {};
    QIfHolder<IfMsgFilter> m_filter;
};

template <class Msg> typename Msg::Record *qMsgData(IfMsg *msg)
{
    return msg ? static_cast<typename Msg::Record *>(msg->data()) : nullptr;
}
