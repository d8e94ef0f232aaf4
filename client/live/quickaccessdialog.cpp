/*
 * Runs one quick access function at a time: the manager's startEdit signal brings a code,
 * showQuickAccessDialog looks up its item and builds a fresh completer list, and the number chosen
 * goes to the item's invoke(). Typing, keys and the drop-down all end in
 * invokeQuickAccessFunction, which turns the 1-based number into a 0-based index, closes the
 * popups and shows the outcome. m_pending marks an entry that may still have to run, so that
 * opening another function finishes it first. Two single-shot timers hold work back: one until
 * typing pauses, one until dragging stops.
 */
#include "client/live/quickaccessdialog.h"

#include "client/live/quickaccessmanager.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/widgethelpers.h"
#include "client/widgets/quickaccessdialogmodel.h"
#include "core/ifapp.h"
#include "core/ifdevicemanager.h"

#include <QCompleter>
#include <QDomDocument>
#include <QGridLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolTip>
#include <QTreeView>

namespace {

const QString kPositionKey = QStringLiteral("position");

// Plain text keeps device and function names from being read as markup, and without
// autoFillBackground the palette's Window colour would not be painted. Setting every colour group
// keeps the look the same when the popup is inactive; only the disabled text is dimmer.
QLabel *makeLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAutoFillBackground(true);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, QColor(105, 105, 105));
        palette.setColor(group, QPalette::WindowText,
            group == QPalette::Disabled ? QColor(120, 120, 120) : QColor(Qt::white));
    }
    label->setPalette(palette);
    return label;
}

// Keypad digits count as well, since Qt gives them the same key codes plus a modifier. Enter and
// Escape are left out because eventFilter handles them itself.
bool isEditingKey(int key)
{
    return (key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Up || key == Qt::Key_Down
        || key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Backspace
        || key == Qt::Key_Delete;
}

} // namespace

QQuickAccessDialog::QQuickAccessDialog(QQuickAccessManager *manager,
    const QConsoleServices &services, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags | Qt::Popup | Qt::WindowStaysOnTopHint)
    , m_manager(manager)
    , m_services(services)
{
    // The form comes first because the connections and the event filter below need m_edit.
    buildForm();
    m_settings = services.settings().localSettings(QStringLiteral("quickAccessDialog"));
    if (m_settings)
        m_settings->setParent(this);
    m_editTimer.setSingleShot(true);
    m_geometryTimer.setSingleShot(true);
    // qOverload<>() picks the overload without an index, which reads the number from the field at
    // the moment the timer fires.
    connect(&m_editTimer, &QTimer::timeout, this,
        qOverload<>(&QQuickAccessDialog::invokeQuickAccessFunction));
    connect(&m_geometryTimer, &QTimer::timeout, this, &QQuickAccessDialog::saveGeometry);
    connect(m_edit, &QLineEdit::textChanged, this, &QQuickAccessDialog::startEditTimeout);
    m_edit->setValidator(new QIntValidator(m_edit));
    m_edit->installEventFilter(this);
    if (manager)
        connect(manager, &QQuickAccessManager::startEdit, this,
            &QQuickAccessDialog::showQuickAccessDialog);
    // Without settings the dialog starts at (0, 0), and a dragged position then lasts only as long
    // as this object.
    m_position = m_settings ? m_settings->value(kPositionKey, QPoint(0, 0)).toPoint() : QPoint();
    move(m_position);
}

QQuickAccessDialog::~QQuickAccessDialog() = default;

