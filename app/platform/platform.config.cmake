# Names of the host's version block; the store's folder is named after them, so
# they must stay stable from release to release.
set(ZARN_COMPANY_NAME "zarn-labs" CACHE STRING "Company name of the host's version block")
set(ZARN_PRODUCT_NAME "zarn_x_app" CACHE STRING "Product name of the host's version block")
# File and product version, from the project's version: "0.9.114+297".
unset(ZARN_PRODUCT_VERSION CACHE)
set(ZARN_RELEASE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}+${PROJECT_VERSION_TWEAK}")
# scripts/package names the commit it builds (scripts/lib/package-version.sh), so
# that every commit's package has a higher version: "0.9.114+297+git1065.20261225".
set(ZARN_BUILD_ID "" CACHE STRING "What the version adds for the commit built from (empty: nothing)")
set(ZARN_BUILD_COMMIT "" CACHE STRING "The commit built from, for the package's changelog")
if(ZARN_BUILD_ID)
  if(NOT ZARN_BUILD_ID MATCHES "^[a-z0-9.]+$")
    message(FATAL_ERROR "ZARN_BUILD_ID=${ZARN_BUILD_ID}: only lower-case letters, digits and dots")
  endif()
  set(ZARN_PRODUCT_VERSION "${ZARN_RELEASE_VERSION}+${ZARN_BUILD_ID}")
else()
  set(ZARN_PRODUCT_VERSION "${ZARN_RELEASE_VERSION}")
endif()
