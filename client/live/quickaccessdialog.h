#pragma once

#include "client/shell/consoleservices.h"

// The small always-on-top popup in which the operator picks a numbered entry
// of a quick access function: the function's title and icon, the current
// device where the function depends on it, and a number field with the
// numbered entries as its drop-down. The typed number runs when typing pauses
// for the manager's delay, on Enter, or on any key that cannot edit a number;
// the result shows as a large tool tip at the dialog's stored position.
//
// The dialog remembers where the operator dragged it (local settings group
// "quickAccessDialog", key "position") and reopens there, pulled onto the
// screen.
//
// GUI thread only.

#include <QDialog>
#include <QPoint>
#include <QTimer>

class LocalSettingsInterface;
class QCompleter;
class QLabel;
class QLineEdit;
class QModelIndex;
class QQuickAccessDialogModel;
class QQuickAccessManager;
class QuickAccessItemInterface;

class QQuickAccessDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kGeometryDelayMs = 500;
    static constexpr int kToolTipMs = 500;

    QQuickAccessDialog(QQuickAccessManager *manager, const QConsoleServices &services,
        QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~QQuickAccessDialog() override;

    QQuickAccessDialogModel *model() const { return m_model; }
    const QTimer &editTimer() const { return m_editTimer; }
    bool isPending() const { return m_pending; }
    QPoint storedPosition() const { return m_position; }
    // The last result tool tip's text; empty when none was shown.
    QString lastToolTip() const { return m_lastToolTip; }

public slots:
    void showQuickAccessDialog(const QString &code);
    void invokeQuickAccessFunction();
    void invokeQuickAccessFunction(int index);
    void saveGeometry();
    void startEditTimeout();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void buildForm();
    void showResult(int index, bool succeeded);
    void onCompleterActivated(const QModelIndex &index);

    QQuickAccessManager *const m_manager;
    const QConsoleServices m_services;
    QLabel *m_icon = nullptr;
    QLabel *m_info = nullptr;
    QLabel *m_device = nullptr;
    QLineEdit *m_edit = nullptr;
    QuickAccessItemInterface *m_item = nullptr;
    QPoint m_position;
    QPoint m_dragOrigin;
    bool m_dragging = false;
    bool m_pending = false;
    LocalSettingsInterface *m_settings = nullptr;
    QTimer m_editTimer;
    QTimer m_geometryTimer;
    QCompleter *m_completer = nullptr;
    QQuickAccessDialogModel *m_model = nullptr;
    QString m_lastToolTip;
};
