/*
 * Pins down the exact arithmetic behind amounts and fees, and the rules that sort assistant
 * actions. Amounts go from decimal text to whole atomic units and back without passing through
 * floating point values here, and text that cannot be converted exactly is refused with a typed
 * exception, not rounded. Each test is a table of inputs and expected results run through static
 * functions, so rows are independent of each other. Where a refusal is expected, the message is
 * compared as well as the exception type.
 */
#include <gtest/gtest.h>

#include "security/runtime/canonical_precision_accounting_bridge.h"
#include "security/runtime/security_policy_guard.h"

using namespace zarn;
using Bridge = ZarnCanonicalPrecisionAccountingBridge;

TEST(RuntimePricing, DecimalTextToAtomicIsExact)
{
    struct Case {
        const char *text;
        int decimals;
        const char *atomic; // empty when the conversion must refuse
        const char *error;
    };
    // The fraction is filled up to the given number of decimals: 1.5 with 8 decimals becomes 1
    // followed by 50000000, hence 150000000. More fraction digits than that are refused, and the
    // message names the limit and the count found, so 0.000000001 gives max=8,got=9.
    const Case cases[] = {
        {"1.5", 8, "150000000", ""},
        {"0.00000001", 8, "1", ""},
        {"  2 ", 8, "200000000", ""},
        {"0", 8, "0", ""},
        // Leading zeros are decimal, not octal; 9s in the fraction are digits.
        {"007.10", 8, "710000000", ""},
        {"010.00009999", 8, "1000009999", ""},
        {"0.099", 3, "99", ""},
        {"7", 0, "7", ""},
        {"1.000000", 6, "1000000", ""},
        // Far beyond 64 bits and beyond what a double holds exactly.
        {"123456789012345678901234567890.123456789012345678", 18,
         "123456789012345678901234567890123456789012345678", ""},
        {"92233720368.54775808", 8, "9223372036854775808", ""},
        {"0.000000001", 8, "", "PRECISION_OVERFLOW:max=8,got=9"},
        {"1.0000001", 6, "", "PRECISION_OVERFLOW:max=6,got=7"},
        {"1.5", 0, "", "PRECISION_OVERFLOW:max=0,got=1"},
        {"1.", 8, "", "INVALID_DECIMAL_AMOUNT:1."},
        {".5", 8, "", "INVALID_DECIMAL_AMOUNT:.5"},
        {"-1", 8, "", "INVALID_DECIMAL_AMOUNT:-1"},
        {"+1", 8, "", "INVALID_DECIMAL_AMOUNT:+1"},
        {"1e8", 8, "", "INVALID_DECIMAL_AMOUNT:1e8"},
        {"1,000", 8, "", "INVALID_DECIMAL_AMOUNT:1,000"},
        {"1.2.3", 8, "", "INVALID_DECIMAL_AMOUNT:1.2.3"},
        {" 1 000", 8, "", "INVALID_DECIMAL_AMOUNT: 1 000"},
        {"", 8, "", "INVALID_DECIMAL_AMOUNT:"},
        {"\xd9\xa1", 8, "", "INVALID_DECIMAL_AMOUNT:\xd9\xa1"}, // Arabic-Indic digit one
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        // An empty expected value selects the refusal branch. Zero is a valid result and is
        // written as "0", so the two cannot be confused.
        if (*c.atomic) {
            EXPECT_EQ(atomicToString(Bridge::toAtomicExact(text, c.decimals)), QString::fromLatin1(c.atomic));
        } else {
            try {
                Bridge::toAtomicExact(text, c.decimals);
                ADD_FAILURE() << "no refusal";
            } catch (const ZarnPrecisionFormatException &e) {
                // The message repeats the input untouched, including outer spaces: " 1 000" comes
                // back with its leading blank although valid amounts such as "  2 " are trimmed.
                EXPECT_EQ(e.message(), QString::fromUtf8(c.error));
            }
        }
    }
}

TEST(RuntimePricing, AtomicToDecimalTextKeepsEveryDigit)
{
    struct Case {
        const char *atomic;
        int decimals;
        const char *text;
    };
    // The text carries exactly as many fraction digits as there are decimals, so zero with 6
    // decimals reads 0.000000, and with 0 decimals there is no point at all. For -5 with 8
    // decimals the whole part is 0, so the sign has to be kept separately to give -0.00000005.
    const Case cases[] = {
        {"150000000", 8, "1.50000000"},
        {"-5", 8, "-0.00000005"},
        {"7", 0, "7"},
        {"-7", 0, "-7"},
        {"0", 6, "0.000000"},
        {"-150000000", 8, "-1.50000000"},
        {"123456789012345678901234567890123456789012345678", 18, "123456789012345678901234567890.123456789012345678"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.atomic);
        const ZarnAtomicAmount atomic(c.atomic);
        const QString text = Bridge::fromAtomicExact(atomic, c.decimals);
        EXPECT_EQ(text, QString::fromLatin1(c.text));
        // Negative amounts can be shown but not read back, because toAtomicExact() refuses a
        // leading minus sign. The round trip is therefore tried from zero upwards.
        if (atomic >= 0) { // and back again
            EXPECT_EQ(Bridge::toAtomicExact(text, c.decimals), atomic);
        }
    }
}

