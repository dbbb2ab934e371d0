# Trust approvals: the web origin shown for a vault-unlock request that names none (the
# product's own site).
set(ZARN_TRUST_DEFAULT_ORIGIN "https://wallet.zarn-x.app" CACHE STRING "Origin shown for an approval request without one")
