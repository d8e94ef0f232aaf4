#pragma once

// The scheduler forms of the serial ports: the action that writes bytes to a
// port ("SerialPortWriteSchedulerConfig") and the event that fires on data
// read from one ("SerialPortReadSchedulerConfig"). Bytes that cannot be typed
// are shown and entered percent-encoded.
//
// The write action's data is text of the Windows-1250 code page, whose
// letters (the upper bytes of the exclusion set) are shown as such. The read
// event's pattern is UTF-8: every byte of 0x80 and above stays unescaped, so
// its letters show as typed and an unchanged form stores the pattern
// unchanged.
//
// OK stays disabled until the item was read, and a failed store keeps the
// form open (the form base's rules).
//
// GUI thread only.

#include "client/scheduler/scheduleritemconfigview.h"
#include "client/shell/consoleservices.h"

class QLineEdit;
class QPlainTextEdit;
class QXmlComboBox;

namespace serialpercent {

// Data bytes as the write action shows them, and typed text back to bytes.
QString dataText(const QByteArray &data);
QByteArray dataBytes(const QString &text);
// A stored pattern as the read event shows it, and typed text back.
QString patternText(const QString &pattern);
QString patternValue(const QString &text);

} // namespace serialpercent

class QSerialPortWriteActionConfigView : public QSchedulerItemConfigView
{
    Q_OBJECT

public:
    QSerialPortWriteActionConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QSerialPortWriteActionConfigView() override;

    void loadItem() override;

public slots:
    void storeAction();

private:
    QXmlComboBox *m_ports = nullptr;
    QPlainTextEdit *m_data = nullptr;
};

class QSerialPortReadEventConfigView : public QSchedulerItemConfigView
{
    Q_OBJECT

public:
    QSerialPortReadEventConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QSerialPortReadEventConfigView() override;

    void loadItem() override;

public slots:
    void storeEvent();

private:
    QXmlComboBox *m_ports = nullptr;
    QLineEdit *m_pattern = nullptr;
    QLineEdit *m_maximumLength = nullptr;
};
