#include "main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>

#include "common/text_helpers.h"
#include "core/program_folder.h"
#include "core/settings_keys.h"
#include "gallery/docx_export.h"
#include "gallery/gif_export.h"
#include "gallery/pdf_export.h"
#include "platform/autostart.h"
#include "shell/address_box.h"
#include "shell/busy_overlay.h"
#include "shell/export_runner.h"
#include "shell/folder_picker.h"
#include "shell/gallery_view.h"
#include "shell/list_views.h"
#include "shell/settings_dialog.h"
#include "update/update_server.h"

namespace tovrin {

namespace {

constexpr char kFormSize[] = "FormSize";
constexpr char kFeedbackAddress[] = "https://github.com/tovrin/tovrin/issues";

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The shared save dialog: no question before an existing file is replaced, as the exports' own
// dialog never asked one.
std::optional<std::filesystem::path> AskSaveFile(QWidget* parent,
                                                 const Dialogs::SaveRequest& request) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(request.filter);
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.folder.isEmpty()) {
        dialog.setDirectory(request.folder);
    }
    dialog.selectFile(request.proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front().toStdString();
}

Answer AskWithDialog(QWidget* parent, std::string_view text, std::string_view caption,
                     MessageIcon icon, MessageButtons buttons) {
    QMessageBox box(parent);
    box.setWindowTitle(FromUtf8(caption));
    box.setText(FromUtf8(text));
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    switch (icon) {
        case MessageIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case MessageIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageIcon::None:
            break;
    }
    switch (buttons) {
        case MessageButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MessageButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MessageButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Ok:
            return Answer::Ok;
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        default:
            return Answer::Cancel;
    }
}

// "l,t,r,b" split at blanks and commas; unreadable numbers keep the fallback's.
QRect ReadRect(const std::string& text, const QRect& fallback) {
    int values[4] = {fallback.left(), fallback.top(), fallback.right() + 1, fallback.bottom() + 1};
    const QStringList parts = QString::fromStdString(text).split(
        QRegularExpression(QStringLiteral("[ ,]+")), Qt::SkipEmptyParts);
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const int value = parts[i].toInt(&ok);
        if (ok) {
            values[i] = value;
        }
    }
    return QRect(QPoint(values[0], values[1]), QPoint(values[2] - 1, values[3] - 1));
}

// Whether enough of the window's top would be on a screen that exists now to take hold of it (a
// screen it was on may have been unplugged).
bool OnAScreen(const QRect& window) {
    const QRect titleBar(window.left(), window.top(), window.width(), 40);
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect visible = screen->availableGeometry().intersected(titleBar);
        if (visible.width() >= 100 && visible.height() >= 20) {
            return true;
        }
    }
    return false;
}

}  // namespace

QIcon ProgramIcon() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x07, 0xc1, 0x60));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(40);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("T"));
    return QIcon(pixmap);
}

void ApplyProgramStyle(QApplication& app) {
    // Hints: white bold text, a little larger than the system's, on a dark tip.
    QFont hint = QApplication::font();
    hint.setBold(true);
    hint.setPointSizeF(hint.pointSizeF() + 3);
    QToolTip::setFont(hint);
    app.setStyleSheet(QStringLiteral(
        "QToolTip { color: white; background-color: #3a3a3a; border: 1px solid #3a3a3a; "
        "padding: 3px; }"));
}

// A dock item: it shows its page when the mouse comes onto it, without a click.
class DockButton : public QToolButton {
  public:
    DockButton(int page, QStackedWidget* pages, GalleryView* gallery, QWidget* parent)
        : QToolButton(parent), page_(page), pages_(pages), gallery_(gallery) {}

  protected:
    void enterEvent(QEnterEvent* event) override {
        gallery_->CloseMenu();  // an open gallery menu closes, as Esc would close it
        if (page_ != pages_->currentIndex()) {
            pages_->setCurrentIndex(page_);
        }
        QToolButton::enterEvent(event);
    }

  private:
    int page_;
    QStackedWidget* pages_;
    GalleryView* gallery_;
};

