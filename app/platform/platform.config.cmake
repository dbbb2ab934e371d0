# Names of the host's version block; the store's folder is named after them, so
# they must stay stable from release to release.
set(ZARN_COMPANY_NAME "zarn-labs" CACHE STRING "Company name of the host's version block")
set(ZARN_PRODUCT_NAME "zarn_x_app" CACHE STRING "Product name of the host's version block")
set(ZARN_PRODUCT_VERSION "0.9.114+297" CACHE STRING "File and product version")
