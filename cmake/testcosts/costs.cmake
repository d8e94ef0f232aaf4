# CTest script: the cost of the cases that take longest, the most seconds
# that each took in two real 2-core CI runs (15 s or more; the ThreadSanitizer
# build's cases of the same names get the same order); see CMakeLists.txt
# beside it. Only the order matters.
set(_tolmarc_costs
  "VideoServer.endToEnd=254"
  "LiveLayoutsServerTest.RecordersOfTheServerGetTheirLayoutsWhichComeBackInOrder=87"
  "ConsoleProgram.WriteProfileSealsThePasswordAndReplacesTheProfileOfTheSameDescription=81"
  "OverlaysServerTest.ReceiptTextAndDoorPanelsOverTheLiveTilesOfAnOperatorWindow=56"
  "ConfigServerTest.ReadersThatStopReadingAreClosedAndTheOthersGetEveryEvent=47"
  "LayoutOverlays.TheLayersWorkInTheOperatorWindowsLayout=44"
  "DoorLayerGl.PanelsShowTheDoorStatesOverLiveTilesAndMoveWhereTheAdministratorDropsThem=41"
  "LiveView.AGridOfFourClipCamerasIsDrawnThroughTheShader=38"
  "CameraPictures.AFisheyeLayoutIsZoomedSteeredAndConfigured=36"
  "GridLayoutViewTest.DropsFollowTheirFormatAndTheEditMode=32"
  "CmdServerTest.APeerThatReadsSlowerThanABurstKeepsItsConnectionAndEveryPublication=32"
  "Backends/EventsTest.ABrowseReadsOnlyTheRowsOfTheUsersRecorders/Sqlite  # GetParam() = SQLite=30"
  "PtzServerTest.TheOperatorDrivesPtzCamerasWithActionsWindowLayerAndGamepad=29"
  "BolidServerTest.AnActionOfThePageShowsItsCameraWhenTheAlarmSystemReports=28"
  "ArchiveExportTest.ThePlayerViewDrivesPlayerZeroAndTheRecorderExportsTheBarsStretch=27"
  "ArchiveEndToEnd.TheRecordersClipPlaysOnTheFullMapWidget=23"
  "SchedulerFormsServerTest.ARecorderEventMailsThroughTheTaskMadeInTheEditor=22"
  "BolidPlugin.AnEnabledIntegrationSubscribesAndTurnsNotificationsIntoEventsUntilDisabled=22"
  "GridLayoutViewTest.AGroupRunsItsSequenceFromItsFirstEntry=22"
  "HttpTlsTest.IdleConnectionsAtTheCapGiveWayToARealClient=22"
  "BackupEndToEnd.TasksAreDefinedSentRunReorderedPlayedAndOpened=21"
  "GridLayoutViewTest.AnEmptyViewExplainsItselfUntilAViewIsShown=21"
  "Backends/UserDatabaseTest.PasswordsAreStoredSaltedAndOldDigestsAreUpgradedAtTheNextLogin/Sqlite  # GetParam() = SQLite=19"
  "Backends/EventsTest.ABurstOverSeveralWriterBatchesIsPublishedInOrder/PostgreSql  # GetParam() = PostgreSQL=18"
  "TestCoreHttpServer.AConnectTriesThePasswordOnceAndShowsTheServersLockText=18"
  "GridLayoutViewTest.TheAreaMenuOffersTheWindowEntriesInEditMode=18"
  "GridLayoutViewTest.DoubleClicksSwitchBetweenTheLayoutAndOneCamera=17"
  "Backends/UserDatabaseTest.ALoadReplacesTheCacheSkipsBadRowsAndKeepsItWhileTheDatabaseIsAway/PostgreSql  # GetParam() = PostgreSQL=17"
  "Backends/UserDatabaseTest.PasswordsAreStoredSaltedAndOldDigestsAreUpgradedAtTheNextLogin/PostgreSql  # GetParam() = PostgreSQL=16"
  "GridLayoutViewTest.EmbeddedViewsComeWithADeleteButtonExceptForEmaps=16"
  "VideoServerProxyTest.LivePicturesOfTheRecorderComeThroughTheMessageProxy=16"
)
foreach(_entry IN LISTS _tolmarc_costs)
  string(REGEX MATCH "^(.*)=([0-9]+)$" _match "${_entry}")
  set_tests_properties("${CMAKE_MATCH_1}" PROPERTIES COST ${CMAKE_MATCH_2})
endforeach()
# The live layouts case decodes 13 clip cameras at full rate under the
# sanitizers: among 14 other cases on 15 cores it took 295 s and missed a
# step of a layout sequence. It takes four of the run's slots (on 2 cores it
# runs alone).
set_tests_properties(
  "LiveLayoutsServerTest.RecordersOfTheServerGetTheirLayoutsWhichComeBackInOrder"
  PROPERTIES PROCESSORS 4)
