/*
 * Checks two separate defences against copied-looking addresses, plus the screening of raw QR
 * text, with tables of inputs and expected codes. The guard compares an address with a list of
 * recent recipients that the caller passes in, while the detector compares it with addresses it
 * knows itself. Both look at the first and last characters only, but treat a fully equal address
 * as harmless. The calls are static and take all their input as arguments, so no fixture is
 * needed.
 */
#include "wallet/assets/address_poisoning_and_qr_guard.h"
#include "wallet/assets/address_poisoning_detector.h"

#include <gtest/gtest.h>

namespace zarn {
namespace {

const QString kRecent = QStringLiteral("0x71C7656EC7ab88b098defB751B7401B5f6d8976F");

TEST(MultichainPoisoningGuard, LookalikeOfRecentRecipients)
{
    struct Case {
        QString address;
        QStringList recent;
        QString code;
        bool blocked;
        // Filled only when the address is blocked; it then holds the trimmed recipient in the
        // letter case of the list, not the address under test.
        std::optional<QString> matched;
    };
    // Six leading and four trailing characters agree with kRecent and 32 zeros fill the middle: 6
    // + 32 + 4 = 42 characters, as long as the real address.
    const QString lookalike = QStringLiteral("0x71C7") + QString(32, '0') + "976F";
    // Outer blanks and letter case do not count: in the first row one side is lower case and the
    // other upper, and replace() restores the 0x that toUpper() made 0X. Empty and short
    // recipients are passed over without ending the search. In the sixth row only the last
    // character changes, so the tail reads 9760 instead of 976F and nothing matches.
    const std::vector<Case> cases = {
        {kRecent.toLower(), {"  " + kRecent.toUpper().replace("0X", "0x") + " "}, "EXACT_KNOWN_RECIPIENT", false, {}},
        {"  " + lookalike + " ", {"", "short", "  " + kRecent + " "}, "ADDRESS_POISONING_LOOKALIKE_BLOCKED", true,
         kRecent},
        // Same five first and four last characters, recipient of exactly 11 characters.
        {"abcde__wxyz", {"abcde00wxyz"}, "ADDRESS_POISONING_LOOKALIKE_BLOCKED", true, QString("abcde00wxyz")},
        // A recipient of 10 characters never blocks.
        {"abcde____wxyz", {"abcde0wxyz"}, "ADDRESS_OK", false, {}},
        // A short address is never compared.
        {"abcde0wxyz", {"abcde0wxyz0"}, "ADDRESS_OK", false, {}},
        {lookalike.left(41) + "0", {kRecent}, "ADDRESS_OK", false, {}},
        // The first matching recipient in list order decides.
        {lookalike, {lookalike, kRecent}, "EXACT_KNOWN_RECIPIENT", false, {}},
        {lookalike, {}, "ADDRESS_OK", false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        const auto r = ZarnAddressPoisoningAndQrGuard::detectLookalikeAddressPoisoning(c.address, c.recent);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.blocked, c.blocked);
        EXPECT_EQ(r.matchedRecipient, c.matched);
    }
}

TEST(MultichainPoisoningGuard, RawPayloadChecksInOrder)
{
    struct Case {
        std::string name;
        QString payload;
        QString code;
    };
    // 2048 bytes in UTF-8 with a two-byte character, so bytes and characters differ.
    const QString exact = QString(2046, 'a') + QStringLiteral("ç");
    // The limit applies to UTF-8 bytes after trimming: 2046 + 2 = 2048 passes, also within blanks,
    // while 1025 two-byte characters make 2050 and fail. The row with a script scheme, a bidi
    // character and a bell shows that the bidi check wins. Tab, line feed and carriage return pass
    // although they are control characters. A scheme counts only at the start of the trimmed text,
    // in either letter case.
    const std::vector<Case> cases = {
        {"blank", " \t\n", "QR_PAYLOAD_EMPTY"},
        {"2048 bytes", exact, "QR_PAYLOAD_SAFE"},
        {"2048 bytes within blanks", "  " + exact + "  ", "QR_PAYLOAD_SAFE"},
        {"2049 bytes", exact + "a", "QR_PAYLOAD_EXCEEDS_2048_BYTES"},
        {"1025 two-byte characters", QString(1025, QChar(0x00E7)), "QR_PAYLOAD_EXCEEDS_2048_BYTES"},
        {"rtl override", "0x71C7" + QString(QChar(0x202E)) + "abc", "QR_UNICODE_BIDI_SPOOFING_BLOCKED"},
        {"isolate", QString(QChar(0x2067)) + "abc", "QR_UNICODE_BIDI_SPOOFING_BLOCKED"},
        {"lrm", "abc" + QString(QChar(0x200E)), "QR_UNICODE_BIDI_SPOOFING_BLOCKED"},
        {"bidi before control", "javascript:" + QString(QChar(0x202E)) + QChar(7), "QR_UNICODE_BIDI_SPOOFING_BLOCKED"},
        {"tab and line breaks", "abc\tdef\nghi\rjkl", "QR_PAYLOAD_SAFE"},
        {"bell", "abc" + QString(QChar(7)) + "def", "QR_CONTROL_CHAR_INJECTION_BLOCKED"},
        {"nul", "abc" + QString(QChar(0)) + "def", "QR_CONTROL_CHAR_INJECTION_BLOCKED"},
        {"delete", "abc" + QString(QChar(0x7F)), "QR_CONTROL_CHAR_INJECTION_BLOCKED"},
        {"javascript", "   JaVaScRiPt:alert(1)", "QR_DANGEROUS_URI_SCHEME_BLOCKED"},
        {"data", "data:text/html,x", "QR_DANGEROUS_URI_SCHEME_BLOCKED"},
        {"intent", "INTENT:#Intent;end", "QR_DANGEROUS_URI_SCHEME_BLOCKED"},
        {"file", "file:///etc/passwd", "QR_DANGEROUS_URI_SCHEME_BLOCKED"},
        {"vbscript", "vbscript:x", "QR_DANGEROUS_URI_SCHEME_BLOCKED"},
        {"scheme behind a prefix", "x javascript:alert(1)", "QR_PAYLOAD_SAFE"},
        {"ethereum uri", "ethereum:" + kRecent + "?value=1", "QR_PAYLOAD_SAFE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = ZarnAddressPoisoningAndQrGuard::validateRawQrPayload(c.payload);
        EXPECT_EQ(r.code, c.code);
        // The flag must agree with the code in each row, so a caller can rely on either.
        EXPECT_EQ(r.safe, c.code == "QR_PAYLOAD_SAFE");
    }
    // Confirms that the boundary rows really sit on the limit; if the two-byte character were
    // stored differently, they would test some other size.
    ASSERT_EQ(exact.toUtf8().size(), 2048);
}

TEST(MultichainPoisoningDetector, KnownAddressLookalikes)
{
    struct Case {
        QString address;
        bool lookalike;
    };
    // Here the first six characters have to agree, where the guard above already blocks on five.
    // The row with 0x71c8 differs at the sixth character and is therefore not reported.
    const std::vector<Case> cases = {
        {"0x71c765" + QString(30, '0') + "976f", true},
        {"  0X71C765" + QString(30, 'A') + "976F  ", true},
        {"0x71C7656EC7ab88b098defB751B7401B5f6d8976F", false},
        {"0x71c7656ec7ab88b098defb751b7401b5f6d8976f", false},
        {"zarn1qXXXXXXXXXXqxw", false},
        {"zarn1q" + QString(20, 'z') + "qqxw", true},
        {"0x71c8" + QString(32, '0') + "976f", false},
        {"0x71c7656976f", true},
        {"0x71c765976f", true},   // 12 characters: shares first 6 and last 4
        {"0x71c76976f", false},   // 11 characters: too short
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        EXPECT_EQ(ZarnAddressPoisoningDetector::isLookalikePoisoningAttempt(c.address), c.lookalike);
    }
    // The dump is compared as whole text, so the order of the keys counts too. The input has 15
    // characters with its blanks but 11 once trimmed, which makes it too short.
    EXPECT_EQ(ZarnAddressPoisoningDetector::evaluate("  0x71c76976f  ").dump(),
              R"({"poisoning_suspected":false,"code":"ADDRESS_TOO_SHORT_FOR_LOOKALIKE"})");
    EXPECT_EQ(ZarnAddressPoisoningDetector::evaluate("0x71c8" + QString(32, '0') + "976f").dump(),
              R"({"poisoning_suspected":false,"code":"NO_LOOKALIKE_POISONING_DETECTED"})");
    // A known address gets the same answer as an unrelated one, so the result does not reveal that
    // it was recognised.
    EXPECT_EQ(ZarnAddressPoisoningDetector::evaluate("0x71C7656EC7ab88b098defB751B7401B5f6d8976F").dump(),
              R"({"poisoning_suspected":false,"code":"NO_LOOKALIKE_POISONING_DETECTED"})");
    // A look-alike of a known address is reported, so the hub's warning can show.
    EXPECT_EQ(ZarnAddressPoisoningDetector::evaluate("0x71c765" + QString(30, '0') + "976f").dump(),
              R"({"poisoning_suspected":true,"code":"ADDRESS_POISONING_LOOKALIKE_SUSPECTED"})");
}

} // namespace
} // namespace zarn