MainWindow::MainWindow(Session::Options options, DesktopServices& services, Dialogs dialogs)
    : services_(services),
      dialogs_(std::move(dialogs)),
      session_(*this, std::move(options)),
      updateCheck_(*this, session_.Setup(),
                   {.programFolder = session_.GetOptions().programFolder,
                    .endpoints = session_.GetOptions().endpoints,
                    .version = AppVersion,
                    .packaged = IsInstalledByPackage(),
                    .startProgram =
                        [&services](const std::filesystem::path& program,
                                    const std::vector<std::string>& arguments) {
                            return services.StartProgram(program, arguments);
                        },
                    .endProgram = [&services] { services.EndProgram(); }}),
      downloadList_(session_.Queue(), *this) {
    if (!dialogs_.message) {
        dialogs_.message = &AskWithDialog;
    }
    if (!dialogs_.saveFile) {
        dialogs_.saveFile = &AskSaveFile;
    }
    if (!dialogs_.pickPictureFolder) {
        dialogs_.pickPictureFolder = [](QWidget* parent) -> std::optional<std::filesystem::path> {
            std::string path;  // no preset folder
            if (!PickFolder(parent, "请选择图片所在路径", path, true, false) || path.empty()) {
                return std::nullopt;
            }
            return path;
        };
    }
    setWindowTitle(QStringLiteral("Tovrin"));
    resize(1274, 676);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 9, 0, 0);
    column->setSpacing(4);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(42, 0, 42, 0);
    address_ = new AddressBox(central);
    address_->setObjectName(QStringLiteral("addressBox"));
    bar->addWidget(address_);
    column->addLayout(bar);

    auto* body = new QHBoxLayout;
    pages_ = new QStackedWidget(central);
    pages_->setObjectName(QStringLiteral("pages"));
    galleryView_ = new GalleryView(gallery_, pages_);
    galleryView_->setObjectName(QStringLiteral("gallery"));
    connect(galleryView_, &GalleryView::menuRequested, this,
            [this](QMenu* menu) { FillGalleryMenu(*menu); });
    connect(galleryView_, &GalleryView::openRequested, this, &MainWindow::OpenPicture);
    connect(galleryView_, &GalleryView::removeRequested, this, &MainWindow::RemoveSelectedPictures);
    pages_->addWidget(galleryView_);
    exports_ = new ExportRunner(this);
    connect(exports_, &ExportRunner::ended, this, &MainWindow::exportEnded);
    auto* downloadView = new DownloadListView(downloadList_, pages_);
    downloadView->setObjectName(QStringLiteral("downloadList"));
    pages_->addWidget(downloadView);
    auto* historyView = new HistoryListView(session_.History(), pages_);
    historyView->setObjectName(QStringLiteral("historyList"));
    connect(historyView, &HistoryListView::openFolder, this,
            [this](const QString& folder) { services_.OpenFolder(folder.toStdString()); });
    connect(historyView, &HistoryListView::openAddress, this,
            [this](const QString& address) { services_.OpenUrl(address.toStdString()); });
    pages_->addWidget(historyView);
    pages_->addWidget(MakeFeedbackPage());
    pages_->setCurrentIndex(static_cast<int>(Page::Feedback));  // the program opens here
    body->addWidget(pages_, 1);
    body->addWidget(MakeDock());
    column->addLayout(body, 1);
    setCentralWidget(central);

    auto* version = new QLabel(QStringLiteral("Ver %1").arg(AppVersion, 0, 'f', 2));
    version->setObjectName(QStringLiteral("version"));
    statusBar()->addWidget(version);
    statusBar()->addWidget(
        new QLabel(QStringLiteral(
            "绿色软件，免安装，无广告，永久免费。本软件仅作交流学习使用，不得用于商业用途。")),
        1);
    // How the last article ended: how many files arrived whole, which did not.
    auto* report = new QLabel;
    report->setObjectName(QStringLiteral("articleReport"));
    statusBar()->addPermanentWidget(report);
    connect(&session_.Outcome(), &ArticleOutcome::ended, report,
            [report](bool saved, const SavedFilesReport& files) {
                report->setText(saved ? QString::fromStdString(SavedFilesLine(files)) : QString());
            });
    waitingLabel_ = new QLabel;
    waitingLabel_->setObjectName(QStringLiteral("waitingArticles"));
    waitingLabel_->hide();
    statusBar()->addPermanentWidget(waitingLabel_);
    connect(&session_.Waiting(), &WaitingArticles::changed, this, &MainWindow::ShowWaiting);

    overlay_ = new BusyOverlay(this);
    overlay_->setObjectName(QStringLiteral("busyOverlay"));
    setWindowIcon(ProgramIcon());
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        auto* tray = new QSystemTrayIcon(ProgramIcon(), this);
        tray->setToolTip(QStringLiteral("Tovrin"));
        connect(tray, &QSystemTrayIcon::activated, this, [this] { Activate(); });
        tray->show();
    }
    connect(address_, &AddressBox::itemClicked, this, [this](int index) {
        if (index == AddressBox::Download) {
            DownloadAddress();
        } else if (index == AddressBox::Settings) {
            OpenSettings(SettingsDialog::SettingsPage);
        } else if (index == AddressBox::Donate) {
            OpenSettings(SettingsDialog::DonationPage);
        }
    });
    // The box shows the article at work, also one that waited its turn.
    connect(&session_.Command(), &ArticleCommand::started, this, [this] {
        address_->setText(QString::fromStdString(session_.Command().State().articleUrl));
    });
    connect(&session_.Command(), &ArticleCommand::finished, this,
            [this](bool) { address_->setFocus(); });
    connect(address_, &AddressBox::menuRequested, this,
            [this](QMenu* menu) { FillAddressMenu(*menu); });
    updateTimer_.setInterval(10000);
    connect(&updateTimer_, &QTimer::timeout, this, &MainWindow::AutomaticUpdateCheck);
    address_->setFocus();
}

