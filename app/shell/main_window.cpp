/*
 * Builds and runs the program's main window: an address box over a stack of four pages (gallery,
 * download list, history, feedback), a dock whose buttons switch pages on hover, and a status bar
 * for the version, the last article's outcome and the waiting articles. Addresses typed, pasted,
 * dropped, picked from the history or seen on the clipboard all reach DownloadAddress or
 * GiveAddresses, which hand them to the session's waiting list. The session answers through
 * methods such as ShowBusy, ShowStatus, ShowPage and AddToGallery. The first showEvent restores
 * the placement, sets ready_, offers the left-over list and may start the update timer. On
 * destruction the two command objects go before the session shuts down.
 */
#include "main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include "common/text_helpers.h"
#include "core/program_folder.h"
#include "core/settings_keys.h"
#include "platform/autostart.h"
#include "platform/file_bytes.h"
#include "shell/address_box.h"
#include "shell/busy_overlay.h"
#include "shell/folder_picker.h"
#include "shell/gallery_commands.h"
#include "shell/gallery_view.h"
#include "shell/history_commands.h"
#include "shell/list_views.h"
#include "shell/settings_dialog.h"
#include "shell/window_placement.h"
#include "update/update_server.h"

namespace tovrin {

namespace {

// A dropped file larger than this is no list of addresses.
constexpr std::size_t kMostDroppedListBytes = 4 << 20;

// Put into the feedback page's link as its href; a click on it goes to services_.OpenUrl.
constexpr char kFeedbackAddress[] = "https://github.com/tovrin/tovrin/issues";

// Takes the length explicitly, so the string_view need not end in a null character.
QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Drawn afresh on each call: a 60 px rounded square inset 2 px in a 64 px transparent pixmap, with
// a bold white letter 40 px high in the middle. The window and the tray icon each get their own
// copy.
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

// Replaces the application's whole style sheet, so any other application-wide rule has to be added
// to this one.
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
    // page is the button's index in pages_; MakeDock numbers the buttons in the order the pages
    // were added.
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

// The members after session_ read it while they are built, so session_ must be declared ahead of
// keptList_, updateCheck_ and downloadList_ in the class. The update check starts and ends the
// program through services, which must outlive the window.
MainWindow::MainWindow(Session::Options options, DesktopServices& services, Dialogs dialogs)
    : services_(services),
      dialogs_(dialogs.WithSystemDialogs()),
      session_(*this, std::move(options)),
      keptList_(session_.Waiting(), session_.Cancellation(),
                session_.GetOptions().programFolder / kWaitingListFile, *this),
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
    setWindowTitle(QStringLiteral("Tovrin"));
    // The starting size only; the first showEvent then restores the saved placement over it.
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
    galleryCommands_ = new GalleryCommands(
        {gallery_, *galleryView_, session_.Command(), *this, services_, dialogs_}, this);
    galleryCommands_->setObjectName(QStringLiteral("galleryCommands"));
    // The commands object is the lambda's context, so the connection ends when it is deleted.
    connect(galleryView_, &GalleryView::menuRequested, galleryCommands_,
            [this](QMenu* menu) { galleryCommands_->FillMenu(*menu); });
    connect(galleryView_, &GalleryView::openRequested, galleryCommands_,
            &GalleryCommands::OpenPicture);
    pages_->addWidget(galleryView_);
    auto* downloadView = new DownloadListView(downloadList_, pages_);
    downloadView->setObjectName(QStringLiteral("downloadList"));
    // The list views only emit signals; opening a file, showing a folder and copying go through
    // services_.
    connect(downloadView, &DownloadListView::openFile, this,
            [this](const QString& file) { services_.OpenFile(file.toStdString()); });
    connect(downloadView, &DownloadListView::openFolder, this,
            [this](const QString& folder) { services_.OpenFolder(folder.toStdString()); });
    connect(downloadView, &DownloadListView::copyAddress, this, [this](const QString& address) {
        services_.CopyTextToClipboard(address.toStdString());
    });
    pages_->addWidget(downloadView);
    auto* historyView = new HistoryListView(session_.History(), pages_);
    historyView->setObjectName(QStringLiteral("historyList"));
    connect(historyView, &HistoryListView::openFolder, this,
            [this](const QString& folder) { services_.OpenFolder(folder.toStdString()); });
    connect(historyView, &HistoryListView::openAddress, this,
            [this](const QString& address) { services_.OpenUrl(address.toStdString()); });
    // saveAgain puts the address into the box and runs DownloadAddress, so a save from the history
    // takes the same path as a typed address.
    historyCommands_ = new HistoryCommands({session_.History(), *historyView, *this, services_,
                                            session_.GetOptions().programFolder / "History.ini",
                                            [this](const std::string& address) {
                                                address_->setText(QString::fromStdString(address));
                                                DownloadAddress();
                                            }},
                                           this);
    historyCommands_->setObjectName(QStringLiteral("historyCommands"));
    connect(historyView, &HistoryListView::menuRequested, historyCommands_,
            [this](QMenu* menu) { historyCommands_->FillMenu(*menu); });
    pages_->addWidget(historyView);
    // The pages are added in the order of Page's values (gallery, downloads, history, feedback),
    // which ShowPage, the start page and the dock's indices rely on.
    pages_->addWidget(MakeFeedbackPage());
    pages_->setCurrentIndex(static_cast<int>(Page::Feedback));  // the program opens here
    body->addWidget(pages_, 1);
    body->addWidget(MakeDock());
    column->addLayout(body, 1);
    setCentralWidget(central);

