# Where the own test node is reached and which TLS keys it may present.
#
# With both URLs empty the client talks to the loopback node of a local lab. A TLS
# endpoint only becomes reachable once its host has a pin: the shipped pin table is
# empty, so every https call is refused before a connection is opened.
set(ZARN_NODE_TLS_RPC_URL "" CACHE STRING
  "Full https JSON-RPC URL of the own test node (takes precedence over the base URL)")
set(ZARN_NODE_TLS_BASE_URL "" CACHE STRING
  "https base URL (scheme and host, no path) of the own test node; /rpc is appended")
set(ZARN_NODE_RPC_HOST "node.zarn-testnet.internal" CACHE STRING
  "Host name of the product's own RPC node (allowed-host lists)")
# Entries separated by ';', each "host=pin,pin,..." where a pin is
# "spki:<64 hex>" (SHA-256 of the DER SubjectPublicKeyInfo) or "cert:<64 hex>"
# (SHA-256 of the DER certificate). Compared against the server's leaf certificate.
set(ZARN_NODE_TLS_PINS "" CACHE STRING "TLS pin table of the own test node")
# The runtime's pin policy runs in the isolated lab profile, which lets plain http
# reach 127.0.0.1 and localhost only. OFF builds the production profile: no
# cleartext connection at all.
option(ZARN_NODE_ALLOW_LAB_LOOPBACK "Allow plain http to the loopback test node" ON)
if(ZARN_NODE_ALLOW_LAB_LOOPBACK)
  set(ZARN_NODE_ALLOW_LAB_LOOPBACK_VALUE true)
else()
  set(ZARN_NODE_ALLOW_LAB_LOOPBACK_VALUE false)
endif()
