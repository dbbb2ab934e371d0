# Public market-data service: the https origin the coin list, coin search and logo
# map are read from (no path; the request paths are fixed in the client).
set(ZARN_MARKETS_PUBLIC_BASE_URL "https://api.coingecko.com"
  CACHE STRING "Origin of the public market-data service (https, no path)")
if(NOT ZARN_MARKETS_PUBLIC_BASE_URL MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?$")
  message(FATAL_ERROR "ZARN_MARKETS_PUBLIC_BASE_URL must be an https origin without a path; got \"${ZARN_MARKETS_PUBLIC_BASE_URL}\"")
endif()
