#pragma once

// A dialog that shows any registered view, created by name through the view
// manager, with OK and Cancel; or with Apply, Close and OK when the view asks
// for an Apply button (it sets the dynamic property "applyButton" to true on
// the dialog while it is built and connects the dialog's apply() signal) and
// the caller allows one. OK and Apply emit apply(); OK and Close accept,
// Cancel rejects. A name that no factory creates shows an error text instead.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/contextdata.h"

#include <QDialog>

class QAbstractButton;
class QDialogButtonBox;
class QVBoxLayout;

class QViewHostDialog : public QDialog
{
    Q_OBJECT

public:
    QViewHostDialog(const QString &viewName, const QString &title, const QConsoleServices &services,
        QWidget *parent, const QHash<QString, QVariant> &context, bool allowApply);

    QString viewName() const { return m_viewName; }
    // The hosted view, or the error label.
    QWidget *hostedWidget() const { return m_widget; }

signals:
    void apply();

public slots:
    void clicked(QAbstractButton *button);

private:
    QString m_viewName;
    QContextData m_context;
    QWidget *m_widget = nullptr;
    QVBoxLayout *m_viewLayout = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
