#include "update_hand_off.h"

#include "common/hand_off_keys.h"
#include "common/string_cipher.h"
#include "common/text_helpers.h"

namespace tovrin {

namespace {

std::string Deciphered(const IniFile& setup, const char* key) {
    return std::string(TrimControls(DecipherText(setup.ReadString(handoff::kSection, key, ""),
                                                 CipherPassPhrase, KeySize::Bits128)));
}

}  // namespace

std::string ReadMainProgramName(const IniFile& setup) {
    return setup.ReadString(handoff::kSection, handoff::kAppName, "");
}

std::optional<UpdateHandOff> ReadUpdateHandOff(const IniFile& setup) {
    if (setup.ReadString(handoff::kSection, handoff::kUrl, "").empty()) {
        return std::nullopt;
    }
    UpdateHandOff values;
    try {
        values.title = Deciphered(setup, handoff::kCaption) + "在线升级 ";
        values.url = Deciphered(setup, handoff::kUrl);
        values.zipFile = Deciphered(setup, handoff::kZipFile);
    } catch (const std::exception&) {  // StreamReadError, EAESError: not our cipher text
        return std::nullopt;
    }
    try {
        values.version = Deciphered(setup, handoff::kVersion);
    } catch (const std::exception&) {
        // Without it no signature can match: the updater says so instead of ending silently.
    }
    return values;
}

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) {
        return false;
    }
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\' || c == ':') {
            return false;
        }
    }
    return true;
}

bool IsUpdaterCommandLine(std::string_view first, std::string_view second) {
    return first == handoff::kUpdaterArgument1 || second == handoff::kUpdaterArgument2;
}

}  // namespace tovrin
