// The connection manager's teardown waits for the running loops.
bool QConnectionManager::disconnect()
{
    if (m_state != Connected)
        return false;
    if (QPrompt::runningLoops() > 0) {
        // When the lambda runs it starts again from the state check, so nothing is emitted if
        // m_state has left Connected by then.
        QPopupRunner::endLoopsThen(this, [this] { disconnect(); });
        return true;
    }
    emit connectionStateChanged(false);
    return true;
}

void QConnectionManager::onConnectionLost(const QString &text)
{
    if (m_state == Connected && QPrompt::runningLoops() > 0) {
        // The text is captured by value because the reference may not outlive this call.
        QPopupRunner::endLoopsThen(this, [this, text] { onConnectionLost(text); });
        return;
    }
    disconnect();
}