void MainWindow::AutomaticUpdateCheck() {
    if (settingsOpen_ || session_.Command().IsReading()) {
        return;  // the next tick tries again
    }
    updateTimer_.stop();  // once each time the window is shown
    updateCheck_.Run(false);
}

MainWindow::~MainWindow() {
    delete exports_;  // waits for an export still running
    session_.Shutdown();
}

QWidget* MainWindow::MakeFeedbackPage() {
    auto* page = new QWidget(pages_);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    auto* link = new QLabel(
        QStringLiteral("<a href=\"%1\" style=\"color:#800080\">  扫码关注公众号获取更多免费工具，"
                       "有问题或者建议请点击链接。  </a>")
            .arg(QString::fromLatin1(kFeedbackAddress)),
        page);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(link, &QLabel::linkActivated, this,
            [this](const QString& address) { services_.OpenUrl(address.toStdString()); });
    layout->addWidget(link, 0, Qt::AlignRight);
    return page;
}

QWidget* MainWindow::MakeDock() {
    auto* dock = new QWidget(this);
    dock->setFixedWidth(115);
    auto* layout = new QVBoxLayout(dock);
    layout->addStretch(1);
    std::vector<QWidget*> dockItems;
    const struct {
        const char* hint;
        QStyle::StandardPixmap icon;
    } items[] = {{"图片", QStyle::SP_DirIcon},
                 {"下载", QStyle::SP_ArrowDown},
                 {"历史", QStyle::SP_FileDialogContentsView},
                 {"反馈", QStyle::SP_MessageBoxInformation}};
    for (const auto& item : items) {
        const int page = static_cast<int>(dockItems.size());
        auto* button = new DockButton(page, pages_, galleryView_, dock);
        button->setObjectName(QStringLiteral("dockItem%1").arg(page));
        button->setIcon(style()->standardIcon(item.icon));
        button->setIconSize(QSize(48, 48));
        button->setToolTip(QString::fromUtf8(item.hint));
        button->setText(QString::fromUtf8(item.hint));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        layout->addWidget(button, 0, Qt::AlignHCenter);
        dockItems.push_back(button);
    }
    layout->addStretch(1);
    return dock;
}

