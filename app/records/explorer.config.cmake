# Explorer of the history page's links: empty links to the test chain's own readable page of
# a transaction; a host gives "https://<host>/testnet/tx/<id>". The id is always the record's.
set(ZARN_HISTORY_EXPLORER_HOST ""
  CACHE STRING "Host of an HTTPS explorer for the history page's links (empty: the test chain's own explorer)")
