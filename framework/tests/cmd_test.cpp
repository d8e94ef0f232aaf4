/*
 * Exercises the templates for commands and messages and their allocator with one small type of
 * each kind. Records are written through the interface, compared with what the free record
 * functions produce, and read back into a new instance. The other tests follow reference counts
 * through interface queries, message forwarding and creation, where each pointer handed out
 * carries a reference that the test has to release or adopt.
 */
#include "framework/cmd.h"
#include "framework/ioallocator.h"
#include "framework/iobinary.h"
#include "framework/ioxml.h"
#include "framework/msg.h"

#include "core/iomanager.h"
#include "tests/support/framework/testrecords.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <atomic>

using namespace tolmarc::test;

namespace {

// Adds nothing to IfCmd but an id of its own, by which the registry and interface queries find the
// type.
struct IfTestBlockUser : IfCmd
{
    Q_IF_ID("{A1B2C3D4-0000-4000-8000-0000000000B1}")
};
struct IfTestUserMsg : IfMsg
{
    Q_IF_ID("{A1B2C3D4-0000-4000-8000-0000000000B2}")
};

// Raised by every QTestBlockUser that goes, in whichever test, so a check has to compare it with a
// value taken just before.
std::atomic<int> g_destroyed {0};

class QTestBlockUser : public QCmd<QTestBlockUserReq, QTestEmpty, IfTestBlockUser>
{
public:
    QString typeName() override { return QStringLiteral("TestBlockUser"); }

protected:
    // Protected, so code outside the class cannot delete a command or put one on the stack; it
    // goes with its last reference.
    ~QTestBlockUser() override { ++g_destroyed; }
};

class QTestUserMsg : public QMsg<QTestBlockedUser, IfTestUserMsg>
{
public:
    QString typeName() override { return QStringLiteral("TestUserMsg"); }
};

// Takes the write step as a callable, so one helper serves requests, responses and message data.
template <class Write> QString xmlOf(Write write)
{
    QString text;
    QXmlStreamWriter stream(&text);
    QIoXmlWriter writer(stream);
    write(writer);
    return text;
}

template <class Read> bool fromXml(const QString &text, Read read)
{
    QXmlStreamReader stream(text);
    QIoXmlReader reader(stream);
    return read(reader);
}

// Builds a new record on each call, so the expected value never shares state with the command
// under test.
QTestBlockUserReq sampleRequest()
{
    QTestBlockUserReq req;
    req.user.login = QStringLiteral("anna");
    req.user.address = QStringLiteral("10.1.2.3");
    // Does not fit into 32 bits, so a field cut to that width would change the value.
    req.user.blockEndTime = 1700000000000;
    req.removeBlockade = true;
    return req;
}

class Filter : public IfMsgFilter
{
    Q_IF_COUNTED
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUnknownObject, IfMsgFilter>(this, id, out);
    }
    bool filter(IfUnknownObject *user, IfUnknownObject *, IfMsg *message, IfMsg **out) override
    {
        // Counted before the checks, so a refused call counts as well.
        ++calls;
        if (!user || !out)
            return false;
        *out = message;
        // The caller receives a reference of its own and has to release it.
        message->addRef();
        return true;
    }
    int calls = 0;
};

} // namespace

