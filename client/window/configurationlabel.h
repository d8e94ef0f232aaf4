#pragma once

// The vertical title of the configuration view: the text reads upwards from
// the lower right corner.

#include <QLabel>

class QConfigurationLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override;
};
