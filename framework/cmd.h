#pragma once

// The command template: QCmdBase plus the request and response records and
// their binary and XML coding through the record engine. A command type is
//
//     class QNetBlockUser : public QCmd<QNetBlockUserReq, QNetBlockUserRes, IfNetBlockUser>
//     {
//     public:
//         QString typeName() override { return QStringLiteral("NetBlockUser"); }
//     };
//
// The request is filled by the creator before execution; the response is
// written by the handler before completion and read by others only after they
// have seen the completion. No lock guards either record.

#include "core/cmdbase.h"
#include "framework/iorecord.h"

template <class Req, class Res, class If> class QCmd : public QCmdBase<If>
{
    static_assert(std::is_base_of<IfCmd, If>::value, "a coded command implements IfCmd");

public:
    using Request = Req;
    using Response = Res;

    qint64 requestSize() override { return qIoBinarySize(m_request); }
    void writeRequestXml(QIoXmlWriter &writer) override { qIoWriteXml(writer, m_request); }
    bool writeRequest(QIoBinaryWriter &writer) override { return qIoWrite(writer, m_request); }
    bool readRequestXml(QIoXmlReader &reader) override { return qIoReadXml(reader, m_request); }
    bool readRequest(QIoBinaryReader &reader) override { return qIoRead(reader, m_request); }

    qint64 responseSize() override { return qIoBinarySize(m_response); }
    void writeResponseXml(QIoXmlWriter &writer) override { qIoWriteXml(writer, m_response); }
    bool writeResponse(QIoBinaryWriter &writer) override { return qIoWrite(writer, m_response); }
    bool readResponseXml(QIoXmlReader &reader) override { return qIoReadXml(reader, m_response); }
    bool readResponse(QIoBinaryReader &reader) override { return qIoRead(reader, m_response); }

    void *request() override { return &m_request; }
    void *response() override { return &m_response; }

    // Typed access for code that knows the command type.
    Req &requestRecord() { return m_request; }
    Res &responseRecord() { return m_response; }

protected:
    ~QCmd() override = default;

private:
    // Destroyed response first, then request.
    Req m_request {};
    Res m_response {};
};

// The request or response of a command known by its type's interface.
template <class Cmd> typename Cmd::Request *qCmdRequest(IfCmd *cmd)
{
    return cmd ? static_cast<typename Cmd::Request *>(cmd->request()) : nullptr;
}
template <class Cmd> typename Cmd::Response *qCmdResponse(IfCmd *cmd)
{
    return cmd ? static_cast<typename Cmd::Response *>(cmd->response()) : nullptr;
}