void QQuickAccessDialog::buildForm()
{
    setObjectName(QStringLiteral("quickAccessDialog"));
    resize(390, 71);
    setWindowTitle(QStringLiteral("Dialog"));
    auto *grid = new QGridLayout(this);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);

    m_icon = makeLabel(this, "quickAccessDialogIcon");
    m_icon->setMargin(5);
    // The icon spans rows 0 and 1 beside title and device; the field in row 2 spans both columns.
    grid->addWidget(m_icon, 0, 0, 2, 1);

    m_info = makeLabel(this, "quickAccessDialogInfo");
    QFont bold = m_info->font();
    bold.setPointSize(10);
    bold.setBold(true);
    bold.setWeight(75);
    m_info->setFont(bold);
    m_info->setAlignment(Qt::AlignCenter);
    m_info->setText(tr("Quick access"));
    grid->addWidget(m_info, 0, 1);

    m_device = makeLabel(this, "quickAccessDialogDevice");
    m_device->setAlignment(Qt::AlignCenter);
    m_device->setMargin(3);
    grid->addWidget(m_device, 1, 1);

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("quickAccessDialogLineEdit"));
    QFont large = m_edit->font();
    large.setPointSize(12);
    large.setBold(true);
    large.setWeight(75);
    m_edit->setFont(large);
    m_edit->setAlignment(Qt::AlignCenter);
    m_edit->setFrame(false);
    m_edit->setAcceptDrops(false);
    m_edit->setClearButtonEnabled(false);
    m_edit->setPlaceholderText(tr("Enter number ..."));
    grid->addWidget(m_edit, 2, 0, 1, 2);

    grid->setRowStretch(0, 1);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(1, 1);
    setFocusProxy(m_edit);
}

void QQuickAccessDialog::showQuickAccessDialog(const QString &code)
{
    // An entry still open is run with what was typed so far, while m_item still points to its own
    // function; with an empty field this only closes it.
    if (m_pending)
        invokeQuickAccessFunction();
    QuickAccessItemInterface *item = m_manager ? m_manager->item(code) : nullptr;
    if (!item)
        return;
    m_item = item;
    // Clearing may emit textChanged, but startEditTimeout ignores an empty field, so no timer
    // starts here.
    m_edit->clear();
    m_info->setText(item->text());
    m_icon->setPixmap(m_services.icons().icon(item->iconName()).pixmap(16, 16));
    QString device;
    if (item->usesCurrentDevice()) {
        if (IfDeviceManager *devices = m_services.app().deviceManager())
            device = devices->deviceName(m_services.current().device());
    }
    m_device->setText(device);

    // The line edit lets go of the old completer before it is deleted, and m_model is cleared so
    // that model() and showResult() cannot reach the list of the previous function.
    m_edit->setCompleter(nullptr);
    delete std::exchange(m_completer, nullptr);
    m_model = nullptr;
    m_completer = new QCompleter(this);
    m_completer->setObjectName(QStringLiteral("quickAccessDialogCompleter"));
    m_completer->setMaxVisibleItems(99);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    connect(m_completer, qOverload<const QModelIndex &>(&QCompleter::activated), this,
        &QQuickAccessDialog::onCompleterActivated);
    auto *popup = new QTreeView;
    popup->setHeaderHidden(true);
    popup->setIndentation(0);
    popup->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    popup->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    popup->setIconSize(QSize(20, 20));
    popup->setAlternatingRowColors(true);
    popup->setFocusProxy(m_edit);
    popup->setObjectName(QStringLiteral("quickAccessDialogCompleterPopup"));
    // The completer takes ownership of the popup, which is why the view has no parent and is not
    // deleted here.
    m_completer->setPopup(popup);

    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("item"));
    document.appendChild(root);
    item->fillList(root);
    m_model = new QQuickAccessDialogModel(m_services, m_completer);
    fillXmlItemModel(m_model, root, item->usesCurrentDevice());
    m_completer->setModel(m_model);
    // The width takes effect only once the model has given the view its columns, so this follows
    // setModel().
    popup->setColumnWidth(0, 44);
    m_edit->setCompleter(m_completer);
    // Qt calls the filter installed last first, so the dialog sees a key in the drop-down before
    // the completer's own filter does.
    popup->installEventFilter(this);

    show();
    m_edit->setFocus();
    m_completer->complete();
    keepWidgetOnScreen(this);
    m_pending = true;
}

void QQuickAccessDialog::onCompleterActivated(const QModelIndex &index)
{
    // The number of the chosen row, before the line edit takes it.
    const QString number = index.sibling(index.row(), 0).data().toString();
    if (!number.isEmpty() && m_edit->text() != number) {
        // Keeps setText() from starting the edit timer through textChanged; the number is run
        // right below.
        const QSignalBlocker blocker(m_edit);
        m_edit->setText(number);
    }
    invokeQuickAccessFunction();
}

