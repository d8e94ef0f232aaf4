#pragma once

// The saved searches of an event browser: a combo box whose items are the
// searches' names, each with its request in the binary encoding of the
// browser's message group, kept in a global settings group of the server
// ("requestNames", a string list, and "requests", a list of byte arrays,
// paired by index).
//
// Loading, adding and removing block the box's signals: only the user's
// choice of an item reaches the browser (activated, currentIndexChanged), and
// the browser applies a search after a change when it wants to. Adding asks
// for the name and adds nothing when the user cancels or gives none; removing
// asks first.
//
// GUI thread only.

#include <QByteArray>
#include <QComboBox>
#include <QList>
#include <QString>

class GlobalSettingsInterface;

// One saved search: its name and its request.
struct QSavedSearch
{
    QString name;
    QByteArray request;
};

// The saved searches of a group, as many as the shorter of the two lists
// holds; then the settings object is marked as read. Nothing without a
// settings object.
QList<QSavedSearch> readSavedSearches(GlobalSettingsInterface *settings);
// Writes "requestNames", then "requests", under the group's write lock and
// commits. False, with nothing written, without the lock.
bool writeSavedSearches(GlobalSettingsInterface *settings, const QList<QSavedSearch> &searches);

class QSavedSearchBox : public QComboBox
{
    Q_OBJECT

public:
    explicit QSavedSearchBox(QWidget *parent = nullptr);

    // The group the searches are kept in, not owned (the browser owns it);
    // null keeps them in the box only.
    void setSettings(GlobalSettingsInterface *settings) { m_settings = settings; }
    GlobalSettingsInterface *settings() const { return m_settings; }

    // Replaces the items by the saved searches and makes the first one
    // current. Nothing without a settings group.
    void load();
    // Writes every item; false without a settings group or its lock.
    bool save() const;

    // An item that is saved with the next save (a built-in search).
    void addSearch(const QString &name, const QByteArray &request);
    // The request of an item; empty for an index outside the box.
    QByteArray request(int index) const;
    QList<QSavedSearch> searches() const;
    // The requests of every item, each read by decode (a function of the
    // request's bytes).
    template <typename Request, typename Decode> QList<Request> requestsAs(Decode decode) const
    {
        QList<Request> requests;
        for (int i = 0; i < count(); ++i)
            requests.append(decode(request(i)));
        return requests;
    }

    // Asks for a name under the title, the current item's name proposed, and
    // adds the request under it as the current item, then saves. False, with
    // nothing added, when the user cancels or enters no name.
    bool addAsked(const QByteArray &request, const QString &title);
    // Asks the question under the title and removes the current item, then
    // saves. False, with nothing removed, without a current item or when the
    // user does not answer yes.
    bool removeAsked(const QString &title, const QString &question);

private:
    GlobalSettingsInterface *m_settings = nullptr;
};
