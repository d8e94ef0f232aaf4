# Costs and limits for the registration test's listing.
set(TOLMARC_CASE_COSTS
  "Backends/Param.Reads/Sqlite=30"
  "Backends/Param.Reads/Postgres=12"
  "Mixed.Shared=5"
  "Mixed.Own=20"
  "Plain.DISABLED_Third=99")
set(TOLMARC_SUITE_PROCESSORS "Plain=2")
set(TOLMARC_SUITE_SECONDS "Backends/Param=100" "Plain=10" "Many=900")
set(TOLMARC_SUITE_PARTS "Many=2")
