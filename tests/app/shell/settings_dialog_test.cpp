#include "settings_dialog.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "autostart.h"
#include "gui_application.h"
#include "settings_keys.h"
#include "test_files.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

class SettingsDialogTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::EnsureGuiApplication(); }

    SettingsDialog::Hooks Hooks() {
        SettingsDialog::Hooks hooks;
        hooks.pickFolder = [this](QWidget*, const std::string&) { return picked_; };
        hooks.setAutoStart = [this](bool on) {
            if (autoStartFails_) {
                throw std::runtime_error("Unable to write to autostart");
            }
            autoStart_.push_back(on);
        };
        hooks.setDownloadRoot = [this](const fs::path& root) { root_ = root; };
        hooks.loadDonationPicture = [] { return QByteArray(); };
        hooks.reportError = [this](const std::string& text) { errors_.push_back(text); };
        return hooks;
    }

    TempFolder home_;
    IniFile setup_{home_ / "setup.ini"};
    fs::path root_ = home_ / "Tovrin";
    std::string picked_;
    bool autoStartFails_ = false;
    std::vector<bool> autoStart_;
    std::vector<std::string> errors_;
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
    EXPECT_EQ(autoStart_, std::vector<bool>{false});
    const std::string text = test::ReadFile(home_ / "setup.ini");
    EXPECT_EQ(text.find("[setup]"), std::string::npos) << "one section, spelled Setup";
}

TEST_F(SettingsDialogTest, FillsFromStoredValues) {
    using namespace setting;
    setup_.WriteInteger(kSection, kClipboardAction, 2);
    setup_.WriteString(kSection, kConnections, "0x0A");
    setup_.WriteBool(kSection, kSound, false);
    setup_.WriteString("setup", kDownloadFolder, (home_ / "deleted").string());
    SettingsDialog dialog(setup_, root_, SettingsDialog::SettingsPage, Hooks());
    EXPECT_TRUE(dialog.AskFirst().isChecked());
    EXPECT_EQ(dialog.Connections().currentText(), QStringLiteral("10"));
    EXPECT_FALSE(dialog.Sound().isChecked());
    EXPECT_EQ(dialog.Folder().text().toStdString(), root_.string()) << "a deleted folder";
    setup_.WriteInteger(kSection, kConnections, 99);
    SettingsDialog clamped(setup_, root_, SettingsDialog::SettingsPage, Hooks());
    EXPECT_EQ(clamped.Connections().currentText(), QStringLiteral("10"));
}

TEST_F(SettingsDialogTest, PickedFolderTakesEffectAtOnceAndDonationPageWritesNothing) {
    picked_ = (home_ / "picked").string();
    fs::create_directories(picked_);
    {
        SettingsDialog dialog(setup_, root_, SettingsDialog::SettingsPage, Hooks());
        dialog.ChooseFolder();
        EXPECT_EQ(root_, picked_) << "before the dialog closes";
        EXPECT_EQ(dialog.Folder().text().toStdString(), picked_);
        dialog.AutoStart().setChecked(true);
        dialog.done(QDialog::Accepted);
    }
    EXPECT_EQ(setup_.ReadString(setting::kSection, setting::kDownloadFolder, ""), picked_);
    EXPECT_EQ(autoStart_, std::vector<bool>{true});

    fs::remove(home_ / "setup.ini");
    SettingsDialog donation(setup_, root_, SettingsDialog::DonationPage, Hooks());
    EXPECT_EQ(donation.Picture().text(), QStringLiteral("谢谢您的支持！"));  // built-in picture
    donation.done(QDialog::Rejected);
    EXPECT_FALSE(fs::exists(home_ / "setup.ini"));
    EXPECT_EQ(autoStart_.size(), 1u);
}

TEST_F(SettingsDialogTest, AutoStartThatCannotBeWrittenIsReportedAndNotRecorded) {
    autoStartFails_ = true;
    SettingsDialog dialog(setup_, root_, SettingsDialog::SettingsPage, Hooks());
    dialog.AutoStart().setChecked(true);
    dialog.done(QDialog::Accepted);
    EXPECT_EQ(errors_, std::vector<std::string>{"Unable to write to autostart"});
    EXPECT_EQ(setup_.ReadString(setting::kSection, setting::kConnections, ""), "5");
    EXPECT_EQ(setup_.ReadString(setting::kSection, setting::kAutoStart, "absent"), "absent");
}

TEST(SetAutoStart, WritesAndRemovesTheSessionEntry) {
    const TempFolder config;
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    EXPECT_EQ(AutoStartEntry(), config / "autostart" / "Tovrin.desktop");
    SetAutoStart(true, "/opt/my tools/Tovrin");
    const std::string entry = test::ReadFile(AutoStartEntry());
    EXPECT_NE(entry.find("Exec=\"/opt/my tools/Tovrin\"\n"), std::string::npos) << entry;
    SetAutoStart(false, "/opt/my tools/Tovrin");
    EXPECT_FALSE(fs::exists(AutoStartEntry()));
    SetAutoStart(false, "/opt/my tools/Tovrin");  // already gone: no error
}

}  // namespace
}  // namespace tovrin

#include <QFileDialog>
#include <QTimer>

#include "folder_picker.h"

namespace tovrin {
namespace {

// Answers the folder dialog that is about to open, as soon as it shows: accept it (with `typed`
// in its path box when given) or cancel it.
void AnswerFolderDialog(bool accept, const QString& typed = {}) {
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, accept, typed] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(window);
            if (!dialog || !dialog->isVisible()) {
                continue;
            }
            poll->stop();
            poll->deleteLater();
            if (!accept) {
                dialog->reject();
                return;
            }
            if (!typed.isEmpty()) {
                dialog->selectFile(typed);
            }
            QMetaObject::invokeMethod(dialog, "accept");
            return;
        }
    });
    poll->start();
}

TEST(PickFolder, KeepsAnExistingPresetOnCancelAndReturnsWhatWasChosen) {
    test::EnsureGuiApplication();
    const TempFolder folders;
    fs::create_directories(folders / "chosen");

    std::string path = folders.Path().string();
    AnswerFolderDialog(false);
    EXPECT_FALSE(PickFolder(nullptr, "请选择下载路径", path, false, true));
    EXPECT_EQ(path, folders.Path().string());

    path = (folders / "gone").string();
    AnswerFolderDialog(false);
    EXPECT_FALSE(PickFolder(nullptr, "请选择下载路径", path, false, true));
    EXPECT_EQ(path, "") << "a preset that does not exist is dropped";

    path = folders.Path().string();
    AnswerFolderDialog(true, QString::fromStdString((folders / "chosen").string()));
    EXPECT_TRUE(PickFolder(nullptr, "请选择图片所在路径", path, true, false));
    EXPECT_EQ(path, (folders / "chosen").string());
}

}  // namespace
}  // namespace tovrin
