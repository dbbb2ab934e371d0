# Sync relay: where it is looked for, which network its ledger must belong to, and the
# labels shared with the relay and every device of an account. The labels must never
# change once accounts exist: the relay compares verifiers derived under them and
# other devices open the authenticator blob with them.
set(ZARN_RELAY_BASE_URL "" CACHE STRING "HTTPS base URL of the sync relay (empty: the loopback relay and the extra URL)")
set(ZARN_RELAY_EXTRA_URL "" CACHE STRING "Extra relay base URL tried after the loopback relay")
set(ZARN_RELAY_LOOPBACK_URL "http://127.0.0.1:8549" CACHE STRING "Loopback relay base URL")
set(ZARN_RELAY_NETWORK_ID "zarn-testnet-lab-1" CACHE STRING "Network id the relay's server ledger must carry")
# The authoritative test chain's pin; the chain client declares the same variable.
if(NOT DEFINED ZARN_KW6_PINNED_GENESIS)
  set(ZARN_KW6_PINNED_GENESIS "e573ebf40e4c5060acee9ba093b25d9bb008fe003afa89173532037c1ab90932"
    CACHE STRING "Pinned genesis hash of the authoritative test chain")
endif()
set(ZARN_RELAY_GENESIS_HASH "${ZARN_KW6_PINNED_GENESIS}"
  CACHE STRING "Genesis hash sent with relay transfers (must equal the own test node's pinned genesis)")
# The hash shipped before was the test node's old block 0: build trees that still cache
# it move to the test chain's one genesis, as the node's pin does.
if(ZARN_RELAY_GENESIS_HASH STREQUAL "39f184aa59e0a97f4e5a7fe4998e0db7b07f9ec23e2537f28cb0ba613f340c89")
  set(ZARN_RELAY_GENESIS_HASH "${ZARN_KW6_PINNED_GENESIS}"
    CACHE STRING "Genesis hash sent with relay transfers (must equal the own test node's pinned genesis)" FORCE)
endif()
set(ZARN_RELAY_VERIFIER_LABEL "verifier" CACHE STRING "Head of the password verifier derivation (8 lower-case ASCII letters)")
set(ZARN_RELAY_TOTP_KEY_LABEL "totp" CACHE STRING "Head of the authenticator key derivation (4 lower-case ASCII letters)")
set(ZARN_RELAY_TOTP_AAD_LABEL "ZARN-TOTP-SYNC-AAD-v1" CACHE STRING "Associated-data label of the synced authenticator blob")
set(ZARN_RELAY_LEGACY_OWNERSHIP_LABEL "ZARN-LEGACY-OWNERSHIP-v1|" CACHE STRING "Label of the legacy ownership proof (ASCII, ends in |)")
