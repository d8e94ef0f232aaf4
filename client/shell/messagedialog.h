#pragma once

// The message center's window: a small frameless tool window that stays on
// top and shows the current message, its action, how many messages are left
// and a close button. It can be dragged anywhere on its screen and remembers
// the place (local settings group "alertMessages", key "position"); a double
// click closes the current message. Its children are named "messageLabel",
// "messageAction" (the button of the message's action, when the action brings
// no widget of its own) and "closeButton".
//
// GUI thread only.

#include <QPointer>
#include <QWidget>

class KivInterface;
class LocalSettingsInterface;
class QAction;
class QHBoxLayout;
class QLabel;
class QMessageCenter;
class QToolButton;

class QMessageDialog : public QWidget
{
    Q_OBJECT

public:
    QMessageDialog(KivInterface &shell, QMessageCenter *center, QWidget *parent,
        Qt::WindowFlags flags = Qt::WindowFlags());
    ~QMessageDialog() override;

public slots:
    void changeDisplayedMessage(const QString &message, QAction *action);
    void adjustDialog();
    void adjustMessagesLeft(int count);
    void closeCurrentMessage();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void keepOnScreen();
    void storePosition();
    void showText();

    QMessageCenter *const m_center;
    QLabel *m_label;
    QToolButton *m_closeButton;
    QPointer<QWidget> m_actionWidget;
    QHBoxLayout *m_layout;
    LocalSettingsInterface *m_settings = nullptr;
    QPoint m_dragStart;
    QPoint m_position;
    QString m_message;
    QString m_messagesLeft;
    QPointer<QAction> m_action;
    int m_count = 0;
};