    // AppVersion is formatted with two decimals, so 1.5 shows as Ver 1.50.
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
    report_ = report;
    connect(&session_.Outcome(), &ArticleOutcome::ended, report,
            [this](bool saved, const SavedFilesReport& files) {
                const std::string& failure = session_.Command().State().failure;
                // A saved article shows its files line, and a failure shows its reason after the
                // prefix; a failure with no text clears the report.
                ShowStatus(saved             ? SavedFilesLine(files)
                           : failure.empty() ? std::string()
                                             : "没有保存：" + failure);
            });
    // A new article's words replace the last one's at once.
    connect(&session_.Command(), &ArticleCommand::started, report, [report] { report->clear(); });
    // Hidden until ShowWaiting finds addresses waiting; changes to both the list and its wait
    // refresh it.
    waitingLabel_ = new QLabel;
    waitingLabel_->setObjectName(QStringLiteral("waitingArticles"));
    waitingLabel_->hide();
    statusBar()->addPermanentWidget(waitingLabel_);
    connect(&session_.Waiting(), &WaitingArticles::changed, this, &MainWindow::ShowWaiting);
    connect(&session_.Waiting(), &WaitingArticles::waitChanged, this, &MainWindow::ShowWaiting);
    auto* retry = new QToolButton;
    retry->setObjectName(QStringLiteral("retryNow"));
    retry->setText(QStringLiteral("现在读取"));
    retry->setToolTip(QStringLiteral("不再等待，现在读取下一篇文章"));
    retry->setAutoRaise(true);
    retry->hide();
    statusBar()->addPermanentWidget(retry);
    // The button ends the current pause of the waiting list; ShowWaiting shows it only while a
    // wait is running.
    connect(retry, &QToolButton::clicked, this, [this] { session_.Waiting().RetryNow(); });
    retryNow_ = retry;
    // Drops of links, files or text are handled by dragEnterEvent and dropEvent.
    setAcceptDrops(true);

    overlay_ = new BusyOverlay(this);
    overlay_->setObjectName(QStringLiteral("busyOverlay"));
    // Esc, or the overlay's button, gives up the article being read; only then, so that Esc
    // reaches the window's other uses the rest of the time.
    cancelReading_ = new QAction(this);
    cancelReading_->setObjectName(QStringLiteral("cancelReading"));
    cancelReading_->setShortcut(Qt::Key_Escape);
    cancelReading_->setEnabled(false);
    addAction(cancelReading_);
    connect(cancelReading_, &QAction::triggered, this,
            [this] { session_.Command().CancelReading(); });
    // The overlay's button goes through the same action as Esc, so both share one cancel path.
    connect(overlay_, &BusyOverlay::cancelRequested, cancelReading_, &QAction::trigger);
    setWindowIcon(ProgramIcon());
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // Any activation of the tray icon, whatever its reason, brings the window back through
        // Activate.
        auto* tray = new QSystemTrayIcon(ProgramIcon(), this);
        tray->setToolTip(QStringLiteral("Tovrin"));
        connect(tray, &QSystemTrayIcon::activated, this, [this] { Activate(); });
        tray->show();
    }
    // Other item indices of the box do nothing here.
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
    // Focus goes back to the box after every article, saved or not, ready for the next address.
    connect(&session_.Command(), &ArticleCommand::finished, this,
            [this](bool) { address_->setFocus(); });
    connect(address_, &AddressBox::menuRequested, this,
            [this](QMenu* menu) { FillAddressMenu(*menu); });
    // Ticks every 10 s (10000 ms) until one check has run; only the first showEvent starts it.
    updateTimer_.setInterval(10000);
    connect(&updateTimer_, &QTimer::timeout, this, &MainWindow::AutomaticUpdateCheck);
    address_->setFocus();
}

// Waits for a quiet moment: while the settings are open or an article is being read, the tick
// returns and the next one, 10 s later, tries again.
void MainWindow::AutomaticUpdateCheck() {
    if (settingsOpen_ || session_.Command().IsReading()) {
        return;  // the next tick tries again
    }
    updateTimer_.stop();  // once each time the window is shown
    // false marks the automatic check; the settings dialog runs it with true.
    updateCheck_.Run(false);
}

