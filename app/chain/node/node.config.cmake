# Own test node: chain identity, finality and the signed transfer page's demo identity.
# The validator key and vote tag are what the node's finality votes are checked against.
# The node serves the ledger the authoritative test chain books on ("zarn-testnet-lab-1"):
# one chain, one block 0, so by default it carries the authoritative chain's pin.
# The authoritative test chain's pin; the chain client declares the same variable.
if(NOT DEFINED ZARN_KW6_PINNED_GENESIS)
  set(ZARN_KW6_PINNED_GENESIS "e573ebf40e4c5060acee9ba093b25d9bb008fe003afa89173532037c1ab90932"
    CACHE STRING "Pinned genesis hash of the authoritative test chain")
endif()
set(ZARN_NODE_PINNED_GENESIS_HASH "${ZARN_KW6_PINNED_GENESIS}"
  CACHE STRING "Hash of block 0 that the authorised test chain must carry (64 lower-case hex digits)")
# The hash shipped before named a block 0 of its own beside the authoritative chain's:
# build trees that still cache it move to the one genesis.
if(ZARN_NODE_PINNED_GENESIS_HASH STREQUAL "39f184aa59e0a97f4e5a7fe4998e0db7b07f9ec23e2537f28cb0ba613f340c89")
  set(ZARN_NODE_PINNED_GENESIS_HASH "${ZARN_KW6_PINNED_GENESIS}"
    CACHE STRING "Hash of block 0 that the authorised test chain must carry (64 lower-case hex digits)" FORCE)
endif()
set(ZARN_NODE_VALIDATOR_PUBLIC_KEY "da06a5d5b01af06e2536dcf3b7e5bcbf38a2658237fcdd441135f144b59dfd59"
  CACHE STRING "Ed25519 public key of the test node's finality validator (64 hex digits)")
# The key shipped before had no seed anywhere, so no vote could ever verify: build
# trees that still cache it move to the local test network's key.
if(ZARN_NODE_VALIDATOR_PUBLIC_KEY STREQUAL "45a48fd7f04f11c59219932e91ef536848e3f78414d7e14481cf83aaed776cad")
  set(ZARN_NODE_VALIDATOR_PUBLIC_KEY "da06a5d5b01af06e2536dcf3b7e5bcbf38a2658237fcdd441135f144b59dfd59"
    CACHE STRING "Ed25519 public key of the test node's finality validator (64 hex digits)" FORCE)
endif()
set(ZARN_NODE_VOTE_TAG "ZARN-VOTE-v1"
  CACHE STRING "12-byte ASCII tag in front of every consensus vote")
# Recovery phrase of the signed transfer page's demo identity. It only funds an
# in-memory reference ledger; a build may replace it with any valid 12-word phrase.
set(ZARN_NODE_DEMO_RECOVERY_PHRASE
  "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"
  CACHE STRING "BIP-39 phrase of the signed transfer page's demo identity")
