/*
 * Declares validators that throw instead of returning a doubtful balance.
 */
#pragma once

#include "chain/public/public_chain_errors.h"

#include <boost/multiprecision/cpp_int.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>

namespace zarn {

// 21 million bitcoins of 100 million satoshis each.
inline constexpr std::int64_t kBitcoinMaxSatoshis = 2'100'000'000'000'000LL;

struct BitcoinBalance {
    std::int64_t confirmedSatoshis = 0;
    // Negative when unconfirmed spending exceeds unconfirmed receipts; added to confirmedSatoshis
    // it is never below zero in a validated result.
    std::int64_t pendingSatoshis = 0;
};

boost::multiprecision::cpp_int validateEvmBalance(const nlohmann::json &result);
std::int64_t validateSolBalance(const nlohmann::json &result);
BitcoinBalance validateBitcoinBalance(const nlohmann::json &document);
std::int64_t validateBitcoinStats(const nlohmann::json &stats, bool allowNegativeNet = false);

} // namespace zarn
