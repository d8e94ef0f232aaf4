/*
 * Captures one key combination in a modal popup. The object's lifetime sets how long the shortcut
 * manager stays off: the constructor switches it off, even before capture() shows anything, and
 * the destructor switches it on again. keyPressEvent() stores the combination and accepts the
 * dialog, which ends the modal run inside capture(), and capture() turns the outcome into a key or
 * 0.
 */
#include "client/live/actionshortcutdialog.h"

#include "client/shell/actionshortcutinterface.h"
#include "client/shell/pluginmanager.h"
#include "client/shell/prompt.h"
#include "client/widgets/popuprunner.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {

void paintDark(QLabel *label)
{
    // A label paints no background of its own by default, so without this the dark window colour
    // would not show.
    label->setAutoFillBackground(true);
    label->setMargin(5);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, QColor(105, 105, 105));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    label->setPalette(palette);
}

} // namespace

QActionShortcutDialog::QActionShortcutDialog(
    const QConsoleServices &services, Qt::WindowFlags flags)
    : QDialog(nullptr, flags | Qt::Popup)
    , m_services(services)
    , m_iconLabel(new QLabel(this))
    , m_textLabel(new QLabel(QStringLiteral("TextLabel"), this))
{
    setWindowTitle(QStringLiteral("QActionShortcutDialog"));
    resize(243, 78);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    paintDark(m_iconLabel);
    paintDark(m_textLabel);
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(m_iconLabel);
    row->addWidget(m_textLabel);
    layout->addLayout(row);
    auto *prompt = new QLabel(tr("Press the key you want to assign as a shortcut"), this);
    prompt->setAlignment(Qt::AlignCenter);
    layout->addWidget(prompt);
    setManagerActive(false);
}

QActionShortcutDialog::~QActionShortcutDialog()
{
    setManagerActive(true);
}

void QActionShortcutDialog::setManagerActive(bool active)
{
    QObject *object = m_services.pluginManager().object(QStringLiteral("ShortcutsKeyboard"));
    if (auto *manager = qobject_cast<ActionShortcutManagerInterface *>(object))
        manager->setActive(active);
}

void QActionShortcutDialog::setText(const QString &text)
{
    m_textLabel->setText(text);
}

QString QActionShortcutDialog::text() const
{
    return m_textLabel->text();
}

void QActionShortcutDialog::setIcon(const QIcon &icon)
{
    m_iconLabel->setPixmap(icon.pixmap(16, 16));
}

int QActionShortcutDialog::capture()
{
    const int result = QPopupRunner::execDialog(this);
    // The whole combination is compared, so Shift+Escape differs from the bare key and is returned
    // as a shortcut.
    if (result != QDialog::Accepted || m_key == Qt::Key_Escape)
        return 0;
    return m_key;
}

void QActionShortcutDialog::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // A modifier arrives as a key press of its own. Taking it would close the dialog on Ctrl
    // before the K of Ctrl+K is pressed.
    switch (key) {
    case 0:
    case Qt::Key_unknown:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
        event->ignore();
        return;
    default:
        break;
    }
    // Ctrl+K gives 0x4B | 0x04000000 = 0x0400004B, the form QKeySequence reads. The key is stored
    // before accept(), because capture() reads it once the dialog has ended.
    m_key = key | int(event->modifiers());
    event->accept();
    accept();
}
