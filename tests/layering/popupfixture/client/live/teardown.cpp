// Handlers of connection changes: those of the manager's signals run behind
// the loops; the others wait for them or tear nothing down.
QLayoutKeeper::QLayoutKeeper(QConnectionManager *connection)
{
    connect(connection, SIGNAL(connectionStateChanged(ConnectionState)), this,
        SLOT(onConnectionStateChanged()));
    connect(connection, &QConnectionManager::saveSettings, this, &QLayoutKeeper::onSaveSettings);
}

void QLayoutKeeper::onConnectionStateChanged()
{
    qDeleteAll(m_settings);
}

void QLayoutKeeper::onRecorderLost()
{
    delete m_display; // teardown
    QPopupRunner::whenNoLoopRuns(this, [this] { delete m_layer; });
    QPopupRunner::retireWidget(m_view);
}

void QLayoutKeeper::onServerState(int state)
{
    if (state == 0)
        qDeleteAll(m_tiles); // teardown
    m_controller->deleteLater(); // teardown
    // delete m_settings in a comment
}

void QLayoutKeeper::onStreamOffline()
{
    destroyDisplay(); // teardown
}
