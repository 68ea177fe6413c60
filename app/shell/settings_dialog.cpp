/*
 * Builds a fixed-size dialog whose banner and two stacked pages (settings, then donation) are
 * chosen by the opener's page index, with no tabs to switch between them. Fill loads every control
 * from the ini file when the dialog is built, and done hands them to Write only when the dialog
 * was opened on the settings page. Hooks link the dialog to its owner for the folder picker,
 * start-up registration, download root, error reports and the update check. On the donation page
 * the picture is fetched by pictureLoader_, and donationPictureSettled is emitted whether or not a
 * picture arrives.
 */
#include "settings_dialog.h"

#include <QAction>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPixmap>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "core/settings_keys.h"
#include "session/saved_forms.h"

namespace tovrin {

namespace {

// Makes a check box with its caption read as UTF-8 and owned by the given parent.
QCheckBox* Check(const char* caption, QWidget* parent) {
    return new QCheckBox(QString::fromUtf8(caption), parent);
}

}  // namespace

// CustomizeWindowHint with only the title and close hints leaves the window with a close button
// but no minimise or maximise buttons.
SettingsDialog::SettingsDialog(IniFile& setup, std::filesystem::path downloadRoot, PageIndex page,
                               Hooks hooks, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint),
      setup_(setup),
      downloadRoot_(std::move(downloadRoot)),
      page_(page),
      hooks_(std::move(hooks)) {
    setWindowTitle(QStringLiteral("Tovrin"));
    setFixedSize(539, 369);
    auto* layout = new QVBoxLayout(this);
    // The banner's text depends on the page the dialog opens on.
    auto* top = new QLabel(page == SettingsPage
                               ? QStringLiteral("设置")
                               : QStringLiteral("本软件为免费软件，如果感觉对您有所帮助，欢迎捐助，"
                                                "不拘多少，聊表支持。"),
                           this);
    top->setWordWrap(true);
    top->setStyleSheet(QStringLiteral("background: white; padding: 8px; font-weight: bold;"));
    layout->addWidget(top);
    auto* pages = new QStackedWidget(this);  // no tabs: the opener chooses the page
    pages->addWidget(MakeSettingsPage());
    pages->addWidget(MakeDonationPage());
    // Works only because the settings page is added first and the donation page second, matching
    // the enum values 0 and 1.
    pages->setCurrentIndex(page);
    layout->addWidget(pages, 1);
    // Runs after both pages exist, because it writes into controls that MakeSettingsPage created.
    Fill();
}

QWidget* SettingsDialog::MakeSettingsPage() {
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    watchClipboard_ = Check("监控剪贴板，有新任务", page);
    atOnce_ = new QRadioButton(QStringLiteral("直接下载"), page);
    ask_ = new QRadioButton(QStringLiteral("询问"), page);
    // The group makes the two radio buttons exclusive, so exactly one of them stays checked.
    auto* group = new QButtonGroup(page);
    group->addButton(atOnce_);
    group->addButton(ask_);
    checkUpdates_ = Check("软件启动时检查是否有新版本", page);
    sound_ = Check("任务下载完毕，声音提醒", page);
    autoStart_ = Check("开机时随系统启动", page);
    openFolder_ = Check("下载完毕，打开文章所在文件夹", page);
    folder_ = new QLineEdit(page);
    // Read-only, so a folder is changed only through the picker in ChooseFolder.
    folder_->setReadOnly(true);
    QAction* browse = folder_->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                         QLineEdit::TrailingPosition);
    browse->setToolTip(QStringLiteral("选择下载路径"));
    connect(browse, &QAction::triggered, this, &SettingsDialog::ChooseFolder);
    connections_ = new QComboBox(page);
    // The items are the counts 1 to 10, so a count's index is the count minus one.
    for (int i = 1; i <= 10; ++i) {
        connections_->addItem(QString::number(i));
    }
    grid->addWidget(watchClipboard_, 0, 0);
    grid->addWidget(atOnce_, 0, 1);
    grid->addWidget(ask_, 0, 2);
    grid->addWidget(checkUpdates_, 1, 0);
    grid->addWidget(sound_, 1, 1, 1, 2);
    grid->addWidget(autoStart_, 2, 0);
    grid->addWidget(openFolder_, 2, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("文章下载路径："), page), 3, 0);
    grid->addWidget(folder_, 3, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("下载线程数"), page), 4, 0);
    grid->addWidget(connections_, 4, 1);
    update_ = new QPushButton(QStringLiteral("在线升级..."), page);
    update_->setAutoDefault(false);
    update_->setObjectName(QStringLiteral("checkForUpdate"));
    // While a check runs, a click asks the owner to cancel but leaves the button as it is; the
    // owner calls ShowUpdateChecking(false) once the check has ended. Without a checkForUpdate
    // hook, a click does nothing.
    connect(update_, &QPushButton::clicked, this, [this] {
        if (updateChecking_) {
            if (hooks_.cancelUpdateCheck) {
                hooks_.cancelUpdateCheck();
            }
        } else if (hooks_.checkForUpdate) {
            // Set before the hook runs, so a check that ends inside the hook and calls
            // ShowUpdateChecking(false) leaves the button in its idle state.
            ShowUpdateChecking(true);
            hooks_.checkForUpdate();
        }
    });
    grid->addWidget(update_, 4, 2);
    // Reads that come faster than WeChat tolerates bring its verification page.
    articlePace_ = new QSpinBox(page);
    // A pace of 0 seconds is allowed; values above 600 are cut to 600 by the box.
    articlePace_->setRange(0, 600);
    articlePace_->setSuffix(QStringLiteral(" 秒"));
    articlePace_->setToolTip(QStringLiteral("读取文章太快，微信会要求验证"));
    grid->addWidget(new QLabel(QStringLiteral("读取文章间隔"), page), 5, 0);
    grid->addWidget(articlePace_, 5, 1);
    // The forms written beside every saved article's page, once its files have arrived.
    auto* forms = new QHBoxLayout;
    markdown_ = Check("Markdown", page);
    epub_ = Check("EPUB 电子书", page);
    pdf_ = Check("PDF", page);
    for (QCheckBox* form : {markdown_, epub_, pdf_}) {
        forms->addWidget(form);
    }
    forms->addStretch(1);
    grid->addWidget(new QLabel(QStringLiteral("文章同时保存为："), page), 6, 0);
    grid->addLayout(forms, 6, 1, 1, 2);
    updateStatus_ = new QLabel(page);
    updateStatus_->setObjectName(QStringLiteral("updateStatus"));
    updateStatus_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(updateStatus_, 7, 0, 1, 3);
    return page;
}

