#!/bin/sh
# Stands in for a test program: prints a GoogleTest listing.
[ "$1" = "--gtest_list_tests" ] || exit 2
cat <<'LISTING'
Running main() from a test main that talks first
Plain.
  First
  Second
  DISABLED_Third
Backends/Param.
  Reads/Sqlite  # GetParam() = SQLite
  Reads/Postgres  # GetParam() = PostgreSQL
Typed/0.  # TypeParam = int
  Works
Alone.
  One
  Two
DISABLED_Off.
  Any
Mixed.
  Shared
  Own
Many.
  A
  B
  C
  D
  E
LISTING
