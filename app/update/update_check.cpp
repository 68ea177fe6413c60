#include "update_check.h"

#include "common/hand_off_keys.h"
#include "common/string_cipher.h"
#include "common/text_helpers.h"
#include "common/version_number.h"
#include "core/program_folder.h"
#include "core/request_failure.h"
#include "update/update_descriptor.h"
#include "update/update_server.h"

namespace tovrin {

namespace {

std::string Enciphered(std::string_view text) {
    return EncipherText(text, CipherPassPhrase, KeySize::Bits128);
}

// The version as the program has always shown it: up to 15 significant digits, no trailing
// zeros (2.79).
std::string VersionText(double version) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", version);
    return text;
}

}  // namespace

UpdateCheck::UpdateCheck(Desktop& desktop, IniFile& setup, Options options, QObject* parent)
    : QObject(parent), desktop_(desktop), setup_(setup), options_(std::move(options)) {}

void UpdateCheck::Run(bool manual) {
    if (job_.IsRunning()) {
        manual_ = manual_ || manual;
        return;
    }
    manual_ = manual;
    job_.Start([this, endpoints = options_.endpoints](const CancelToken& cancel) {
        // The descriptor is a few lines; a server that sends more or dawdles is not one.
        const HttpClient http({.limits = {.connectTimeout = std::chrono::seconds(10),
                                          .totalTimeout = std::chrono::seconds(30)},
                               .cancel = &cancel});
        const std::string baseUrl = UpdateBaseUrl(endpoints);
        HttpResponse response = http.Get(baseUrl + "update.x", {.maxBodySize = 64 * 1024});
        return [this, baseUrl, response = std::move(response)] {
            Decide(manual_, baseUrl, response);
            Q_EMIT finished();
        };
    });
}

void UpdateCheck::Decide(bool manual, const std::string& baseUrl, const HttpResponse& response) {
    if (!response.Succeeded()) {
        if (manual && response.failure != HttpFailure::Cancelled) {
            ReportError(desktop_, "检查新版本失败：" + DescribeRequestFailure(response));
        }
        return;
    }
    const auto descriptor = ParseUpdateDescriptor(response.body);
    if (!descriptor) {
        return;  // no descriptor at all: nothing to say
    }
    const auto offered = ParseVersion(descriptor->version);
    if (!offered) {
        if (manual) {
            ReportError(desktop_, "升级信息中的版本号无效：" + descriptor->version);
        }
        return;
    }
    if (*offered <= options_.version) {
        if (manual) {
            desktop_.ShowMessage("当前是最新版本，无需升级！", "提示", MessageIcon::Information,
                                 MessageButtons::Ok);
        }
        return;
    }
    // Pellmoor downloads under this name: only a plain archive name can name nothing else.
    if (!handoff::IsArchiveName(descriptor->zipFile)) {
        if (manual) {
            ReportError(desktop_, "升级信息中的升级包名称“" +
                                      CutUtf8(SanitizeUtf8(descriptor->zipFile), 200) +
                                      "”无效（应是由字母、数字和 . _ - 组成的 .zip 文件名），"
                                      "无法升级。");
        }
        return;
    }
    Offer(baseUrl, *descriptor);
}

void UpdateCheck::Offer(const std::string& baseUrl, const UpdateDescriptor& descriptor) {
    if (options_.packaged) {
        desktop_.ShowMessage("发现新版本V" + descriptor.version + "（当前版本V" +
                                 VersionText(options_.version) + "），请用系统的软件包管理器升级。",
                             "提示", MessageIcon::Information, MessageButtons::Ok);
        return;
    }
    const std::string question = "发现新版本。当前版本V" + VersionText(options_.version) +
                                 "，最新版本V" + descriptor.version + "，是否要升级？";
    if (desktop_.ShowMessage(question, "提示", MessageIcon::Question, MessageButtons::YesNo) !=
        Answer::Yes) {
        if (descriptor.Mandatory()) {
            options_.endProgram();
        }
        return;
    }
    // One replace: the updater never finds half of the values. It ends and restarts the program
    // by the running executable's own name.
    const Status written = setup_.WriteSection(
        handoff::kSection, {{handoff::kUrl, Enciphered(baseUrl)},
                            {handoff::kCaption, Enciphered("Tovrin")},
                            {handoff::kZipFile, Enciphered(descriptor.zipFile)},
                            {handoff::kAppName, RunningExecutableName()},
                            {handoff::kVersion, Enciphered(descriptor.version)}});
    if (!written.Ok()) {
        ReportError(desktop_, written.Error());  // Pellmoor would find old values or none
        return;
    }
    const std::filesystem::path updater = options_.programFolder / handoff::kUpdaterFile;
    std::error_code ec;
    if (!std::filesystem::exists(updater, ec)) {
        desktop_.ShowMessage("没找到升级文件，无法升级！请下载完整软件包。", "提示",
                             MessageIcon::Information, MessageButtons::Ok);
        return;
    }
    // The updater ends this program itself; until then it goes on as it was.
    options_.startProgram(updater, {handoff::kUpdaterArgument1, handoff::kUpdaterArgument2});
}

}  // namespace tovrin
