/*
 * Builds a left-aligned heading label, owned by its parent, in the shared section heading style.
 */
#include "client/plugins/tolmarc/sectionheader.h"

#include "client/widgets/eventbrowsing.h"

#include <QLabel>

QLabel *tolmarcSectionHeader(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    applySectionHeadingStyle(label);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}