// The flag chooses what the next click of the button does.
void SettingsDialog::ShowUpdateChecking(bool checking) {
    updateChecking_ = checking;
    update_->setText(checking ? QStringLiteral("取消检查") : QStringLiteral("在线升级..."));
    updateStatus_->setText(checking ? QStringLiteral("正在检查新版本，请稍候…") : QString());
}

QWidget* SettingsDialog::MakeDonationPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    picture_ = new QLabel(page);
    picture_->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture_);
    // page_ is already set from the initialiser list, so only a dialog opened on the donation page
    // starts the picture job.
    if (page_ == DonationPage) {
        // The built-in picture, until (and unless) the update server's arrives.
        picture_->setText(QStringLiteral("谢谢您的支持！"));
        picture_->setStyleSheet(QStringLiteral("font-size: 28px; color: #07c160;"));
        if (hooks_.loadDonationPicture) {
            // The load runs as the job with its cancel token, and the returned step keeps the
            // bytes. If they are empty or cannot be decoded, the built-in text stays, and the
            // signal is emitted in either case.
            pictureLoader_.Start([this, load = hooks_.loadDonationPicture](
                                     const CancelToken& cancel) -> BackgroundJob::Step {
                return [this, bytes = load(cancel)] {
                    QPixmap pixmap;
                    if (!bytes.isEmpty() && pixmap.loadFromData(bytes)) {
                        picture_->setStyleSheet({});
                        picture_->setPixmap(pixmap);
                    }
                    Q_EMIT donationPictureSettled();
                };
            });
        } else {
            // Queued, so the signal arrives after the constructor has returned and reaches
            // connections the opener makes afterwards.
            QMetaObject::invokeMethod(this, &SettingsDialog::donationPictureSettled,
                                      Qt::QueuedConnection);
        }
    }
    return page;
}

