#pragma once

// What the e-map tests share: the recorder schema of the site (video
// channels 0 and 2, one audio channel, two inputs, one output) and a
// stand-in for the live layer's device actions, whose text is the channel's
// kind and number and whose icon is a plain colour per kind. Every created
// action is counted and every trigger recorded.

#include "client/shell/actionmanager.h"
#include "client/shell/factoryinterfaces.h"

#include <QAction>
#include <QPixmap>
#include <QStringList>

namespace tolmarc::test {

inline const char *const kEmapSchema
    = "<device name=\"Pelk yard\"><types>"
      "<type id=\"video\" liveMask=\"101\" archMask=\"101\">"
      "<item number=\"0\" name=\"Gate\"/><item number=\"2\" name=\"Yard\"/></type>"
      "<type id=\"audio\" liveMask=\"1\"><item number=\"0\" name=\"Hall\"/></type>"
      "<type id=\"input\" liveMask=\"11\">"
      "<item number=\"0\" name=\"Door\"/><item number=\"1\" name=\"Window\"/></type>"
      "<type id=\"output\" liveMask=\"1\"><item number=\"0\" name=\"Siren\"/></type>"
      "</types></device>";

struct ChannelActions
{
    QStringList triggered;
    int created = 0;
};

class ChannelActionFactory : public ActionFactoryInterface
{
public:
    explicit ChannelActionFactory(ChannelActions *record)
        : m_record(record)
    { }
    bool hasFlags(int) override { return true; }
    QAction *create(QObject *parent, const QString &name, const QHash<QString, QVariant> &) override
    {
        auto *action = new QAction(parent);
        const QString kind = name.section(QStringLiteral(".."), 0, 0);
        action->setText(kind + QLatin1Char(' ') + name.section(QStringLiteral(".."), -1));
        QPixmap picture(16, 16);
        picture.fill(kind == QLatin1String("video") ? Qt::darkBlue : Qt::darkGreen);
        action->setIcon(QIcon(picture));
        ++m_record->created;
        ChannelActions *record = m_record;
        QObject::connect(action, &QAction::triggered, action,
            [record, name] { record->triggered.append(name); });
        return action;
    }
    bool hasItems() override { return false; }
    void appendItems(QDomElement) override { }

private:
    ChannelActions *m_record;
};

// Registers the stand-in for the four channel kinds.
inline void registerChannelActions(ActionManagerInterface *actions, ChannelActions *record)
{
    for (const char *kind : {"video", "audio", "input", "output"})
        actions->registerAction(
            QLatin1String(kind), QString(), QString(), QString(), new ChannelActionFactory(record));
}

} // namespace tolmarc::test
