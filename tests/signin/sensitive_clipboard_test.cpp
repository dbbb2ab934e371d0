/*
 * Drives the clipboard service on a fake clock and a fake clipboard, so thirty seconds pass at
 * once and the writes can be read back afterwards. The fixture hands both fakes to the platform
 * before a test copies anything; the tests then alternate copies with clock steps. The service
 * object is one shared instance, so each test runs on past the wipe time of its last copy and
 * leaves no wipe waiting for the next.
 */
#include "signin/sensitive_clipboard_service.h"

#include "fakes/fake_clipboard.h"
#include "fakes/fake_clock.h"
#include "platform/platform.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

class SensitiveClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::setClock(clock);
        Platform::setClipboard(clipboard);
    }
    void TearDown() override { Platform::reset(); }

    void advance(int seconds) { clock->advance(std::chrono::seconds(seconds)); }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    ZarnSensitiveClipboardService &service = ZarnSensitiveClipboardService::shared();
};

TEST_F(SensitiveClipboardTest, ACopyIsWipedThirtySecondsAfterTheLatestCopy)
{
    service.copy(QStringLiteral("abandon ability"));
    advance(10);
    service.copy(QStringLiteral("abandon ability"));
    advance(29);
    EXPECT_EQ(clipboard->text(), QStringLiteral("abandon ability")); // 39 s after the first copy
    advance(1);
    EXPECT_EQ(clipboard->text(), QString());
    EXPECT_FALSE(service.wipePending());
}

TEST_F(SensitiveClipboardTest, WhatTheUserCopiedMeanwhileStays)
{
    service.copy(QStringLiteral("JBSWY3DPEHPK3PXP"));
    advance(5);
    clipboard->setText(QStringLiteral("a note of the user"));
    advance(30);
    EXPECT_EQ(clipboard->text(), QStringLiteral("a note of the user"));
    // Exactly two writes: when the wipe time passed, at 35 s in all, the service did not write an
    // empty text over the user's note.
    EXPECT_EQ(clipboard->writes, (QStringList{QStringLiteral("JBSWY3DPEHPK3PXP"), QStringLiteral("a note of the user")}));
}

TEST_F(SensitiveClipboardTest, ASecondSecretReplacesTheFirstAndIsWipedOnItsOwnTime)
{
    service.copy(QStringLiteral("phrase words"));
    advance(20);
    service.copy(QStringLiteral("SETUPKEY"));
    advance(10); // the phrase's 30 s: nothing to wipe, it is gone already
    EXPECT_EQ(clipboard->text(), QStringLiteral("SETUPKEY"));
    // SETUPKEY was copied at 20 s, so its own wipe falls at 50 s: 20 + 10 + 20.
    advance(20);
    EXPECT_EQ(clipboard->text(), QString());
}

} // namespace
} // namespace zarn::test