void SettingsDialog::Fill() {
    using namespace setting;
    watchClipboard_->setChecked(setup_.ReadBool(kSection, kWatchClipboard, true));
    (setup_.ReadInteger(kSection, kClipboardAction, 0) != 0 ? ask_ : atOnce_)->setChecked(true);
    openFolder_->setChecked(setup_.ReadBool(kSection, kOpenFolderWhenDone, true));
    checkUpdates_->setChecked(setup_.ReadBool(kSection, kCheckUpdates, false));
    sound_->setChecked(setup_.ReadBool(kSection, kSound, true));
    autoStart_->setChecked(setup_.ReadBool(kSection, kAutoStart, false));
    const std::string stored = setup_.ReadString("setup", kDownloadFolder, downloadRoot_.string());
    std::error_code ec;
    // An error_code stops is_directory from throwing, and a stored folder that is not an existing
    // directory shows downloadRoot_ instead.
    folder_->setText(QString::fromStdString(
        std::filesystem::is_directory(stored, ec) ? stored : downloadRoot_.string()));
    // A count outside the list shows (and is saved as) the nearest one it has.
    const std::vector<ConvertFormat> forms = SavedFormsOf(setup_);
    for (const auto& [box, form] : {std::pair{markdown_, ConvertFormat::Markdown},
                                    {epub_, ConvertFormat::Epub},
                                    {pdf_, ConvertFormat::Pdf}}) {
        box->setChecked(std::find(forms.begin(), forms.end(), form) != forms.end());
    }
    // Stored 0 clamps to 1 and shows index 0; stored 12 clamps to 10 and shows index 9; a missing
    // entry shows 5, at index 4.
    connections_->setCurrentIndex(std::clamp(setup_.ReadInteger(kSection, kConnections, 5), 1, 10) -
                                  1);
    articlePace_->setValue(setup_.ReadInteger(kSection, kArticlePace, 3));  // the box clamps
}

void SettingsDialog::ChooseFolder() {
    // An empty path, from a cancel or from a missing hook, leaves the folder unchanged.
    const std::string path =
        hooks_.pickFolder ? hooks_.pickFolder(this, folder_->text().toStdString()) : std::string();
    if (!path.empty()) {
        folder_->setText(QString::fromStdString(path));
        // The download root changes at once, before the dialog saves anything.
        downloadRoot_ = path;
        if (hooks_.setDownloadRoot) {
            hooks_.setDownloadRoot(path);
        }
    }
}

void SettingsDialog::done(int result) {
    if (page_ == SettingsPage) {
        // A failed write is reported only when a reportError hook is set, and the dialog closes in
        // either case.
        if (const Status written = Write(); !written.Ok() && hooks_.reportError) {
            hooks_.reportError(written.Error());
        }
    }
    QDialog::done(result);
}

// One replace for the settings, so that a crash leaves all of them or none; start with the
// session and its key follow, so that the key is written only when the entry was.
Status SettingsDialog::Write() {
    using namespace setting;
    IniEntries entries = {
        {kWatchClipboard, watchClipboard_->isChecked() ? "1" : "0"},
        {kClipboardAction, atOnce_->isChecked() ? "0" : "1"},
        {kCheckUpdates, checkUpdates_->isChecked() ? "1" : "0"},
        {kSound, sound_->isChecked() ? "1" : "0"},
        {kOpenFolderWhenDone, openFolder_->isChecked() ? "1" : "0"},
    };
    const std::string folder = folder_->text().toStdString();
    std::error_code ec;
    // A folder that is empty or no longer a directory is not written, so the stored entry keeps
    // its old value.
    const bool folderExists = !folder.empty() && std::filesystem::is_directory(folder, ec);
    if (folderExists) {
        entries.emplace_back(kDownloadFolder, folder);
    }
    // Turns the list index back into the count: index 4 is saved as 5.
    entries.emplace_back(kConnections, std::to_string(connections_->currentIndex() + 1));
    entries.emplace_back(kArticlePace, std::to_string(articlePace_->value()));
    std::vector<ConvertFormat> forms;
    for (const auto& [box, form] : {std::pair{markdown_, ConvertFormat::Markdown},
                                    {epub_, ConvertFormat::Epub},
                                    {pdf_, ConvertFormat::Pdf}}) {
        if (box->isChecked()) {
            forms.push_back(form);
        }
    }
    entries.emplace_back(kSavedForms, FormListText(forms));
    // If the section write fails, the method returns before either hook runs, so the download root
    // and the start-up setting do not change.
    if (Status written = setup_.WriteSection(kSection, entries); !written.Ok()) {
        return written;
    }
    if (folderExists && hooks_.setDownloadRoot) {
        hooks_.setDownloadRoot(folder);
    }
    if (hooks_.setAutoStart) {
        // When the hook fails, kAutoStart is not written, so the stored value still matches what
        // the system had before.
        if (Status set = hooks_.setAutoStart(autoStart_->isChecked()); !set.Ok()) {
            return set;
        }
    }
    return setup_.WriteBool(kSection, kAutoStart, autoStart_->isChecked());
}

}  // namespace tovrin