TEST(Cmd, RequestAndResponseTravelThroughBothEncodings)
{
    QIfHolder<QTestBlockUser> sent(new QTestBlockUser);
    sent->requestRecord() = sampleRequest();
    IfCmd *cmd = sent.get();

    // The buffer is sized by the command itself, the same order a sender has to follow: ask for
    // the size, then write.
    QByteArray body(int(cmd->requestSize()), Qt::Uninitialized);
    EXPECT_EQ(cmd->requestSize(), qIoBinarySize(sampleRequest()));
    QIoBinaryWriter writer(body.data(), body.size());
    ASSERT_TRUE(cmd->writeRequest(writer));
    EXPECT_EQ(body, qIoToBinary(sampleRequest()));

    QIfHolder<QTestBlockUser> received(new QTestBlockUser);
    QIoBinaryReader reader(body.constData(), body.size());
    // Read through the interface, while the comparison below uses the typed record, so both must
    // reach the same data.
    ASSERT_TRUE(static_cast<IfCmd *>(received.get())->readRequest(reader));
    EXPECT_TRUE(qIoEqual(*qCmdRequest<QTestBlockUser>(received.get()), sampleRequest()));

    const QString xml = xmlOf([&](QIoXmlWriter &w) { cmd->writeRequestXml(w); });
    EXPECT_EQ(xml, qIoToXml(sampleRequest()));
    QIfHolder<QTestBlockUser> fromText(new QTestBlockUser);
    ASSERT_TRUE(fromXml(xml, [&](QIoXmlReader &r) { return fromText->readRequestXml(r); }));
    EXPECT_TRUE(qIoEqual(fromText->requestRecord(), sampleRequest()));

    // A truncated request is refused.
    QIoBinaryReader shortReader(body.constData(), body.size() - 1);
    // One byte less than the full body has to make reading fail rather than leave the last field
    // unset.
    EXPECT_FALSE(fromText->readRequest(shortReader));
}

TEST(Cmd, AnEmptyResponseHasNoBytesButStillAnElement)
{
    QIfHolder<QTestBlockUser> cmd(new QTestBlockUser);
    EXPECT_EQ(cmd->responseSize(), 0);
    // An empty record needs no buffer at all, so null with size 0 has to work for reading and for
    // writing.
    QIoBinaryReader empty(nullptr, 0);
    EXPECT_TRUE(cmd->readResponse(empty));
    QIoBinaryWriter nowhere(nullptr, 0);
    EXPECT_TRUE(cmd->writeResponse(nowhere));
    EXPECT_EQ(
        xmlOf([&](QIoXmlWriter &w) { cmd->writeResponseXml(w); }), QStringLiteral("<TestEmpty/>"));
    EXPECT_TRUE(fromXml(
        QStringLiteral("<TestEmpty/>"), [&](QIoXmlReader &r) { return cmd->readResponseXml(r); }));
    // In XML the name of the element is checked even when the record has no fields.
    EXPECT_FALSE(fromXml(
        QStringLiteral("<Other/>"), [&](QIoXmlReader &r) { return cmd->readResponseXml(r); }));
    // The address of the command's own record, not of a copy, so changes through either are seen
    // by both.
    EXPECT_EQ(cmd->response(), &cmd->responseRecord());
}

TEST(Cmd, AnswersItsWholeChainWithOneFace)
{
    QIfHolder<QTestBlockUser> cmd(new QTestBlockUser);
    for (const QIfId &id :
        {IfTestBlockUser::kId, IfCmd::kId, IfCmdBase::kId, IfMsgBase::kId, IfUnknownObject::kId}) {
        void *out = nullptr;
        ASSERT_TRUE(cmd->queryInterface(id, &out)) << id.toString().toStdString();
        // All five ids of the chain have to give the same address. Each successful query also adds
        // a reference, which the next line gives back.
        EXPECT_EQ(out, static_cast<IfTestBlockUser *>(cmd.get()));
        cmd->release();
    }
    // A command is not a message; the count of 1 below also shows that no query left a reference
    // behind.
    EXPECT_EQ(cmd.query<IfMsg>().get(), nullptr);
    EXPECT_EQ(cmd->refCount(), 1);
    EXPECT_EQ(cmd->interfaceId(), IfTestBlockUser::kId);
}