// Both command objects are deleted before session_.Shutdown, so their own waits finish while the
// session still exists; deleting a child removes it from the window, so Qt's child cleanup does
// not delete them again.
MainWindow::~MainWindow() {
    delete galleryCommands_;  // waits for an export still running
    delete historyCommands_;  // and a conversion
    session_.Shutdown();
}

QWidget* MainWindow::MakeFeedbackPage() {
    auto* page = new QWidget(pages_);
    auto* layout = new QVBoxLayout(page);
    // The stretch above pushes the link to the bottom of the page, where it is aligned right.
    layout->addStretch(1);
    auto* link = new QLabel(
        QStringLiteral("<a href=\"%1\" style=\"color:#800080\">  扫码关注公众号获取更多免费工具，"
                       "有问题或者建议请点击链接。  </a>")
            .arg(QString::fromLatin1(kFeedbackAddress)),
        page);
    // External links are not enabled, so a click only emits linkActivated, which is passed to
    // services_.OpenUrl.
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(link, &QLabel::linkActivated, this,
            [this](const QString& address) { services_.OpenUrl(address.toStdString()); });
    layout->addWidget(link, 0, Qt::AlignRight);
    return page;
}

// Fixed at 115 px with a stretch above and below, so the buttons sit in the middle of the window's
// right edge.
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
        // The count so far gives 0, 1, 2, 3, the same order as the pages in pages_, and the object
        // names dockItem0 to dockItem3 follow it.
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
    // When a modal dialog is open, it, not the window, is raised and activated, so focus lands
    // where input is accepted.
    QWidget* last = QApplication::activeModalWidget();
    QWidget* target = last ? last : this;
    target->raise();
    target->activateWindow();
}

void MainWindow::DownloadAddress() {
    const std::string text = address_->text().trimmed().toStdString();
    const StringList words = SplitBlanks(text);
    if (words.size() > 1 && std::all_of(words.begin(), words.end(), [](const std::string& word) {
            return word.find("://") != std::string::npos;
        })) {
        GiveAddresses(text);
    } else if (session_.Waiting().Give(text) != WaitingArticles::Given::Waiting) {
        return;
    }
    // The box shows the article being saved (or none yet); the others wait their turn.
    address_->setText(session_.Command().IsRunning()
                          ? QString::fromStdString(session_.Command().State().articleUrl)
                          : QString());
}

// Words without '://' are skipped. Give's answer is not checked, so true means at least one word
// was passed on, not that it was accepted.
bool MainWindow::GiveAddresses(std::string_view text) {
    bool any = false;
    for (const std::string& word : SplitBlanks(text)) {
        if (word.find("://") != std::string::npos) {
            session_.Waiting().Give(word);
            any = true;
        }
    }
    return any;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() || event->mimeData()->hasText()) {
        event->acceptProposedAction();
    }
}

// Each URL adds its text and then a newline, so the contents of two dropped files don't run
// together on one line. A local file is read up to kMostDroppedListBytes (4 << 20 = 4,194,304
// bytes); one that yields no value adds only the newline.
void MainWindow::dropEvent(QDropEvent* event) {
    std::string text;
    const QMimeData* dropped = event->mimeData();
    if (dropped->hasUrls()) {
        for (const QUrl& url : dropped->urls()) {
            // A text file of addresses gives its lines; a link gives itself.
            text += url.isLocalFile()
                        ? ReadFileBytes(url.toLocalFile().toStdString(), kMostDroppedListBytes)
                              .value_or(std::string())
                        : url.toString().toStdString();
            text += '\n';
        }
    } else {
        text = dropped->text().toStdString();
    }
    // AddressLines picks out the address lines. They are joined again with newlines, which
    // GiveAddresses splits on blanks.
    std::string addresses;
    for (const std::string& line : AddressLines(text)) {
        addresses += line + '\n';
    }
    // A drop with no word containing '://' is refused and a warning is shown.
    if (GiveAddresses(addresses)) {
        event->acceptProposedAction();
    } else {
        ShowMessage("无效的网址！", "注意", MessageIcon::Warning, MessageButtons::Ok);
    }
}

// Runs once, after the first show, through showEvent's single shot. Any answer but Yes, including
// closing the box, forgets the list.
void MainWindow::OfferLeftOver() {
    const std::size_t count = keptList_.LeftOver().size();
    if (count == 0) {
        return;
    }
    if (ShowMessage("上次还有 " + std::to_string(count) + " 篇没有保存，继续吗？", "提示",
                    MessageIcon::Question, MessageButtons::YesNo) == Answer::Yes) {
        keptList_.Resume();
    } else {
        keptList_.Forget();
    }
}