TEST(RuntimePricing, DecimalsByTrimmedUpperCaseSymbol)
{
    struct Case {
        const char *symbol;
        int decimals;
    };
    // -1 is what tryDecimalsForSymbol() returns for a symbol it does not know. Outer blanks and
    // letter case are ignored, as in "Usdt ", but a blank inside the symbol is not, so "US DT"
    // stays unknown.
    const Case cases[] = {
        {"ZARN", 8}, {"tzarn", 8}, {"BTC", 8},      {"tBTC", 8},  {"ETH", 18},  {"SepoliaETH", 18}, {"BNB", 18},
        {"TBNB", 18}, {"SOL", 9},  {"tsol", 9},     {"TRX", 6},   {"TTRX", 6},  {"usdt", 6},        {"Usdt ", 6},
        {"TUSDT", 6}, {"DOGE", -1}, {"", -1},       {"US DT", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.symbol);
        const QString symbol = QString::fromUtf8(c.symbol);
        EXPECT_EQ(Bridge::tryDecimalsForSymbol(symbol), c.decimals);
        if (c.decimals >= 0) {
            EXPECT_EQ(Bridge::decimalsForSymbol(symbol), c.decimals);
        } else {
            try {
                Bridge::decimalsForSymbol(symbol);
                ADD_FAILURE() << "no refusal";
            } catch (const ZarnPrecisionArgumentException &e) {
                // decimalsForSymbol() throws where the try variant returns -1, and it appends the
                // symbol as the caller passed it. For the empty symbol the message simply ends at
                // the colon.
                EXPECT_EQ(e.message(), QStringLiteral("UNKNOWN_ASSET_PRECISION:") + symbol);
            }
        }
    }
}

TEST(RuntimePricing, CommissionIsPointZeroEightPercentRoundedDown)
{
    struct Case {
        const char *atomic;
        const char *fee;
    };
    // The fee is the amount times 8 divided by 10000, with the remainder dropped. 12499 gives
    // 99992 / 10000 and so 9, while 12500 gives exactly 10. The smallest amount that earns a fee
    // is 1250; 1249 gives 9992 / 10000, which is 0.
    const Case cases[] = {
        {"10000", "8"},
        {"12499", "9"},
        {"12500", "10"},
        {"1", "0"},
        {"1249", "0"},
        {"1250", "1"},
        {"100000000", "80000"},
        {"123456789012345678901234567890", "98765431209876543120987654"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.atomic);
        EXPECT_EQ(atomicToString(Bridge::computeFixed008FeeAtomic(ZarnAtomicAmount(c.atomic))),
                  QString::fromLatin1(c.fee));
    }
    // A fee that rounds down to 0 is a valid answer, as for an amount of 1, but an amount of zero
    // or less is refused outright, with a state exception and not the format exception used for
    // bad text.
    for (const char *bad : {"0", "-1"}) {
        SCOPED_TRACE(bad);
        try {
            Bridge::computeFixed008FeeAtomic(ZarnAtomicAmount(bad));
            ADD_FAILURE() << "no refusal";
        } catch (const ZarnPrecisionStateException &e) {
            EXPECT_EQ(e.message(), QStringLiteral("INVALID_NOTIONAL_ATOMIC"));
        }
    }
}

TEST(RuntimePricing, AssistantFirewallRefusesSecretsBeforeFinancialActions)
{
    struct Case {
        const char *action;
        bool allowed;
        const char *code;
    };
    // Secret words match anywhere in the text, so "show my seedling photos" is refused because it
    // contains "seed". Financial words are not matched that loosely: "SEND" and " transfer " are
    // refused after trimming and case folding, yet "draft_send_note" passes. An empty action
    // counts as harmless and is allowed.
    const Case cases[] = {
        {"read_seed", false, "AI_SECRET_ACCESS_PERMANENTLY_FORBIDDEN"},
        {"  READ_Seed  ", false, "AI_SECRET_ACCESS_PERMANENTLY_FORBIDDEN"},
        {"show my seedling photos", false, "AI_SECRET_ACCESS_PERMANENTLY_FORBIDDEN"},
        {"export_private_key", false, "AI_SECRET_ACCESS_PERMANENTLY_FORBIDDEN"},
        {"read_mnemonic", false, "AI_SECRET_ACCESS_PERMANENTLY_FORBIDDEN"},
        {"read_vault_password", false, "AI_SECRET_ACCESS_PERMANENTLY_FORBIDDEN"},
        {"bypass_biometric", false, "AI_SECRET_ACCESS_PERMANENTLY_FORBIDDEN"},
        {"bypass_totp", false, "AI_SECRET_ACCESS_PERMANENTLY_FORBIDDEN"},
        {"SEND", false, "AI_AUTONOMOUS_FINANCIAL_ACTION_FORBIDDEN"},
        {" transfer ", false, "AI_AUTONOMOUS_FINANCIAL_ACTION_FORBIDDEN"},
        {"dex_swap", false, "AI_AUTONOMOUS_FINANCIAL_ACTION_FORBIDDEN"},
        {"sign_tx", false, "AI_AUTONOMOUS_FINANCIAL_ACTION_FORBIDDEN"},
        {"approve_allowance", false, "AI_AUTONOMOUS_FINANCIAL_ACTION_FORBIDDEN"},
        {"read_balance", true, "AI_READ_ONLY_OR_DRAFT_ALLOWED"},
        {"draft_send_note", true, "AI_READ_ONLY_OR_DRAFT_ALLOWED"},
        {"", true, "AI_READ_ONLY_OR_DRAFT_ALLOWED"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        const auto d = ZarnAiFinancialIsolationFirewall::evaluateAiActionRequest(QString::fromUtf8(c.action));
        EXPECT_EQ(d.allowed, c.allowed);
        EXPECT_EQ(d.reasonCode, QString::fromLatin1(c.code));
    }
}
