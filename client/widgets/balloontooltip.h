#pragma once

// A speech-balloon pop-up with a rich text: a white box with a black outline
// and a pointer at its top right corner. GUI thread only.

#include <QPainterPath>
#include <QStaticText>
#include <QWidget>

class QBalloonToolTip : public QWidget
{
    Q_OBJECT

public:
    explicit QBalloonToolTip(QWidget *parent = nullptr);

    void setText(const QString &richText);
    QString text() const { return m_text.text(); }
    // Shows the balloon with its top right corner at the screen point.
    void showAt(const QPoint &screenPoint);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPainterPath m_outline;
    QStaticText m_text;
    QRect m_textRect;
};
