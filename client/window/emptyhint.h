#pragma once

// A short explanation laid over a view that has nothing to show: a title and
// a few lines in a framed panel of the console's palette, kept centred over
// the view. It lets the mouse through, so drops, double clicks and menus
// still reach the view below.
//
// An OpenGL view draws over every widget inside its window, so the panel is
// a window of its own beside the view (a child of the view's parent, stacked
// above the view), and a child of the view only while the view has no
// parent. It follows the view's geometry and visibility; whoever made it
// deletes it with the view.
//
// GUI thread only.

#include <QLabel>
#include <QPointer>
#include <QStringList>

class QEmptyHint : public QLabel
{
    Q_OBJECT

public:
    explicit QEmptyHint(QWidget *view);

    void setHint(const QString &title, const QStringList &lines);
    QString title() const { return m_title; }
    QStringList lines() const { return m_lines; }

    // Whether the hint is wanted; it shows while the view is visible.
    void setWanted(bool wanted);
    bool isWanted() const { return m_wanted; }

    // Centres the panel over the view, at most 460 pixels wide and within
    // the view's width.
    void place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_view;
    QString m_title;
    QStringList m_lines;
    bool m_wanted = false;
};
