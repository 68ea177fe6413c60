#pragma once

// The sections and keys of setup.ini, as every part of the program spells them.

namespace tovrin::setting {

inline constexpr char kSection[] = "Setup";
inline constexpr char kDownloadFolder[] = "文章下载路径";
inline constexpr char kWatchClipboard[] = "监控剪贴板";
inline constexpr char kClipboardAction[] = "剪贴板新任务操作";
inline constexpr char kCheckUpdates[] = "是否检查新版本";
inline constexpr char kSound[] = "声音提醒";
inline constexpr char kOpenFolderWhenDone[] = "下载完毕，打开文章所在文件夹";
inline constexpr char kConnections[] = "下载线程数";
inline constexpr char kAutoStart[] = "开机自启动";
// Seconds between two article page reads, on average.
inline constexpr char kArticlePace[] = "读取文章间隔";
// The forms written with every saved article beside its page: "md,epub,pdf", any of them.
inline constexpr char kSavedForms[] = "同时保存格式";

}  // namespace tovrin::setting
