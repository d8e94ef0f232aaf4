# CTest script: the cost (seconds on a 2-core machine under AddressSanitizer)
# of the cases that take longest; see CMakeLists.txt beside it.
set(_tolmarc_costs
  "VideoServer.endToEnd=182"
  "ConsoleProgram.WriteProfileSealsThePasswordAndReplacesTheProfileOfTheSameDescription=81"
  "LiveLayoutsServerTest.RecordersOfTheServerGetTheirLayoutsWhichComeBackInOrder=62"
  "ConfigServerTest.ReadersThatStopReadingAreClosedAndTheOthersGetEveryEvent=47"
  "LayoutOverlays.TheLayersWorkInTheOperatorWindowsLayout=40"
  "OverlaysServerTest.ReceiptTextAndDoorPanelsOverTheLiveTilesOfAnOperatorWindow=38"
  "DoorLayerGl.PanelsShowTheDoorStatesOverLiveTilesAndMoveWhereTheAdministratorDropsThem=34"
  "CameraPictures.AFisheyeLayoutIsZoomedSteeredAndConfigured=33"
  "CmdServerTest.APeerThatReadsSlowerThanABurstKeepsItsConnectionAndEveryPublication=30"
  "Backends/EventsTest.ABrowseReadsOnlyTheRowsOfTheUsersRecorders/Sqlite=30"
  "LiveView.AGridOfFourClipCamerasIsDrawnThroughTheShader=28"
  "GridLayoutViewTest.DropsFollowTheirFormatAndTheEditMode=25"
  "ArchiveExportTest.ThePlayerViewDrivesPlayerZeroAndTheRecorderExportsTheBarsStretch=24"
  "SchedulerFormsServerTest.ARecorderEventMailsThroughTheTaskMadeInTheEditor=22"
  "BolidPlugin.AnEnabledIntegrationSubscribesAndTurnsNotificationsIntoEventsUntilDisabled=22"
  "HttpTlsTest.IdleConnectionsAtTheCapGiveWayToARealClient=21"
  "PtzServerTest.TheOperatorDrivesPtzCamerasWithActionsWindowLayerAndGamepad=20"
  "GridLayoutViewTest.AGroupRunsItsSequenceFromItsFirstEntry=18"
  "GridLayoutViewTest.AnEmptyViewExplainsItselfUntilAViewIsShown=18"
  "BackupEndToEnd.TasksAreDefinedSentRunReorderedPlayedAndOpened=18"
  "ArchiveEndToEnd.TheRecordersClipPlaysOnTheFullMapWidget=18"
  "Backends/EventsTest.ABurstOverSeveralWriterBatchesIsPublishedInOrder/PostgreSql=17"
  "GridLayoutViewTest.TheAreaMenuOffersTheWindowEntriesInEditMode=16"
  "GridLayoutViewTest.DoubleClicksSwitchBetweenTheLayoutAndOneCamera=16"
)
foreach(_entry IN LISTS _tolmarc_costs)
  string(REGEX MATCH "^(.*)=([0-9]+)$" _match "${_entry}")
  set_tests_properties("${CMAKE_MATCH_1}" PROPERTIES COST ${CMAKE_MATCH_2})
endforeach()
