# The local test network. Its validator seed signs the finality votes of the own test
# node; the module only holds the matching public key (ZARN_NODE_VALIDATOR_PUBLIC_KEY),
# so the two change together. A test network's key, never a real one.
set(ZARN_DEVNET_VALIDATOR_SEED "c00fa541d3ecad84e57f7e9d2d4ca3dbfd70b09c4ecae6a30ba79a530854a8a0"
  CACHE STRING "Ed25519 seed (64 hex digits) of the local test network's validator")
set(ZARN_DEVNET_GENESIS_SUPPLY_UNITS "2100000000000000" CACHE STRING "ZARN units the genesis address starts with (1e-8 units)")
set(ZARN_DEVNET_FAUCET_UNITS "100000000000" CACHE STRING "Default faucet grant in 1e-8 units (1,000 ZARN)")
set(ZARN_DEVNET_POW_REWARD_UNITS "50000000" CACHE STRING "PoW reward per block while the node mines, in 1e-8 units (0.5 ZARN)")
