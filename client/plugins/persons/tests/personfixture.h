#pragma once

// A shell with a served stand-in of the server's persons object: it answers
// "GetPersons" with the test's list (its pictures only when asked for),
// "GetPersonImages" with the pictures of that list, records every "SetPerson" and
// "DelPerson", and publishes "PersonListChangedNotify" on demand.

#include "client/shell/prompt.h"
#include "client/widgets/connectionmanager.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifmsg.h"
#include "core/notify.h"
#include "framework/cmd.h"
#include "messages/person_messages/personmessages.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTimer>

#include <functional>
#include <memory>

namespace tolmarc::test {

inline QByteArray pngOf(int width, int height, QColor colour = Qt::darkCyan)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

inline QPersonInfo personRecord(qint64 id, const QString &first, const QString &last,
    const QString &card = QString(), const QString &plate = QString(), qint32 status = 0)
{
    QPersonInfo person;
    person.dbId = id;
    person.firstName = first;
    person.lastName = last;
    person.cardId = card;
    person.lprPlate = plate;
    person.lprStatus = status;
    return person;
}

// Answers the next modal dialog of the type once it is shown: the answer
// fills it and accepts or rejects it. Polls the event loop of the dialog.
template <class Dialog> void answerNextDialog(std::function<void(Dialog *)> answer)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        answer(dialog);
    });
    timer->start();
}

class PersonsFixture
{
public:
    static inline const QString kPath = QStringLiteral("object.persons..tolmarc");

    PersonsFixture()
    {
        registerPersonMessages(m_kiv.app().ioManager());
        m_object = std::make_unique<ServedObject>(
            &m_kiv.app(), kPath, [this](IfMsgBase *message) { handle(message); });
    }

    KivFixture &kiv() { return m_kiv; }
    QKiv &shell() { return m_kiv.shell(); }
    ServedObject &object() { return *m_object; }

    void connected(bool on) { emit shell().connection()->connectionStateChanged(on); }

    void publishChange()
    {
        QIfHolder<IfMsgBase> created;
        m_kiv.app().ioManager()->createById(IfPersonListChangedNotify::kId, created.slot());
        m_object->publish(created.get());
    }

    // What "GetPersons" answers; answer 0 leaves the command pending.
    QList<QPersonInfo> persons;
    qint32 getResult = 1;
    // "GetPersons" fails from another thread once its caller waits for it,
    // as a server's answer comes over the network.
    bool failWhileWaited = false;
    qint32 setResult = 1;
    qint64 setId = 42;
    QString imagesPath;
    int gets = 0;
    QList<bool> getImages;
    // The modal loops that ran when each "GetPersons" came.
    QList<int> loopsAtGet;
    // When set, answers "GetPersons" instead of the rules above.
    std::function<void(IfCmd *)> getHook;
    QList<QList<qint64>> imageRequests; // the ids of each "GetPersonImages"
    QList<QPersonInfo> stored;
    QList<qint64> deleted;
    QStringList pathsSet;

private:
    void handle(IfMsgBase *message)
    {
        auto *command = qIfCast<IfCmd>(message);
        if (!command)
            return;
        QIfHolder<IfCmd> held = QIfHolder<IfCmd>::adopt(command);
        const QIfId id = message->interfaceId();
        if (id == IfGetPersons::kId) {
            ++gets;
            const bool images = qCmdRequest<QGetPersons>(command)->images;
            getImages.append(images);
            loopsAtGet.append(QPrompt::runningLoops());
            QList<QPersonInfo> &answer = qCmdResponse<QGetPersons>(command)->persons;
            answer = persons;
            if (!images)
                for (QPersonInfo &person : answer)
                    person.image.clear();
            if (getHook)
                getHook(command);
            else if (failWhileWaited)
                m_object->finishWhenWaited(command, 2);
            else if (getResult)
                command->finish(getResult);
            else
                m_pending.append(held);
        } else if (id == IfGetPersonImages::kId) {
            const QList<qint64> ids = qCmdRequest<QGetPersonImages>(command)->personIds;
            imageRequests.append(ids);
            for (const qint64 wanted : ids) {
                QPersonImage entry {wanted, {}};
                for (const QPersonInfo &person : persons)
                    if (person.dbId == wanted)
                        entry.image = person.image;
                qCmdResponse<QGetPersonImages>(command)->images.append(entry);
            }
            command->finish(1);
        } else if (id == IfSetPerson::kId) {
            stored.append(qCmdRequest<QSetPerson>(command)->person);
            qCmdResponse<QSetPerson>(command)->personId = setId;
            command->finish(setResult);
        } else if (id == IfDelPerson::kId) {
            deleted.append(qCmdRequest<QDelPerson>(command)->personId);
            command->finish(1);
        } else if (id == IfGetPersonImagesPath::kId) {
            qCmdResponse<QGetPersonImagesPath>(command)->path = imagesPath;
            command->finish(1);
        } else if (id == IfSetPersonImagesPath::kId) {
            pathsSet.append(qCmdRequest<QSetPersonImagesPath>(command)->path);
            command->finish(1);
        }
    }

    KivFixture m_kiv;
    std::unique_ptr<ServedObject> m_object;
    QList<QIfHolder<IfCmd>> m_pending;
};

} // namespace tolmarc::test
