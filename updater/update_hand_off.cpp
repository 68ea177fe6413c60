/*
 * Reads the update values from the setup file: the plain program name, plus the caption, address,
 * archive name and version, each deciphered and then trimmed. The raw "url" value is tested first,
 * so a file without an update yields nothing before any deciphering is done. Also holds the name
 * and command-line checks the updater applies.
 */
#include "update_hand_off.h"

#include "common/hand_off_keys.h"
#include "common/string_cipher.h"
#include "common/text_helpers.h"

namespace tovrin {

namespace {

// Nothing when the value is not our cipher text.
std::optional<std::string> Deciphered(const IniFile& setup, const char* key) {
    const auto plain = DecipherText(setup.ReadString(handoff::kSection, key, ""), CipherPassPhrase,
                                    KeySize::Bits128);
    if (!plain) {
        return std::nullopt;
    }
    return std::string(TrimControls(*plain));
}

}  // namespace

std::string ReadMainProgramName(const IniFile& setup) {
    return setup.ReadString(handoff::kSection, handoff::kAppName, "");
}

std::optional<UpdateHandOff> ReadUpdateHandOff(const IniFile& setup) {
    if (setup.ReadString(handoff::kSection, handoff::kUrl, "").empty()) {
        return std::nullopt;
    }
    const auto title = Deciphered(setup, handoff::kCaption);
    const auto url = Deciphered(setup, handoff::kUrl);
    const auto zipFile = Deciphered(setup, handoff::kZipFile);
    // The version is not part of this test. A missing or undecipherable version becomes "" rather
    // than no hand-off.
    if (!title || !url || !zipFile) {
        return std::nullopt;
    }
    // Without a version no signature can match: the updater says so instead of ending silently.
    return UpdateHandOff{.title = *title + "在线升级 ",
                         .zipFile = *zipFile,
                         .url = *url,
                         .version = Deciphered(setup, handoff::kVersion).value_or("")};
}

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) {
        return false;
    }
    for (const char c : name) {
        // Refusing '/', '\\' and ':' means a joined name cannot point into another folder or
        // drive. Bytes of 0x80 and above are accepted.
        if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\' || c == ':') {
            return false;
        }
    }
    return true;
}

bool IsUpdaterCommandLine(std::string_view first, std::string_view second) {
    // Either test alone is enough; the other argument is not looked at.
    return first == handoff::kUpdaterArgument1 || second == handoff::kUpdaterArgument2;
}

}  // namespace tovrin
