/*
 * Tests SettingsDialog through its Hooks, so no real folder picker, autostart writer, update check
 * or error box runs. The fixture fills hooks that record each call in its fields. Each test builds
 * a dialog on an IniFile in a temporary folder, changes controls, and closes it by Escape, done or
 * close. It then reads the file and the recorded calls back. The two standalone tests build their
 * own hooks to control when the donation picture arrives.
 */
#include "shell/settings_dialog.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <future>

#include <gtest/gtest.h>

#include "core/settings_keys.h"
#include "support/gui_application.h"
#include "support/test_files.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

class SettingsDialogTest : public ::testing::Test {
  protected:
    // The GUI application must exist before any widget is built, and it is set up once for the
    // whole suite.
    static void SetUpTestSuite() { test::EnsureGuiApplication(); }

    // Each hook captures this, so a test reads the recorded calls from the fixture fields after it
    // closes the dialog.
    SettingsDialog::Hooks Hooks() {
        SettingsDialog::Hooks hooks;
        hooks.pickFolder = [this](QWidget*, const std::string&) { return picked_; };
        hooks.setAutoStart = [this](bool on) {
            // When autoStartFails_ is set, the hook returns a failed Status and records nothing;
            // the failure test relies on this to see the error reach reportError.
            if (autoStartFails_) {
                return Status::Failed("Unable to write to autostart");
            }
            autoStart_.push_back(on);
            return Status();
        };
        hooks.setDownloadRoot = [this](const fs::path& root) { root_ = root; };
        // The empty array leaves the donation page on its built-in picture text, which the
        // donation check below expects.
        hooks.loadDonationPicture = [](const CancelToken&) { return QByteArray(); };
        hooks.reportError = [this](const std::string& text) { errors_.push_back(text); };
        hooks.checkForUpdate = [this] { ++updateChecks_; };
        return hooks;
    }

    TempFolder home_;
    IniFile setup_{home_ / "setup.ini"};
    // root_ is both passed to the dialog and overwritten by setDownloadRoot, so a test can see a
    // picked folder take effect while the dialog is still open.
    fs::path root_ = home_ / "Tovrin";
    std::string picked_;
    bool autoStartFails_ = false;
    std::vector<bool> autoStart_;
    std::vector<std::string> errors_;
    int updateChecks_ = 0;
};

TEST_F(SettingsDialogTest, FillsWithDefaultsAndEscWritesThem) {
    fs::create_directories(root_);
    SettingsDialog dialog(setup_, root_, SettingsDialog::SettingsPage, Hooks());
    EXPECT_TRUE(dialog.WatchClipboard().isChecked());
    EXPECT_TRUE(dialog.DownloadAtOnce().isChecked());
    EXPECT_FALSE(dialog.CheckUpdates().isChecked());
    EXPECT_TRUE(dialog.Sound().isChecked());
    EXPECT_TRUE(dialog.OpenFolder().isChecked());
    EXPECT_FALSE(dialog.AutoStart().isChecked());
    EXPECT_EQ(dialog.Folder().text().toStdString(), root_.string());
    EXPECT_EQ(dialog.Connections().currentText(), QStringLiteral("5"));
    // All three saved-form boxes start clear, so kSavedForms is written as an empty value; the "-"
    // default in the read below tells an empty value apart from a missing key.
    for (QCheckBox* form : {&dialog.SaveMarkdown(), &dialog.SaveEpub(), &dialog.SavePdf()}) {
        EXPECT_FALSE(form->isChecked()) << "the page alone, as always";
    }

    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    using namespace setting;
    EXPECT_EQ(setup_.ReadString(kSection, kConnections, ""), "5");
    EXPECT_EQ(setup_.ReadString(kSection, kClipboardAction, ""), "0");
    EXPECT_EQ(setup_.ReadString(kSection, kWatchClipboard, ""), "1");
    EXPECT_EQ(setup_.ReadString(kSection, kCheckUpdates, ""), "0");
    EXPECT_EQ(setup_.ReadString(kSection, kAutoStart, ""), "0");
    EXPECT_EQ(setup_.ReadString(kSection, kDownloadFolder, ""), root_.string());
    EXPECT_EQ(setup_.ReadString(kSection, kSavedForms, "-"), "");
    EXPECT_EQ(autoStart_, std::vector<bool>{false});
    const std::string text = test::ReadFile(home_ / "setup.ini");
    // No lowercase section heading may appear, so every value went under kSection.
    EXPECT_EQ(text.find("[setup]"), std::string::npos) << "one section, spelled Setup";
}