TEST(Msg, DataTravelsAndForwardFollowsTheFilter)
{
    QIfHolder<QTestUserMsg> msg(new QTestUserMsg);
    msg->dataRecord() = sampleRequest().user;
    const QByteArray body = qIoToBinary(msg->dataRecord());
    EXPECT_EQ(msg->dataSize(), body.size());
    QIfHolder<QTestUserMsg> copy(new QTestUserMsg);
    QIoBinaryReader reader(body.constData(), body.size());
    ASSERT_TRUE(copy->readData(reader));
    EXPECT_TRUE(qIoEqual(*qMsgData<QTestUserMsg>(copy.get()), msg->dataRecord()));
    const QString xml = xmlOf([&](QIoXmlWriter &w) { msg->writeDataXml(w); });
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<TestBlockedUser>")));

    // Without a filter the message delivers itself.
    EXPECT_FALSE(msg->forward(nullptr, nullptr, msg.get(), nullptr));
    IfMsg *out = nullptr;
    EXPECT_TRUE(msg->forward(nullptr, nullptr, msg.get(), &out));
    EXPECT_EQ(out, msg.get());
    // One reference belongs to the holder and one to `out`.
    EXPECT_EQ(msg->refCount(), 2);
    out->release();

    // With one, the filter decides; it can be replaced and removed.
    QIfHolder<Filter> filter(new Filter);
    msg->setForward(filter.get());
    msg->setForward(filter.get());
    // Setting the same filter twice must not count twice: one reference is the test's and one the
    // message's.
    EXPECT_EQ(filter->refCount(), 2);
    out = nullptr;
    // This filter refuses a null user, and `out` has to stay null then.
    EXPECT_FALSE(msg->forward(nullptr, nullptr, msg.get(), &out));
    EXPECT_EQ(out, nullptr);
    // Any object will do as the user, so a second filter stands in for one.
    QIfHolder<Filter> user(new Filter);
    EXPECT_TRUE(msg->forward(user.get(), nullptr, msg.get(), &out));
    EXPECT_EQ(out, msg.get());
    out->release();
    // The refused call and the delivered one. The count stays at 2 once the filter has been
    // removed, as checked below.
    EXPECT_EQ(filter->calls, 2);
    msg->setForward(nullptr);
    EXPECT_EQ(filter->refCount(), 1);
    EXPECT_TRUE(msg->forward(nullptr, nullptr, msg.get(), &out));
    out->release();
    EXPECT_EQ(filter->calls, 2);

    // The message releases its filter when it goes.
    msg->setForward(filter.get());
    // Drops the last reference to the message, whose destruction has to release the filter.
    msg = nullptr;
    EXPECT_EQ(filter->refCount(), 1);
}

TEST(IoAllocator, CreatesWithOneReferenceAndDeletesForANullOut)
{
    QIoAllocator<QTestBlockUser> allocator;
    const int before = g_destroyed;
    // A command is created and destroyed again within the call, which the raised counter shows.
    EXPECT_FALSE(allocator.create(nullptr));
    EXPECT_EQ(g_destroyed, before + 1);

    IfMsgBase *out = nullptr;
    ASSERT_TRUE(allocator.create(&out));
    // Takes over the reference that create handed out without adding one; otherwise the count
    // below would be 2.
    auto made = QIfHolder<IfMsgBase>::adopt(out);
    EXPECT_EQ(made->refCount(), 1);
    EXPECT_EQ(made->interfaceId(), IfTestBlockUser::kId);
    EXPECT_TRUE(made.query<IfTestBlockUser>());

    void *face = nullptr;
    EXPECT_TRUE(allocator.queryInterface(IfIoAllocator::kId, &face));
    EXPECT_EQ(face, static_cast<IfIoAllocator *>(&allocator));

    // The registry creates through it by id.
    QIoManager registry;
    registry.registerType(IfTestBlockUser::kId, "TestBlockUser", new QIoAllocator<QTestBlockUser>);
    IfMsgBase *byId = nullptr;
    ASSERT_TRUE(registry.createById(IfTestBlockUser::kId, &byId));
    // The temporary holder lives to the end of this statement and then releases the command.
    EXPECT_EQ(QIfHolder<IfMsgBase>::adopt(byId)->typeName(), QStringLiteral("TestBlockUser"));
}
