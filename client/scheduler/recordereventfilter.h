#pragma once

// The rows of a recorder-event filter in a scheduler form: event type,
// severity, source number, user and recorder ("eventTypeComboBox",
// "severityComboBox", "sourceNumberSpinBox", "userLineEdit", "dvrComboBox").
// Type 0, severity -1 and source -1 stand for every type, severity and
// source. When the server itself ("tolmarc") is among the recorders, every
// trigger is subscribed on it (deviceId "tolmarc"), else on the recorder.
//
// A stored recorder or type that the lists lack is kept: it is added as an
// entry of its own (its id or code as text) and chosen, so that OK sends it
// back unchanged.
//
// GUI thread only.

#include <QList>
#include <QString>

class QComboBox;
class QFormLayout;
class QLineEdit;
class QSpinBox;
class QWidget;

class QRecorderEventFilter
{
public:
    // The stored values of a trigger.
    struct Values
    {
        int type = 0;
        int severity = -1;
        int source = -1;
        QString user;
        QString dvrId;
    };

    // Adds the five rows to the form; texts are translated in the context.
    QRecorderEventFilter(QFormLayout *form, QWidget *owner, const char *context);

    // The event types afresh, no recorder.
    void reset();
    template <class Items> void showRecorders(const Items &recorders)
    {
        for (const auto &recorder : recorders)
            addRecorder(recorder.id, recorder.name);
    }
    void show(const Values &values);
    template <class Record> void show(const Record &record)
    {
        show(Values {record.type, record.severity, record.source, record.user, record.dvrId});
    }
    Values values() const;
    // The device the trigger subscribes on, after the recorders were shown.
    QString deviceId() const;
    template <class Request> void store(Request &request) const
    {
        const Values shown = values();
        request.dvrId = shown.dvrId;
        request.deviceId = deviceId();
        request.type = shown.type;
        request.severity = shown.severity;
        request.source = shown.source;
        request.user = shown.user;
    }

private:
    void addRecorder(const QString &id, const QString &name);

    const char *const m_context;
    bool m_serverListed = false;
    QComboBox *m_typeBox;
    QComboBox *m_severityBox;
    QSpinBox *m_sourceSpinBox;
    QLineEdit *m_userEdit;
    QComboBox *m_dvrBox;
};
