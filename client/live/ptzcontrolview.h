#pragma once

// The floating "PTZ" tool window of a connection: a tool area with a keypad
// of PTZ actions (directions, zoom and the presets 0 to 9 by default) that
// the administrator can rearrange and resize. The arrangement and the size
// are kept in the global group "PtzControlView" ("types", "rects", "styles",
// "width", "height"), the window's position in the local group of the same
// name ("x", "y").
//
// The live layer's shell module creates it when the console connects and
// deletes it when it disconnects. GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/window/toolareaview.h"

class QPtzControlView : public QToolAreaView
{
    Q_OBJECT

public:
    QPtzControlView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QPtzControlView() override;

    void save(GlobalSettingsInterface *settings) override;
    void load(GlobalSettingsInterface *settings) override;

    // The default keypad: action ids with their cells.
    static const QList<QPair<QString, QRect>> &defaultLayout();

public slots:
    void setResizable(bool resizable);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_loaded = false;
};
