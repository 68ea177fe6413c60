#pragma once

// The settings dialog: page 0 holds the settings of setup.ini and writes them all when it closes
// (Esc included: there is no cancel); page 1 is the donation page, which writes nothing.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/background_job.h"
#include "platform/ini_file.h"

namespace tovrin {

class SettingsDialog : public QDialog {
    Q_OBJECT
  public:
    enum PageIndex { SettingsPage = 0, DonationPage = 1 };

    struct Hooks {
        // The folder picker (PickFolder): the folder chosen, empty on a cancel.
        std::function<std::string(QWidget* parent, const std::string& preset)> pickFolder;
        // Start with the session on or off.
        std::function<Status(bool)> setAutoStart;
        // DownloadRoot changes at once when a folder is picked, and when the dialog saves one.
        std::function<void(const std::filesystem::path&)> setDownloadRoot;
        // Loads the donation picture, as a background job of the dialog's; empty bytes when it
        // cannot be had. The dialog cancels it when it closes first.
        std::function<QByteArray(const CancelToken&)> loadDonationPicture;
        // The program's error report, for a setting that could not be written.
        std::function<void(const std::string&)> reportError;
        // The button "在线升级...": the update check the user asked for; while it runs the
        // button cancels it. The owner calls ShowUpdateChecking(false) when it has ended.
        std::function<void()> checkForUpdate;
        std::function<void()> cancelUpdateCheck;
    };

    SettingsDialog(IniFile& setup, std::filesystem::path downloadRoot, PageIndex page, Hooks hooks,
                   QWidget* parent = nullptr);

    // Writes the settings when closing from the settings page; a write that fails is reported
    // and ends the writing there, as far as it got.
    void done(int result) override;

    QCheckBox& WatchClipboard() { return *watchClipboard_; }
    QRadioButton& DownloadAtOnce() { return *atOnce_; }
    QRadioButton& AskFirst() { return *ask_; }
    QCheckBox& CheckUpdates() { return *checkUpdates_; }
    QCheckBox& Sound() { return *sound_; }
    QCheckBox& AutoStart() { return *autoStart_; }
    QCheckBox& OpenFolder() { return *openFolder_; }
    QLineEdit& Folder() { return *folder_; }
    QComboBox& Connections() { return *connections_; }
    QSpinBox& ArticlePace() { return *articlePace_; }
    // The forms written with every saved article.
    QCheckBox& SaveMarkdown() { return *markdown_; }
    QCheckBox& SaveEpub() { return *epub_; }
    QCheckBox& SavePdf() { return *pdf_; }
    QLabel& Picture() { return *picture_; }
    QPushButton& UpdateButton() { return *update_; }
    QLabel& UpdateStatus() { return *updateStatus_; }
    // While an update check runs: a word that it does, and the button cancels it.
    void ShowUpdateChecking(bool checking);
    void ChooseFolder();

  Q_SIGNALS:
    // The donation picture has been shown, or the built-in one stays.
    void donationPictureSettled();

  private:
    QWidget* MakeSettingsPage();
    QWidget* MakeDonationPage();
    void Fill();
    // Stops at the first write that fails, as far as it got.
    Status Write();

    IniFile& setup_;
    std::filesystem::path downloadRoot_;
    PageIndex page_;
    Hooks hooks_;
    QCheckBox* watchClipboard_ = nullptr;
    QCheckBox* markdown_ = nullptr;
    QCheckBox* epub_ = nullptr;
    QCheckBox* pdf_ = nullptr;
    QRadioButton* atOnce_ = nullptr;
    QRadioButton* ask_ = nullptr;
    QCheckBox* checkUpdates_ = nullptr;
    QCheckBox* sound_ = nullptr;
    QCheckBox* autoStart_ = nullptr;
    QCheckBox* openFolder_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QComboBox* connections_ = nullptr;
    QSpinBox* articlePace_ = nullptr;
    QPushButton* update_ = nullptr;
    QLabel* updateStatus_ = nullptr;
    bool updateChecking_ = false;
    QLabel* picture_ = nullptr;
    BackgroundJob pictureLoader_;  // cancelled and joined when the dialog goes
};

}  // namespace tovrin
