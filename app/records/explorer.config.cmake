# Test-network explorer of the history page's links (host only; path and id are fixed).
set(ZARN_RECORDS_EXPLORER_HOST "explorer.zarn-x.test"
  CACHE STRING "Host of the test-network explorer the history page links to (HTTPS)")
