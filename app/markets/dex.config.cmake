# Native DEX and cross-chain bridge: the tag in front of every witness attestation and
# the prefix of the message a paired phone signs for a desktop envelope. Each is 24
# printable ASCII characters ending in "|"; attestations and signatures made under one
# value are only valid under the same value.
set(ZARN_DEX_BRIDGE_ATTESTATION_TAG "ZARN-X-BRIDGE-ATTEST-V1|"
  CACHE STRING "Tag of witness attestations (24 ASCII characters ending in |)")
set(ZARN_DEX_DESKTOP_SIGNING_PREFIX "ZARN-DESKTOP-ENVELOPE-1|"
  CACHE STRING "Prefix of signed desktop envelope messages (24 ASCII characters ending in |)")
foreach(_dex_var ZARN_DEX_BRIDGE_ATTESTATION_TAG ZARN_DEX_DESKTOP_SIGNING_PREFIX)
  set(_dex_value "${${_dex_var}}")
  string(FIND "${_dex_value}" "\"" _dex_quote)
  string(FIND "${_dex_value}" "\\" _dex_backslash)
  if(NOT _dex_value MATCHES "^[ -~][ -~][ -~][ -~][ -~][ -~][ -~][ -~][ -~][ -~][ -~][ -~][ -~][ -~][ -~][ -~][ -~][ -~][ -~][ -~][ -~][ -~][ -~]\\|$"
     OR NOT _dex_quote EQUAL -1 OR NOT _dex_backslash EQUAL -1)
    message(FATAL_ERROR "${_dex_var} must be 24 printable ASCII characters (no quote or backslash) ending in \"|\"; got \"${_dex_value}\"")
  endif()
endforeach()
