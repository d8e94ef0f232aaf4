#pragma once

// The context-menu entry that chooses which stream of its camera a view of a
// grid layout shows: checkable, checked when it names the view's stream; on
// every toggle it stores its stream for the view in the layout's settings,
// which ignore the stream already set and signal a change, so the display
// follows at its next refresh.
//
// GUI thread; the settings guard themselves.

#include <QAction>

class GridLayoutSettingsInterface;

class QSetStreamAction : public QAction
{
    Q_OBJECT

public:
    QSetStreamAction(GridLayoutSettingsInterface *settings, int view, int stream);

    // "Stream 1 - highest quality", "Stream 2 - medium quality",
    // "Stream 3 - low bandwidth", then "Stream %1".
    static QString streamText(int stream);

    int view() const { return m_view; }
    int streamIndex() const { return m_stream; }

public slots:
    void activateStream();

private:
    GridLayoutSettingsInterface *m_settings;
    int m_view;
    int m_stream;
};
