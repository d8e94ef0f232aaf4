# The costs and time limits of the test suites (cmake/TolmarcTestSuites.cmake
# reads this file when it registers a test program's suites).
#
# The longest cases start first: CTest runs the tests in falling order of
# their cost, the times of the build folder's earlier runs
# (Testing/Temporary/CTestCostData.txt), or, in a fresh folder such as CI's,
# the COST given here. Without it a fresh run starts them in the order of the
# folders, and on a 2-core machine the last long case ran alone at the end
# for minutes. TOLMARC_CASE_COSTS: the cases of 15 s or more, the most seconds
# that each took in two real 2-core CI runs (the ThreadSanitizer build's
# cases of the same names get the same order); a suite's cost is the sum of
# its cases' (only the order matters).
set(TOLMARC_CASE_COSTS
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
  "Backends/EventsTest.ABrowseReadsOnlyTheRowsOfTheUsersRecorders/Sqlite=30"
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
  "Backends/UserDatabaseTest.PasswordsAreStoredSaltedAndOldDigestsAreUpgradedAtTheNextLogin/Sqlite=19"
  "Backends/EventsTest.ABurstOverSeveralWriterBatchesIsPublishedInOrder/PostgreSql=18"
  "TestCoreHttpServer.AConnectTriesThePasswordOnceAndShowsTheServersLockText=18"
  "GridLayoutViewTest.TheAreaMenuOffersTheWindowEntriesInEditMode=18"
  "GridLayoutViewTest.DoubleClicksSwitchBetweenTheLayoutAndOneCamera=17"
  "Backends/UserDatabaseTest.ALoadReplacesTheCacheSkipsBadRowsAndKeepsItWhileTheDatabaseIsAway/PostgreSql=17"
  "Backends/UserDatabaseTest.PasswordsAreStoredSaltedAndOldDigestsAreUpgradedAtTheNextLogin/PostgreSql=16"
  "GridLayoutViewTest.EmbeddedViewsComeWithADeleteButtonExceptForEmaps=16"
  "VideoServerProxyTest.LivePicturesOfTheRecorderComeThroughTheMessageProxy=16"
)

# The live layouts case decodes 13 clip cameras at full rate under the
# sanitizers: among 14 other cases on 15 cores it took 295 s and missed a
# step of a layout sequence. Its suite takes four of the run's slots (on 2
# cores it runs alone).
set(TOLMARC_SUITE_PROCESSORS "LiveLayoutsServerTest=4")

# TOLMARC_SUITE_SECONDS: the most that a suite (or a case of its own) took
# in one process under either sanitizer, for those of a minute or more. Its
# test's time limit is five times that, and at least 300 s; its cost is that
# if it is more than its cases'. TOLMARC_SUITE_PARTS: a suite so long that a
# run on many cores would wait for it at the end runs as that many tests
# "<suite>#<k>" of consecutive cases, which share its seconds.
# Measured on 11 cores at load 17-47 (ctest -j 11).
set(TOLMARC_SUITE_SECONDS
  "GridLayoutViewTest=288"
  "ComposedConsole/ViewSweepOfType=265"
  "LiveLayoutsServerTest=257"
  "Backends/UserDatabaseTest=253"
  # the loop drive: its cases took 260 s at ctest -j 4 and load 10, 390 s
  # at load 35, before the pages over the recorder stand-in (about 90 s);
  # its five parts took 560 s together at ctest -j 4 and load 10 with the
  # log views, the slow server's wait box, the domain pickers, the panel's
  # views and the stand-in's presets and local recording (about 100 s more)
  "ComposedConsole/LoopDrive=560"
  "OverlaysServerTest=208"
  "DoorLayerGl=120"
  "CameraPictures=102"
  "LayoutOverlays=90"
  "Backends/EventsTest=90"
  "DisplayTest=85"
  "RendererTest=82"
  "PtzServerTest=73"
  "ConsoleProgram=72"
  "TestCoreHttpServer=71"
  "LiveView=66"
)
set(TOLMARC_SUITE_PARTS
  "GridLayoutViewTest=3"
  "ComposedConsole/ViewSweepOfType=3"
  "ComposedConsole/LoopDrive=5"
  "Backends/UserDatabaseTest=2"
)

# TOLMARC_SUITE_COSTS: suites of 8 s or more in the last 2-core CI run whose
# cases are each under the 15 s of TOLMARC_CASE_COSTS, so that they had no
# cost and started in the order of the folders: the console programs' suites,
# the last folder, started among the last 30 tests and left one core waiting
# for them at the end. The seconds they took there; a split suite's parts
# share them.
set(TOLMARC_SUITE_COSTS
  "VideoLoopsTest=58"
  "ConsoleAgainstServer=28"
  "PersonsConsoleTest=26"
  "DoorsConsoleTest=24"
  # measured on 2 cores of the shared machine, not yet in a CI run
  "DoorLoopsTest=23"
  "RecorderProgram=22"
  "OnvifPluginTest=21"
  "Bolid=21"
  "VideoServerFailures=17"
  "RecorderUnderAttack=16"
  "AccessEventsConsoleTest=15"
  "DispatcherTest=14"
  "LostServerTest=14"
  "LayoutTree=13"
  "Backends/ReportsTest=13"
  "Program=13"
  "OperatorConsole=13"
  "PosReceiptServerTest=12"
  "DoorSchedulerServerTest=12"
  "HttpServerTest=11"
  "UsersConsoleTest=10"
  "VideoServerRealServer=10"
  "CmdServerPageTest=10"
  "ProxyTest=10"
  "SettingsPagesTest=10"
  "ServerLogin=9"
  "DoorLayer=9"
  "DoorListenerTest=9"
  "Backends/DvrStoreTest=9"
  "VideoServerMedia=9"
  "MotionEventServerTest=8"
  "EventServerTest=8"
)
