#pragma once

// Records and backups made outside this code base (python 3 "cryptography" AESGCM and
// hashlib.pbkdf2_hmac, compact json.dumps, fixed key, salt and nonces), so the readers
// are checked against files that the writers here did not produce.
namespace zarn::test::record_fixtures {

// Legacy single-blob envelope under this key: no "version", no AAD.
inline constexpr char kLegacyKeyBase64[] = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=";
inline constexpr char kLegacyBlob[] = R"json({"nonce":"oKGio6Slpqeoqaqr","ciphertext":"wvNLA4/GM2sRLJha3adB5yO+xnAsAQX3BWGOhnA6sVhU86Pq3eKCAgBG87SWBxoWK4xD8PauyPt/3LrB8AUlRI4pyorKCXbTnVPwmma/if3hvXUkEZhwTOuoh2ip5XmDart2Ki6TM4ueqzQXAQjRsoShLRm0pPG9pYNlh8hrELGf+SeWXbbJyWMZkiBzQZaEyVH+BrG2JhdCNOZKWRs0dVew97o29UJ1ISyMP0he/TEB9XP8Z3r8WQqvfgxUlsgyIyDP1r39xaxLmFKHuJcGMgk2XyxolqYQ/y6xNhdBBQjBvmCIcK/sW84RaNODjJ115yWwsALX3X7434M6ggJiqmv3Cku5zvcgYfkIcS8f2XJ1q7sLz0ZqsmMB10l9wmlkOV/YH+lxEpGu9Bc=","mac":"+exxkNUi8pt4HL3ll8d3aQ=="})json";

// Backups of earlier releases, password "eski-yedek-parolasi", 210000 iterations;
// version 2 belongs to the vault identity "ab" x 32.
inline constexpr char kBackupPassword[] = "eski-yedek-parolasi";
inline constexpr char kBackupVaultId[] = "abababababababababababababababababababababababababababababababab";
inline constexpr char kBackupV2[] = R"json({"format":"ZARN_X_DEMO_BACKUP","version":2,"kdf":"PBKDF2-HMAC-SHA256","iterations":210000,"cipher":"AES-256-GCM","salt":"MDEyMzQ1Njc4OTo7PD0+Pw==","nonce":"YGFiY2RlZmdoaWpr","ciphertext":"goPv0uD5BDiktTHCIbpoJ5Jv9RKwpPGx9Xh6TR0E0g9lSQJrtJvJAwnS7bkBkZ9S69HeplB8UeP9Fbkl8qqTwNlOgJBLOqJn0rO/PjRIcUkZi/IoItUfCQHs8LVee+2fsdZqMC+oOXaAONPtIw621DA2Nvnje0nXzfn4j+fpK6Vlt7Yccj7ZCrXhWJ80BQctPrl09vf2vUmuth2C8Hfk4wsJaLqDhCJhU6ZKQsBqwAhR8r5I672FZun3YoZ5ud5/YlJ+GVKLsTb8+ipJlVCLDUH3ZlvsQikXQtfrr4aatEdG1tcCN5cwaBHv5LWY5CZALe1oVcywYrHLFV/ny8rWoZorDwFnf8rLqh6AC6VCBKwNzlG6q8C0zisfOHhaSMzJtna6zVdm56JQue/L9bQbSqdymLSlqAEA62kCqx87Ft+gLR8NT1hhKl7A+PeFWwEMuIpsRQSb4xRUvgvuPVF82n3FJ2jKsZsAFhsNZU8i7HpyPeZbIfHf5w==","mac":"X5fK6btzkpY/DlZ1idHSqg=="})json";
inline constexpr char kBackupV1[] = R"json({"format":"ZARN_X_DEMO_BACKUP","version":1,"kdf":"PBKDF2-HMAC-SHA256","iterations":210000,"cipher":"AES-256-GCM","salt":"MDEyMzQ1Njc4OTo7PD0+Pw==","nonce":"YGFiY2RlZmdoaWpr","ciphertext":"goPv0uD5BDiktTHBIbp/JZNq9zKg767gtiBAVF4S2gBhCVkr58maV0WAv/ZQwqoBuImM8AsrBq+rT+F2ofvQjppHiJxOevkn9BJoMjFPYglUy/AlKtlcUQGak4ZzLajLtsd3IjP4aA/BON3lPAW5mnd3cqWwIlSIgavk6vT3M/I0+eJDMHrDCaa/Dtp5RBVmfP8luLTFC4zi6Fq0tzapoBABa/nUyhlOZSzZTM4m1AlH87hKvf6FJrmrOYcvushuLg06SWPG8XiitnIKkkGMThLAblu4ASgXB4yql91zCVEQm4EZIcF9JSfhq+Ca1RNlbqwmVcaw1GWaSl+snJvA4MFmRhtpftTOvwTTXPdYBqo1ozuv+JzqinxFdD5PNqX3oCntmXcB6qJsnVc=","mac":"Triy5eSQoA2+w8SlW2FHDA=="})json";

// All three hold one activity (time 2026-03-01T12:34:56.789123 local, "Gönder", ZARN,
// zarn-testnet-lab-1, "legacy", "Demo tamamlandı", 1.5, fee given as the integer 0)
// and one contact ("Ayşe", ETH, 0x52908400098527886E0F7030069857D2E4169EE7).

} // namespace zarn::test::record_fixtures
