#pragma once

// The add-view dialog: the type and name of a new main tab (mode 0) or panel
// item tab (mode 1), and the context values that bind the new view to a
// window, an archive mode or an archive player. A default choice writes no
// key, so the view inherits the value of its container.
//
// GUI thread only.

#include "client/shell/consoleservices.h"

#include <QDialog>
#include <QDomDocument>
#include <QHash>
#include <QString>
#include <QVariant>

class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QXmlComboBox;

class QControlDialog : public QDialog
{
    Q_OBJECT

public:
    QControlDialog(const QConsoleServices &services, QWidget *parent, int mode);

    QString selectedType() const;
    QString name() const;
    QString selectedWindow() const;
    QHash<QString, QVariant> contextValues() const;

public slots:
    void onSelectedTypeChanged(const QString &type);

private:
    ViewManagerInterface &m_views;
    const int m_mode;
    QDomDocument m_types;
    QDomDocument m_windows;
    QHash<QString, QVariant> m_contextValues;
    QTabWidget *m_tabs;
    QXmlComboBox *m_type;
    QLineEdit *m_name;
    QLabel *m_windowLabel;
    QXmlComboBox *m_window;
    QLabel *m_archiveModeLabel;
    QComboBox *m_archiveMode;
    QLabel *m_archiveNoLabel;
    QComboBox *m_archiveNo;
};
