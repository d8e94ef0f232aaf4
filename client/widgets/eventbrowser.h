#pragma once

// The frame that the browsers of stored events share (point-of-sale,
// video-analytics, door and recorder events): a time range of two edits with
// the presets menu and the switch that makes the range follow the archive
// player's map range, the show/hide button of the filter panel, the saved
// searches of a QSavedSearchBox (add, remove, apply), the archive player of
// the view's context with the marks the browser puts on its time bar, and
// small helpers for the check lists and buttons of their forms.
//
// A browser builds its own form, then hands the frame its parts
// (setBrowserParts) and, where it keeps saved searches, their settings group
// (keepSearchesIn). Texts the frame shows are translated in the browser's
// own context (its class name). The frame takes the browser's marks off the
// time bar when the browser goes.
//
// GUI thread only.

#include "client/shell/archiveinterface.h"
#include "client/shell/consoleservices.h"
#include "client/shell/contextdata.h"

#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QListWidget>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <initializer_list>

class QAbstractButton;
class QDateTimeEdit;
class QLabel;
class QMenu;
class QSavedSearchBox;
class QTreeWidget;

// A check item of a list: the text, checked as given, the key in its user
// role.
QListWidgetItem *addCheckItem(
    QListWidget *list, const QString &text, const QVariant &key, Qt::CheckState state);
// The keys of the checked items, in list order.
template <class T> QList<T> checkedKeys(const QListWidget *list)
{
    QList<T> keys;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            keys.append(list->item(i)->data(Qt::UserRole).value<T>());
    return keys;
}
// Checks the items whose key the predicate takes and unchecks the others.
void checkItemsWhere(QListWidget *list, const std::function<bool(const QVariant &key)> &checked);

// Tabs through the widgets in the order given.
void setTabOrderOf(std::initializer_list<QWidget *> widgets);

// A button of a browser's form: the object name, the icon of the resource
// ":/icons/<icon>.png" and the text.
template <class Button>
Button *browserButton(
    QWidget *parent, const char *objectName, const char *icon, const QString &text = QString())
{
    auto *button = new Button(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setIcon(QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(icon))));
    button->setText(text);
    return button;
}

// The result list of a browser's form, named "treeWidget": a context menu
// of its own, no frame, not editable, alternating rows of one height, one
// row selected at a time, sorted by its header.
QTreeWidget *makeResultTree(QWidget *parent);

class QEventBrowser : public QWidget
{
    Q_OBJECT

public:
    // Which archive player the browser couples with: the context's valid
    // archive number (0 when it names no player), or the context's number
    // as it stands (0 when the context sets none).
    enum class PlayerNumber { Valid, AsSet };

    // When a saved search is applied: on the user's choice of an item only
    // (the box's activated), or on every change of its current item.
    enum class ApplySearch { OnChoice, OnIndexChange };

    // The parts of the browser's form that the frame drives, in this order;
    // the texts are the untranslated source texts of the saved-search
    // dialogs.
    struct Parts
    {
        QAbstractButton *hideButton = nullptr;
        QWidget *header = nullptr;
        QDateTimeEdit *begin = nullptr;
        QDateTimeEdit *end = nullptr;
        QAbstractButton *timeButton = nullptr;
        QSavedSearchBox *searches = nullptr;
        const char *addTitle = nullptr;
        const char *removeTitle = nullptr;
        const char *removeQuestion = nullptr;
        ApplySearch apply = ApplySearch::OnChoice;
    };

    ~QEventBrowser() override;

    // Whether the range follows the archive player's map range.
    bool archiveRange() const { return m_archiveRange; }
    // The clock of the time presets; the local time by default.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

public slots:
    // Loads the saved searches and applies the first; nothing without a
    // settings group.
    virtual void loadSettings();
    // The presets menu of the time button, with the archive range switch.
    void showTimeMenu();
    // Puts the archive player's map range into the edits while the range
    // follows it.
    void archiveMapRangeChanged();
    void showOrHideHeader();
    // Asks for a name and saves the form's search (savedRequest) under it.
    void addRequest();
    // Asks, removes the current search and applies the one that is current
    // then.
    void delRequest();
    // Applies the saved search of the index to the form (applyRequest);
    // nothing for an index outside the box.
    void requestActivated(int index);

protected:
    QEventBrowser(const QConsoleServices &services, const QHash<QString, QVariant> &context,
        PlayerNumber playerNumber, QWidget *parent);

    // Connects the parts (the hide and time buttons' clicks, the box's
    // choice); call once the form is built.
    void setBrowserParts(const Parts &parts);
    // The saved searches live in the server's global settings group, owned
    // by the browser.
    void keepSearchesIn(const QString &group);
    // Follows the player's map range changes (archiveMapRangeChanged).
    void followArchiveMapRange();
    ArchivePlayerInterface *archivePlayer() const;
    int archivePlayerNumber() const;
    // Replaces the browser's marks on the player's time bar by one mark per
    // event, which fill gets with its source set; nothing without a player.
    template <class Event, class Fill>
    void replaceMarks(ArchivePlayerInterface *player, const QList<Event> &events, Fill fill)
    {
        if (!player)
            return;
        player->removeEvents(this);
        QList<QArchMapBarEvent *> marks;
        marks.reserve(events.size());
        for (const Event &event : events) {
            auto *mark = new QArchMapBarEvent;
            mark->source = this;
            fill(*mark, event);
            marks.append(mark);
        }
        player->addEvents(marks);
        qDeleteAll(marks);
    }
    // Adds "Add predefinied search ...", "Delete predefinied search ..." and
    // the entry of the text that loads the saved searches again
    // (loadSettings) to the menu.
    void addSearchEntries(QMenu &menu, const char *updateText);
    QDateTime now() const;
    // Whether the recorder answered the browser's configuration: the browser
    // enabled with its results shown, or disabled with its filter panel and
    // results hidden and the information label shown (the caller sets its
    // text).
    void showAnswered(bool answered, QWidget *results, QLabel *info);
    // The text translated in the browser's context.
    QString browserText(const char *text) const;

    // The form's search as saved (the encoded request).
    virtual QByteArray savedRequest() const = 0;
    // Sets the form from a saved request.
    virtual void applyRequest(const QByteArray &request) = 0;

    const QConsoleServices m_services;
    QContextData m_context;

private:
    const PlayerNumber m_playerNumber;
    Parts m_parts;
    bool m_archiveRange = false;
    std::function<QDateTime()> m_clock;
};
