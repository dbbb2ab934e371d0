# Names of the host's version block; the store's folder is named after them, so
# they must stay stable from release to release.
set(ZARN_COMPANY_NAME "zarn-labs" CACHE STRING "Company name of the host's version block")
set(ZARN_PRODUCT_NAME "zarn_x_app" CACHE STRING "Product name of the host's version block")
# File and product version, from the project's version: "0.9.114+297".
unset(ZARN_PRODUCT_VERSION CACHE)
set(ZARN_PRODUCT_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}+${PROJECT_VERSION_TWEAK}")
