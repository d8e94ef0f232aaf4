#pragma once

#include "client/shell/consoleservices.h"

// "audioGroup": a drop-down of every audio channel of the recorders, under
// the root item "Audio channels"; choosing one makes it the current audio
// channel, which the audio player plays. Triggering the action switches
// audio off. Each tool bar or tool area that shows the action gets its own
// combo box; all follow the device list and the current audio channel.
//
// GUI thread only.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidgetAction>

class QCallback;
class QXmlComboBox;

class QAudioGroupAction : public QWidgetAction
{
    Q_OBJECT

public:
    QAudioGroupAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);
    ~QAudioGroupAction() override;

    QList<QXmlComboBox *> combos() const;

public slots:
    void onDevicesChanged();
    void onAudioChannelChanged();
    void onTriggered();

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    void fill(QXmlComboBox *combo);
    QString selection() const;

    const QConsoleServices m_services;
    QCallback *m_devices = nullptr;
    QList<QPointer<QXmlComboBox>> m_combos;
};
