/*
 * Keeps named searches in a combo box, the name as item text and the request bytes as item data,
 * and mirrors them to a settings group as two parallel lists. Loading replaces the box's content
 * from the group; saving writes the whole box back, not single entries. The two asking methods
 * change the box after the user's answer and save at once, while addSearch leaves saving to the
 * caller.
 */
#include "client/widgets/savedsearchbox.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"

#include <QSignalBlocker>
#include <QVariantList>

namespace {

// Entry i of one list belongs to entry i of the other, so both are written together and in the
// same order.
const QString kRequestNames = QStringLiteral("requestNames");
const QString kRequests = QStringLiteral("requests");

} // namespace

QList<QSavedSearch> readSavedSearches(GlobalSettingsInterface *settings)
{
    QList<QSavedSearch> searches;
    if (!settings)
        return searches;
    const QVariantList requests = settings->value(kRequests, QVariantList()).toList();
    const QStringList names = settings->value(kRequestNames, QStringList()).toStringList();
    // Stops at the shorter list: three requests with two names give two searches, and the unpaired
    // request is dropped.
    for (int i = 0; i < requests.size() && i < names.size(); ++i)
        searches.append({names.at(i), requests.at(i).toByteArray()});
    settings->validate();
    return searches;
}

bool writeSavedSearches(GlobalSettingsInterface *settings, const QList<QSavedSearch> &searches)
{
    // The lock comes before both writes and commit after them; without the lock nothing is
    // changed.
    if (!settings || !settings->lock())
        return false;
    QStringList names;
    QVariantList requests;
    for (const QSavedSearch &search : searches) {
        names.append(search.name);
        requests.append(search.request);
    }
    settings->setValue(kRequestNames, names);
    settings->setValue(kRequests, requests);
    return settings->commit();
}

QSavedSearchBox::QSavedSearchBox(QWidget *parent)
    : QComboBox(parent)
{ }

void QSavedSearchBox::load()
{
    if (!m_settings)
        return;
    // Refilling would otherwise emit index changes to listeners as if the user had picked a
    // search.
    const QSignalBlocker quiet(this);
    clear();
    for (const QSavedSearch &search : readSavedSearches(m_settings))
        addItem(search.name, search.request);
    // The first search becomes current, or none (-1) when the box is empty.
    setCurrentIndex(count() > 0 ? 0 : -1);
}

bool QSavedSearchBox::save() const
{
    return writeSavedSearches(m_settings, searches());
}

void QSavedSearchBox::addSearch(const QString &name, const QByteArray &request)
{
    const QSignalBlocker quiet(this);
    addItem(name, request);
}

QByteArray QSavedSearchBox::request(int index) const
{
    // A bad index, including the -1 of an empty box, gives an empty request.
    return index < 0 || index >= count() ? QByteArray() : itemData(index).toByteArray();
}

QList<QSavedSearch> QSavedSearchBox::searches() const
{
    QList<QSavedSearch> result;
    for (int i = 0; i < count(); ++i)
        result.append({itemText(i), request(i)});
    return result;
}

bool QSavedSearchBox::addAsked(const QByteArray &request, const QString &title)
{
    bool ok = false;
    // The current search's name is offered as the default; keeping it adds a second entry with
    // that name, since nothing is replaced.
    const QString name
        = QPrompt::getText(this, title, tr("Name:"), QLineEdit::Normal, currentText(), &ok);
    if (!ok || name.isEmpty())
        return false;
    {
        // The block ends before save(), so selecting the new entry emits no index change.
        const QSignalBlocker quiet(this);
        addItem(name, request);
        setCurrentIndex(count() - 1);
    }
    save();
    return true;
}

bool QSavedSearchBox::removeAsked(const QString &title, const QString &question)
{
    // Read before the question opens, so the entry removed is the one that was current when the
    // user asked.
    const int index = currentIndex();
    if (index < 0)
        return false;
    if (QPrompt::question(this, title, question, QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    {
        const QSignalBlocker quiet(this);
        removeItem(index);
    }
    save();
    return true;
}
