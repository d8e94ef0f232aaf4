#pragma once

// A tool button that can act as a momentary push button: when its default
// action has the dynamic property "uncheckAfterRelease" set to true, a press
// of the left button checks and triggers the action and the release unchecks
// and triggers it again, so the action is on only while the button is held.
// Without the property it is a plain tool button.

#include <QToolButton>

class QActionToolButton : public QToolButton
{
    Q_OBJECT

public:
    explicit QActionToolButton(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Clicks and accepts the event when the default action asks for it.
    bool momentaryClick(QMouseEvent *event);
};
