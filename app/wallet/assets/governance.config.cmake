# The two test chains the common reserve's multi-signature policy may be bound to,
# each with the genesis hash it must carry (64 lower-case hex digits).
set(ZARN_GOVERNANCE_V5_GENESIS_HASH "8b3677525eec978d3eb905c9707490eb486f424fc2311b06cddaba0dbec2d45f"
  CACHE STRING "Pinned genesis hash of the private four-validator test chain zarn-testnet-v5-private-4host")
# The authoritative test chain's pin; the chain client declares the same variable.
if(NOT DEFINED ZARN_KW6_PINNED_GENESIS)
  set(ZARN_KW6_PINNED_GENESIS "e573ebf40e4c5060acee9ba093b25d9bb008fe003afa89173532037c1ab90932"
    CACHE STRING "Pinned genesis hash of the authoritative test chain")
endif()
foreach(_zarn_hash ZARN_GOVERNANCE_V5_GENESIS_HASH ZARN_KW6_PINNED_GENESIS)
  if(NOT "${${_zarn_hash}}" MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "${_zarn_hash} must be lower-case hex")
  endif()
  string(LENGTH "${${_zarn_hash}}" _zarn_len)
  if(NOT _zarn_len EQUAL 64)
    message(FATAL_ERROR "${_zarn_hash} must be 64 hex digits")
  endif()
endforeach()