TEST_F(SettingsDialogTest, FillsFromStoredValues) {
    using namespace setting;
    EXPECT_TRUE(setup_.WriteInteger(kSection, kClipboardAction, 2).Ok());
    // The hex string 0x0A must show as 10, and the stored 99 below also shows as 10, so counts
    // above 10 are clamped.
    EXPECT_TRUE(setup_.WriteString(kSection, kConnections, "0x0A").Ok());
    EXPECT_TRUE(setup_.WriteBool(kSection, kSound, false).Ok());
    // This is written under the lowercase section and names a folder that does not exist, yet the
    // dialog shows root_.
    EXPECT_TRUE(setup_.WriteString("setup", kDownloadFolder, (home_ / "deleted").string()).Ok());
    SettingsDialog dialog(setup_, root_, SettingsDialog::SettingsPage, Hooks());
    // A stored clipboard action of 2 ticks AskFirst.
    EXPECT_TRUE(dialog.AskFirst().isChecked());
    EXPECT_EQ(dialog.Connections().currentText(), QStringLiteral("10"));
    EXPECT_FALSE(dialog.Sound().isChecked());
    EXPECT_EQ(dialog.Folder().text().toStdString(), root_.string()) << "a deleted folder";
    EXPECT_TRUE(setup_.WriteInteger(kSection, kConnections, 99).Ok());
    SettingsDialog clamped(setup_, root_, SettingsDialog::SettingsPage, Hooks());
    EXPECT_EQ(clamped.Connections().currentText(), QStringLiteral("10"));
}

// The forms written with every article: a list edited by hand keeps the forms it names, and the
// dialog writes back what is ticked.
TEST_F(SettingsDialogTest, TheFormsSavedWithEveryArticleRoundTrip) {
    using namespace setting;
    // PDF and md tick their boxes despite case and spaces, and epub stays clear. After toggling,
    // only the ticked forms are written, markdown before epub, and html and docx do not survive.
    EXPECT_TRUE(setup_.WriteString(kSection, kSavedForms, "PDF, html,docx,md").Ok());
    SettingsDialog dialog(setup_, root_, SettingsDialog::SettingsPage, Hooks());
    EXPECT_TRUE(dialog.SaveMarkdown().isChecked());
    EXPECT_FALSE(dialog.SaveEpub().isChecked());
    EXPECT_TRUE(dialog.SavePdf().isChecked());
    dialog.SaveEpub().setChecked(true);
    dialog.SavePdf().setChecked(false);
    dialog.done(QDialog::Accepted);
    EXPECT_EQ(setup_.ReadString(kSection, kSavedForms, ""), "md,epub");
}

TEST_F(SettingsDialogTest, PickedFolderTakesEffectAtOnceAndDonationPageWritesNothing) {
    picked_ = (home_ / "picked").string();
    fs::create_directories(picked_);
    {
        SettingsDialog dialog(setup_, root_, SettingsDialog::SettingsPage, Hooks());
        // ChooseFolder takes picked_ from pickFolder and passes it to setDownloadRoot at once, so
        // root_ changes before done is called.
        dialog.ChooseFolder();
        EXPECT_EQ(root_, picked_) << "before the dialog closes";
        EXPECT_EQ(dialog.Folder().text().toStdString(), picked_);
        dialog.AutoStart().setChecked(true);
        EXPECT_EQ(dialog.UpdateButton().text(), QStringLiteral("在线升级..."));
        // One click must call checkForUpdate exactly once.
        dialog.UpdateButton().click();
        EXPECT_EQ(updateChecks_, 1) << "the manual update check";
        dialog.done(QDialog::Accepted);
    }
    EXPECT_EQ(setup_.ReadString(setting::kSection, setting::kDownloadFolder, ""), picked_);
    EXPECT_EQ(autoStart_, std::vector<bool>{true});

    // Removing the file lets the final existence check prove that a rejected donation page writes
    // nothing.
    fs::remove(home_ / "setup.ini");
    SettingsDialog donation(setup_, root_, SettingsDialog::DonationPage, Hooks());
    QSignalSpy settled(&donation, &SettingsDialog::donationPictureSettled);
    // The wait is up to ten seconds for the load to settle; the fixture hook returns nothing, so
    // the built-in text remains.
    ASSERT_TRUE(settled.wait(10000));
    EXPECT_EQ(donation.Picture().text(), QStringLiteral("谢谢您的支持！"));  // built-in picture
    donation.done(QDialog::Rejected);
    EXPECT_FALSE(fs::exists(home_ / "setup.ini"));
    // The count is still one, so the donation dialog never called setAutoStart.
    EXPECT_EQ(autoStart_.size(), 1u);
}

