#pragma once

// The test half of the protocol editor: sample bytes from a ".dat" file or
// the recorder's capture buffer, parsed by the recorder with the edited (not
// necessarily saved) protocol. Lists the events found, selects an event's
// bytes, describes a selection byte by byte, finds one pattern (QRegExp
// syntax) in the data and cuts the data down to a selection. The last bytes,
// parse text and pattern are kept for the next test in the process.

#include "client/shell/consoleservices.h"

#include "core/ifobjectproxy.h"
#include "framework/iotype.h"
#include "messages/pos_messages/posprotocolrecords.h"
#include <optional>

#include <QByteArray>
#include <QList>
#include <QRegExp>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QTableWidget;

class QPosSerialBufferView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kDescriptionLimit = 10000;

    explicit QPosSerialBufferView(QWidget *parent = nullptr);
    ~QPosSerialBufferView() override;

    void setContext(const QConsoleServices &services, IfObjectProxy *proxy);
    // The editor's "Test ...": loads the configuration and parses the last
    // sample bytes with the document.
    void setProtocol(const QString &document);
    // Shows the bytes and, with a document and a recorder, has them parsed.
    void parseBuffer(const QByteArray &bytes);

    // The bytes as the display shows them: one character per byte, every
    // unprintable byte but the line feed as ".".
    static QString displayText(const QByteArray &bytes);
    // The description of bytes[start, end).
    static QString describe(const QByteArray &bytes, int start, int end);
    // The shared state of all test views.
    static QByteArray lastSample();
    static void resetShared();

public slots:
    void patternChanged(const QString &pattern);
    void rowClicked(int row);
    void importDataFromFile();
    void importDataFromSerial();
    void selectionChanged();
    void trimBuffer();
    void findPattern();
    void help();

private:
    template <class Cmd> bool run(Cmd *command, const QString &failure);
    void loadConfig();
    void fillTable();
    // The selection's description after the prefix; the prefix alone
    // without a selection.
    void showSelection(const QString &prefix);

    // None until the page gives its context.
    std::optional<QConsoleServices> m_services;
    QIfHolder<IfObjectProxy> m_proxy;
    QString m_document;
    QList<QPosParsedEvent> m_events;
    QStringList m_eventNames;
    QList<QPosEventType> m_eventTypes;
    QPosColumnNames m_columns;

    QTableWidget *m_table = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QLineEdit *m_info = nullptr;
    QLineEdit *m_pattern = nullptr;
    // The find pattern as last compiled; compiled again when its text changes.
    QRegExp m_expression;
};
