#include "client/plugins/tolmarc/sectionheader.h"

#include <QLabel>

QLabel *tolmarcSectionHeader(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSize(12);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setMargin(10);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, QColor(105, 105, 105));
        palette.setColor(group, QPalette::WindowText,
            group == QPalette::Disabled ? QColor(120, 120, 120) : QColor(Qt::white));
    }
    label->setPalette(palette);
    return label;
}
