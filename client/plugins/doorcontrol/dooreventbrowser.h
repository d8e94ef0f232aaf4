#pragma once

// The view "DoorBrowserView": searches the server's stored door events
// ("DoorEventQuery" on "object.doors.events") by time range, doors,
// direction, state group, state, card number and user; the rows open the
// door's layout at the event's time, drag the door and are marked on the
// archive time bar. Named searches live in the global settings group
// "doorSearches" (five built-in ones when none is stored) and the result is
// exported as CSV. A search that reaches the server's limit of 500 events
// says that more may exist.
//
// GUI thread only; a search waits modally for the server.

#include "client/widgets/eventbrowser.h"
#include "client/widgets/savedsearchbox.h"
#include "core/ifunknown.h"
#include "messages/door_messages/doorrecords.h"

#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class LocalSettingsInterface;
class PersonViewInterface;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QListWidget;
class QToolButton;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
struct IfDeviceInfo;
struct IfDoor;
struct IfObjectProxy;
struct QDoorEvent;

class QDoorEventBrowser : public QEventBrowser
{
    Q_OBJECT

public:
    static constexpr int kLimit = 500;

    QDoorEventBrowser(const QString &owner, const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QDoorEventBrowser() override;

    void requestFromFilters(QDoorEventQueryReq &request) const;
    // The binary form of a saved request, and back (defaults when unreadable).
    static QByteArray encodeRequest(const QDoorEventQueryReq &request);
    static QDoorEventQueryReq decodeRequest(const QByteArray &bytes);
    // The state codes of a group (-1: every group), in list order.
    static QList<int> stateCodes(int group);

    QTreeWidget *tree() const { return m_tree; }
    QList<QDoorEventQueryReq> requests() const;

public slots:
    void initStatesComboBox();
    void searchEvents();
    void onPersonListChanged();
    void startDrag(QTreeWidgetItem *item, int column);
    void onItemClicked(QTreeWidgetItem *item, int column);
    void onItemDoubleClicked(QTreeWidgetItem *item, int column);
    void showConfigMenu();
    // The saved searches, or five built-in ones when none is stored; the
    // first is applied.
    void loadSettings() override;
    void exportCSV();

protected:
    QByteArray savedRequest() const override;
    void applyRequest(const QByteArray &bytes) override;

private:
    void buildForm();
    void fillDoors();
    void fillTypes();
    void fillUsers();
    void markEvents(const QList<QDoorEvent> &events);
    IfDoor *doorObject(int index) const;

    QIfHolder<IfDeviceInfo> m_device;
    QIfHolder<IfObjectProxy> m_events;
    QPointer<QObject> m_personsPlugin;
    QPointer<QWidget> m_personWidget;
    PersonViewInterface *m_personView = nullptr;
    QList<QIfHolder<IfDoor>> m_doors;

    QToolButton *m_hideButton = nullptr;
    QSavedSearchBox *m_requestBox = nullptr;
    QToolButton *m_configButton = nullptr;
    QDateTimeEdit *m_beginEdit = nullptr;
    QDateTimeEdit *m_endEdit = nullptr;
    QToolButton *m_timeButton = nullptr;
    QPushButton *m_searchButton = nullptr;
    QWidget *m_header = nullptr;
    QComboBox *m_directionBox = nullptr;
    QComboBox *m_typeBox = nullptr;
    QComboBox *m_stateBox = nullptr;
    QLineEdit *m_cardEdit = nullptr;
    QComboBox *m_userBox = nullptr;
    QListWidget *m_doorList = nullptr;
    QTreeWidget *m_tree = nullptr;
};