void MainWindow::Activate() {
    if (isMinimized()) {
        // Back to what it was before: a maximised window comes back maximised.
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    show();
    QWidget* last = QApplication::activeModalWidget();
    QWidget* target = last ? last : this;
    target->raise();
    target->activateWindow();
}

void MainWindow::DownloadAddress() {
    const std::string text = address_->text().trimmed().toStdString();
    if (session_.Waiting().Give(text) == WaitingArticles::Given::Waiting) {
        // The box goes on showing the article being saved; this one waits its turn.
        address_->setText(QString::fromStdString(session_.Command().State().articleUrl));
    }
}

void MainWindow::ShowWaiting() {
    const auto& waiting = session_.Waiting().Addresses();
    waitingLabel_->setVisible(!waiting.empty());
    waitingLabel_->setText(QStringLiteral("等候下载：%1 篇").arg(waiting.size()));
    QStringList addresses;
    for (const std::string& address : waiting) {
        addresses << QString::fromStdString(address);
    }
    waitingLabel_->setToolTip(addresses.join(QLatin1Char('\n')));
}

void MainWindow::ClipboardChanged() {
    const std::string text = services_.ReadClipboardText();
    IniFile& setup = session_.Setup();
    if (!setup.ReadBool(setting::kSection, setting::kWatchClipboard, true) || text.empty() ||
        text == session_.Command().State().articleUrl || !ready_ || !IsArticleUrl(text)) {
        return;
    }
    Activate();
    if (setup.ReadInteger(setting::kSection, setting::kClipboardAction, 0) != 0 &&
        ShowMessage("有新任务，现在要下载吗？", "提示", MessageIcon::Question,
                    MessageButtons::YesNo) != Answer::Yes) {
        return;
    }
    address_->setText(QString::fromStdString(text));
    DownloadAddress();
}

void MainWindow::OpenSettings(int page) {
    SettingsDialog::Hooks hooks;
    hooks.pickFolder = [](QWidget* parent, const std::string& preset) {
        std::string path = preset;
        PickFolder(parent, "请选择下载路径", path, false, true);
        return path;
    };
    hooks.setAutoStart = [](bool on) {
        SetAutoStart(on, QCoreApplication::applicationFilePath().toStdString());
    };
    hooks.setDownloadRoot = [this](const std::filesystem::path& root) {
        session_.Command().SetDownloadRoot(root);
    };
    // On the dialog's own thread: only copies of what it needs.
    hooks.loadDonationPicture = [endpoints =
                                     session_.GetOptions().endpoints](const CancelToken& cancel) {
        return QByteArray::fromStdString(LoadDonationPicture(endpoints, cancel));
    };
    hooks.reportError = [this](const std::string& text) { ReportError(*this, text); };
    hooks.checkForUpdate = [this] { updateCheck_.Run(true); };
    SettingsDialog dialog(session_.Setup(), session_.Command().DownloadRoot(),
                          static_cast<SettingsDialog::PageIndex>(page), std::move(hooks), this);
    settingsOpen_ = true;
    dialog.exec();
    settingsOpen_ = false;
}

void MainWindow::FillAddressMenu(QMenu& menu) {
    const std::string text = services_.ReadClipboardText();
    const bool pastable = !text.empty() && text.find("://") != std::string::npos &&
                          text != session_.Command().State().articleUrl;
    QAction* paste =
        menu.addAction(pastable ? QStringLiteral("粘贴并下载[%1]").arg(QString::fromStdString(text))
                                : QStringLiteral("粘贴并下载..."));
    paste->setEnabled(pastable);
    connect(paste, &QAction::triggered, this, [this] {
        address_->setText(QString::fromStdString(services_.ReadClipboardText()));
        DownloadAddress();
    });
    menu.addSeparator();
    QAction* copy = menu.addAction(QStringLiteral("复制"));
    copy->setEnabled(!address_->text().isEmpty());
    connect(copy, &QAction::triggered, this,
            [this] { services_.CopyTextToClipboard(address_->text().toStdString()); });
}

void MainWindow::showEvent(QShowEvent* event) {
    if (!placementRestored_) {
        RestorePlacement();
        placementRestored_ = true;
        downloadList_.UpdateButtons();
        ready_ = true;
    }
    if (session_.Setup().ReadBool(setting::kSection, setting::kCheckUpdates, false)) {
        updateTimer_.start();
    }
    QMainWindow::showEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // An article being read counts as work too: closing stops it as it stops the files.
    if (session_.IsWorking()) {
        if (ShowMessage("当前正在有下载任务，您确认要终止下载吗？", "提示", MessageIcon::Warning,
                        MessageButtons::OkCancel) != Answer::Ok) {
            event->ignore();
            return;
        }
        session_.Shutdown();  // waits for the threads; nothing of them runs afterwards
    }
    try {
        SavePlacement();
    } catch (const std::exception& error) {
        ReportError(*this, error.what());
    }
    overlay_->hide();
    event->accept();
}

// The placement keys of section "FormSize": the normal geometry as "left,top,right,bottom" and
// the show state (1 normal, 2 minimised, 3 maximised), valid for the screen density saved.
void MainWindow::SavePlacement() {
    const QRect normal = normalGeometry();
    const int showCmd = isMinimized() ? 2 : isMaximized() ? 3 : 1;
    session_.Setup().WriteSection(kFormSize, {{"FormVersion", "0"},
                                              {"Flags", "0"},
                                              {"ShowCmd", std::to_string(showCmd)},
                                              {"PixelsPerInch", std::to_string(logicalDpiX())},
                                              {"MinMaxPos", "-1,-1,-1,-1"},
                                              {"NormPos", QStringLiteral("%1,%2,%3,%4")
                                                              .arg(normal.left())
                                                              .arg(normal.top())
                                                              .arg(normal.right() + 1)
                                                              .arg(normal.bottom() + 1)
                                                              .toStdString()}});
}

void MainWindow::RestorePlacement() {
    const IniFile& setup = session_.Setup();
    if (setup.ReadInteger(kFormSize, "FormVersion", 0) < 0) {
        return;
    }
    const std::string normPos = setup.ReadString(kFormSize, "NormPos", "");
    const std::string minMaxPos = setup.ReadString(kFormSize, "MinMaxPos", "");
    if ((!normPos.empty() || !minMaxPos.empty()) &&
        setup.ReadInteger(kFormSize, "PixelsPerInch", -1) == logicalDpiX()) {
        const QRect stored = ReadRect(normPos, geometry());
        if (stored.left() < stored.right() && OnAScreen(stored)) {
            setGeometry(stored);
        }
    }
    switch (setup.ReadInteger(kFormSize, "ShowCmd", 0)) {
        case 2:
        case 6:
        case 7:
            setWindowState(Qt::WindowMinimized);
            break;
        case 3:
            setWindowState(Qt::WindowMaximized);
            break;
        default:
            break;
    }
}

Answer MainWindow::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon,
                               MessageButtons buttons) {
    return dialogs_.message(this, text, caption, icon, buttons);
}

