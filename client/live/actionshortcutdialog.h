#pragma once

// The key-capture dialog: shows an action's icon and text and waits for one
// key combination (modifiers or-ed with the key). Bare modifier keys are not
// taken; Escape is captured like any other key, and callers treat the bare
// Escape combination as a cancel. A click outside closes it without a result.
// While one exists the shortcut manager "ShortcutsKeyboard" is switched off,
// so that the key pressed here fires nothing.

#include "client/shell/consoleservices.h"

#include <QDialog>

class QLabel;

class QActionShortcutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QActionShortcutDialog(const QConsoleServices &services, Qt::WindowFlags flags = {});
    ~QActionShortcutDialog() override;

    void setText(const QString &text);
    void setIcon(const QIcon &icon);
    QString text() const;
    // The combination captured, 0 until a key was pressed.
    int key() const { return m_key; }

    // Shows the dialog modally; the key captured, or 0 when it was closed
    // without one or with the bare Escape key.
    int capture();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setManagerActive(bool active);

    const QConsoleServices m_services;
    QLabel *m_iconLabel;
    QLabel *m_textLabel;
    int m_key = 0;
};
