#pragma once

#include "signin/vault_gate_controller.h"

namespace zarn {

// Gives a vault gate its registration: one onboarding controller for the gate's
// life (with the gate's vault, TOTP engine and relay client and a fresh e-mail
// provider), the pending-record and reset hooks, the biometric preferences of this
// device, and the wizard as the gate's register screen. Pass the result to the gate.
VaultGateServices withZarnRegistration(VaultGateServices services);

} // namespace zarn