// Example: three waiting and a 20-second pause that is not for verification give '等候下载：3 篇；下一篇 20
// 秒后读取'. With nothing waiting the label hides, though its text is still refreshed. The tooltip
// lists the waiting addresses one per line.
void MainWindow::ShowWaiting() {
    const auto& waiting = session_.Waiting().Addresses();
    const auto wait = session_.Waiting().CurrentWait();
    waitingLabel_->setVisible(!waiting.empty());
    QString text = QStringLiteral("等候下载：%1 篇").arg(waiting.size());
    if (wait) {
        text += wait->verification
                    ? QStringLiteral("；微信要求验证，暂停读取，%1 秒后再试").arg(wait->Seconds())
                    : QStringLiteral("；下一篇 %1 秒后读取").arg(wait->Seconds());
    }
    waitingLabel_->setText(text);
    retryNow_->setVisible(wait.has_value());
    QStringList addresses;
    for (const std::string& address : waiting) {
        addresses << QString::fromStdString(address);
    }
    waitingLabel_->setToolTip(addresses.join(QLatin1Char('\n')));
}

// Ignored when clipboard watching is off (unset counts as on), or when the text is empty, equals
// the current article, is not an article address, or arrives before the window's first show
// (ready_). Otherwise the window comes forward. With clipboard action 0 the address downloads at
// once; any other value asks first, and an answer other than Yes leaves the box as it was.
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
    // A cancelled pick becomes an empty string.
    hooks.pickFolder = [](QWidget* parent, const std::string& preset) {
        return PickFolder(parent, "请选择下载路径", preset, false, true).value_or("").string();
    };
    hooks.setAutoStart = [](bool on) {
        return SetAutoStart(on, QCoreApplication::applicationFilePath().toStdString());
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
    hooks.cancelUpdateCheck = [this] { updateCheck_.Cancel(); };
    SettingsDialog dialog(session_.Setup(), session_.Command().DownloadRoot(),
                          static_cast<SettingsDialog::PageIndex>(page), std::move(hooks), this);
    // The dialog is the context of this connection, so it ends when the dialog goes out of scope.
    connect(&updateCheck_, &UpdateCheck::finished, &dialog,
            [&dialog] { dialog.ShowUpdateChecking(false); });
    // exec blocks until the dialog closes; settingsOpen_ holds off the automatic update check
    // meanwhile.
    settingsOpen_ = true;
    dialog.exec();
    settingsOpen_ = false;
    // The pace is read again, as the dialog may have changed it.
    session_.Waiting().SetPace(session_.ArticlePaceSetting());
}

// The paste item is enabled only for text with '://' that is not the current article. When clicked
// it reads the clipboard again, so it downloads whatever is there at that moment, not what the
// caption showed.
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

// placementRestored_ lets this block run only on the first show; ready_, set here, is what lets
// ClipboardChanged act.
void MainWindow::showEvent(QShowEvent* event) {
    if (!placementRestored_) {
        RestoreWindowPlacement(*this, session_.Setup());
        placementRestored_ = true;
        downloadList_.UpdateButtons();
        ready_ = true;
        // Asked once the window can be seen, not before it.
        QTimer::singleShot(0, this, &MainWindow::OfferLeftOver);
        // Once per program start: a window restored from the task bar asks nothing again.
        if (session_.Setup().ReadBool(setting::kSection, setting::kCheckUpdates, false)) {
            updateTimer_.start();
        }
    }
    QMainWindow::showEvent(event);
}

// Cancel keeps the window open and the work running. A failed save of the placement is reported
// but does not stop the close.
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
    if (const Status saved = SaveWindowPlacement(*this, session_.Setup()); !saved.Ok()) {
        ReportError(*this, saved.Error());
    }
    overlay_->hide();
    event->accept();
}

Answer MainWindow::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon,
                               MessageButtons buttons) {
    return dialogs_.message(this, text, caption, icon, buttons);
}

// The Esc action is enabled exactly while the overlay shows; repaint draws the overlay at once
// rather than at the next pass of the event loop.
void MainWindow::ShowBusy(bool show) {
    cancelReading_->setEnabled(show);
    overlay_->setVisible(show);
    if (show) {
        overlay_->repaint();
    }
}

void MainWindow::SetCaption(std::string_view caption) {
    setWindowTitle(FromUtf8(caption));
}

void MainWindow::ShowStatus(std::string_view text) {
    report_->setText(FromUtf8(text));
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

// The inserted item becomes the gallery's only selection.
void MainWindow::AddToGallery(const std::filesystem::path& file, std::size_t place) {
    galleryView_->SelectOnly(gallery_.Insert(file, place));
}

// The model is emptied before the commands are told, so they see an empty gallery.
void MainWindow::ClearGallery() {
    gallery_.Clear();
    galleryCommands_->ShowingArticle();
}

}  // namespace tovrin
