# Test-network lab: the block explorer of the lab chain. No live link is built from it
# until the explorer is verified for the chain.
set(ZARN_LAB_EXPLORER_BASE "https://explorer.testnet.zarn-x.app/" CACHE STRING "Explorer base address of the lab chain")