TEST_F(SettingsDialogTest, AutoStartThatCannotBeWrittenIsReportedAndNotRecorded) {
    autoStartFails_ = true;
    SettingsDialog dialog(setup_, root_, SettingsDialog::SettingsPage, Hooks());
    dialog.AutoStart().setChecked(true);
    dialog.done(QDialog::Accepted);
    EXPECT_EQ(errors_, std::vector<std::string>{"Unable to write to autostart"});
    // Connections is still written as 5 even though autostart failed.
    EXPECT_EQ(setup_.ReadString(setting::kSection, setting::kConnections, ""), "5");
    // The "absent" default shows that kAutoStart was never written after the failure.
    EXPECT_EQ(setup_.ReadString(setting::kSection, setting::kAutoStart, "absent"), "absent");
}

}  // namespace
}  // namespace tovrin

namespace tovrin {
namespace {

// The dialog shows at once; the update server's picture fills in when it arrives, and a dialog
// closed first does not wait for it.
TEST(SettingsDialogDonation, ShowsAtOnceAndThePictureFillsIn) {
    test::EnsureGuiApplication();
    const test::TempFolder home;
    IniFile setup(home / "setup.ini");
    // The promise keeps the loader blocked, so the dialog can be checked on its built-in text
    // before the picture arrives.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    // This is a 4 by 3 PNG held in memory; its size is compared against the shown pixmap after the
    // signal.
    image.save(&buffer, "PNG");
    SettingsDialog::Hooks hooks;
    // This blocks until release is set, which happens only after the constructor and show return,
    // so neither can wait for the load to finish.
    hooks.loadDonationPicture = [&](const CancelToken&) {
        released.wait();
        return png;
    };
    SettingsDialog dialog(setup, home.Path(), SettingsDialog::DonationPage, hooks);
    dialog.show();
    EXPECT_EQ(dialog.Picture().text(), QStringLiteral("谢谢您的支持！"));
    QSignalSpy settled(&dialog, &SettingsDialog::donationPictureSettled);
    release.set_value();
    ASSERT_TRUE(settled.wait(10000));
    EXPECT_EQ(dialog.Picture().pixmap().size(), QSize(4, 3));

    // This loader sleeps ten minutes on the cancel token. The scope below must end within five
    // seconds, so destroying the dialog has to cancel the sleep rather than wait it out.
    hooks.loadDonationPicture = [](const CancelToken& cancel) {
        cancel.SleepFor(std::chrono::minutes(10));  // a server that never answers
        return QByteArray();
    };
    const auto started = std::chrono::steady_clock::now();
    {
        SettingsDialog closedFirst(setup, home.Path(), SettingsDialog::DonationPage, hooks);
        closedFirst.show();
        closedFirst.done(QDialog::Rejected);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(SettingsDialogClose, TheTitleBarCloseActsAsEsc) {
    test::EnsureGuiApplication();
    const test::TempFolder home;
    IniFile setup(home / "setup.ini");
    // The hooks are empty, so the dialog is built with no callbacks at all.
    SettingsDialog dialog(setup, home.Path(), SettingsDialog::SettingsPage, {});
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    dialog.show();
    // Closing by the title bar must succeed, hide the dialog and write the default connection
    // count, as Escape does.
    EXPECT_TRUE(dialog.close());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(setup.ReadString(setting::kSection, setting::kConnections, ""), "5") << "written";
}

}  // namespace
}  // namespace tovrin