// Each change restarts the timer: 1 followed by 2 within the delay runs 12, not 1.
void QQuickAccessDialog::startEditTimeout()
{
    if (m_edit->text().isEmpty())
        return;
    m_editTimer.start(m_manager ? m_manager->delay() : QQuickAccessManager::kDefaultDelayMs);
}

// Typed 3 gives index 2, and 3.1 is cut at the dot and gives 2 as well. A 0 or text that is no
// number gives -1, which the other overload reports as a failure.
void QQuickAccessDialog::invokeQuickAccessFunction()
{
    QString text = m_edit->text();
    if (text.isEmpty()) {
        m_editTimer.stop();
        if (m_completer && m_completer->popup())
            m_completer->popup()->hide();
        hide();
        return;
    }
    const int dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        text.truncate(dot);
    invokeQuickAccessFunction(text.toInt() - 1);
}

// A negative index counts as failed without reaching the item. The popups close before the result
// is shown, so that the tool tip is not covered by them.
void QQuickAccessDialog::invokeQuickAccessFunction(int index)
{
    m_editTimer.stop();
    if (m_item) {
        const bool succeeded = index >= 0 && m_item->invoke(index);
        if (m_completer && m_completer->popup())
            m_completer->popup()->hide();
        hide();
        showResult(index, succeeded);
    }
    m_pending = false;
}

// Looks the name up by its number, not by row: index 4 searches for the row whose first column
// reads 5. A success without such a row gives an empty text and no tool tip.
void QQuickAccessDialog::showResult(int index, bool succeeded)
{
    const QString form = QStringLiteral("<p style='white-space:pre'><H1>%1</H1></p>");
    QString text;
    if (!succeeded) {
        text = form.arg(tr("Invalid function !"));
    } else if (m_model) {
        const QString number = QString::number(index + 1);
        for (int row = 0; row < m_model->rowCount(); ++row) {
            if (m_model->index(row, 0).data().toString() != number)
                continue;
            // Names come from recorders and users: shown as plain text.
            text = form.arg(m_model->index(row, 1).data().toString().toHtmlEscaped());
            break;
        }
    }
    m_lastToolTip = text;
    if (!text.isEmpty())
        QToolTip::showText(m_position, text, this, QRect(), kToolTipMs);
}

// Watches the field and the drop-down, since either can receive the keys. Returning false lets an
// editing key go on to its widget; another key, such as a letter, ends the entry and is swallowed.
bool QQuickAccessDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress
        || (watched != m_edit && (!m_completer || watched != m_completer->popup())))
        return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    // The emptied field makes the call at the end only close the dialog, so Escape runs nothing.
    if (key == Qt::Key_Escape)
        m_edit->clear();
    if (key == Qt::Key_Enter || key == Qt::Key_Return) {
        invokeQuickAccessFunction();
        return false;
    }
    if (key != Qt::Key_Escape && isEditingKey(key))
        return false;
    invokeQuickAccessFunction();
    return true;
}

void QQuickAccessDialog::mousePressEvent(QMouseEvent *event)
{
    m_dragOrigin = event->pos();
    m_dragging = true;
    QDialog::mousePressEvent(event);
}

// The press point inside the dialog stays under the cursor: pressed at (10, 5) and moved to global
// (210, 105), the dialog goes to (200, 100).
void QQuickAccessDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && event->buttons() != Qt::NoButton)
        move(event->globalPos() - m_dragOrigin);
    QDialog::mouseMoveEvent(event);
}

void QQuickAccessDialog::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    m_dragOrigin = QPoint();
    QDialog::mouseReleaseEvent(event);
}

// Each move restarts the timer, so a drag is written to the settings once it rests for
// kGeometryDelayMs, not at every step.
void QQuickAccessDialog::moveEvent(QMoveEvent *event)
{
    m_geometryTimer.start(kGeometryDelayMs);
    QDialog::moveEvent(event);
}

void QQuickAccessDialog::saveGeometry()
{
    // The frame's corner is the point move() takes, so the stored value restores the same place.
    const QPoint corner = frameGeometry().topLeft();
    if (corner == m_position)
        return;
    m_position = corner;
    if (m_settings)
        m_settings->setValue(kPositionKey, m_position);
}
