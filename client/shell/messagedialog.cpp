/*
 * Shows the center's current message in a frameless window on top of the others, with a close
 * button and, if the message has an action, a widget for it. The center's signals drive it: the
 * count sets the suffix of the text, while a new current message rebuilds the content and shows or
 * hides the window. Closing a message only asks the center for the next one, and the answer comes
 * back through the same signals.
 */
#include "client/shell/messagedialog.h"

#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/messagecenter.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/widgethelpers.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <QWidgetAction>

namespace {

const char kPositionKey[] = "position";

} // namespace

QMessageDialog::QMessageDialog(
    KivInterface &shell, QMessageCenter *center, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags | Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_center(center)
    , m_label(new QLabel(this))
    , m_closeButton(new QToolButton(this))
    , m_layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("messageDialog"));
    m_label->setObjectName(QStringLiteral("messageLabel"));
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_label->setMaximumWidth(500);
    m_label->setTextFormat(Qt::RichText);
    m_closeButton->setAutoRaise(true);
    if (IconManagerInterface *icons = shell.iconManager())
        m_closeButton->setIcon(icons->icon(QStringLiteral("close")));
    // Ties the window to the layout's size hint, so it grows and shrinks with the text.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    m_layout->addWidget(m_label);
    m_layout->addWidget(m_closeButton);

    if (SettingsManagerInterface *settings = shell.settingsManager()) {
        m_settings = settings->localSettings(QStringLiteral("alertMessages"));
        if (m_settings)
            m_settings->setParent(this);
    }
    if (m_settings) {
        const QVariant stored = m_settings->value(QLatin1String(kPositionKey));
        if (stored.isValid()) {
            m_position = stored.toPoint();
            move(m_position);
        }
    }
    hide();

    if (m_center) {
        connect(m_center, &QMessageCenter::currentMessageChanged, this,
            &QMessageDialog::changeDisplayedMessage);
        connect(m_center, &QMessageCenter::messageCountChanged, this,
            &QMessageDialog::adjustMessagesLeft);
    }
    connect(m_closeButton, &QToolButton::clicked, this, &QMessageDialog::closeCurrentMessage);
}

QMessageDialog::~QMessageDialog()
{
    // The settings object is a child of this widget and is deleted only after this body, so it can
    // still be written.
    storePosition();
    delete m_actionWidget.data();
}

void QMessageDialog::changeDisplayedMessage(const QString &message, QAction *action)
{
    m_message = message;
    m_action = action;
    adjustDialog();
}

void QMessageDialog::adjustMessagesLeft(int count)
{
    m_count = count;
    // The current message is not counted: a count of 3 gives "(2 messages left)", a count of 1 or
    // 0 no suffix.
    m_messagesLeft = count <= 1
        ? QString()
        : QStringLiteral("<i>") + tr(" (%1 messages left)").arg(count - 1) + QStringLiteral("</i>");
    // A message placed below the current one sends only the count, so the label has to be renewed
    // here.
    showText();
}

void QMessageDialog::showText()
{
    m_label->setText(m_message + m_messagesLeft);
}

void QMessageDialog::adjustDialog()
{
    // The center puts a time stamp into each text, so an empty one from it means that no message
    // is left.
    if (m_message.isEmpty() && !m_action) {
        storePosition();
        hide();
        return;
    }
    showText();
    delete m_actionWidget.data();
    m_actionWidget = nullptr;
    if (m_action) {
        QWidget *widget = nullptr;
        if (auto *widgetAction = qobject_cast<QWidgetAction *>(m_action.data()))
            widget = widgetAction->requestWidget(this);
        // A widget action may supply no widget; it then gets a plain button like other actions.
        if (!widget) {
            auto *button = new QToolButton(this);
            button->setObjectName(QStringLiteral("messageAction"));
            button->setDefaultAction(m_action);
            widget = button;
        }
        m_actionWidget = widget;
        // The label has index 0 and the close button 1, so the widget goes in at 1 and the close
        // button moves to 2.
        m_layout->insertWidget(m_layout->indexOf(m_closeButton), widget);
    }
    // The size comes first, because the position can only be corrected for the final width and
    // height.
    adjustSize();
    keepOnScreen();
    show();
    raise();
}

void QMessageDialog::closeCurrentMessage()
{
    // The widget goes before nextMessage, which deletes the action it stands for.
    if (m_actionWidget) {
        m_layout->removeWidget(m_actionWidget);
        delete m_actionWidget.data();
    }
    m_label->clear();
    if (m_center)
        m_center->nextMessage();
}

void QMessageDialog::keepOnScreen()
{
    keepWidgetOnScreen(this, isVisible() ? screen() : nullptr);
}

void QMessageDialog::storePosition()
{
    m_position = pos();
    if (m_settings)
        m_settings->setValue(QLatin1String(kPositionKey), m_position);
}

void QMessageDialog::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.fillRect(0, 0, w, 5, QColor::fromHsv(45, 211, 211));
    painter.fillRect(0, h - 5, w, 5, Qt::black);
    painter.setPen(Qt::black);
    // The outline covers one pixel more than the size given: for a width of 200, 199 puts the
    // right edge on the last column.
    painter.drawRect(0, 0, w - 1, h - 1);
}

void QMessageDialog::mousePressEvent(QMouseEvent *event)
{
    m_dragStart = event->pos();
}

void QMessageDialog::mouseMoveEvent(QMouseEvent *event)
{
    // Keeps the grabbed point under the cursor: pressed at (10, 5) with the cursor now at (300,
    // 200), the window moves to (290, 195). A null start means that no drag is running.
    if (event->buttons() != Qt::NoButton && !m_dragStart.isNull())
        move(event->globalPos() - m_dragStart);
}

void QMessageDialog::mouseReleaseEvent(QMouseEvent *)
{
    m_dragStart = QPoint();
}

void QMessageDialog::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        closeCurrentMessage();
}

void QMessageDialog::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // Only the member follows a move; the settings are written when the messages run out or the
    // dialog is destroyed.
    m_position = pos();
}

void QMessageDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A changed count can widen the window without adjustDialog running, so the position is
    // checked here too.
    keepOnScreen();
}
