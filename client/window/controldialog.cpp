/*
 * Builds a two-page dialog, fills its combo boxes from the view manager, the window manager and
 * the archive, and translates the choices into context values. The type drives the rest:
 * onSelectedTypeChanged() shows only the advanced rows that the type's flags support and proposes
 * a name. In the archive boxes and the window box the first entry means the default, and the
 * getters translate it into an absent key or an empty string. The caller reads the getters after
 * the dialog is accepted.
 */
#include "client/window/controldialog.h"

#include "client/shell/archiveinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/viewmanager.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/xmlcombobox.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDomDocument>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

// The line edit, labels and combo boxes start without a parent; adding them to the page layouts
// hands them to the dialog, which then deletes them.
QControlDialog::QControlDialog(const QConsoleServices &services, QWidget *parent, int mode)
    : QDialog(parent)
    , m_views(services.viewManager())
    , m_mode(mode)
    , m_tabs(new QTabWidget(this))
    , m_type(new QXmlComboBox(nullptr, &services.icons()))
    , m_name(new QLineEdit)
    , m_windowLabel(new QLabel(tr("Bind to window :")))
    , m_window(new QXmlComboBox(nullptr, &services.icons()))
    , m_archiveModeLabel(new QLabel(tr("Archive mode:")))
    , m_archiveMode(new QComboBox)
    , m_archiveNoLabel(new QLabel(tr("Archive player number:")))
    , m_archiveNo(new QComboBox)
{
    setWindowTitle(tr("Add a new tab"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/windows.png")));
    resize(475, 254);
    m_type->setObjectName(QStringLiteral("tabTypeComboBox"));
    m_name->setObjectName(QStringLiteral("tabNameEdit"));
    m_window->setObjectName(QStringLiteral("windowComboBox"));
    m_window->setEditable(false);
    m_archiveMode->setObjectName(QStringLiteral("archiveModeComboBox"));
    m_archiveNo->setObjectName(QStringLiteral("archiveNoComboBox"));

    auto *options = new QWidget;
    auto *optionsLayout = new QVBoxLayout(options);
    auto *typeLabel = new QLabel(tr("Choose type :"));
    auto *nameLabel = new QLabel(tr("Enter name of a new :"));
    if (mode == 0) {
        typeLabel->setText(tr("Choose tab type:"));
        nameLabel->setText(tr("Enter name of a new tab:"));
    } else if (mode == 1) {
        typeLabel->setText(tr("Choose panel items type:"));
        nameLabel->setText(tr("Enter name of a new panel item"));
    }
    optionsLayout->addWidget(typeLabel);
    optionsLayout->addWidget(m_type);
    optionsLayout->addWidget(nameLabel);
    optionsLayout->addWidget(m_name);
    optionsLayout->addStretch();
    m_tabs->addTab(options, tr("Options"));

    auto *advanced = new QWidget;
    auto *grid = new QGridLayout(advanced);
    grid->addWidget(m_windowLabel, 0, 0);
    grid->addWidget(m_window, 0, 1);
    grid->addWidget(m_archiveModeLabel, 1, 0);
    grid->addWidget(m_archiveMode, 1, 1);
    grid->addWidget(m_archiveNoLabel, 2, 0);
    grid->addWidget(m_archiveNo, 2, 1);
    grid->setRowStretch(3, 1);
    m_tabs->addTab(advanced, tr("Advanced"));
    m_window->setWhatsThis(
        tr("New tab will still be placed in the current window but any controls placed in this "
           "tab like layout selection or archive browser will control also the selected window "
           "and vice-versa. In this way in multi-display configuration you can group all your "
           "controls on the small monitor saving space on your main monitor for camera view."));
    // The order matters: contextValues() stores the index minus one, so live is 0 and archive is
    // 1. A new entry belongs at the end.
    m_archiveMode->addItems({tr("Default for the current tab"), tr("Always show live streams"),
        tr("Always show archive streams")});
    m_archiveNo->addItem(tr("Default for the current tab"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);

    // The types that may be a main tab (mode 0) or a panel item tab (mode 1).
    const unsigned flags = mode == 0 ? 4u : mode == 1 ? 1u : 0u;
    QDomElement typeRoot = m_types.createElement(QStringLiteral("item"));
    m_types.appendChild(typeRoot);
    // The view manager writes the matching types below typeRoot. Any mode other than 0 and 1
    // passes no flag at all.
    m_views.views(typeRoot, flags);
    // When no type is offered, the slot is neither connected nor called, so the name stays empty
    // and the advanced rows stay visible.
    if (!typeRoot.firstChildElement(QStringLiteral("item")).isNull()) {
        m_type->setContent(typeRoot);
        m_type->setSelectedObjectNoSignals(QStringLiteral("LiveView"));
        // Where no live view is offered, the first type is the choice.
        if (m_type->selectedObject().isEmpty()) {
            // The types lie one level down, inside groups, so this takes the first type of the
            // first group. If that group is empty, the attribute is an empty string and nothing is
            // selected.
            const QDomElement first = typeRoot.firstChildElement(QStringLiteral("item"))
                                          .firstChildElement(QStringLiteral("item"));
            m_type->setSelectedObjectNoSignals(first.attribute(QStringLiteral("object")));
        }
        connect(m_type, &QXmlComboBox::currentItemChanged, this,
            &QControlDialog::onSelectedTypeChanged);
        // The selection above raised no signal, so the slot is called by hand to set up the rows
        // and the name for the initial type.
        onSelectedTypeChanged(selectedType());
    }

    QDomElement windowRoot = m_windows.createElement(QStringLiteral("item"));
    m_windows.appendChild(windowRoot);
    QDomElement monitor = m_windows.createElement(QStringLiteral("item"));
    monitor.setAttribute(QStringLiteral("object"), QStringLiteral("DefaultMonitor"));
    monitor.setAttribute(QStringLiteral("text"), tr("Default monitor"));
    monitor.setAttribute(QStringLiteral("icon"), QStringLiteral("kiv"));
    // Appended before the window manager adds its items, so the default comes first.
    windowRoot.appendChild(monitor);
    services.windows().writeWindowItems(windowRoot);
    m_window->setContent(windowRoot);
    m_window->setSelectedObjectNoSignals(QStringLiteral("DefaultMonitor"));

    // Without an archive the box keeps just its default entry.
    if (ArchiveInterface *archive = services.shell().archive()) {
        for (int i = 0; i < archive->playerCount(); ++i) {
            ArchivePlayerInterface *player = archive->player(i);
            // A missing player still gets an entry, a blank one, because the position identifies
            // the player: if player 1 of 0 to 2 is missing, player 2 must remain at entry 3.
            m_archiveNo->addItem(player ? player->name() : QString());
        }
    }
    m_tabs->setCurrentIndex(0);
}

// Each advanced row depends on one flag of the type: 8 for the window, 16 for the archive mode, 32
// for the player number. A type with 8 and 16 set shows the first two rows and hides the third. An
// empty type hides all three.
void QControlDialog::onSelectedTypeChanged(const QString &type)
{
    auto flag = [&](unsigned bit) { return !type.isEmpty() && m_views.hasFlags(type, bit); };
    m_windowLabel->setVisible(flag(8));
    m_window->setVisible(flag(8));
    m_archiveNoLabel->setVisible(flag(32));
    m_archiveNo->setVisible(flag(32));
    m_archiveModeLabel->setVisible(flag(16));
    m_archiveMode->setVisible(flag(16));
    // Replaces whatever was typed before, so a name of one's own has to be entered after the type
    // is chosen.
    m_name->setText(m_type->currentText());
}

QString QControlDialog::selectedType() const
{
    return m_type->selectedObject();
}

QString QControlDialog::name() const
{
    return m_name->text();
}

// DefaultMonitor is a marker of this dialog's list, not a window; callers get an empty string for
// it.
QString QControlDialog::selectedWindow() const
{
    const QString window = m_window->selectedObject();
    return window == QLatin1String("DefaultMonitor") ? QString() : window;
}

QHash<QString, QVariant> QControlDialog::contextValues() const
{
    QHash<QString, QVariant> values = m_contextValues;
    // Entry 0 is the default and -1 means no selection; neither writes a key. Entry 3 gives
    // archnum 2, the index that archive->player() takes.
    if (m_archiveNo->currentIndex() >= 1)
        values.insert(QStringLiteral("archnum"), m_archiveNo->currentIndex() - 1);
    if (m_archiveMode->currentIndex() >= 1)
        values.insert(QStringLiteral("archmode"), m_archiveMode->currentIndex() - 1);
    const QString window = selectedWindow();
    // The key is left out for the default monitor, so an empty window name does not reach the new
    // view.
    if (!window.isEmpty())
        values.insert(QStringLiteral("window"), window);
    return values;
}