void MainWindow::ShowBusy(bool show) {
    overlay_->setVisible(show);
    if (show) {
        overlay_->repaint();
    }
}

void MainWindow::SetCaption(std::string_view caption) {
    setWindowTitle(FromUtf8(caption));
}

void MainWindow::ShowPage(Page page) {
    pages_->setCurrentIndex(static_cast<int>(page));
}

void MainWindow::PlaySound(std::string_view name) {
    services_.PlaySound(name);
}

void MainWindow::OpenFolder(const std::filesystem::path& folder) {
    services_.OpenFolder(folder);
}

void MainWindow::CopyText(std::string_view text) {
    services_.CopyTextToClipboard(text);
}

void MainWindow::AppendToGallery(const std::filesystem::path& file) {
    gallery_.Append(file);
    galleryView_->SelectOnly(gallery_.Count() - 1);
}

void MainWindow::ClearGallery() {
    gallery_.Clear();
    galleryFromFolder_ = false;
}

void MainWindow::FillGalleryMenu(QMenu& menu) {
    const bool pictures = gallery_.Count() > 0;
    const bool article = !session_.Command().State().articleDir.empty();
    const auto add = [&](const char* caption, bool enabled, auto slot) {
        QAction* action = menu.addAction(QString::fromUtf8(caption));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add("打开图片文件所在文件夹", pictures, [this] { OpenPictureFolder(); });
    add("打开本地文章", article, [this] { OpenSavedArticle(); });
    menu.addSeparator();
    add("当前图片合成PDF文件...", pictures, [this] { ExportPictures(ExportKind::Pdf); });
    add("当前图片合成GIF文件...", pictures, [this] { ExportPictures(ExportKind::Gif); });
    add("图片合成至Word文档(升序)", pictures, [this] { ExportWord(false); });
    add("图片合成至Word文档(降序)", pictures, [this] { ExportWord(true); });
    menu.addSeparator();
    add("从文件夹中调入图片...", true, [this] { LoadPictureFolder(); });
    menu.addSeparator();
    QAction* remove = add("删除选择的图片文件", pictures, [this] { RemoveSelectedPictures(); });
    remove->setShortcut(QKeySequence::Delete);
    galleryView_->RemoveAction().setEnabled(pictures);  // Del follows the menu's last state
}

void MainWindow::OpenPicture(int row) {
    const std::filesystem::path file = gallery_.FileName(row);
    if (!file.empty()) {
        services_.OpenFile(file.parent_path() /
                           std::string(TrimControls(file.filename().string())));
    }
}

void MainWindow::OpenPictureFolder() {
    // The folder of the first picture, whatever is selected.
    const std::filesystem::path folder = gallery_.FileName(0).parent_path();
    std::error_code ec;
    if (!folder.empty() && std::filesystem::is_directory(folder, ec)) {
        services_.OpenFolder(folder);
    }
}

void MainWindow::OpenSavedArticle() {
    const ArticleState& state = session_.Command().State();
    if (!state.articleDir.empty()) {
        services_.OpenFile(state.articleDir /
                           (std::string(TrimControls(state.articleFolder + ".html"))));
    }
}

void MainWindow::LoadPictureFolder() {
    const auto folder = dialogs_.pickPictureFolder(this);
    if (!folder) {
        return;
    }
    gallery_.Clear();
    galleryFromFolder_ = true;
    if (gallery_.FillFromFolder(*folder) > 0) {
        galleryView_->SelectOnly(0);
    }
}

void MainWindow::RemoveSelectedPictures() {
    // Highest first, so that every row collected stays valid; the files on disk stay.
    gallery_.Remove(galleryView_->SelectedRows());
}

// Every picture in a Word document, saved where the user finds it again and never over another
// file, then opened with the desktop's word processor.
void MainWindow::ExportWord(bool descending) {
    if (gallery_.Count() == 0 || exports_->IsRunning()) {
        return;
    }
    std::vector<std::filesystem::path> pictures = gallery_.Files();
    if (descending) {
        std::reverse(pictures.begin(), pictures.end());
    }
    const ArticleState& state = session_.Command().State();
    const std::filesystem::path folder = gallery_.FileName(0).parent_path();
    const std::filesystem::path target =
        FreeFileName(!galleryFromFolder_ && !state.articleDir.empty()
                         ? state.articleDir / (state.articleFolder + ".docx")
                         : folder / (folder.filename().string() + ".docx"));
    auto result = std::make_shared<DocxResult>();
    exports_->Start(
        QStringLiteral("正在生成Word文档..."),
        [pictures, target, result](const ExportProgress& progress) {
            *result = WriteDocx(pictures, target, progress);
        },
        [this, target, result](const std::optional<std::string>& error) {
            if (error) {
                ShowMessage(*error, "注意", MessageIcon::Warning, MessageButtons::Ok);
                return;
            }
            if (!services_.OpenFile(target)) {
                ShowMessage("创建word对象失败！\n\n文档已保存为：" + target.string(), "注意",
                            MessageIcon::Warning, MessageButtons::Ok);
            }
            if (result->stopped) {
                ShowMessage(*result->stopped, "注意", MessageIcon::Warning, MessageButtons::Ok);
            }
        });
}

void MainWindow::ExportPictures(ExportKind kind) {
    if (gallery_.Count() == 0 || exports_->IsRunning()) {
        return;
    }
    const bool pdf = kind == ExportKind::Pdf;
    const ArticleState& state = session_.Command().State();
    const auto target = dialogs_.saveFile(
        this, {pdf ? QStringLiteral("PDF Files (*.PDF)") : QStringLiteral("GIF Files (*.GIF)"),
               pdf ? QStringLiteral("PDF") : QStringLiteral("GIF"),
               QString::fromStdString(state.articleFolder),
               QString::fromStdString(state.articleDir.string())});
    if (!target) {
        return;
    }
    exports_->Start(
        pdf ? QStringLiteral("正在合成PDF文件...") : QStringLiteral("正在合成GIF文件..."),
        [pictures = gallery_.Files(), file = *target, pdf](const ExportProgress& progress) {
            pdf ? WritePdf(pictures, file, progress) : WriteGif(pictures, file, progress);
        },
        [this, file = *target, pdf](const std::optional<std::string>& error) {
            if (error) {
                ReportError(*this, *error);
                return;
            }
            const char* question = pdf ? "合成PDF文件完毕，您是否打开该文件？\n\n"
                                       : "合成GIF文件完毕，您是否打开该文件？\n\n";
            if (ShowMessage(question, "提示", MessageIcon::Question, MessageButtons::YesNo) ==
                Answer::Yes) {
                services_.OpenFile(file);
            }
        });
}

}  // namespace tovrin
