#pragma once

// A table cell that sorts by the number it shows: the display text read as a
// double (0 when it is not a number). The value is kept beside the text when
// the text is set, so that a sort compares numbers without parsing texts.

#include <QTableWidgetItem>

class QTableDoubleItem : public QTableWidgetItem
{
public:
    static constexpr int kType = QTableWidgetItem::UserType + 1;

    explicit QTableDoubleItem(const QString &text = QString());

    double value() const { return m_value; }

    void setData(int role, const QVariant &value) override;
    bool operator<(const QTableWidgetItem &other) const override;
    QTableWidgetItem *clone() const override;

private:
    double m_value = 0;
};
