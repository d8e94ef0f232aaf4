#pragma once

// One access event of the live access view: the door and outcome, the time,
// the person's photo, card id and name. Its button unfolds the person's door
// events of the last 15 minutes; a double click on one shows the door's
// layout in the archive page of the next operator window and seeks the
// context's archive player to the event. An event without door data only
// seeks the player.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"
#include "messages/person_messages/personrecords.h"

#include <QDateTime>
#include <QHash>
#include <QVariant>
#include <QWidget>

class KivInterface;
class QLabel;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
struct IfDeviceInfo;
struct IfObjectProxy;
struct QDoorEvent;

class QAccessControlItemView : public QWidget
{
    Q_OBJECT

public:
    static constexpr qint64 kLastEventsMs = 15 * 60 * 1000;
    static constexpr int kLastEventsLimit = 15;
    static constexpr int kPhotoSize = 100;

    QAccessControlItemView(const QConsoleServices &services, IfDeviceInfo *device,
        IfObjectProxy *events, qint64 timeMs, const QPersonInfo &person,
        const QHash<QString, QVariant> &context, QWidget *parent = nullptr);
    ~QAccessControlItemView() override;

    void setPerson(const QPersonInfo &person);
    QPersonInfo person() const { return m_person; }
    // Shows the layout in the archive page of the window after the
    // context's (or the current) one; nothing with fewer than two windows.
    void showLayoutInArchive(const QString &layout);

    QTreeWidget *tree() const { return m_tree; }

public slots:
    void showLastEvents(bool checked);
    void onItemDoubleClicked(QTreeWidgetItem *item, int column);

private:
    void buildForm();
    void addEventRow(const QDoorEvent &event);

    const QConsoleServices m_services;
    QIfHolder<IfObjectProxy> m_events;
    QIfHolder<IfDeviceInfo> m_device;
    QPersonInfo m_person;
    const QHash<QString, QVariant> m_context;
    QDateTime m_eventTime;
    QLabel *m_state = nullptr;
    QLabel *m_time = nullptr;
    QLabel *m_image = nullptr;
    QLabel *m_id = nullptr;
    QLabel *m_name = nullptr;
    QToolButton *m_button = nullptr;
    QTreeWidget *m_tree = nullptr;
};
