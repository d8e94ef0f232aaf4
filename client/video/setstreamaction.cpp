/*
 * Ties a checkable menu action to one stream of one view, reading the settings for its initial
 * state and writing to them when toggled.
 */
#include "client/video/setstreamaction.h"

#include "client/shell/gridlayoutmanagerinterface.h"

QSetStreamAction::QSetStreamAction(GridLayoutSettingsInterface *settings, int view, int stream)
    : QAction(nullptr)
    , m_settings(settings)
    , m_view(view)
    , m_stream(stream)
{
    setCheckable(true);
    setText(streamText(stream));
    // Set before the connection below, so showing the initial state does not write back to the
    // settings. With null settings the action stays unchecked.
    setChecked(m_settings && m_settings->stream(view) == stream);
    connect(this, &QAction::toggled, this, &QSetStreamAction::activateStream);
}

QString QSetStreamAction::streamText(int stream)
{
    switch (stream) {
    case 0:
        return tr("Stream 1 - highest quality");
    case 1:
        return tr("Stream 2 - medium quality");
    case 2:
        return tr("Stream 3 - low bandwidth");
    default:
        return tr("Stream %1").arg(stream + 1);
    }
}

void QSetStreamAction::activateStream()
{
    if (m_settings)
        m_settings->setStream(m_view, m_stream);
}
