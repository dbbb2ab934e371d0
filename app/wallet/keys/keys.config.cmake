# Domain tags of the own chain. Addresses and transaction ids are formed over them,
# so every build, device and peer must use these exact texts; changing one changes
# every address and every transaction id.
set(ZARN_ADDRESS_DOMAIN_TAG "ZARN-ADDRESS-V1" CACHE STRING "Address domain tag: 15 ASCII characters (a zero byte follows)")
set(ZARN_TX_DOMAIN_TAG "ZARN-TX-SIGNING-V1" CACHE STRING "Transaction signing domain tag: 18 ASCII characters (a zero byte follows)")
# The English recovery-phrase word list shipped in assets/bip39/english.txt.
set(ZARN_BIP39_ENGLISH_SHA256 "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda"
  CACHE STRING "SHA-256 of the English recovery-phrase word list")

string(LENGTH "${ZARN_ADDRESS_DOMAIN_TAG}" _zarn_len)
if(NOT _zarn_len EQUAL 15)
  message(FATAL_ERROR "ZARN_ADDRESS_DOMAIN_TAG must be 15 characters, got ${_zarn_len}")
endif()
string(LENGTH "${ZARN_TX_DOMAIN_TAG}" _zarn_len)
if(NOT _zarn_len EQUAL 18)
  message(FATAL_ERROR "ZARN_TX_DOMAIN_TAG must be 18 characters, got ${_zarn_len}")
endif()

# The word list is compiled into the module, so a lookup needs no file at run time.
set(_zarn_wordlist ${CMAKE_SOURCE_DIR}/assets/bip39/english.txt)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_zarn_wordlist})
file(READ ${_zarn_wordlist} _zarn_words HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _zarn_words "${_zarn_words}")
file(CONFIGURE OUTPUT ${ZARN_GENERATED_DIR}/bip39_english_wordlist.inc
  CONTENT "// Generated from assets/bip39/english.txt; edit the asset, not this file.\n${_zarn_words}\n" @ONLY)
unset(_zarn_words)
