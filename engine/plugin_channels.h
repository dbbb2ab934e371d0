#pragma once

// Channel and method names shared by the native plug-ins of the host and the module.
namespace zarn::engine::channels {

inline constexpr const char kFilePickerPlugin[] = "file_picker";
inline constexpr const char kSecureStoragePlugin[] = "secure_storage";
inline constexpr const char kLocalAuthPlugin[] = "local_auth";

inline constexpr const char kFilePicker[] = "zarn/file_picker";
inline constexpr const char kSecureStorage[] = "zarn/secure_storage";
inline constexpr const char kLocalAuth[] = "zarn/local_auth";

// Local authentication: isDeviceSupported → bool, canCheckBiometrics → bool,
// getAvailableBiometrics → list of "weak" / "strong" / "fingerprint" / "face" / ...,
// authenticate {localizedReason, title, hint, cancelText} → bool, or an error with a code.
inline constexpr const char kIsDeviceSupported[] = "isDeviceSupported";
inline constexpr const char kCanCheckBiometrics[] = "canCheckBiometrics";
inline constexpr const char kGetAvailableBiometrics[] = "getAvailableBiometrics";
inline constexpr const char kAuthenticate[] = "authenticate";
inline constexpr const char kNotAvailable[] = "NotAvailable";

// File picker: pickFiles {dialogTitle, allowedExtensions, allowMultiple} → list of paths
// or null when cancelled; saveFile {dialogTitle, fileName, allowedExtensions} → path or null.
inline constexpr const char kPickFiles[] = "pickFiles";
inline constexpr const char kSaveFile[] = "saveFile";

} // namespace zarn::engine::channels
