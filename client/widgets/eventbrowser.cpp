/*
 * Drives the parts of a form that a derived browser builds: clicks on the time button become a
 * date range in the two edits, and a choice in the saved-search box becomes a call to the
 * browser's applyRequest. setBrowserParts must come first, since the other methods use the stored
 * widgets without null checks, and keepSearchesIn must precede loadSettings, which otherwise does
 * nothing. One flag, m_archiveRange, decides whether map range changes of the archive player reach
 * the edits. The player is looked up again on each use, not cached.
 */
#include "client/widgets/eventbrowser.h"

#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/widgets/eventbrowsing.h"
#include "client/widgets/savedsearchbox.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>

QListWidgetItem *addCheckItem(
    QListWidget *list, const QString &text, const QVariant &key, Qt::CheckState state)
{
    // Passing the list to the constructor appends the item and gives the list ownership of it.
    auto *item = new QListWidgetItem(text, list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(state);
    item->setData(Qt::UserRole, key);
    return item;
}

void checkItemsWhere(QListWidget *list, const std::function<bool(const QVariant &key)> &checked)
{
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        item->setCheckState(checked(item->data(Qt::UserRole)) ? Qt::Checked : Qt::Unchecked);
    }
}

// Links neighbours in pairs: for a, b, c it sets a before b, then b before c. An empty list or a
// single widget changes nothing.
void setTabOrderOf(std::initializer_list<QWidget *> widgets)
{
    QWidget *previous = nullptr;
    for (QWidget *widget : widgets) {
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

QTreeWidget *makeResultTree(QWidget *parent)
{
    auto *tree = new QTreeWidget(parent);
    tree->setObjectName(QStringLiteral("treeWidget"));
    // With this policy a right click only emits customContextMenuRequested, so a browser has to
    // connect that signal to show a menu.
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setFrameShape(QFrame::NoFrame);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setAlternatingRowColors(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Lets the view skip measuring every row, which holds only while all rows have the same
    // height.
    tree->setUniformRowHeights(true);
    tree->setSortingEnabled(true);
    return tree;
}

QEventBrowser::QEventBrowser(const QConsoleServices &services,
    const QHash<QString, QVariant> &context, PlayerNumber playerNumber, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_context(context)
    , m_playerNumber(playerNumber)
{ }

QEventBrowser::~QEventBrowser()
{
    // The browser's address is the source that replaceMarks puts on its marks, so they must be
    // taken off while the address still identifies this browser.
    if (ArchivePlayerInterface *player = archivePlayer())
        player->removeEvents(this);
}

void QEventBrowser::setBrowserParts(const Parts &parts)
{
    m_parts = parts;
    connect(m_parts.hideButton, &QAbstractButton::clicked, this, &QEventBrowser::showOrHideHeader);
    connect(m_parts.timeButton, &QAbstractButton::clicked, this, &QEventBrowser::showTimeMenu);
    if (m_parts.apply == ApplySearch::OnIndexChange)
        connect(m_parts.searches, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QEventBrowser::requestActivated);
    else
        connect(m_parts.searches, QOverload<int>::of(&QComboBox::activated), this,
            &QEventBrowser::requestActivated);
}

void QEventBrowser::keepSearchesIn(const QString &group)
{
    m_parts.searches->setSettings(ownedGlobalSettings(m_services, group, this));
}

void QEventBrowser::loadSettings()
{
    if (!m_parts.searches->settings())
        return;
    m_parts.searches->load();
    // The index check in requestActivated makes this harmless when no searches were loaded.
    requestActivated(0);
}

int QEventBrowser::archivePlayerNumber() const
{
    if (m_playerNumber == PlayerNumber::Valid)
        return m_context.validArchiveNumber(m_services.shell());
    // A negative number means none is set: -1 becomes 0, while 2 stays 2.
    return m_context.archiveNumber() < 0 ? 0 : m_context.archiveNumber();
}

ArchivePlayerInterface *QEventBrowser::archivePlayer() const
{
    ArchiveInterface *archive = m_services.shell().archive();
    return archive ? archive->player(archivePlayerNumber()) : nullptr;
}

void QEventBrowser::followArchiveMapRange()
{
    ArchiveInterface *archive = m_services.shell().archive();
    // The player is held as a plain QObject, so the connection is made by name at run time and a
    // changed signature would not fail to compile. The signal's two values are dropped, as the
    // slot reads the range from the player. Without a player at this moment, no connection is
    // made.
    if (QObject *player = archive ? archive->playerObject(archivePlayerNumber()) : nullptr)
        connect(
            player, SIGNAL(mapRangeChanged(qint64, qint64)), this, SLOT(archiveMapRangeChanged()));
}

QDateTime QEventBrowser::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void QEventBrowser::showAnswered(bool answered, QWidget *results, QLabel *info)
{
    setEnabled(answered);
    results->setVisible(answered);
    // Only the unanswered case touches the filter panel, so an answer does not reopen a panel that
    // is hidden.
    if (!answered)
        m_parts.header->hide();
    info->setVisible(!answered);
}

QString QEventBrowser::browserText(const char *text) const
{
    // metaObject is virtual and yields the derived class's name, provided that class has Q_OBJECT.
    // During this base constructor it would still yield QEventBrowser.
    return QCoreApplication::translate(metaObject()->className(), text);
}

void QEventBrowser::showTimeMenu()
{
    const QTimeMenuChoice choice = execTimePresetMenu(m_parts.timeButton, true, m_archiveRange);
    if (choice.kind == QTimeMenuChoice::ArchiveRange) {
        m_archiveRange = !m_archiveRange;
        archiveMapRangeChanged();
    } else if (choice.kind == QTimeMenuChoice::Preset) {
        // The clock is read once, so both ends of the range derive from the same instant.
        const QTimeRange range = timePresetRange(choice.preset, now());
        m_parts.begin->setDateTime(range.begin);
        m_parts.end->setDateTime(range.end);
    }
}

void QEventBrowser::archiveMapRangeChanged()
{
    // Passing null while the switch is off makes the helper return early, so the edits keep their
    // values.
    showArchiveMapRange(m_archiveRange ? archivePlayer() : nullptr, m_parts.begin, m_parts.end);
}

void QEventBrowser::showOrHideHeader()
{
    toggleHeaderPanel(m_parts.header, m_parts.hideButton, m_services);
}

void QEventBrowser::addRequest()
{
    // The form's search is encoded before addAsked runs, so it is the state from before the name
    // is asked for.
    m_parts.searches->addAsked(savedRequest(), browserText(m_parts.addTitle));
}

void QEventBrowser::delRequest()
{
    if (m_parts.searches->removeAsked(
            browserText(m_parts.removeTitle), browserText(m_parts.removeQuestion)))
        requestActivated(m_parts.searches->currentIndex());
}

void QEventBrowser::requestActivated(int index)
{
    if (index < 0 || index >= m_parts.searches->count())
        return;
    applyRequest(m_parts.searches->request(index));
}

void QEventBrowser::addSearchEntries(QMenu &menu, const char *updateText)
{
    IconManagerInterface *icons = &m_services.icons();
    menu.addAction(icons->icon(QStringLiteral("add")), browserText("Add predefinied search ..."),
        this, &QEventBrowser::addRequest);
    menu.addAction(icons->icon(QStringLiteral("delete")),
        browserText("Delete predefinied search ..."), this, &QEventBrowser::delRequest);
    // loadSettings is virtual, so a browser's override runs from this entry.
    menu.addAction(browserText(updateText), this, &QEventBrowser::loadSettings);
}
