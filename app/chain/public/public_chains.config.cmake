# Public main-network services read for display only (never written to).
set(ZARN_BTC_EXPLORER_ENDPOINT "https://blockstream.info" CACHE STRING "Bitcoin explorer REST base (path /api/address/<addr> is appended)")
set(ZARN_ETH_RPC_ENDPOINT "https://ethereum-rpc.publicnode.com" CACHE STRING "Ethereum main-network JSON-RPC endpoint")
set(ZARN_BNB_RPC_ENDPOINT "https://bsc-dataseed.bnbchain.org" CACHE STRING "BNB Smart Chain JSON-RPC endpoint")
set(ZARN_SOL_RPC_ENDPOINT "https://api.mainnet-beta.solana.com" CACHE STRING "Solana main-network JSON-RPC endpoint")
